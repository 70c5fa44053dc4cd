// TKuraDataSet: opening and closing, field definitions, record buffers and bookmarks, navigation,
// counts and record numbers, field values, editing.
#include "engine/components/kura_dataset.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

#include "engine/components/kura_engine.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/engine_object/engine_errors.h"
#include "platform/dataset/framework_texts.h"

namespace kura {

namespace {

constexpr std::string_view SCreateTableHandle = "Error creating table handle";

// The states in which SetFieldData goes on at all. dsCalcFields passes here for the sake of
// calculated fields; a data field in that state is refused further down.
bool acceptsFieldData(TDataSetState state) {
  return state == dsEdit || state == dsInsert || state == dsSetKey || state == dsCalcFields ||
         state == dsFilter || state == dsNewValue || state == dsInternalCalc;
}

// Having filters is not enough: one that is present but switched off does not make the view a
// filtered one.
bool anyFilterActive(TDataCursor& cursor) {
  for (uint32_t handle : cursor.FilterHandles()) {
    if (cursor.GetFilter(handle).IsActive) return true;
  }
  return false;
}

}  // namespace

TKuraDataSet::TKuraDataSet(TComponent* owner) : TKuraBaseDataSet(owner) {}

// Started here because virtual calls from the base destructor would no longer reach this class's
// closing steps.
TKuraDataSet::~TKuraDataSet() { BeforeDestruction(); }

// ---- Opening and closing ----

void TKuraDataSet::OpenCursor(bool infoQuery) {
  // Set before the inherited opening, because InternalOpen and InternalInitFieldDefs use cursor_
  // without testing it.
  cursor_ = CreateCursor();
  if (cursor_ == nullptr) DatabaseError(std::string(SCreateTableHandle), this);
  TDataSet::OpenCursor(infoQuery);
}

void TKuraDataSet::CloseCursor() {
  try {
    // The cursor outlives the inherited close and is released afterwards, on the failing path too,
    // so an error while closing neither leaks it nor leaves cursor_ pointing at it.
    TDataSet::CloseCursor();
  } catch (...) {
    if (cursor_ != nullptr) DestroyCursor();
    cursor_ = nullptr;
    throw;
  }
  if (cursor_ != nullptr) DestroyCursor();
  cursor_ = nullptr;
}

// Releases the cursor but leaves cursor_ set; CloseCursor clears it in both cases, also for a
// result cursor that is merely let go.
void TKuraDataSet::DestroyCursor() {
  // A statement's result cursor belongs to its statement.
  if (cursor_->ResultCursor()) return;
  cursor_->CloseTable();
  cursor_->Directory().FreeCursor(cursor_);
}

void TKuraDataSet::InternalOpen() {
  // Read first, since ComputeLayout and the key buffers below are sized from it.
  recordSize_ = cursor_->RecordSize();
  canModify_ = !cursor_->ReadOnly();
  // Marks the definitions as out of date, so that UpdateFieldDefs builds them from this cursor
  // instead of keeping earlier ones.
  FieldDefs().SetUpdated(false);
  UpdateFieldDefs();
  ReadIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // Labels and origins are matched through field numbers, so they wait until the fields exist and
  // are bound.
  ApplyDisplayLabels();
  ApplyFieldOrigins();
  ComputeLayout();
  // Needs ComputeLayout's result. It holds a full buffer rather than just the record, because
  // DoBeforeDelete and DoOnNewRecord copy bufferSize_ bytes into it.
  oldValues_.assign(bufferSize_, 0);
  for (auto* buffers : {&keyBuffers_, &savedKeyBuffers_}) {
    for (TKuraKeyBuffer& key : *buffers)
      key = TKuraKeyBuffer{false, 0, std::vector<uint8_t>(recordSize_, 0)};
  }
  cursor_->SetRemoteReadSize(readAheadCount_);
  forwardRun_ = 0;
  CursorOpened();
  // Filters go on before the cursor is positioned, so the beginning is that of the filtered view.
  if (Filtered()) ActivateFilters();
  cursor_->SetToBegin();
}

void TKuraDataSet::InternalClose() {
  // The cursor frees its filters when it closes, saved ones included: a handle kept past that
  // could name another filter of the next cursor.
  expressionFilterHandle_ = 0;
  callbackFilterHandle_ = 0;
  savedFilterState_.expressionFilterHandle = 0;
  savedFilterState_.callbackFilterHandle = 0;
  findFiltersActive_ = false;
  filterRecordBuffer_ = nullptr;
  // Dropped before the key buffers are emptied, so that GetActiveRecordBuffer answers false in
  // dsSetKey instead of giving out an empty record.
  currentKeyBuffer_ = nullptr;
  for (auto* buffers : {&keyBuffers_, &savedKeyBuffers_}) {
    for (TKuraKeyBuffer& key : *buffers) key = TKuraKeyBuffer{};
  }
  // Being empty is what tells GetActiveRecordBuffer that there are no old values.
  oldValues_.clear();
  oldValues_.shrink_to_fit();
  // The fields are unbound while they still exist; automatically made ones are destroyed after
  // that.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  indexFieldNumbers_.clear();
  canModify_ = false;
}

void TKuraDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  const std::vector<TFieldDescriptor>& fields = cursor_->CursorFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].hidden != 0) continue;
    TFieldDescription description = GetFieldDescriptor(fields[i]);
    // Numbers are positions in the cursor's full list, hidden fields counted: if the second of
    // three is hidden, the others get 1 and 3. GetFieldData and forEachDataField index the list
    // with the number minus 1, so the gaps must stay.
    description.fieldNo = static_cast<int>(i + 1);
    AddFieldDesc(description);
  }
}

