// TKuraDataSet: key buffers, ranges, index fields and changing the index.
#include <string>
#include <string_view>

#include "engine/components/kura_dataset.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/framework_texts.h"

namespace kura {

namespace {

constexpr std::string_view SIndexFieldMissing = "Cannot access index field '%s'";

}  // namespace

// ---- Post and Cancel in dsSetKey ----

void TKuraDataSet::Post() {
  // The state is read before the inherited call, so whether a key buffer gets posted depends on
  // the state at entry and not on what that call leaves behind. Cancel does the same.
  const bool keying = State() == dsSetKey;
  TDataSet::Post();
  if (keying) PostKeyBuffer(true);
}

void TKuraDataSet::Cancel() {
  const bool keying = State() == dsSetKey;
  TDataSet::Cancel();
  if (keying) PostKeyBuffer(false);
}

// ---- Key buffers ----

void TKuraDataSet::InitKeyBuffer(TKuraKeyBuffer& key) {
  // Gives an empty key for the current record layout. The record gets its size before the cursor
  // writes the empty values into it; without a cursor it stays all zeros.
  key.modified = false;
  key.fieldCount = 0;
  key.record.assign(recordSize_, 0);
  if (cursor_ != nullptr) cursor_->ClearRecordBuffer(key.record.data());
}

// Puts the dataset into dsSetKey on one of the key buffers. Post or Cancel ends that state through
// PostKeyBuffer, which keeps the edits or takes them back.
TKuraKeyBuffer& TKuraDataSet::SetKeyBuffer(TKuraKeyIndex index, bool clear) {
  CheckBrowseMode();
  currentKeyBuffer_ = &keyBuffers_[static_cast<size_t>(index)];
  // The copy for Cancel has to be taken before the buffer is cleared, or Cancel would bring back
  // an empty key. kiSave itself gets no copy, and PostKeyBuffer leaves it as it is on Cancel.
  if (index != kiSave) keyBuffers_[kiSave] = *currentKeyBuffer_;
  if (clear) InitKeyBuffer(*currentKeyBuffer_);
  SetState(dsSetKey);
  SetModified(currentKeyBuffer_->modified);
  DataEvent(deDataSetChange, 0);
  return *currentKeyBuffer_;
}

void TKuraDataSet::PostKeyBuffer(bool commit) {
  DataEvent(deCheckBrowseMode, 0);
  if (currentKeyBuffer_ != nullptr) {
    if (commit) {
      // The key was edited in place, so a commit only has to carry the dataset's Modified flag
      // back into the buffer. SetKeyBuffer loaded that flag from there.
      currentKeyBuffer_->modified = Modified();
    } else if (currentKeyBuffer_ != &keyBuffers_[kiSave]) {
      *currentKeyBuffer_ = keyBuffers_[kiSave];
    }
  }
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

// ---- Ranges ----

bool TKuraDataSet::ApplyKeyRange() {
  if (cursor_ == nullptr) return false;
  const TKuraKeyBuffer& start = keyBuffers_[kiRangeStart];
  const TKuraKeyBuffer& end = keyBuffers_[kiRangeEnd];
  // The kiCurRange buffers hold the range the cursor was last given. An unchanged range returns
  // false here and costs the cursor nothing.
  if (start == keyBuffers_[kiCurRangeStart] && end == keyBuffers_[kiCurRangeEnd]) return false;
  // A side the program never set gives no bound.
  cursor_->SetRange(false, start.modified ? start.record.data() : nullptr, start.fieldCount,
                    end.modified ? end.record.data() : nullptr, end.fieldCount);
  // Recorded only after SetRange has returned: if it throws, the next call still sees a difference
  // and tries again.
  keyBuffers_[kiCurRangeStart] = start;
  keyBuffers_[kiCurRangeEnd] = end;
  return true;
}

bool TKuraDataSet::ResetKeyRange() {
  if (cursor_ == nullptr || !cursor_->RangeActive()) return false;
  cursor_->ResetRange();
  // The loop clears the requested and the applied bounds together and relies on their indexes
  // being consecutive. Clearing only one pair would make the next ApplyKeyRange see a difference
  // that nobody asked for.
  for (int i = kiRangeStart; i <= kiCurRangeEnd; ++i) InitKeyBuffer(keyBuffers_[size_t(i)]);
  return true;
}

// Fills only the requested bounds; the cursor sees them when ApplyKeyRange runs. Master field i
// supplies index field i, so two master fields give a fieldCount of 2, and more master fields than
// index fields raise the error of IndexField.
void TKuraDataSet::SetLinkRanges(const std::vector<TField*>& masterFields) {
  TKuraKeyBuffer& start = keyBuffers_[kiRangeStart];
  {
    TTempStateScope keying(*this, dsSetKey);
    InitKeyBuffer(start);
    currentKeyBuffer_ = &start;
    start.modified = true;
    for (size_t i = 0; i < masterFields.size(); ++i) {
      IndexField(static_cast<int>(i))->SetValue(masterFields[i]->Value());
    }
    start.fieldCount = static_cast<int32_t>(masterFields.size());
  }
  // A range from the key to the same key.
  keyBuffers_[kiRangeEnd] = start;
}

// ---- The index ----

TField* TKuraDataSet::IndexField(int i) {
  if (i < 0 || i >= IndexFieldCount()) DatabaseError(std::string(SFieldIndexError), this);
  const int16_t number = indexFieldNumbers_[static_cast<size_t>(i)];
  // Calculated fields carry negative numbers too: only a table field's number finds a field.
  if (TField* field = number > 0 ? FieldByNumber(number) : nullptr) return field;
  // From here on there is no field to return, and the code only looks for a name to put in the
  // error. Column numbers count from 1, so number 3 takes its name from entry 2 of CursorFields().
  std::string name;
  if (number == -1) {
    name = "RecordID";
  } else if (number == -2) {
    name = "RecordHash";
  } else if (cursor_ != nullptr && number >= 1 &&
             static_cast<size_t>(number) <= cursor_->CursorFields().size()) {
    name = cursor_->CursorFields()[static_cast<size_t>(number - 1)].name;
  }
  DatabaseErrorFmt(SIndexFieldMissing, {name}, this);
}

void TKuraDataSet::ReadIndexInfo() {
  indexFieldNumbers_.clear();
  if (cursor_ == nullptr || cursor_->ResultCursor()) return;
  const int slot = cursor_->CurrentIndex();
  if (slot < 0 || slot >= kIndexSlotCount) return;
  const TIndexDescriptor& index = cursor_->GetIndexDefinition(slot);
  // Only the first keyFieldCount entries belong to the key. With numbers 4, 1, 0 and a count of 2
  // the list becomes 4, 1.
  indexFieldNumbers_.assign(index.fieldNumbers.begin(),
                            index.fieldNumbers.begin() + index.keyFieldCount);
}

void TKuraDataSet::ChangeIndex(const std::string& indexName) {
  // The range was built from the fields of the old index, so it goes before the index changes.
  ResetKeyRange();
  UpdateCursorPos();
  cursor_->SetIndexName(indexName);
  indexFieldNumbers_.clear();
  // The bookmark size follows the index: the buffers are laid out and made anew.
  SetBufListSize(0);
  try {
    ComputeLayout();
    oldValues_.assign(bufferSize_, 0);
    SetBufListSize(static_cast<size_t>(BufferCount()) + 1);
  } catch (...) {
    // With the buffers already given up the dataset cannot go on, so a failure closes the cursor
    // and the caller gets the error.
    SetState(dsInactive);
    CloseCursor();
    throw;
  }
  ReadIndexInfo();
}

}  // namespace kura
