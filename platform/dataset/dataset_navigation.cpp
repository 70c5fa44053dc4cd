// The record window of TDataSet: buffers, navigation, resynchronisation and bookmarks.

#include <algorithm>

#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/framework_texts.h"

namespace kura {

// Null until buffers are allocated. In an empty dataset it can still return a buffer, so a result
// other than null doesn't prove that there is a record.
TRecordBuffer TDataSet::ActiveBuffer() const {
  if (buffers_.empty()) return nullptr;
  return buffers_[static_cast<size_t>(activeRecord_)];
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  // No row matches the cursor now, so the next SetCurrentRecord repositions it whatever row is
  // asked for.
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

// Turns the record in buffer 0 into a window of one row, with the cursor standing on it.
void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::freeBuffers() {
  for (TRecordBuffer& buffer : buffers_) {
    if (buffer != nullptr) FreeRecordBuffer(buffer);
  }
  buffers_.clear();
  bufferCount_ = 0;
}

void TDataSet::SetBufListSize(size_t count) {
  if (count == 0) {
    ClearBuffers();
    for (TRecordBuffer& buffer : buffers_) {
      if (buffer != nullptr) FreeRecordBuffer(buffer);
    }
    buffers_.clear();
    return;
  }
  if (!buffers_.empty()) return;
  try {
    // One buffer more than the window has rows: the spare one takes the next read before it is
    // known to succeed.
    for (size_t i = 0; i <= bufferCount_; ++i) buffers_.push_back(AllocRecordBuffer());
  } catch (...) {
    // Frees the buffers allocated before the failure, so the list is either complete or empty.
    SetBufListSize(0);
    throw;
  }
}

// Rotates the pointers between two positions; record contents are not copied. Moving 0 to 3 turns
// A B C D into B C D A, and moving 3 to 0 gives D A B C. Counts and row indexes are left to the
// caller.
void TDataSet::moveBuffer(int from, int to) {
  if (from == to) return;
  TRecordBuffer buffer = buffers_[static_cast<size_t>(from)];
  if (from < to) {
    std::copy(buffers_.begin() + from + 1, buffers_.begin() + to + 1, buffers_.begin() + from);
  } else {
    std::copy_backward(buffers_.begin() + to, buffers_.begin() + from, buffers_.begin() + from + 1);
  }
  buffers_[static_cast<size_t>(to)] = buffer;
}

void TDataSet::SetBufferCount(size_t count) {
  constexpr size_t maxBufferCount = 1024;
  count = std::clamp<size_t>(count, 1, maxBufferCount);
  if (count == bufferCount_ && !buffers_.empty()) return;
  if (buffers_.empty()) {
    // The window plus the spare buffer after it.
    for (size_t i = 0; i <= count; ++i) buffers_.push_back(AllocRecordBuffer());
    bufferCount_ = count;
    GetNextRecords();
    return;
  }
  if (count > bufferCount_) {
    for (size_t i = bufferCount_; i < count; ++i) {
      // Inserted in front of the last buffer, so the list keeps one buffer beyond the window.
      buffers_.insert(buffers_.begin() + static_cast<std::ptrdiff_t>(bufferCount_),
                      AllocRecordBuffer());
    }
    bufferCount_ = count;
    GetNextRecords();
    // If the data ends before the larger window is full, earlier records fill the rest. They push
    // the rows down, and adjustFirstRecord is told by how many.
    adjustFirstRecord(GetPriorRecords());
    return;
  }
  // Shrinking: drop records before the active one first, then after it.
  const int keep = static_cast<int>(count);
  if (recordCount_ > keep) {
    const int excess = recordCount_ - keep;
    // Rows before the active one go first, but never the active one itself. With 10 records, row 7
    // active and 4 to keep, 6 rows leave the front and the active row becomes 1. With row 2
    // active, only 2 leave the front and the other 4 drop off the end.
    const int front = std::min(excess, activeRecord_);
    for (int i = 0; i < front; ++i) moveBuffer(0, static_cast<int>(bufferCount_));
    activeRecord_ -= front;
    recordCount_ = keep;
    adjustFirstRecord(-front);
    // The rows have shifted, so the remembered cursor row no longer fits.
    CursorPosChanged();
  }
  while (bufferCount_ > count) {
    // Free the buffer just before the spare (outside the window now).
    TRecordBuffer& buffer = buffers_[bufferCount_ - 1];
    FreeRecordBuffer(buffer);
    buffers_.erase(buffers_.begin() + static_cast<std::ptrdiff_t>(bufferCount_ - 1));
    --bufferCount_;
  }
}

// Moves the data cursor to the record of a row, and does nothing if it is already there. A row
// begun in an empty dataset or by Append has no place of its own, so its flag sends the cursor to
// the start or the end instead.
void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Reads the record after the last row. When the window is full the rows shift up by one while
// activeRecord_ keeps its number, so it then refers to the following record; MoveBy relies on
// this.
bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
    // A record being inserted stands where the cursor is: the cursor's record comes next.
    if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
      mode = gmCurrent;
    }
  }
  // The read goes into the spare buffer, so a failure leaves the rows as they were.
  const bool ok = GetRecord(buffers_[static_cast<size_t>(recordCount_)], mode, true) == grOK;
  if (ok) {
    if (recordCount_ == 0) {
      ActivateBuffers();
    } else if (recordCount_ == static_cast<int>(bufferCount_)) {
      // The first row's buffer becomes the new spare: A B C plus the new N turns into B C N A.
      moveBuffer(0, recordCount_);
    } else {
      ++recordCount_;
    }
    currentRecord_ = recordCount_ - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

// Mirror of GetNextRecord: the new record goes to the front, and in a full window the last row
// becomes the spare.
bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(buffers_[static_cast<size_t>(recordCount_)], gmPrior, true) == grOK;
  if (ok) {
    if (recordCount_ == 0) {
      ActivateBuffers();
    } else {
      moveBuffer(recordCount_, 0);
      if (recordCount_ < static_cast<int>(bufferCount_)) {
        ++recordCount_;
        // The rows moved down by one, so the index follows to keep the same record active.
        ++activeRecord_;
      }
    }
    currentRecord_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

// Stops at a full window or at the end of the data, and returns how many records were added.
int TDataSet::GetNextRecords() {
  int count = 0;
  while (recordCount_ < static_cast<int>(bufferCount_) && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (recordCount_ < static_cast<int>(bufferCount_) && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Set again because ActivateBuffers cleared it when the first record arrived.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    // This first record stays active: each earlier one read by GetPriorRecords moves activeRecord_
    // down with it.
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Moves the active record by up to the given distance and returns the steps really made, negative
// for backward. It stops early at either end of the data and sets eof_ or bof_ there.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if (!((distance > 0 && !eof_) || (distance < 0 && !bof_))) return 0;
  bof_ = false;
  eof_ = false;
  int scrollCount = 0;
  const auto finish = [&] {
    DataEvent(deDataSetScroll, scrollCount);
    DoAfterScroll();
  };
  try {
    while (distance > 0) {
      if (activeRecord_ < recordCount_ - 1) {
        ++activeRecord_;
      } else {
        // Taken before the read, which may change recordCount_. Only a full window scrolls: with 5
        // full rows and row 4 active, moving by 2 leaves row 4 active, gives scrollCount -2 and
        // returns 2.
        const int shift = recordCount_ < static_cast<int>(bufferCount_) ? 0 : 1;
        if (!GetNextRecord()) {
          eof_ = true;
          break;
        }
        scrollCount -= shift;
        // A window that grew needs a step to its new last row; a full one has already shifted the
        // new record under the active row.
        if (activeRecord_ < recordCount_ - 1) ++activeRecord_;
      }
      --distance;
      ++result;
    }
    while (distance < 0) {
      if (activeRecord_ > 0) {
        --activeRecord_;
      } else {
        const int shift = recordCount_ < static_cast<int>(bufferCount_) ? 0 : 1;
        if (!GetPriorRecord()) {
          bof_ = true;
          break;
        }
        scrollCount += shift;
        if (activeRecord_ > 0) --activeRecord_;
      }
      ++distance;
      --result;
    }
  } catch (...) {
    // Steps made before the error are still reported, so the listeners match the window.
    finish();
    throw;
  }
  finish();
  return result;
}

// Rebuilds the window around the record at the cursor. With rmExact that record must exist, or an
// error is raised; otherwise the next and then the prior record may take its place, and if none is
// found the window is emptied.
void TDataSet::Resync(TResyncMode mode) {
  TRecordBuffer spare = buffers_[static_cast<size_t>(recordCount_)];
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK)
      DatabaseError(std::string(SRecordNotFound), this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK &&
             GetRecord(spare, gmNext, false) != grOK && GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of rows wanted above the record, worked out before ActivateBuffers resets
  // activeRecord_. Centring in 9 rows gives 4; otherwise the record keeps its old row if enough
  // records precede it.
  int count = mode.Contains(rmCenter) ? (static_cast<int>(bufferCount_) - 1) / 2 : activeRecord_;
  moveBuffer(recordCount_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    // Fills the rows below, then uses earlier records for any room left when the data ends.
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // Resync starts from the cursor, so it has to stand on the active record first.
  UpdateCursorPos();
  InternalRefresh();
  Resync(TResyncMode());
  DoAfterRefresh();
}

// Empty when there is no stored record to return to, as in an empty dataset or on a row that is
// still being inserted.
TBookmark TDataSet::Bookmark() {
  TBookmark bookmark;
  if ((state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
      GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
    bookmark.resize(bookmarkSize_);
    GetBookmarkData(ActiveBuffer(), bookmark.data());
  }
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  // The marked record itself must be found; a neighbour is not accepted.
  Resync(TResyncMode{rmExact, rmCenter});
  DoAfterScroll();
}

// The base class knows no bookmark format, so it accepts none as valid and CompareBookmarks treats
// any two as equal.
bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

}  // namespace kura