void TKuraDataSet::forEachDataField(
    const std::function<void(TField&, const TFieldDescriptor&)>& work) {
  const std::vector<TFieldDescriptor>& fields = cursor_->CursorFields();
  for (size_t i = 0; i < FieldCount(); ++i) {
    TField* field = Fields()[i];
    const int n = field->FieldNo();
    // Skips fields that do not stand for a cursor field, which also keeps the index below within
    // the list.
    if (field->FieldKind() != fkData || n < 1 || static_cast<size_t>(n) > fields.size()) continue;
    work(*field, fields[static_cast<size_t>(n - 1)]);
  }
}

void TKuraDataSet::ApplyDisplayLabels() {
  if (!autoDisplayLabels_ || cursor_ == nullptr) return;
  forEachDataField([](TField& field, const TFieldDescriptor& descriptor) {
    // A field without a description keeps the label it has.
    if (!descriptor.description.empty()) field.SetDisplayLabel(descriptor.description);
  });
}

void TKuraDataSet::ApplyFieldOrigins() {
  if (cursor_ == nullptr) return;
  forEachDataField([](TField& field, const TFieldDescriptor& descriptor) {
    field.SetOrigin(descriptor.sourceName);
  });
}

void TKuraDataSet::SetAutoDisplayLabels(bool value) {
  if (value == autoDisplayLabels_) return;
  autoDisplayLabels_ = value;
  if (Active()) ApplyDisplayLabels();
}

void TKuraDataSet::SetBlockReadSize(int value) {
  TDataSet::SetBlockReadSize(value);
  // A block size becomes a lower limit for later reads through readSizeFor; zero or a negative
  // value leaves the present limit alone.
  if (value > 0 && static_cast<uint32_t>(value) != readAheadCount_) {
    readAheadCount_ = static_cast<uint32_t>(value);
    if (cursor_ != nullptr) cursor_->SetRemoteReadSize(readAheadCount_);
  }
}

// ---- Record buffers ----

void TKuraDataSet::ComputeLayout() {
  const size_t bookmarkSize = cursor_->GetBookmarkSize();
  // A buffer is the record, a 4-byte record number, a 1-byte bookmark flag and the bookmark. With
  // a 100-byte record and a 12-byte bookmark, the number is at 100, the flag at 104, the bookmark
  // at 105, and the size is 117.
  infoOffset_ = recordSize_;
  bookmarkOffset_ = infoOffset_ + sizeof(int32_t) + 1;
  bufferSize_ = bookmarkOffset_ + bookmarkSize;
  SetBookmarkSize(bookmarkSize);
}

// The trailing parentheses zero the bytes. The size comes from ComputeLayout, so buffers may be
// made only after it has run.
TRecordBuffer TKuraDataSet::AllocRecordBuffer() { return new uint8_t[bufferSize_](); }

void TKuraDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

int32_t TKuraDataSet::RecordNumberOf(TRecordBuffer buffer) const {
  int32_t value;
  // Copied bytewise because the number follows a record of arbitrary length and may not be aligned
  // for a direct read.
  std::memcpy(&value, buffer + infoOffset_, sizeof value);
  return value;
}

void TKuraDataSet::SetRecordNumberOf(TRecordBuffer buffer, int32_t value) const {
  std::memcpy(buffer + infoOffset_, &value, sizeof value);
}

