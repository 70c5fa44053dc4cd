/*
 * Implements the parts of TDataSet that do not move the cursor or edit records: opening and
 * closing, field binding, value conversion, notices and event dispatch. SetActive drives the
 * descendant's record operations and uses SetState to announce each new state, while temporary
 * states switch silently and are undone in reverse order. Changes reach the controls through
 * DataEvent, which passes them to the attached data sources unless controls are disabled or a
 * block read is running. The same sources determine the size of the record window, since their
 * links say how many buffers they need. Buffers exist only while the cursor is open, so anything
 * that sizes them must run after InternalOpen.
 */
#include "platform/dataset/dataset.h"

#include <cstring>
#include <iostream>

#include "platform/dataset/data_link.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/framework_texts.h"
#include "platform/dataset/memory_stream.h"

namespace kura {

namespace {

// The static local is built on first use, so a handler can be installed even while other static
// objects are being constructed.
TApplicationExceptionHandler& applicationHandler() {
  static TApplicationExceptionHandler handler;
  return handler;
}

}  // namespace

// Installing an empty handler brings back the default output to standard error.
void SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  applicationHandler() = std::move(handler);
}

void HandleApplicationException(const std::exception& error) {
  if (applicationHandler()) {
    applicationHandler()(error);
  } else {
    std::cerr << error.what() << std::endl;
  }
}

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner), fieldDefs_(std::make_unique<TFieldDefs>(this)), fields_(this) {}

TDataSet::~TDataSet() { BeforeDestruction(); }

void TDataSet::Destroying() {
  TComponent::Destroying();
  try {
    // Closing can raise, and this runs from a destructor, so the error is reported instead of
    // thrown. The fields are then destroyed even when the close failed.
    SetActive(false);
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  }
  DestroyFields();
  // Data sources keep a pointer to this dataset; they hear of its removal as components (they
  // asked for free notification), which clears their dataset.
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(std::string(SDataSetClosed), this);
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive) DatabaseError(std::string(SDataSetOpen), this);
}

// ---- opening and closing ----

void TDataSet::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    // Runs outside the try block: a handler that raises here stops the opening before there is a
    // cursor to clean up.
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      // A failed open is undone from whatever point it reached. A second error from CloseCursor is
      // only reported, so that the caller receives the one that made the open fail.
      SetState(dsInactive);
      try {
        CloseCursor();
      } catch (const std::exception& error) {
        HandleApplicationException(error);
      }
      throw;
    }
    // The cursor is complete here, so an exception from AfterOpen or AfterScroll reaches the
    // caller but leaves the dataset open.
    openCursorComplete();
    return;
  }
  // An edit in progress is given up (its lock released) before the dataset closes.
  if (state_ == dsEdit || state_ == dsInsert || state_ == dsSetKey) Cancel();
  if (!IsDestroying()) DoBeforeClose();
  // The links hear that the dataset is inactive before CloseCursor frees the buffers they may have
  // been reading.
  SetState(dsInactive);
  CloseCursor();
  if (!IsDestroying()) DoAfterClose();
}

void TDataSet::openCursorComplete() {
  SetState(dsBrowse);
  DoAfterOpen();
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::OpenCursor(bool infoQuery) {
  // An info query only loads the field definitions; no buffers are made and the dataset stays
  // inactive.
  if (infoQuery) {
    InternalInitFieldDefs();
    return;
  }
  // Must be decided before InternalOpen, where a descendant may create fields. Fields present by
  // now were added beforehand, so the dataset is not using default fields.
  defaultFields_ = fields_.Count() == 0;
  internalOpenComplete_ = false;
  InternalOpen();
  internalOpenComplete_ = true;
  // Has to follow InternalOpen, because UpdateBufferCount does nothing until IsCursorOpen answers
  // true.
  UpdateBufferCount();
  bof_ = true;
}

void TDataSet::CloseCursor() {
  blockReadSize_ = 0;
  internalOpenComplete_ = false;
  // The buffers are released before InternalClose, while the descendant still has the open cursor
  // they were made for.
  FreeFieldBuffers();
  ClearBuffers();
  freeBuffers();
  InternalClose();
  defaultFields_ = false;
}

// With an open cursor the definitions are read directly. Otherwise the cursor is opened for
// information only and closed again on both paths, also when reading raises.
void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

void TDataSet::UpdateFieldDefs() {
  if (fieldDefs_->Updated()) return;
  InitFieldDefs();
  fieldDefs_->SetUpdated(true);
}

// Setting the current state again sends no notice and keeps Modified. A real change clears
// Modified first, so links see the new state with a clean flag.
void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Raises disableCount_ directly instead of calling DisableControls, so the state and event
// remembered for EnableControls stay untouched. Modified goes on a stack because temporary states
// can nest. Each call needs one RestoreState, which TTempStateScope guarantees.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState saved = state_;
  tempModified_.push_back(modified_);
  state_ = state;
  ++disableCount_;
  modified_ = false;
  return saved;
}

