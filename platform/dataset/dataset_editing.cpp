// The editing states of TDataSet: Edit, Insert, Append, Post, Cancel, Delete and their checks.

#include "platform/dataset/dataset.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/framework_texts.h"

namespace kura {

namespace {

// dsSetKey counts as a write state here, so CheckBrowseMode can call Post in it and pass the test
// in UpdateRecord.
bool isWriteMode(TDataSetState state) {
  switch (state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      return true;
    default:
      return false;
  }
}

// Sets the fields of the record just begun by Append or Insert and posts it; on an error the
// record is given up (Cancel) before the error goes on.
void postNewRecord(TDataSet& dataSet, const std::vector<Variant>& values) {
  try {
    dataSet.SetFields(values);
    dataSet.Post();
  } catch (...) {
    // Post may already have left dsInsert when the error came, for instance from DoAfterPost; then
    // there is no new record left to give up.
    if (dataSet.State() == dsInsert) dataSet.Cancel();
    throw;
  }
}

}  // namespace

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(std::string(SDataSetReadOnly), this);
}

// Runs the operation until it succeeds or the error handler gives up. Only EDatabaseError is
// offered to the handler; other exceptions go straight to the caller.
void TDataSet::CheckOperation(const std::function<void()>& operation,
                              const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      // Repeated before each attempt, because a failed attempt or the handler may have moved the
      // cursor away from the active record.
      UpdateCursorPos();
      operation();
      return;
    } catch (EDatabaseError& error) {
      // Without a handler the action stays daFail, so the original error goes on unchanged.
      TDataAction action = daFail;
      if (errorEvent) errorEvent(this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
      // daRetry: run the operation again.
    }
  }
}

void TDataSet::FreeFieldBuffers() {
  for (size_t i = 0; i < fields_.Count(); ++i) {
    if (auto* blob = dynamic_cast<TBlobField*>(fields_[i])) blob->SetModified(false);
  }
}

void TDataSet::UpdateRecord() {
  if (!isWriteMode(state_)) DatabaseError(std::string(SNotEditing), this);
  DataEvent(deUpdateRecord, 0);
}

// Settles an unfinished edit before a move or a new edit: changed values are posted, and a record
// without changes is cancelled, so an untouched insert leaves nothing behind. An error in Post
// stops the caller too.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // With no record to edit, editing means starting a new one.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // The state becomes dsEdit only after InternalEdit succeeds, so a refused edit leaves the
  // dataset browsing.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::beginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::endInsertAppend() {
  SetState(dsInsert);
  try {
    // The handler runs in dsInsert so that it can fill in fields. If it throws, the new record is
    // dropped and the window is read again from the cursor.
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(TResyncMode());
    throw;
  }
  // Values set by the new-record handler don't count as changes; CheckBrowseMode will cancel the
  // record if nothing else is entered.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  beginInsertAppend();
  // Must be read before the buffers move, because afterwards the active buffer is the blank one.
  const TBookmark current = Bookmark();
  // Brings the spare buffer into the active row and pushes the later rows down. With three records
  // A B C, a spare S and row 1 active, the order becomes A S B C.
  moveBuffer(recordCount_, activeRecord_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (recordCount_ == 0) {
    SetBookmarkFlag(buffer, bfBOF);
  } else if (!current.empty()) {
    // The new record keeps the place of the record it was inserted at.
    SetBookmarkData(buffer, current.data());
  }
  // In a full window the last record has been pushed into the spare position, so the count stays
  // the same.
  if (recordCount_ < static_cast<int>(bufferCount_)) ++recordCount_;
  InternalInsert();
  endInsertAppend();
}

void TDataSet::Append() {
  beginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = Buffers(0);
  InitRecord(buffer);
  // The bfEOF flag makes SetCurrentRecord go to the end of the data, and so GetPriorRecords fills
  // the window with the last records above the new one.
  SetBookmarkFlag(buffer, bfEOF);
  // The new record has to be counted before GetPriorRecords, which moves the active row down with
  // each record it puts in front.
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  endInsertAppend();
}

void TDataSet::InternalPost() {
  for (size_t i = 0; i < fields_.Count(); ++i) {
    TField* field = fields_[i];
    // Read-only fields and fields of other kinds than fkData may stay null, since the user can't
    // be asked to fill them.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData &&
        field->IsNull()) {
      DatabaseErrorFmt(SFieldRequired, {field->DisplayName()}, this);
    }
  }
}

void TDataSet::Post() {
  UpdateRecord();
  // In the other write states, such as dsSetKey, the work ends with UpdateRecord and nothing is
  // stored here.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  // If this fails, the lines below are skipped and the dataset stays in its edit state with the
  // entered values.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(TResyncMode());
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Kept now because SetState changes the state before the last line needs it. Only giving up an
  // insert changes the active record.
  const bool scrolls = state_ == dsInsert;
  if (scrolls) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(TResyncMode());
  DoAfterCancel();
  if (scrolls) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A record still being inserted is not stored yet, so deleting it means cancelling it.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(std::string(SDataSetEmpty), this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // Reads the window again from the cursor, falling back to a neighbouring record or to an empty
  // window.
  Resync(TResyncMode());
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  // Outside the guarded part: if Append itself fails, there is no new record for postNewRecord to
  // cancel.
  Append();
  postNewRecord(*this, values);
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
  Insert();
  postNewRecord(*this, values);
}

}  // namespace kura