TBookmarkFlag TKuraDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[infoOffset_ + sizeof(int32_t)]);
}

void TKuraDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[infoOffset_ + sizeof(int32_t)] = flag;
}

void TKuraDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  // data must have room for BookmarkSize() bytes; nothing passes its length along.
  std::memcpy(data, buffer + bookmarkOffset_, BookmarkSize());
}

void TKuraDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + bookmarkOffset_, data, BookmarkSize());
}

void TKuraDataSet::InternalInitRecord(TRecordBuffer buffer) { cursor_->InitRecord(buffer); }

void TKuraDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  SetRecordNumberOf(buffer, 0);
  // Marks the buffer as not yet backed by a record, which makes GetCurrentRecord answer false for
  // it.
  SetBookmarkFlag(buffer, bfInserted);
}

bool TKuraDataSet::GetActiveRecordBuffer(TRecordBuffer& buffer) {
  buffer = nullptr;
  switch (State()) {
    case dsInactive:
    case dsBrowse:
    case dsBlockRead:
      // An empty dataset still has a buffer in its window, but no record in it, so none is given
      // out.
      if (!IsEmpty()) buffer = ActiveBuffer();
      break;
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      // IsEmpty is not asked here: the first insert into an empty table must reach its buffer.
      buffer = ActiveBuffer();
      break;
    case dsSetKey:
      if (currentKeyBuffer_ != nullptr) buffer = currentKeyBuffer_->record.data();
      break;
    case dsCalcFields:
      buffer = CalcBuffer();
      break;
    case dsFilter:
      buffer = filterRecordBuffer_;
      break;
    case dsOldValue:
      if (!oldValues_.empty()) buffer = oldValues_.data();
      break;
    default:
      break;
  }
  return buffer != nullptr;
}

// ---- Reading records ----

uint32_t TKuraDataSet::readSizeFor(TGetMode mode) {
  uint32_t walk = 1;
  if (mode == gmNext) {
    // The read-ahead doubles along an unbroken forward walk: 1, 2, 4 and so on up to 64 at the
    // seventh step, within kWalkReadAhead. Limiting the exponent to 6 also keeps the shift in
    // range however long the walk gets.
    walk = std::min<uint32_t>(kWalkReadAhead, uint32_t{1} << std::min<uint32_t>(forwardRun_, 6));
    ++forwardRun_;
  } else {
    // Another direction ends the walk, so the next forward read starts at 1 again.
    forwardRun_ = 0;
  }
  // The largest wish wins: the block size set by the user, the window size during a batch, or the
  // walk.
  return std::max({readAheadCount_, batchReadAhead_, walk});
}

TGetResult TKuraDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  if (cursor_ == nullptr) return grError;
  cursor_->SetRemoteReadSize(readSizeFor(mode));
  int code = 0;
  std::exception_ptr failure;
  try {
    switch (mode) {
      case gmCurrent:
        code = cursor_->GetCurrentRecord(buffer, false);
        break;
      case gmNext:
        code = cursor_->GetNextRecord(buffer);
        break;
      case gmPrior:
        code = cursor_->GetPriorRecord(buffer);
        break;
    }
  } catch (const std::exception& error) {
    // The engine may report a condition by return value or by exception. Both end up as a code, so
    // reaching either end of the data is handled alike, and the exception is kept in case it has
    // to be raised again.
    code = ErrorCodeOf(error);
    failure = std::current_exception();
  }
  switch (code) {
    case 0: {
      SetBookmarkFlag(buffer, bfCurrent);
      // Stored before the calculated fields are worked out, because GetRecNo reads the number from
      // the buffer in dsCalcFields.
      SetRecordNumberOf(buffer, static_cast<int32_t>(cursor_->GetRecordNumber()));
      GetCalcFields(buffer);
      const std::vector<uint8_t> bookmark = cursor_->GetBookmark();
      const size_t size = std::min(bookmark.size(), BookmarkSize());
      std::memcpy(buffer + bookmarkOffset_, bookmark.data(), size);
      // A bookmark shorter than its slot is filled up with zeros: 10 bytes in a slot of 12 leave 2
      // to clear. Otherwise bytes of the buffer's previous record would remain in the bookmark.
      std::memset(buffer + bookmarkOffset_ + size, 0, BookmarkSize() - size);
      return grOK;
    }
    case KURA_BOF:
      SetRecordNumberOf(buffer, static_cast<int32_t>(cursor_->GetRecordNumber()));
      return grBOF;
    case KURA_EOF:
      SetRecordNumberOf(buffer, static_cast<int32_t>(cursor_->GetRecordNumber()));
      return grEOF;
    default:
      if (code == KURA_NOCURRREC) {
        SetRecordNumberOf(buffer, static_cast<int32_t>(cursor_->GetRecordNumber()));
      }
      // Without doCheck the caller learns of a failure only through grError.
      if (doCheck) {
        // The original exception is preferred because it keeps its own details; a bare code is
        // turned into an error naming the table and database.
        if (failure) std::rethrow_exception(failure);
        RaiseEngineCode(code);
      }
      return grError;
  }
}