// Lowers the count without the notices EnableControls would send, so the controls never learn of
// the temporary state. Changes to Modified made inside it are dropped in favour of the saved
// value.
void TDataSet::RestoreState(TDataSetState state) {
  state_ = state;
  if (disableCount_ > 0) --disableCount_;
  modified_ = false;
  if (!tempModified_.empty()) {
    modified_ = tempModified_.back();
    tempModified_.pop_back();
  }
}

// ---- fields ----

void TDataSet::CreateFields() {
  for (size_t i = 0; i < fieldDefs_->Count(); ++i) {
    TFieldDef* def = fieldDefs_->Items(i);
    if (def->DataType() == ftUnknown || def->Attributes().Contains(faHiddenCol)) continue;
    def->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  while (fields_.Count() > 0) {
    TField* field = fields_[fields_.Count() - 1];
    // The field is taken off the list and loses its dataset pointer before it is freed, so it no
    // longer refers to this dataset during its own teardown.
    fields_.remove(field);
    field->dataSet_ = nullptr;
    FreeComponent(field);
  }
}

// Binding gives each field the number of its definition. Unbinding resets data and internally
// calculated fields to 0 and leaves calculated and lookup fields alone.
void TDataSet::BindFields(bool binding) {
  for (size_t i = 0; i < fields_.Count(); ++i) {
    TField* field = fields_[i];
    if (!binding) {
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
        field->SetFieldNo(0);
      }
      continue;
    }
    // These fields have no definition to look up; -1 sets them apart from unbound fields, which
    // hold 0.
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
      field->SetFieldNo(-1);
      continue;
    }
    TFieldDef* def = fieldDefs_->Find(field->FieldName());
    // The types must match exactly, except that ftAutoInc and ftInteger may stand for each other.
    if (def->DataType() != field->DataType() &&
        !(field->DataType() == ftAutoInc && def->DataType() == ftInteger) &&
        !(field->DataType() == ftInteger && def->DataType() == ftAutoInc)) {
      DatabaseErrorFmt(SFieldTypeMismatch, {field->DisplayName()}, this);
    }
    field->SetFieldNo(def->FieldNo());
  }
}

// Spaces around names and empty parts are skipped. For "A; B;" the loop finds A at 0, then " B" at
// 2, which is trimmed to B; the empty part at 5 adds nothing, and start becomes 6, past the size
// of 5, which ends it.
std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
  std::vector<TField*> list;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string_view name = names.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) list.push_back(FieldByName(name));
    start = end + 1;
  }
  return list;
}

Variant TDataSet::FieldValues(std::string_view names) const {
  const std::vector<TField*> list = GetFieldList(names);
  // One name gives the plain value; several names, or none, give an array in the order of the
  // names.
  if (list.size() == 1) return list[0]->Value();
  std::vector<Variant> values;
  for (TField* field : list) values.push_back(field->Value());
  return Variant::FromArray(std::move(values));
}

void TDataSet::SetFieldValues(std::string_view name, const Variant& value) {
  FieldByName(name)->SetValue(value);
}

void TDataSet::SetFields(const std::vector<Variant>& values) {
  for (size_t i = 0; i < values.size() && i < fields_.Count(); ++i) {
    if (values[i].IsEmpty()) continue;
    fields_[i]->SetValue(values[i]);
  }
}

void TDataSet::ClearFields() {
  if (!(state_ == dsEdit || state_ == dsInsert)) DatabaseError(std::string(SNotEditing), this);
  for (size_t i = 0; i < fields_.Count(); ++i) {
    if (fields_[i]->FieldKind() == fkData && !fields_[i]->ReadOnly()) fields_[i]->Clear();
  }
}

// A null buffer only asks whether the field has a value. When the field is null, the caller's
// buffer is left unchanged.
bool TDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  if (nativeFormat || buffer == nullptr) return GetFieldData(field, buffer);
  // At least 8 bytes, since the date-time conversion copies a whole double whatever DataSize says.
  std::vector<uint8_t> native(std::max<size_t>(field->DataSize(), 8), 0);
  const bool notNull = GetFieldData(field, native.data());
  if (notNull) DataConvert(field, native.data(), buffer, false);
  return notNull;
}

void TDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  if (nativeFormat || buffer == nullptr) {
    SetFieldData(field, buffer);
    return;
  }
  std::vector<uint8_t> native(std::max<size_t>(field->DataSize(), 8), 0);
  DataConvert(field, buffer, native.data(), true);
  SetFieldData(field, native.data());
}

// Values are copied with memcpy because the raw buffers may not be aligned for their types. Dates
// and times are 32-bit integers in native form and TDateTime in field form, so the two sides
// differ in size.
void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  switch (field->DataType()) {
    case ftDate:
    case ftTime:
      if (toNative) {
        TDateTime value;
        std::memcpy(&value, source, sizeof value);
        const int32_t native =
            field->DataType() == ftDate ? DateTimeToDayNumber(value) : DateTimeToMSecsOfDay(value);
        std::memcpy(dest, &native, sizeof native);
      } else {
        int32_t native;
        std::memcpy(&native, source, sizeof native);
        const TDateTime value = field->DataType() == ftDate ? DayNumberToDateTime(native)
                                                            : MSecsOfDayToDateTime(native);
        std::memcpy(dest, &value, sizeof value);
      }
      return;
    case ftDateTime: {
      double value;
      std::memcpy(&value, source, sizeof value);
      value = toNative ? DateTimeToTimestamp(value) : TimestampToDateTime(value);
      std::memcpy(dest, &value, sizeof value);
      return;
    }
    case ftBCD: {
      const TBcdCodec& codec = BcdCodec();
      // Both directions must be installed even though one call uses only one of them.
      if (codec.toCurrency == nullptr || codec.fromCurrency == nullptr) {
        DatabaseError(std::string(SNoBcdConversion), this);
      }
      if (toNative) {
        TCurrency value;
        std::memcpy(&value, source, sizeof value);
        codec.fromCurrency(value, static_cast<uint8_t*>(dest));
      } else {
        const TCurrency value = codec.toCurrency(static_cast<const uint8_t*>(source));
        std::memcpy(dest, &value, sizeof value);
      }
      return;
    }
    default:
      std::memcpy(dest, source, field->DataSize());
      return;
  }
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  // The state selects which record buffer the field reads, so switching it briefly yields that
  // state's value without moving the cursor or telling the controls.
  TTempStateScope scope(*this, state);
  return field->Value();
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  TTempStateScope scope(*this, state);
  field->SetValue(value);
}

// Without a handler the calculated values are not even cleared. Otherwise they are cleared first,
// so a value the handler does not set cannot linger from an earlier calculation.
void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (!OnCalcFields) return;
  TTempStateScope scope(*this, dsCalcFields);
  ClearCalcFields(buffer);
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calcBuffer_ = buffer;
  if (OnCalcFields) OnCalcFields(this);
}

bool TDataSet::GetFieldData(int fieldNo, void* buffer) {
  TField* field = FieldByNumber(fieldNo);
  return field != nullptr && GetFieldData(field, buffer);
}

// ---- BLOBs, search ----

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

size_t TDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
  TField* field = FieldByNumber(fieldNo);
  if (field == nullptr) return 0;
  std::unique_ptr<TStream> stream = CreateBlobStream(field, bmRead);
  if (stream == nullptr) return 0;
  const size_t size = static_cast<size_t>(stream->Size());
  // The buffer only grows, so the returned size tells which bytes are valid: a 40-byte BLOB read
  // into a 100-byte vector returns 40 and leaves the vector at 100.
  if (buffer.size() < size) buffer.resize(size);
  stream->SetPosition(0);
  stream->ReadBuffer(buffer.data(), size);
  return size;
}

bool TDataSet::Locate(std::string_view, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(std::string_view, const Variant&, std::string_view) {
  return Variant::Null();
}

void TDataSet::InternalHandleException(const std::exception& error) {
  HandleApplicationException(error);
}

// ---- notices ----

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(info);
      // Calculated and lookup fields do not mark the record as modified, since their values are
      // not data to be posted.
      if (field != nullptr &&
          (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc)) {
        SetModified(true);
      }
      if (field != nullptr && (state_ == dsEdit || state_ == dsInsert)) field->Change();
      // Recalculates after each change during editing. GetCalcFields switches to dsCalcFields, so
      // values the handler assigns fail this state test and cannot start another calculation.
      if (state_ != dsSetKey && autoCalcFields_ && OnCalcFields &&
          (state_ == dsEdit || state_ == dsInsert) && recordCount_ > 0) {
        GetCalcFields(ActiveBuffer());
      }
      break;
    }
    case dePropertyChange:
      fieldDefs_->SetUpdated(false);
      break;
    default:
      break;
  }
  if (disableCount_ == 0 && state_ != dsBlockRead) {
    // Loops over a copy, because a handler may attach or detach a source and change dataSources_
    // meanwhile.
    const std::vector<TDataSource*> sources = dataSources_;
    for (TDataSource* source : sources) source->dataEvent(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    enableEvent_ = deLayoutChange;
  }
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state; nested calls just raise the count.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ != 0) return;
  // The state notice goes first, and the data notice follows only if the dataset was open both
  // before and now. After a close and reopen while disabled, both states are dsBrowse, so no state
  // notice is sent, but the remembered deLayoutChange makes the links rebuild.
  if (disableState_ != state_) DataEvent(deUpdateState, 0);
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

