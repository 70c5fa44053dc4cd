// TDataCursor: the public navigation operations, each in its local form (inside the read
// bracket) and its remote form (one request; the server's handlers are in
// server/navigation_requests.cpp).
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"

namespace kura {

namespace {

// The key bytes of the first n key fields (their null flags included).
uint32_t significantBytes(const TKeyLayout& layout, int n) {
  uint32_t bytes = 0;
  for (int i = 0; i < n && i < static_cast<int>(layout.keyWidths.size()); ++i) {
    bytes += layout.keyWidths[i] + 1u;
  }
  return bytes;
}

// The bytes of the first count UTF-8 characters of a text of at most width bytes.
uint32_t characterBytes(const uint8_t* text, uint32_t width, int count) {
  uint32_t at = 0;
  for (int i = 0; i < count && at < width; ++i) {
    ++at;
    while (at < width && (text[at] & 0xC0) == 0x80) ++at;
  }
  return at;
}

}  // namespace

// ---- Index choice ----

int TDataCursor::slotOfIndexName(const std::string& name) const {
  TIndexFile& index = *table_->IndexFile();
  for (int slot = 0; slot <= index.GetSecondaryIndexCount(); ++slot) {
    if (SameTextAscii(index.GetIndexDescriptor(slot).name, name)) return slot;
  }
  raise(KURA_INVALIDINDEXNAME, name);
}

void TDataCursor::SwitchToIndex(int slot) {
  if (slot == currentIndex_) return;
  if (IsRemote()) return switchToIndexRemote(slot);
  // A switch that fails (a damaged index: its descriptor or its pages) leaves the cursor on the
  // index, range, position and record it had, so that it can go on as before.
  const int home = currentIndex_;
  // The current key as far as it is written (zeros follow), kept on the stack: a copy of the
  // whole key vector cost an allocation of the largest key size at every switch.
  std::array<uint8_t, kMaxIndexKeySize> savedKey;
  const size_t savedKeyUsed = std::min({currentKeyUsed_, currentKey_.size(), savedKey.size()});
  std::copy_n(currentKey_.begin(), savedKeyUsed, savedKey.begin());
  const auto saved =
      std::make_tuple(rangeSet_, physicalRecord_, logicalPosition_, bof_, eof_, rangeStart_,
                      rangeEnd_, filteredCount_, records_[0], recordBehindKey_);
  inReadBracket([&] {
    try {
      SetCurrentIndex(slot);
      rangeSet_ = false;
      computeRangeBounds();
      reposition();
    } catch (...) {
      keys_->SetKeyLayout(home);
      currentIndex_ = home;
      std::tie(rangeSet_, physicalRecord_, logicalPosition_, bof_, eof_, rangeStart_, rangeEnd_,
               filteredCount_, records_[0], recordBehindKey_) = saved;
      setCurrentKey(savedKey.data(), savedKeyUsed);
      throw;
    }
  });
}

void TDataCursor::switchToIndexRemote(int slot) {
  // Checked against the table's definition before anything is sent: an unknown slot raises here
  // as it does locally, and the cursor stays as it was.
  const bool named = slot >= 0 && slot <= table_->IndexFile()->GetSecondaryIndexCount();
  if (!named && slot != kPhysicalOrderSlot && slot != kFullTextIndexSlot) {
    raise(KURA_INVALIDINDEXNAME, std::to_string(slot));
  }
  // The index-name request, with the slot after the name: physical order has no name.
  runRemote([&] {
    BeginPositionedRequest(REQUEST_SETINDEXNAME);
    TRemoteMessage& request = GetSession().Request();
    request.WriteString(named ? table_->IndexFile()->GetIndexDescriptor(slot).name : "");
    request.WriteUInt32(static_cast<uint32_t>(slot));
    Exchange();
    rangeSet_ = false;
    SetCurrentIndex(slot);
    ReadCursorState();
  });
  kept_.clear();
}

void TDataCursor::SetIndexName(const std::string& name) {
  if (!IsPhysicalOrder() && currentIndex_ != kNoIndexChosen &&
      SameTextAscii(keys_->Layout().indexName, name)) {
    return;
  }
  const int slot = slotOfIndexName(name);
  if (!IsRemote()) return SwitchToIndex(slot);
  runRemote([&] {
    BeginPositionedRequest(REQUEST_SETINDEXNAME);
    GetSession().Request().WriteString(name);
    Exchange();
    rangeSet_ = false;
    SetCurrentIndex(slot);
    ReadCursorState();
  });
  kept_.clear();
}

// ---- Positioning ----

void TDataCursor::SetToBegin() { setToEnd(false); }

void TDataCursor::SetToEnd() { setToEnd(true); }

void TDataCursor::setToEnd(bool last) {
  if (IsRemote()) {
    // The state the execution of a canned result brought is the one this request would bring.
    if (!last && takeRemoteBeginState()) {
      kept_.clear();
      return;
    }
    runRemote([&] {
      BeginRequest(last ? REQUEST_SETTOEND : REQUEST_SETTOBEGIN);
      GetSession().Request().WriteUInt32(serverHandle_);
      Exchange();
      ReadCursorState();
    });
    kept_.clear();
    return;
  }
  inReadBracket([&] { placeAtEdge(last); });
}

void TDataCursor::StartWalk(bool last) {
  if (IsRemote()) return last ? SetToEnd() : SetToBegin();
  // The edge alone, as a filter placed at it leaves the cursor; the read that follows goes to the
  // edge again (its BOF or EOF) and reads the record there, after any resync its bracket makes.
  inReadBracket(
      [&] {
        last ? goToLast() : goToFirst();
        if (physicalRecord_ == 0) return;
        (last ? eof_ : bof_) = true;
        // The record buffer still holds an earlier record: a resync before that read finds the
        // position by the current key, as after a key-only walk.
        recordBehindKey_ = true;
        recordBehindKeySlot_ = currentIndex_;
      },
      false, /*readsRecord=*/false);
}

void TDataCursor::placeAtEdge(bool last) {
  last ? goToLast() : goToFirst();
  ReadCurrentRecord(last ? 2 : 1);
  skipRejected(last ? 2 : 1);
  if (physicalRecord_ != 0) (last ? eof_ : bof_) = true;
}

bool TDataCursor::SetToRecordNumber(uint32_t n) {
  if (IsRemote()) {
    runRemote([&] {
      BeginRequest(REQUEST_SETTORECNO);
      GetSession().Request().WriteUInt32(serverHandle_);
      GetSession().Request().WriteUInt32(n);
      Exchange();
      ReadCursorState();
    });
    kept_.clear();
    return true;
  }
  return inReadBracket([&] {
    goToRecordNumber(n);
    ReadCurrentRecord(1);
    skipRejected(1);
    return GetRecordNumber() == n && !bof_ && !eof_;
  });
}

void TDataCursor::MoveBy(int64_t n) {
  inReadBracket([&] {
    moveLocal(n);
    ReadCurrentRecord(n < 0 ? 2 : 1);
    skipRejected(n < 0 ? 2 : 1);
  });
}

// ---- Keys ----

bool TDataCursor::SeekKey(const uint8_t* key, bool nearest, bool keepFlags) {
  return inReadBracket([&] {
    bool found = seekLocal(key, nearest, keepFlags);
    ReadCurrentRecord(0);
    return found;
  });
}

bool TDataCursor::LookupRecord(const uint8_t* values, uint8_t* out) {
  bool found = false;
  if (IsRemote()) {
    found = findRemote(0, 0, values, out);
    return found;
  }
  const auto lookup = [&] {
    const uint16_t size = keys_->KeySize();
    uint8_t* key = scratchKey(0);
    BuildKey(values, key);
    // A non-unique key ends in the RecordID, which the lookup ignores.
    const uint32_t length = keys_->Layout().unique ? size : size - 4u;
    if (length < size) keys_->PadKeyLow(key, length);
    // The position to go back to when the key is missing: only the bytes of the key in use.
    lookupSavedKey_.assign(currentKey_.begin(),
                           currentKey_.begin() + std::min(currentKeyUsed_, currentKey_.size()));
    const auto saved = std::make_tuple(physicalRecord_, logicalPosition_, bof_, eof_);
    // seekLocal compares the whole key where it takes its position: a unique key needs no
    // second compare.
    const bool whole = seekLocal(key, true, false);
    found = physicalRecord_ != 0 && !eof_ &&
            (length == size ? whole : CompareKeys(currentKey_.data(), key, length) == 0);
    if (!found) {
      setCurrentKey(lookupSavedKey_.data(), lookupSavedKey_.size());
      std::tie(physicalRecord_, logicalPosition_, bof_, eof_) = saved;
    }
    ReadCurrentRecord(0);
  };
  inReadBracket(lookup, /*rereadsRecord=*/true);
  if (found && out != nullptr) std::memcpy(out, records_[0].data(), recordSize_);
  return found;
}

bool TDataCursor::FindPartialKey(const uint8_t* values, int n) {
  if (IsRemote()) return findRemote(1, n, values, nullptr);
  return inReadBracket([&] {
    const TKeyLayout& layout = keys_->Layout();
    std::vector<uint8_t> key(layout.keySize);
    BuildKey(values, key.data());
    bool found;
    // A non-unique index compares all its fields without the RecordID for a whole key.
    const int fields = (n <= 0 || n >= layout.keyFieldCount) ? layout.keyFieldCount : n;
    if (fields < layout.keyFieldCount || !layout.unique) {
      const uint32_t length = significantBytes(layout, fields);
      keys_->PadKeyLow(key.data(), length);
      seekLocal(key.data(), true, false);
      // Found only when the key reached really starts with the fields sought.
      found =
          physicalRecord_ != 0 && !eof_ && CompareKeys(currentKey_.data(), key.data(), length) == 0;
    } else {
      found = seekLocal(key.data(), true, false);
    }
    if (eof_ && physicalRecord_ != 0) eof_ = false;  // at the end: on the last record
    ReadCurrentRecord(0);
    return found;
  });
}

void TDataCursor::FindNearest(const uint8_t* values) {
  if (IsRemote()) {
    findRemote(2, 0, values, nullptr);
    return;
  }
  inReadBracket([&] {
    std::vector<uint8_t> key(keys_->KeySize());
    BuildKey(values, key.data());
    if (!keys_->Layout().unique) keys_->PadKeyLow(key.data(), keys_->KeySize() - 4u);
    seekLocal(key.data(), true, false);
    ReadCurrentRecord(0);
  });
}

bool TDataCursor::locateByIndex(int slot, const uint8_t* values, uint8_t* out, int partialLength,
                                int fieldCount) {
  const int home = currentIndex_;
  const auto saved = std::make_tuple(currentKey_, physicalRecord_, logicalPosition_, bof_, eof_,
                                     rangeStart_, rangeEnd_);
  auto restore = [&] {
    std::tie(currentKey_, physicalRecord_, logicalPosition_, bof_, eof_, rangeStart_, rangeEnd_) =
        saved;
    currentKeyWrittenWhole();
  };
  bool found = false;
  try {
    SetCurrentIndex(slot);
    if (slot != home) computeRangeBounds();
    const TKeyLayout& layout = keys_->Layout();
    std::vector<uint8_t> key(layout.keySize);
    BuildKey(values, key.data());
    const int fields = fieldCount <= 0 ? layout.keyFieldCount : fieldCount;
    if (fields < layout.keyFieldCount || !layout.unique || partialLength > 0) {
      uint32_t length = significantBytes(layout, fields);
      if (partialLength > 0) {
        // The last field: its null flag and the first characters of its key form.
        const uint32_t start = significantBytes(layout, fields - 1);
        length =
            start + 1 +
            characterBytes(key.data() + start + 1, layout.keyWidths[fields - 1], partialLength);
      }
      keys_->PadKeyLow(key.data(), length);
      seekLocal(key.data(), true, false);
      found =
          physicalRecord_ != 0 && !eof_ && CompareKeys(currentKey_.data(), key.data(), length) == 0;
    } else {
      found = seekLocal(key.data(), false, false);
    }
    if (found) ReadCurrentRecord(1);
    SetCurrentIndex(home);
  } catch (...) {
    SetCurrentIndex(home);
    restore();
    throw;
  }
  if (!found) {
    // Not found: the cursor stays where it stood.
    restore();
    ReadCurrentRecord(0);
    return false;
  }
  if (slot != home) {
    // Found through another index: stand on that record in the cursor's own order.
    computeRangeBounds();
    if (IsPhysicalOrder()) {
      goToNearestPhysical(physicalRecord_);
    } else {
      std::vector<uint8_t> own(keys_->KeySize());
      BuildKey(records_[0].data(), own.data());
      found = seekLocal(own.data(), true, false);
    }
    ReadCurrentRecord(0);
  }
  if (found && out != nullptr) std::memcpy(out, records_[0].data(), recordSize_);
  return found;
}

// ---- Ranges ----

void TDataCursor::SetRange(bool rawKeys, const uint8_t* start, int startCount, const uint8_t* end,
                           int endCount) {
  const TKeyLayout& layout = keys_->Layout();
  auto rangeKey = [&](const uint8_t* from, int count, bool high) {
    std::vector<uint8_t> key(layout.keySize, 0);
    if (from == nullptr) {
      // An open side: below (above) every key.
      high ? keys_->PadKeyHigh(key.data(), 0) : keys_->PadKeyLow(key.data(), 0);
      return key;
    }
    if (rawKeys)
      std::memcpy(key.data(), from, layout.keySize);
    else
      BuildKey(from, key.data());
    if ((count > 0 && count < layout.keyFieldCount) || !layout.unique) {
      const int fields = count > 0 ? count : layout.keyFieldCount;
      const uint32_t length = significantBytes(layout, fields);
      high ? keys_->PadKeyHigh(key.data(), length) : keys_->PadKeyLow(key.data(), length);
    }
    return key;
  };
  if (IsRemote()) {
    runRemote([&] {
      BeginPositionedRequest(REQUEST_SETRANGE);
      TRemoteMessage& request = GetSession().Request();
      // The keys go as built; the server pads them. A missing side is marked by count -1.
      for (auto [from, count] : {std::pair{start, startCount}, std::pair{end, endCount}}) {
        std::vector<uint8_t> key(layout.keySize, 0);
        if (from != nullptr && rawKeys) std::memcpy(key.data(), from, layout.keySize);
        if (from != nullptr && !rawKeys) BuildKey(from, key.data());
        request.WriteItem(key.data(), layout.keySize);
        request.WriteUInt32(from == nullptr ? 0xFFFFFFFFu : static_cast<uint32_t>(count));
      }
      Exchange();
      ReadCursorState();
      rangeSet_ = true;
    });
    kept_.clear();
    return;
  }
  inReadBracket([&] {
    rangeStartKey_ = rangeKey(start, startCount, false);
    rangeEndKey_ = rangeKey(end, endCount, true);
    rangeSet_ = true;
    computeRangeBounds();
    reposition();
  });
}

void TDataCursor::ResetRange() {
  if (IsRemote()) {
    runRemote([&] {
      BeginPositionedRequest(REQUEST_RESETRANGE);
      Exchange();
      rangeSet_ = false;
      ReadCursorState();
    });
    kept_.clear();
    return;
  }
  inReadBracket([&] {
    rangeSet_ = false;
    rangeStartKey_.clear();
    rangeEndKey_.clear();
    computeRangeBounds();
    reposition();
  });
}

// ---- Counts and numbers ----

uint32_t TDataCursor::GetRecordCount() const {
  if (IsRemote()) return serverRecordCount_;
  if (IsPhysicalOrder() || filtersActive()) return filteredCount_;
  if (rangeStart_ == 0 || rangeEnd_ == 0 || rangeEnd_ < rangeStart_) return 0;
  return rangeEnd_ - rangeStart_ + 1;
}

uint32_t TDataCursor::GetTotalRecordCount() const {
  return table_->DataFile()->Header().activeRecordCount;
}

uint32_t TDataCursor::GetRecordNumber() const {
  if (IsRemote()) return logicalPosition_;
  if (physicalRecord_ == 0 || logicalPosition_ == 0 || logicalPosition_ < rangeStart_) return 0;
  return logicalPosition_ - rangeStart_ + 1;
}

uint32_t TDataCursor::GetPhysicalRecordNumber() const { return physicalRecord_; }

// ---- Bookmarks ----

std::vector<uint8_t> TDataCursor::GetBookmark() const {
  const uint16_t size = GetBookmarkSize();
  std::vector<uint8_t> bookmark(size, 0);
  std::copy_n(currentKey_.begin(), std::min<size_t>(size, currentKey_.size()), bookmark.begin());
  return bookmark;
}

bool TDataCursor::SetToBookmark(const uint8_t* bookmark, bool keepFlags,
                                bool inReadBracketAlready) {
  const uint16_t size = GetBookmarkSize();
  if (IsRemote()) {
    bool same = false;
    runRemote([&] {
      BeginRequest(REQUEST_SETTOBOOKMARK);
      TRemoteMessage& request = GetSession().Request();
      request.WriteUInt32(serverHandle_);
      request.WriteItem(bookmark, size);
      request.WriteUInt8(keepFlags ? 1 : 0);
      request.WriteUInt8(inReadBracketAlready ? 1 : 0);
      Exchange();
      same = GetSession().GetReplyBuffer().ReadBool();
      ReadCursorState();
    });
    kept_.clear();
    return same;
  }
  auto work = [&] {
    if (IsPhysicalOrder()) {
      goToNearestPhysical(std::max<uint32_t>(1, uint32_t{bookmark[0]} | uint32_t{bookmark[1]} << 8 |
                                                    uint32_t{bookmark[2]} << 16 |
                                                    uint32_t{bookmark[3]} << 24));
    } else {
      seekLocal(bookmark, true, keepFlags);
    }
    ReadCurrentRecord(1);
    skipRejected(1);
    return keepFlags || (physicalRecord_ != 0 && !(bof_ && eof_) &&
                         CompareBookmarks(currentKey_.data(), bookmark) == 0);
  };
  if (inReadBracketAlready) {
    bool same = work();
    EndRead();
    return same;
  }
  return inReadBracket(work);
}

int TDataCursor::CompareBookmarks(const uint8_t* a, const uint8_t* b) const {
  if (IsPhysicalOrder()) {
    auto number = [](const uint8_t* p) {
      return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    };
    return TIndexKeys::CompareIntegers(number(a), number(b));
  }
  return CompareKeys(a, b, keys_->KeySize());
}

// ---- Record reads ----

bool TDataCursor::readBracketIdle() const {
  // StartRead of a cursor that takes no locks only resyncs, and only for stale filters; outside
  // another read section FinishRead then has nothing to end, and nothing is run again.
  return skipsLocks() && lazyReadDepth_ == 0 && table_ != nullptr &&
         !(filters_ != nullptr && filters_->stale && filtersActive());
}

int TDataCursor::GetNextRecord(uint8_t* buffer) {
  if (IsRemote()) return readRemote(REQUEST_GETNEXTRECORD, buffer);
  auto work = [&] {
    if (bof_) {
      goToFirst();
    } else if (stepInFillOrder()) {
      // The next record by its number: its key is taken from it once it is read.
      ReadCurrentRecord(1);
      if (!eof_) takeKeyOfRecord();
      return eof_ ? KURA_EOF : 0;
    } else {
      stepLocal(true);
    }
    ReadCurrentRecord(1);
    skipRejected(1);
    return eof_ ? KURA_EOF : 0;
  };
  // A canned result read row by row (exclusive) needs no read bracket around each row.
  int result = readBracketIdle() ? work() : inReadBracket(work, /*rereadsRecord=*/true);
  if (result == 0)
    std::memcpy(buffer, records_[0].data(), recordSize_);
  else
    std::memset(buffer, 0, recordSize_);
  return result;
}

int TDataCursor::GetPriorRecord(uint8_t* buffer) {
  if (IsRemote()) return readRemote(REQUEST_GETPRIORRECORD, buffer);
  auto work = [&] {
    if (eof_)
      goToLast();
    else
      stepLocal(false);
    ReadCurrentRecord(2);
    skipRejected(2);
    return bof_ ? KURA_BOF : 0;
  };
  int result = readBracketIdle() ? work() : inReadBracket(work, /*rereadsRecord=*/true);
  if (result == 0)
    std::memcpy(buffer, records_[0].data(), recordSize_);
  else
    std::memset(buffer, 0, recordSize_);
  return result;
}

}  // namespace kura