int TKuraDataSet::GetNextRecords() {
  return readInBatch([this] { return TDataSet::GetNextRecords(); });
}

int TKuraDataSet::GetPriorRecords() {
  return readInBatch([this] { return TDataSet::GetPriorRecords(); });
}

int TKuraDataSet::readInBatch(const std::function<int()>& read) {
  const uint32_t saved = batchReadAhead_;
  // Lets GetRecord fetch a whole window at once: with 20 buffers and a read-ahead of 1, reads
  // inside the batch ask for at least 20 records.
  batchReadAhead_ = std::max(static_cast<uint32_t>(BufferCount()), readAheadCount_);
  int count = 0;
  try {
    count = read();
  } catch (...) {
    // The earlier value is put back after a failure too; otherwise later single reads would keep
    // the batch size.
    batchReadAhead_ = saved;
    throw;
  }
  batchReadAhead_ = saved;
  return count;
}

bool TKuraDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  // The cursor may stand on another record than the active one after the window was filled, so it
  // is moved there before reading.
  UpdateCursorPos();
  return cursor_->GetCurrentRecord(buffer, false) == 0;
}

void TKuraDataSet::RaiseEngineCode(int code) const {
  TErrorContext context;
  context.errorCode = static_cast<uint16_t>(code);
  if (cursor_ != nullptr) {
    context.tableName = cursor_->GetDisplayName();
    context.databaseName = cursor_->GetDatabaseName();
  }
  EngineRaiseError(context);
}

// ---- Counts and record numbers ----

int TKuraDataSet::EngineRecordCount() {
  CheckActive();
  if (cursor_ == nullptr) return 0;
  // This is the cursor's own count whatever the engine's FilterRecordCounts says. It is capped
  // before the cast: 3000000000 becomes 2147483647 instead of a negative number.
  return static_cast<int>(std::min<uint32_t>(cursor_->GetRecordCount(), INT_MAX));
}

int TKuraDataSet::GetRecordCount() {
  CheckActive();
  if (cursor_ == nullptr) return 0;
  uint32_t count = 0;
  // Without the filtered counts, a filtered view or a result that follows its source table
  // answers the table's count of active records.
  if (Engine != nullptr && !Engine->FilterRecordCounts() &&
      (anyFilterActive(*cursor_) || cursor_->SourceCursor())) {
    count = cursor_->GetTotalRecordCount();
  } else {
    count = cursor_->GetRecordCount();
  }
  return static_cast<int>(std::min<uint32_t>(count, INT_MAX));
}

bool TKuraDataSet::IsSequenced() {
  if (cursor_ == nullptr) return false;
  if (Engine != nullptr && !Engine->FilterRecordCounts()) {
    // The same condition makes GetRecordCount answer the table's total, which does not match
    // positions in the filtered view. The two tests must change together.
    return !(anyFilterActive(*cursor_) || cursor_->SourceCursor());
  }
  return true;
}

int TKuraDataSet::GetRecNo() {
  CheckActive();
  if (State() == dsCalcFields) return CalcBuffer() == nullptr ? 0 : RecordNumberOf(CalcBuffer());
  // An insert into an empty dataset goes on to the buffer, where InitRecord has stored 0.
  if (IsEmpty() && State() != dsInsert) return 0;
  TRecordBuffer buffer = ActiveBuffer();
  return buffer == nullptr ? 0 : RecordNumberOf(buffer);
}

void TKuraDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  if (value == RecNo() || value < 1) return;
  DoBeforeScroll();
  cursor_->SetToRecordNumber(static_cast<uint32_t>(value));
  // Fills the window again around the record the cursor was just moved to.
  Resync(TResyncMode{rmCenter});
  DoAfterScroll();
}

// ---- Bookmarks and positioning ----

void TKuraDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  // A bookmark of another layout, or of a record that is gone, finds nothing: the window is read
  // again from wherever the cursor now stands.
  if (bookmark.size() != BookmarkSize() || !cursor_->SetToBookmark(bookmark.data())) {
    CursorPosChanged();
    DatabaseError(std::string(SRecordNotFound), this);
  }
}

void TKuraDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  cursor_->SetToBookmark(buffer + bookmarkOffset_);
}

bool TKuraDataSet::BookmarkValid(const TBookmark& bookmark) {
  // The cursor gets a bare pointer, so a bookmark of the wrong length has to be turned away before
  // the call.
  if (cursor_ == nullptr || bookmark.empty() || bookmark.size() != BookmarkSize()) return false;
  // The test really moves the cursor, so the window is told beforehand that its idea of the
  // position no longer holds.
  CursorPosChanged();
  return cursor_->SetToBookmark(bookmark.data());
}

int TKuraDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  // An empty bookmark sorts after one that is not empty.
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  if (cursor_ == nullptr) return 0;
  if (a.size() != BookmarkSize() || b.size() != BookmarkSize()) {
    // Bookmarks of a foreign length cannot go to the cursor, so they are ordered by length and
    // then by bytes: one of 8 bytes comes before one of 12.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : (a < b ? -1 : a > b ? 1 : 0);
  }
  const int result = cursor_->CompareBookmarks(a.data(), b.data());
  // The cursor's answer 2 is passed on as 0, so callers see -1, 0 or 1 from the other branches and
  // no fourth value from this one.
  return result == 2 ? 0 : result;
}

void TKuraDataSet::InternalFirst() { cursor_->SetToBegin(); }

void TKuraDataSet::InternalLast() { cursor_->SetToEnd(); }

void TKuraDataSet::InternalRefresh() { cursor_->Refresh(); }

// ---- Field values ----

bool TKuraDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer record = nullptr;
  if (cursor_ == nullptr || !GetActiveRecordBuffer(record)) return false;
  const int n = field->FieldNo();
  const std::vector<TFieldDescriptor>& fields = cursor_->CursorFields();
  // Calculated and lookup fields have no value here.
  if (n < 1 || static_cast<size_t>(n) > fields.size()) return false;
  const TFieldDescriptor& descriptor = fields[static_cast<size_t>(n - 1)];
  // For a BLOB the record part takes 4 bytes here, not the length of the value.
  const size_t needed = descriptor.type == edtBlob ? 4 : descriptor.physicalSize;
  bool isNull = true;
  // A null buffer asks only whether the field has a value.
  if (buffer == nullptr || field->DataSize() >= needed) {
    cursor_->GetFieldValue(n, record, isNull, static_cast<uint8_t*>(buffer));
    return !isNull;
  }
  // A field narrower than the stored value takes what fits.
  std::vector<uint8_t> value(needed, 0);
  cursor_->GetFieldValue(n, record, isNull, value.data());
  // With a 10-byte field over a 21-byte stored value, all 21 bytes are read aside and 10 copied,
  // so the caller's buffer is not overrun.
  std::memcpy(buffer, value.data(), field->DataSize());
  return !isNull;
}

bool TKuraDataSet::GetFieldData(int fieldNo, void* buffer) {
  TRecordBuffer record = nullptr;
  if (cursor_ == nullptr || !GetActiveRecordBuffer(record)) return false;
  bool isNull = true;
  // Unlike the overload above, this one knows no field size, so buffer must hold the complete
  // stored value or be null.
  cursor_->GetFieldValue(fieldNo, record, isNull, static_cast<uint8_t*>(buffer));
  return !isNull;
}

void TKuraDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (!acceptsFieldData(state)) DatabaseError(std::string(SNotEditing), this);
  const bool dataField = field->FieldNo() > 0;
  // A search key takes values for index fields. When no index fields are known, any data field is
  // accepted; calculated fields are refused either way.
  if (state == dsSetKey &&
      (!dataField || (!indexFieldNumbers_.empty() && !GetIsIndexField(field)))) {
    DatabaseErrorFmt(SNotIndexField, {field->DisplayName()}, this);
  }
  // Calculated and lookup fields keep no value here.
  if (!dataField) return;
  if (state == dsCalcFields) DatabaseError(std::string(SNotEditing), this);
  // Key and filter buffers are not table records, so a read-only field may be given a value there.
  if (field->ReadOnly() && state != dsSetKey && state != dsFilter) {
    DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()}, this);
  }
  // Runs before the record is touched, so a value it rejects leaves the buffer unchanged.
  field->Validate(buffer);
  TRecordBuffer record = nullptr;
  if (field->FieldKind() != fkInternalCalc && GetActiveRecordBuffer(record)) {
    cursor_->SetFieldValue(field->FieldNo(), record, false, false,
                           static_cast<const uint8_t*>(buffer));
  }
  // Filter and new-value writes stay silent: no field change is announced to the controls.
  if (state == dsCalcFields || state == dsFilter || state == dsNewValue) return;
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  if (!cursor_->HasComputedFields()) return;
  // Computed columns follow the fields they are computed from.
  forEachDataField([&](TField& other, const TFieldDescriptor& descriptor) {
    if (&other != field && descriptor.computed != 0) {
      DataEvent(deFieldChange, reinterpret_cast<intptr_t>(&other));
    }
  });
}