// Walks from source to dataset to that dataset's own master source until it meets this dataset or
// the chain ends.
bool TDataSet::IsLinkedTo(TDataSource* dataSource) const {
  while (dataSource != nullptr) {
    TDataSet* dataSet = dataSource->DataSet();
    if (dataSet == nullptr) break;
    if (dataSet == this) return true;
    dataSource = dataSet->GetDataSource();
  }
  return false;
}

void TDataSet::addDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::removeDataSource(TDataSource* source) {
  std::erase(dataSources_, source);
  // Skipped during teardown, because UpdateBufferCount calls IsCursorOpen, which belongs to a
  // descendant that may already be gone.
  if (!IsDestroying()) UpdateBufferCount();
}

// The window takes the largest request: links asking for 1, 10 and 5 records give 10 buffers. The
// minimum is 1, so the current record has a buffer even without links.
void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int most = 1;
  for (TDataSource* source : dataSources_) {
    for (TDataLink* link : source->dataLinks_) most = std::max(most, link->bufferCount_);
  }
  SetBufferCount(static_cast<size_t>(most));
}

// Shifts the window start of active links by the same amount, so they keep showing the same
// records when these change position in the buffers.
void TDataSet::adjustFirstRecord(int delta) {
  if (delta == 0) return;
  for (TDataSource* source : dataSources_) {
    for (TDataLink* link : source->dataLinks_) {
      if (link->active_) link->firstRecord_ += delta;
    }
  }
}

// ---- events ----

void TDataSet::DoBeforeOpen() {
  // Each event is tested first, because calling an empty std::function throws
  // std::bad_function_call.
  if (BeforeOpen) BeforeOpen(this);
}
void TDataSet::DoAfterOpen() {
  if (AfterOpen) AfterOpen(this);
}
void TDataSet::DoBeforeClose() {
  // Raising here stops the close while the cursor is still open, although an edit in progress has
  // already been cancelled.
  if (BeforeClose) BeforeClose(this);
}
void TDataSet::DoAfterClose() {
  // By now the state is dsInactive and the buffers are freed, so a handler can no longer read the
  // record.
  if (AfterClose) AfterClose(this);
}
void TDataSet::DoBeforeInsert() {
  if (BeforeInsert) BeforeInsert(this);
}
void TDataSet::DoAfterInsert() {
  if (AfterInsert) AfterInsert(this);
}
void TDataSet::DoBeforeEdit() {
  if (BeforeEdit) BeforeEdit(this);
}
void TDataSet::DoAfterEdit() {
  if (AfterEdit) AfterEdit(this);
}
void TDataSet::DoBeforePost() {
  if (BeforePost) BeforePost(this);
}
void TDataSet::DoAfterPost() {
  if (AfterPost) AfterPost(this);
}
void TDataSet::DoBeforeCancel() {
  if (BeforeCancel) BeforeCancel(this);
}
void TDataSet::DoAfterCancel() {
  if (AfterCancel) AfterCancel(this);
}
void TDataSet::DoBeforeDelete() {
  if (BeforeDelete) BeforeDelete(this);
}
void TDataSet::DoAfterDelete() {
  if (AfterDelete) AfterDelete(this);
}
void TDataSet::DoBeforeScroll() {
  if (BeforeScroll) BeforeScroll(this);
}
void TDataSet::DoAfterScroll() {
  // On opening this is called only when there is a record, so a handler is not run for an empty
  // dataset then.
  if (AfterScroll) AfterScroll(this);
}
void TDataSet::DoBeforeRefresh() {
  if (BeforeRefresh) BeforeRefresh(this);
}
void TDataSet::DoAfterRefresh() {
  if (AfterRefresh) AfterRefresh(this);
}
void TDataSet::DoOnNewRecord() {
  if (OnNewRecord) OnNewRecord(this);
}

}  // namespace kura