bool TKuraDataSet::GetIsIndexField(TField* field) {
  // RecordID and RecordHash (-1, -2) have no field; calculated fields are numbered below 1 too.
  return field->FieldNo() > 0 && std::find(indexFieldNumbers_.begin(), indexFieldNumbers_.end(),
                                           field->FieldNo()) != indexFieldNumbers_.end();
}

void TKuraDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  if (state == dsOldValue) DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()}, this);
  TDataSet::SetStateFieldValue(state, field, value);
}

// ---- Editing ----

void TKuraDataSet::InternalEdit() {
  // An edit breaks the forward walk, so read-ahead starts small again afterwards.
  forwardRun_ = 0;
  TRecordBuffer buffer = ActiveBuffer();
  // Locks the record under the pessimistic protocol and checks it against the buffer's copy.
  const int code = cursor_->GetCurrentRecord(buffer, true);
  // Taken after the read, so the old values are those the cursor just delivered. Only the record
  // part is copied; number, flag and bookmark are not.
  std::memcpy(oldValues_.data(), buffer, recordSize_);
  if (code != 0) RaiseEngineCode(code);
}

void TKuraDataSet::InternalPost() {
  forwardRun_ = 0;
  // Runs first, so an exception from the inherited step keeps the record from being written.
  TDataSet::InternalPost();
  if (State() == dsEdit) {
    cursor_->ModifyRecord(ActiveBuffer());
  } else if (State() == dsInsert) {
    cursor_->AppendRecord(ActiveBuffer());
  }
}

void TKuraDataSet::InternalAddRecord(TRecordBuffer buffer, bool) { cursor_->AppendRecord(buffer); }

void TKuraDataSet::InternalCancel() {
  // Only an edit went through the locking read in InternalEdit; an insert has no stored record to
  // cancel. Its unmodified BLOBs are freed all the same.
  if (State() == dsEdit) cursor_->CancelRecord();
  cursor_->FreeUnmodifiedBlobs(ActiveBuffer());
}

void TKuraDataSet::InternalDelete() {
  // Ends a pending edit and frees its BLOBs before the record they belong to is deleted.
  InternalCancel();
  FreeFieldBuffers();
  cursor_->DeleteRecord(ActiveBuffer());
}

void TKuraDataSet::DoBeforeDelete() {
  // Copies the complete buffer before the inherited step, so the old values already show the
  // record about to go.
  std::memcpy(oldValues_.data(), ActiveBuffer(), bufferSize_);
  TDataSet::DoBeforeDelete();
}

void TKuraDataSet::DoBeforeInsert() {
  // The record a copying append copies: the current one, before the window moves.
  appendSource_.clear();
  if (copyOnAppend_ && !IsEmpty()) appendSource_ = Bookmark();
  TDataSet::DoBeforeInsert();
}

void TKuraDataSet::DoOnNewRecord() {
  TRecordBuffer buffer = nullptr;
  if (copyOnAppend_ && !appendSource_.empty() && GetActiveRecordBuffer(buffer)) {
    CursorPosChanged();
    // The source may be gone by now; then nothing is cloned and the old values are blanked
    // instead.
    if (cursor_->SetToBookmark(appendSource_.data()) && cursor_->CloneCurrentRecord(buffer) == 0) {
      // The copied values also become the old values, so the new record starts out equal to them.
      std::memcpy(oldValues_.data(), buffer, bufferSize_);
    } else {
      cursor_->ClearRecordBuffer(oldValues_.data());
    }
  } else {
    cursor_->ClearRecordBuffer(oldValues_.data());
  }
  appendSource_.clear();
  // Comes last, so whatever the inherited step does to the new record builds on the copied values
  // instead of being overwritten by them.
  TDataSet::DoOnNewRecord();
}

}  // namespace kura
