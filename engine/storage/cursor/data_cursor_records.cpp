// TDataCursor: record operations. Preparing new records (defaults, constraints, auto-increment
// values, RecordIDs, RecordHash), reading the current record, and appending, modifying and
// deleting records with their keys, record locks, triggers and the record error hook; the
// free-record chain of the data file. The remote forms are in data_cursor_records_remote.cpp.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <exception>
#include <tuple>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_clock.h"
#include "engine/library/little_endian.h"
#include "engine/library/md5.h"
#include "engine/library/memory.h"
#include "engine/storage/cursor/cursor_index_keeper.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/cursor/record_field_rules.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_error_codes.h"

namespace kura {

namespace {

bool isDeleted(const std::vector<uint8_t>& record) {
  return record.empty() || record[kRecordStatusOffset] == kRecordStatusDeleted;
}

// Runs done when the scope ends, on every path.
template <typename Done>
class TScopeEnd {
 public:
  explicit TScopeEnd(Done done) : done_(std::move(done)) {}
  ~TScopeEnd() { done_(); }
  TScopeEnd(const TScopeEnd&) = delete;
  TScopeEnd& operator=(const TScopeEnd&) = delete;

 private:
  Done done_;
};

// Sets image to the bytes of record, followed by zeros up to size where the record is shorter:
// what assigning size zeros and copying the record over them leaves, with each byte written once.
inline void takeRecordImage(std::vector<uint8_t>& image, const TRecord& record, uint32_t size) {
  const uint32_t copied = std::min<uint32_t>(record.Size(), size);
  if (image.size() != size) image.resize(size);
  std::memcpy(image.data(), record.Data(), copied);
  if (copied < size) std::memset(image.data() + copied, 0, size - copied);
}

// An active record read for a cursor carries its own number n in its link bytes.
inline void giveOwnNumber(TRecord& record, uint32_t n) {
  if (record.GetStatus() != kRecordStatusDeleted) record.SetOwnNumber(n);
}

// Sets image (size bytes) to the first prefix bytes of record n, clear, followed by zeros, with n
// in the link bytes of an active record (SetClearPrefix). The record's buffer is left as it is.
inline void takeRecordPrefix(std::vector<uint8_t>& image, const TRecord& record, uint32_t size,
                             uint32_t prefix, uint32_t n) {
  image.resize(size);
  const uint32_t copied = std::min({prefix, record.Size(), size});
  // The copy may take the rest of the last cipher block: the zeros come after it.
  record.CopyClearPrefix(image.data(), copied);
  const uint32_t blocksEnd = std::min<uint32_t>((copied + 7) / 8 * 8, size);
  std::memset(image.data() + blocksEnd, 0, size - blocksEnd);
  if (image[kRecordStatusOffset] != kRecordStatusDeleted)
    EncodeFixed32(image.data() + kRecordLinkOffset, n);
}

}  // namespace

// ---- Record buffer accessors ----

uint8_t TDataCursor::GetRecordStatus(const uint8_t* record) { return record[kRecordStatusOffset]; }

uint32_t TDataCursor::GetRecordID(const uint8_t* record) {
  return DecodeFixed32(record + kRecordIDOffset);
}

void TDataCursor::SetRecordID(uint8_t* record, uint32_t id) {
  EncodeFixed32(record + kRecordIDOffset, id);
}

std::array<uint8_t, 16> TDataCursor::GetRecordHash(const uint8_t* record) {
  std::array<uint8_t, 16> hash;
  std::memcpy(hash.data(), record + kRecordHashOffset, hash.size());
  return hash;
}

void TDataCursor::SetRecordHash(uint8_t* record, const std::array<uint8_t, 16>& hash) {
  std::memcpy(record + kRecordHashOffset, hash.data(), hash.size());
}

uint32_t TDataCursor::GetLastAutoIncValue() const {
  return table_ != nullptr ? table_->DataFile()->Header().lastAutoIncValue : 0;
}

// ---- Preparing a record ----

void TDataCursor::ClearRecordBuffer(uint8_t* buffer) const { std::memset(buffer, 0, recordSize_); }

void TDataCursor::InitRecord(uint8_t* buffer) {
  ClearRecordBuffer(buffer);
  if (!hasDefaults_) return;
  TDateTime now = ExpressionClock().Now();
  for (const TFieldDescriptor& field : table_->DataFile()->FieldDescriptors()) {
    if (field.defaultText.empty() || field.type == edtBlob) continue;
    if (field.type == edtBytes || field.type == edtVarBytes) {
      // A default of a byte field cannot be read from a text: the field gets a value of zeros.
      buffer[field.offset] = 1;
      continue;
    }
    std::vector<uint8_t> value = StoredValueOfText(field, field.defaultText, true, now);
    fieldValues_->SetTableFieldValue(field.number, buffer, false, value.data());
  }
}

void TDataCursor::CheckConstraints(const uint8_t* record) {
  if (!hasConstraints_) return;
  for (const TFieldDescriptor& field : table_->DataFile()->FieldDescriptors()) {
    if (field.required == 0 && field.minimumText.empty() && field.maximumText.empty()) continue;
    const uint8_t* value = record + field.offset + 1;
    bool isNull = record[field.offset] == 0 || (field.type == edtString && value[0] == 0);
    auto fail = [&](uint16_t code) {
      TErrorContext context;
      context.errorCode = code;
      context.fieldName = field.name;
      context.tableName = GetDisplayName();
      context.databaseName = GetDatabaseName();
      EngineRaiseError(context);
    };
    if (field.required != 0 && isNull) fail(KURA_REQDERR);
    if (isNull && field.type != edtString) continue;
    // A null string compares as the empty text.
    std::vector<uint8_t> empty(field.physicalSize, 0);
    if (isNull) value = empty.data();
    if (!field.minimumText.empty()) {
      std::vector<uint8_t> bound = StoredValueOfText(field, field.minimumText, false, 0);
      if (CompareStoredValues(field, localeId_, value, bound.data()) < 0) fail(KURA_MINVALERR);
    }
    if (!field.maximumText.empty()) {
      std::vector<uint8_t> bound = StoredValueOfText(field, field.maximumText, false, 0);
      if (CompareStoredValues(field, localeId_, value, bound.data()) > 0) fail(KURA_MAXVALERR);
    }
  }
}

void TDataCursor::AssignAutoInc(uint8_t* record, bool stored) {
  TDataFile& data = *table_->DataFile();
  for (const TFieldDescriptor& field : data.FieldDescriptors()) {
    if (!IsAutoIncField(field)) continue;
    uint8_t* value = record + field.offset + 1;
    auto last = static_cast<int32_t>(data.Header().lastAutoIncValue);
    if (!stored) {
      if (record[field.offset] != 0) continue;  // a value the caller set is kept
      record[field.offset] = 1;
      const int32_t assigned = IncrementWrapped(last);
      EncodeFixed32(value, static_cast<uint32_t>(assigned));
      GetSession().SetLastIdentityValue(assigned);  // what SELECT @@IDENTITY answers
      continue;
    }
    if (record[field.offset] == 0) continue;
    auto own = static_cast<int32_t>(DecodeFixed32(value));
    // After the counter wrapped, the record's value starts the new round.
    data.SetLastAutoIncValue(static_cast<uint32_t>(last == INT32_MAX ? own : std::max(last, own)));
  }
}

void TDataCursor::AssignRecordID(uint8_t* record, bool stored) {
  TDataFile& data = *table_->DataFile();
  auto last = static_cast<int32_t>(data.Header().lastRecordID);
  if (!stored) {
    if (!keepRecordIDs_) SetRecordID(record, static_cast<uint32_t>(IncrementWrapped(last)));
    return;
  }
  auto own = static_cast<int32_t>(GetRecordID(record));
  // As with auto-increment values: once the counter wrapped to 1 it must follow the new values,
  // or every later record would receive the same RecordID.
  data.SetLastRecordID(static_cast<uint32_t>(last == INT32_MAX ? own : std::max(last, own)));
}

std::vector<TByteRange> TDataCursor::maskedHashRanges() const {
  const TDataFile& data = *table_->DataFile();
  const uint32_t size = data.Header().recordSize;
  std::vector<TByteRange> kept;
  // Fields that lie next to each other in the record form one range.
  size_t runStart = 0, runEnd = 0;
  auto keepRun = [&] {
    const size_t begin = std::max<size_t>(runStart, kRecordHeaderSize);
    const size_t end = std::min<size_t>(runEnd, size);
    if (begin < end) kept.push_back({begin - kRecordHeaderSize, end - kRecordHeaderSize});
  };
  for (const TFieldDescriptor& field : data.FieldDescriptors()) {
    if (field.type == edtBlob || field.hidden != 0) continue;
    if (field.offset != runEnd) {
      keepRun();
      runStart = field.offset;
    }
    runEnd = size_t{field.offset} + 1u + field.physicalSize;
  }
  keepRun();
  // Fields are laid out in the order they are defined; should they not be, the ranges are put in
  // order and joined where they overlap.
  const auto byBegin = [](const TByteRange& a, const TByteRange& b) { return a.begin < b.begin; };
  if (!std::is_sorted(kept.begin(), kept.end(), byBegin)) {
    std::sort(kept.begin(), kept.end(), byBegin);
    size_t last = 0;
    for (size_t i = 1; i < kept.size(); ++i) {
      if (kept[i].begin <= kept[last].end) {
        kept[last].end = std::max(kept[last].end, kept[i].end);
      } else {
        kept[++last] = kept[i];
      }
    }
    kept.resize(last + 1);
  }
  return kept;
}

std::array<uint8_t, 16> TDataCursor::ComputeRecordHash(const uint8_t* record) {
  const size_t length = table_->DataFile()->Header().recordSize - kRecordHeaderSize;
  TMD5Digest digest;
  if (table_->HasBlobs() || resultCursor_) {
    // BLOB references and hidden fields change without the record's contents changing: the
    // digest reads them as zeros. The ranges are those taken with the field definitions.
    assert(hashRanges_ == maskedHashRanges());
    DigestMasked(record + kRecordHeaderSize, length, hashRanges_, digest);
  } else {
    DigestBuffer(record + kRecordHeaderSize, length, digest);
  }
  return digest;
}

bool TDataCursor::SetRecordHashes(std::span<uint8_t* const> records) {
  if (IsRemote() || hasAutoIncField_) return false;
  const size_t length = table_->DataFile()->Header().recordSize - kRecordHeaderSize;
  // Unmasked, the digest is that of all field bytes: one range that keeps them all.
  const TByteRange whole{0, length};
  std::span<const TByteRange> kept(&whole, 1);
  if (table_->HasBlobs() || resultCursor_) {
    assert(hashRanges_ == maskedHashRanges());
    kept = hashRanges_;
  }
  // A few records at a time, on the stack: a fill hands over batches of at most this size, and
  // two allocations per batch cost nearly a tenth of its digests.
  constexpr size_t kChunk = 16;
  const uint8_t* fields[kChunk];
  TMD5Digest digests[kChunk];
  for (size_t first = 0; first < records.size(); first += kChunk) {
    const size_t count = std::min(kChunk, records.size() - first);
    for (size_t i = 0; i < count; ++i) fields[i] = records[first + i] + kRecordHeaderSize;
    DigestMaskedSideBySide({fields, count}, length, kept, digests);
    for (size_t i = 0; i < count; ++i) SetRecordHash(records[first + i], digests[i]);
  }
  return true;
}

// ---- Cached records and the free chain ----

TRecord* TDataCursor::FetchRecord(uint32_t n, int direction, bool setOwnNumber) {
  TDataFile& data = *table_->DataFile();
  TBuffer* buffer = nullptr;
  if (!data.GetBuffer(this, 0, buffer, direction, true, n)) {
    recordChangedUnderRead();
    data.GetBuffer(nullptr, 0, buffer, direction, true, n);
  }
  auto* record = static_cast<TRecord*>(buffer);
  if (setOwnNumber) giveOwnNumber(*record, n);
  return record;
}

void TDataCursor::recordChangedUnderRead() {
  // The filter bitmaps may no longer describe the table: the next operation builds them anew. A
  // navigation runs again on the table as it is now.
  MarkFilterBitmapsStale();
  if (restartableDepth_ > 0) throw TChangedUnderRead();
  SnapshotChangeCounters();
}

void TDataCursor::ReleaseRecord(TRecord* record) {
  if (record != nullptr) table_->DataFile()->ReleaseBuffer(record);
}

TRecord* TDataCursor::AllocateRecordSlot() {
  TDataFile& data = *table_->DataFile();
  uint32_t n = data.NextFreeRecord();
  TBuffer* buffer = nullptr;
  data.GetBuffer(nullptr, 0, buffer, 0, false, n);
  auto* record = static_cast<TRecord*>(buffer);
  if (data.Header().freeRecordHead != 0) {
    // Reusing an active record would overwrite it: the chain is broken.
    if (record->GetStatus() != kRecordStatusDeleted) {
      data.ReleaseBuffer(record);
      data.RaiseBuffersCorrupt();
    }
    data.SetFreeRecordHead(record->GetNextFree());
  }
  record->SetOwnNumber(n);
  return record;
}

void TDataCursor::FreeRecordSlot(TRecord* record) {
  TDataFile& data = *table_->DataFile();
  record->SetStatus(kRecordStatusDeleted);
  record->SetNextFree(data.Header().freeRecordHead);
  data.SetFreeRecordHead(record->UnitNumber());
}

void TDataCursor::readStoredRecord(uint32_t n, std::vector<uint8_t>& copy) {
  TDataFile& data = *table_->DataFile();
  if (n == 0 || n >= data.Header().nextRecordNumber) {
    copy.clear();
    return;
  }
  copy.assign(recordSize_, 0);
  TRecord* record = FetchRecord(n, 0, true);
  std::memcpy(copy.data(), record->Data(), std::min<uint32_t>(record->Size(), recordSize_));
  ReleaseRecord(record);
}

std::vector<uint8_t> TDataCursor::storedRecord(uint32_t n) {
  std::vector<uint8_t> copy;
  readStoredRecord(n, copy);
  return copy;
}

bool TDataCursor::sameRecordVersion(const uint8_t* expected,
                                    const std::vector<uint8_t>& stored) const {
  // The RecordID tells a record that was deleted and whose slot took a record of equal values.
  return !stored.empty() && GetRecordHash(expected) == GetRecordHash(stored.data()) &&
         GetRecordID(expected) == GetRecordID(stored.data());
}

// ---- Position and reading ----

void TDataCursor::SetClearPrefix(uint32_t bytes, bool lookups, uint64_t blocks) {
  const bool local = open_ && table_ != nullptr && !IsRemote();
  if (bytes != 0) {
    if (local && !hasComputedFields_ && table_->DataFile()->UnitsEnciphered()) {
      clearPrefix_ = bytes;
      // The status and link bytes decide what the walk gives.
      clearBlocks_ = blocks != 0 ? blocks | 1 : 0;
      clearPrefixLookups_ = lookups;
    }
    return;
  }
  if (clearPrefix_ == 0) return;
  clearPrefix_ = 0;
  clearBlocks_ = 0;
  clearPrefixLookups_ = false;
  if (!local) return;
  // The current record first: its buffer, deciphered for it, stays in the cache.
  try {
    inReadBracket([&] { ReadCurrentRecord(0); }, true);
  } catch (...) {
    table_->DataFile()->DropEncipheredBuffers();
    throw;
  }
  table_->DataFile()->DropEncipheredBuffers();
}

void TDataCursor::AbandonClearPrefix() noexcept {
  if (clearPrefix_ == 0) return;
  clearPrefix_ = 0;
  clearBlocks_ = 0;
  clearPrefixLookups_ = false;
  if (open_ && table_ != nullptr && !IsRemote()) table_->DataFile()->DropEncipheredBuffers();
}

void TDataCursor::ReadCurrentRecord(int direction) {
  recordBehindKey_ = false;
  std::vector<uint8_t>& current = CurrentRecord();
  if (physicalRecord_ == 0 || physicalRecord_ >= table_->DataFile()->Header().nextRecordNumber) {
    current.assign(recordSize_, 0);
    // Past the end, the table was cut back under the cursor: the record is gone.
    if (physicalRecord_ != 0) current[kRecordStatusOffset] = kRecordStatusDeleted;
    return;
  }
  // A record the cache holds is copied from its buffer as a hit of FetchRecord would give it, but
  // without pinning it and moving it up the cache's order: nothing runs between the look-up and
  // the copy. An exclusive open reads without the read lock anyway and nobody else writes its
  // files.
  TDataFile& data = *table_->DataFile();
  // Only the leading bytes: a walk's read under SetClearPrefix, or a lookup's where it says so.
  const bool prefixOnly = clearPrefix_ != 0 && (direction != 0 || clearPrefixLookups_);
  if (exclusive_) {
    if (auto* cached = static_cast<TRecord*>(data.CachedBuffer(physicalRecord_))) {
      if (prefixOnly) {
        takeRecordPrefix(current, *cached, recordSize_, clearPrefix_, physicalRecord_);
        return;
      }
      giveOwnNumber(*cached, physicalRecord_);
      takeRecordImage(current, *cached, recordSize_);
      if (hasComputedFields_) fieldValues_->EvaluateComputedFields(current.data());
      return;
    }
  }
  // A record the cache does not hold is copied out without a buffer made for it where that
  // applies (TDataFile::ReadUncachedRecord): a record of a table in memory opened exclusively (a
  // canned SQL result) straight from the file, without a run read ahead to fill; a record read
  // without a walk (a lookup) from the unit store or read alone, since a buffer made for it would
  // mostly only push an older one out. A walk reads ahead into the cache, but copies the records
  // that the walk window holds from there (TDataFile::ReadWalkRecord): it reads each of them once.
  // Of an enciphered table a walk that takes prefixes copies them alone (SetClearPrefix).
  // Where another cursor has the table open too (a self-join), the walk's records stay in the
  // cache, where that cursor's lookups find them without reading them again.
  const bool copyOut = direction == 0 || (exclusive_ && data.InMemory());
  using TUnitCopy = TBufferedFile::TUnitCopy;
  TUnitCopy copied = TUnitCopy::NeedsBuffer;
  TRecord* record = nullptr;
  struct TWalkRead {
    bool& flag;
    ~TWalkRead() { flag = false; }
  } walkRead{readingWalkRecord_};
  readingWalkRecord_ = direction != 0;
  try {
    if (copyOut) {
      current.resize(recordSize_);
      copied =
          data.ReadUncachedRecord(this, physicalRecord_, current.data(), recordSize_, exclusive_);
      if (copied == TUnitCopy::Changed) {
        recordChangedUnderRead();
        copied = data.ReadUncachedRecord(nullptr, physicalRecord_, current.data(), recordSize_,
                                         exclusive_);
      }
    } else if (data.WalkWindowOpen() && (table_ == nullptr || table_->CursorCount() < 2)) {
      if (current.size() != recordSize_) current.resize(recordSize_);
      copied = data.ReadWalkRecord(this, physicalRecord_, direction, current.data(), recordSize_);
      if (copied == TUnitCopy::Changed) {
        recordChangedUnderRead();
        copied = TUnitCopy::NeedsBuffer;
      }
    }
    if (copied != TUnitCopy::Copied) {
      record = FetchRecord(physicalRecord_, direction, !prefixOnly);
    }
  } catch (...) {
    current.assign(recordSize_, 0);
    throw;
  }
  if (copied == TUnitCopy::Copied) {
    if (hasComputedFields_) fieldValues_->EvaluateComputedFields(current.data());
    return;
  }
  if (prefixOnly) {
    takeRecordPrefix(current, *record, recordSize_, clearPrefix_, physicalRecord_);
  } else {
    takeRecordImage(current, *record, recordSize_);
  }
  ReleaseRecord(record);
  if (hasComputedFields_) fieldValues_->EvaluateComputedFields(current.data());
}

void TDataCursor::PlaceOnRecord(uint32_t n) {
  physicalRecord_ = n;
  ReadCurrentRecord();
  if (n == 0) return setEmpty();
  bof_ = eof_ = false;
  currentKey_.assign(kMaxIndexKeySize, 0);
  if (IsPhysicalOrder()) {
    takePhysical(n, 0);
    return;
  }
  BuildKey(CurrentRecord().data(), currentKey_.data());
  currentKeyWrittenWhole();
  // The logical position of the key, found again in the tree; the record stays the one asked for.
  const auto kept = std::make_tuple(currentKey_, CurrentRecord());
  if (!seekLocal(currentKey_.data(), true, false)) logicalPosition_ = 0;
  std::tie(currentKey_, CurrentRecord()) = kept;
  currentKeyWrittenWhole();
  physicalRecord_ = n;
  bof_ = eof_ = false;
}

int TDataCursor::GetCurrentRecord(uint8_t* buffer, bool forEdit) {
  if (IsRemote()) return getCurrentRecordRemote(buffer, forEdit);
  return inReadBracket([&] { return getCurrentRecordLocal(buffer, forEdit); });
}

int TDataCursor::getCurrentRecordLocal(uint8_t* buffer, bool forEdit) {
  int result = currentResult();
  if (result == 0 && physicalRecord_ == 0) result = KURA_NOCURRREC;
  if (result != 0) {
    ClearRecordBuffer(buffer);
    return result;
  }
  uint32_t n = physicalRecord_;
  ReadCurrentRecord();
  if (forEdit) {
    bool locked = false;
    if (GetSession().LockProtocol() == lpPessimistic && !skipsLocks()) {
      const TChangeSnapshot before = changeCountersNow();
      LockRecord(n);
      locked = true;
      // Locking may have found the table changed: stand on the record again as it is now. With
      // the counters as they were, the record just read is the one in the cache.
      if (physicalRecord_ != n || !(changeCountersNow() == before)) PlaceOnRecord(n);
    }
    savedCopy() = CurrentRecord();
    if (isDeleted(CurrentRecord()) ||
        (!exclusive_ && !sameRecordVersion(buffer, CurrentRecord()))) {
      if (locked) UnlockRecord(n);
      savedCopy().assign(recordSize_, 0);
      raise(KURA_KEYORRECDELETED);
    }
  }
  if (isDeleted(CurrentRecord())) {
    // Another cursor or process deleted the record: it is never handed out.
    ClearRecordBuffer(buffer);
    return KURA_NOCURRREC;
  }
  std::memcpy(buffer, CurrentRecord().data(), recordSize_);
  return 0;
}

// ---- Triggers, the error hook and the write bracket ----

void TDataCursor::callTrigger(TRecordTriggerKind kind, uint8_t* record, const uint8_t* previous,
                              int32_t n) {
  if (noTriggers_) return;
  GetSession().Engine().CallRecordTrigger(kind, GetSession(), record, previous, n, *this,
                                          directory_);
}

template <typename RecordNumber, typename Attempt>
void TDataCursor::runWithErrorHook(TRecordErrorKind kind, const uint8_t* record,
                                   const RecordNumber& recordNumber, const Attempt& attempt) {
  for (;;) {
    try {
      attempt();
      return;
    } catch (const std::exception& error) {
      if (noTriggers_) throw;
      TRecordErrorAction action = TRecordErrorAction::Fail;
      GetSession().Engine().CallRecordError(kind, GetSession(), action, error, record,
                                            recordNumber(), *this, directory_);
      if (action == TRecordErrorAction::Retry) continue;
      if (action == TRecordErrorAction::Abort) return;
      throw;
    }
  }
}

bool TDataCursor::beginRecordWrite() {
  if (table_->InTransactionNow()) {
    ResyncIfChanged();
    return false;
  }
  BeginWrite();
  return true;
}

void TDataCursor::endRecordWrite(bool bracket) {
  if (bracket) EndWrite();
}

int TDataCursor::checkUniqueKeys(const uint8_t* record, const uint8_t* unchanged) {
  uint8_t* key = scratchKey(0);
  uint8_t* old = scratchKey(1);
  int settled = kNoIndexChosen;
  for (int slot = kPrimaryIndexSlot; slot <= GetSecondaryIndexCount(); ++slot) {
    if (!IsUniqueIndex(slot)) continue;  // only unique indexes are switched to
    SetCurrentIndex(slot);
    settled = slot;
    BuildKey(record, key);
    if (unchanged != nullptr) {
      BuildKey(unchanged, old);
      if (std::memcmp(key, old, keys_->KeySize()) == 0) continue;
    }
    if (Tree().KeyExists(key)) Tree().RaiseKeyViolation();
  }
  return settled;
}

template <typename Action>
void TDataCursor::forEachIndex(const Action& action, int settled) {
  for (int slot = kPrimaryIndexSlot; slot <= GetSecondaryIndexCount(); ++slot) {
    // A fill keeps the current index's layout, and so does a write that made the slot current
    // already: nothing changes the table's definition meanwhile.
    if (slot != currentIndex_ || (!filling_ && slot != settled)) SetCurrentIndex(slot);
    action(slot);
  }
}

template <typename Change>
void TDataCursor::writeSlot(TRecord* slot, bool bracket, const Change& change) {
  try {
    bool indexChanged = change(*slot);
    takeRecordImage(CurrentRecord(), *slot, recordSize_);
    ReleaseRecord(slot);
    slot = nullptr;
    FlushBuffers(false, false, true, indexChanged, false);
  } catch (...) {
    ReleaseRecord(slot);
    // Half-made changes never reach the files: outside a transaction nothing else is pending in
    // the cache, so the table goes back to its last written state.
    if (bracket && !exclusive_) DiscardBuffers(false, true);
    throw;
  }
}

// ---- Append, modify, delete, cancel ----

void TDataCursor::AppendRecord(uint8_t* record, bool reposition, bool computeHash,
                               bool skipKeyChecks, bool keepAutoInc, bool keepOwnNumber) {
  if (readOnly_) raise(KURA_OSEACCES);
  if (IsRemote()) {
    appendRemote(record, reposition);
    return;
  }
  runWithErrorHook(
      TRecordErrorKind::Insert, record, [] { return -1; },
      [&] {
        TScopeEnd clearSaved([&] { savedCopy().assign(recordSize_, 0); });
        savedCopy().assign(recordSize_, 0);
        callTrigger(TRecordTriggerKind::BeforeInsert, record, nullptr, -1);
        uint32_t n =
            appendLocal(record, reposition, computeHash, skipKeyChecks, keepAutoInc, keepOwnNumber);
        callTrigger(TRecordTriggerKind::AfterInsert, workImage().data(), nullptr,
                    static_cast<int32_t>(n));
      });
}

void TDataCursor::BeginFill() {
  if (filling_ || table_ == nullptr || IsRemote() || !exclusive_ ||
      currentIndex_ == kNoIndexChosen || IsPhysicalOrder() || filtersActive()) {
    return;
  }
  fillLast_ = 0;
  fillFirst_ = 0;
  fillFirstPending_ = false;
  filling_ = true;
  fillBlobFieldsTaken_ = false;
  const TDataHeader& header = table_->DataFile()->Header();
  fillOrder_.valid = false;
  fillOrder_.tracking =
      header.nextRecordNumber <= 1 && header.activeRecordCount == 0 && header.freeRecordHead == 0;
  fillOrder_.count = 0;
  fillOrder_.direction = 0;
  fillKeys_.clear();
}

void TDataCursor::EndFill() {
  if (!filling_) return;
  filling_ = false;
  if (fillFirstPending_) startFillOnFirstRecord();
  if (fillLast_ != 0) settleAfterWrite(fillLast_, true, false, fillStart_);
  TFillOrder& order = fillOrder_;
  const TDataHeader& header = table_->DataFile()->Header();
  order.valid = order.tracking && order.count > 0 && header.nextRecordNumber == order.count + 1 &&
                header.activeRecordCount == order.count && header.freeRecordHead == 0;
  order.tracking = false;
  if (order.valid) {
    if (order.direction == 0) order.direction = 1;  // a single record
    order.slot = currentIndex_;
    order.files = table_->IndexFile();
    order.treeEdits = table_->IndexFile()->TreeEditCount(currentIndex_);
  }
}

void TDataCursor::noteFillOrder(uint32_t n, const uint8_t* key, const uint8_t* before) {
  TFillOrder& order = fillOrder_;
  if (n != order.count + 1) {
    order.tracking = false;
    return;
  }
  if (before != nullptr) {
    const int compared = CompareKeys(before, key, keys_->KeySize());
    const int direction = compared < 0 ? 1 : compared > 0 ? -1 : 0;
    if (direction == 0 || (order.direction != 0 && direction != order.direction)) {
      order.tracking = false;
      return;
    }
    order.direction = direction;
  }
  order.count = n;
}

void TDataCursor::AbandonFill() noexcept {
  if (!filling_) return;
  fillOrder_.tracking = false;
  try {
    EndFill();
  } catch (...) {
    // The failure under way is the one reported; the cursor is left without a position.
    setEmpty();
  }
}

void TDataCursor::AppendRecords(std::span<uint8_t* const> records, bool computeHash) {
  size_t i = 0;
  for (; i < records.size() && !appendsTogether(); ++i)
    AppendRecord(records[i], false, computeHash, true);
  if (i < records.size() && fillLast_ == 0 && !fillFirstPending_) {
    // The fill's first record settles the position as its append would: from the position before
    // it, where a failure on the way also leaves the fill to settle from. In a table that held no
    // record, from no position, that settling is known without the seek (startFillOnFirstRecord):
    // the first record goes with the others, and the fill's end takes its position.
    if (GetTotalRecordCount() == 0 && !rangeSet_ && !keyListInUse() && !hasComputedFields_ &&
        (physicalRecord_ == 0 || (bof_ && eof_))) {
      fillFirstPending_ = true;
    } else {
      fillStart_ = savePosition();
      appendTogether(records.subspan(i, 1), computeHash);
      settleAfterWrite(fillLast_, true, false, fillStart_);
      fillStart_ = savePosition();
      ++i;
    }
  }
  if (i < records.size()) appendTogether(records.subspan(i), computeHash);
}

void TDataCursor::startFillOnFirstRecord() {
  fillFirstPending_ = false;
  const uint32_t n = fillFirst_;
  if (n == 0) return;
  // From no position in a table that held no record, the first append's settling goes to its
  // record, the only one then: BOF on it, read as a read gives it (its own number in the link
  // bytes, also in its buffer).
  TSavedPosition& start = fillStart_;
  start.slot = currentIndex_;
  TRecord* record = FetchRecord(n, 0, true);
  takeRecordImage(start.record, *record, recordSize_);
  ReleaseRecord(record);
  start.key.resize(keys_->KeySize());
  BuildKey(start.record.data(), start.key.data());
  start.logical = 1;
  start.physical = n;
  start.bof = true;
  start.eof = false;
  recordBehindKey_ = false;
  // Whatever tree position was kept from before the fill is not the record's.
  forgetKeptPosition();
}

bool TDataCursor::appendsTogether() const {
  if (!filling_ || readOnly_ || !noTriggers_ || hasConstraints_ || hasAutoIncField_ ||
      currentIndex_ != kPrimaryIndexSlot || GetSecondaryIndexCount() != 0) {
    return false;
  }
  const TIndexDescriptor& text = table_->IndexFile()->GetIndexDescriptor(kFullTextIndexSlot);
  return text.keyFieldCount == 0 || text.fieldNumbers[0] == 0;
}

void TDataCursor::appendTogether(std::span<uint8_t* const> records, bool computeHash) {
  // What appendLocal does for each record in a fill, where the cursor is exclusive: no record
  // lock, no write bracket and no position to keep; the current index is the primary one.
  TDataFile& data = *table_->DataFile();
  const size_t keySize = keys_->KeySize();
  // While the fill order is tracked the keys of the batch follow those of the fill before it.
  if (!fillOrder_.tracking) fillKeys_.clear();
  const size_t keysBefore = fillKeys_.size();
  fillKeys_.resize(keysBefore + records.size() * keySize);
  uint8_t* const keys = fillKeys_.data() + keysBefore;
  fillNumbers_.resize(records.size());
  size_t placed = 0;
  bool appended = false;
  TScopeEnd endFill([&] {
    if (!appended) AbandonFill();
  });
  // The records placed get their keys also when a later one fails, as appending them one by one
  // would have left them.
  auto addKeys = [&] {
    if (placed == 0) return;
    // While the fill order is tracked, each key was found above the one before it or the
    // tracking stopped (a failure stops it too).
    const bool ascending = fillOrder_.tracking && fillOrder_.direction == 1;
    Tree().InsertKeys(keys, fillNumbers_.data(), placed, ascending);
    FlushBuffers(false, false, true, true, false);
  };
  savedCopy().assign(recordSize_, 0);  // as every append leaves it
  std::vector<uint8_t>& work = workImage();
  // Each record takes over its slot's BLOB chains (inheritSlotBlobs), the BLOB fields looked up
  // once for all. A record whose slot gave it its chains holds no handle, so with no copy open
  // writeRecordBlobs would leave it as it is; only a record written while copies are open goes
  // through it, and the copies are counted again after it.
  const bool slotBlobs = (blobHandles_ || blobHandlesDeferred_) && table_->HasBlobs();
  TBlobHandles* handles = slotBlobs ? &blobHandles() : nullptr;
  // Taken at the fill's first batch that needs them: an exclusive fill's fields stay as they are.
  if (slotBlobs && !fillBlobFieldsTaken_) {
    fillBlobFields_.clear();
    for (const TFieldDescriptor& d : data.FieldDescriptors())
      if (d.type == edtBlob) fillBlobFields_.push_back(d);
    fillBlobFieldsTaken_ = true;
  }
  bool copiesOpen = slotBlobs && handles->OpenCount() != 0;
  try {
    for (uint8_t* record : records) {
      const uint32_t n = data.NextFreeRecord();
      TRecord* slot = nullptr;
      // Unit 0 does not exist: AllocateRecordSlot reports the damage.
      const bool reused = data.Header().freeRecordHead != 0 || n == 0;
      if (!reused) {
        // A new unit at the end of the file: the record is built in it, copied once, before
        // anything that can fail. The unit held no chains, so the record takes over none (what
        // InheritSlotBlobs takes from a unit of zeros).
        slot = static_cast<TRecord*>(data.AppendUnitForOverwrite());
        uint8_t* stored = slot->Data();
        std::memcpy(stored, record, slot->Size());
        stored[kRecordStatusOffset] = 0;  // what is appended is active, whatever the caller's byte
        EncodeFixed32(stored + kRecordLinkOffset, 0);
        AssignRecordID(stored, false);
        if (computeHash) SetRecordHash(stored, ComputeRecordHash(stored));
        if (slotBlobs) {
          for (const TFieldDescriptor& field : fillBlobFields_) {
            SetBlobBlockReference(stored, field, 0);
            SetRecordBlobId(stored, field, 0);
          }
        }
        slot->SetDirty(true);
      } else {
        work.assign(record, record + recordSize_);
        work[kRecordStatusOffset] = 0;
        EncodeFixed32(work.data() + kRecordLinkOffset, 0);
        AssignRecordID(work.data(), false);
        if (computeHash) SetRecordHash(work.data(), ComputeRecordHash(work.data()));
        slot = AllocateRecordSlot();
      }
      try {
        if (reused) {
          if (slotBlobs) handles->InheritSlotBlobs(slot->Data(), work.data(), fillBlobFields_);
          slot->SetData(work.data());
        }
        data.IncrementActiveRecordCount();
        AssignRecordID(slot->Data(), true);
        uint8_t* key = keys + placed * keySize;
        BuildKey(slot->Data(), key);
        if (fillOrder_.tracking) {
          // The key before it: the batch's last one, or the one the order noted before.
          noteFillOrder(n, key,
                        placed > 0             ? key - keySize
                        : fillOrder_.count > 0 ? fillOrder_.lastKey.data()
                                               : nullptr);
        }
        if (copiesOpen) {
          writeRecordBlobs(slot->Data(), n, false, nullptr, record);
          copiesOpen = handles->OpenCount() != 0;
        }
        if (placed + 1 == records.size()) takeRecordImage(CurrentRecord(), *slot, recordSize_);
      } catch (...) {
        ReleaseRecord(slot);
        throw;
      }
      ReleaseRecord(slot);
      fillNumbers_[placed++] = n;
      physicalRecord_ = n;
      if (fillLast_ == 0) fillFirst_ = n;
      fillLast_ = n;
      EncodeFixed32(record + kRecordLinkOffset, n);
    }
  } catch (...) {
    fillOrder_.tracking = false;
    addKeys();
    throw;
  }
  addKeys();
  if (fillOrder_.tracking && placed > 0) {
    const uint8_t* last = keys + (placed - 1) * keySize;
    fillOrder_.lastKey.assign(last, last + keySize);
  }
  // Only the keys of the records placed stay.
  fillKeys_.resize(keysBefore + placed * keySize);
  work = CurrentRecord();
  appended = true;
}

uint32_t TDataCursor::appendLocal(uint8_t* record, bool reposition, bool computeHash,
                                  bool skipKeyChecks, bool keepAutoInc, bool keepOwnNumber) {
  TDataFile& data = *table_->DataFile();
  // In a fill the first append settles the position as always; from there the position is
  // settled once more, when the fill ends (a failure ends it). Its record stays where it is, so
  // that one settling from the first append's position ends where one after each append would.
  const bool unsettled = filling_ && !reposition && fillLast_ != 0;
  if (!filling_) fillOrder_.valid = false;  // a record beyond the fill's
  // Set on the way out without a failure (cheaper than asking for uncaught exceptions each row).
  bool appended = false;
  TScopeEnd endFill([&] {
    if (unsettled && !appended) AbandonFill();
  });
  const bool unplaced = unplacedWrites_ && !filling_;
  bool bracket = beginRecordWrite();
  const TSavedPosition* before = unsettled || unplaced ? nullptr : &savePosition();
  TScopeEnd endWrite([&] { endRecordWrite(bracket); });
  uint32_t n = data.NextFreeRecord();
  LockRecord(n);
  bool locked = !skipsLocks();
  TScopeEnd unlock([&] {
    if (locked) UnlockRecord(n);
  });
  {
    TIndexKeeper keeper{*this, currentIndex_};
    std::vector<uint8_t>& work = workImage();
    work.assign(record, record + recordSize_);
    work[kRecordStatusOffset] = 0;  // what is appended is active, whatever the caller's byte
    if (!keepOwnNumber) EncodeFixed32(work.data() + kRecordLinkOffset, 0);
    if (hasAutoIncField_ && !keepAutoInc) AssignAutoInc(work.data(), false);
    if (hasConstraints_) CheckConstraints(work.data());
    AssignRecordID(work.data(), false);
    if (computeHash) SetRecordHash(work.data(), ComputeRecordHash(work.data()));
    const int settled = skipKeyChecks ? kNoIndexChosen : checkUniqueKeys(work.data(), nullptr);

    writeSlot(AllocateRecordSlot(), bracket, [&](TRecord& slot) {
      inheritSlotBlobs(slot.Data(), work.data());
      slot.SetData(work.data());
      data.IncrementActiveRecordCount();
      if (hasAutoIncField_) AssignAutoInc(slot.Data(), true);
      AssignRecordID(slot.Data(), true);
      uint8_t* key = scratchKey(0);
      forEachIndex(
          [&](int index) {
            // The key check of the primary index, when it was the last one checked, left its key
            // of the same bytes there.
            if (index != kPrimaryIndexSlot || settled != kPrimaryIndexSlot)
              BuildKey(slot.Data(), key);
            Tree().InsertKey(key, n);
          },
          settled);
      updateRecordWords(nullptr, slot.Data(), n, record);
      writeRecordBlobs(slot.Data(), n, false, nullptr, record);
      return true;
    });
    work = CurrentRecord();
    physicalRecord_ = n;
    EncodeFixed32(record + kRecordLinkOffset, n);
  }
  appended = true;
  if (filling_ && fillOrder_.tracking) {
    // The key of the current index, built from the record as stored (work holds it).
    uint8_t* key = scratchKey(1);
    BuildKey(workImage().data(), key);
    noteFillOrder(n, key, fillOrder_.count > 0 ? fillOrder_.lastKey.data() : nullptr);
    fillOrder_.lastKey.assign(key, key + keys_->KeySize());
  }
  if (unsettled) {
    fillLast_ = n;
    return n;
  }
  if (unplaced) {
    settleUnplaced(n, currentIndex_);
    return n;
  }
  settleAfterWrite(n, true, reposition, *before);
  if (filling_ && !reposition) {
    fillStart_ = savePosition();
    fillLast_ = n;
  }
  return n;
}

void TDataCursor::ModifyRecord(uint8_t* record, bool releaseLock, bool reposition,
                               bool skipKeyChecks) {
  if (readOnly_) raise(KURA_OSEACCES);
  if (IsRemote()) {
    modifyRemote(record, releaseLock, reposition);
    return;
  }
  auto savedNumber = [&] {
    return savedCopy().size() > kRecordLinkOffset + 4
               ? static_cast<int32_t>(DecodeFixed32(savedCopy().data() + kRecordLinkOffset))
               : 0;
  };
  runWithErrorHook(TRecordErrorKind::Update, record, savedNumber, [&] {
    callTrigger(TRecordTriggerKind::BeforeUpdate, record, savedCopy().data(), savedNumber());
    uint32_t n = modifyLocal(record, releaseLock, reposition, skipKeyChecks);
    callTrigger(TRecordTriggerKind::AfterUpdate, workImage().data(), savedCopy().data(),
                static_cast<int32_t>(n));
    savedCopy().assign(recordSize_, 0);
  });
}

uint32_t TDataCursor::modifyLocal(uint8_t* record, bool releaseLock, bool reposition,
                                  bool skipKeyChecks) {
  uint32_t n = DecodeFixed32(savedCopy().data() + kRecordLinkOffset);
  if (n == 0) raise(KURA_NOCURRREC);  // no edit was started
  bool pessimistic = GetSession().LockProtocol() == lpPessimistic;
  {
    bool bracket = beginRecordWrite();
    TScopeEnd endWrite([&] { endRecordWrite(bracket); });
    const bool unplaced = unplacedWrites_ && !filling_;
    const TSavedPosition* before = unplaced ? nullptr : &savePosition();
    std::vector<uint8_t>& stored = storedImage();
    readStoredRecord(n, stored);
    bool locked = false;
    if (!pessimistic && !exclusive_) {
      if (isDeleted(stored) || !sameRecordVersion(savedCopy().data(), stored)) {
        raise(KURA_KEYORRECDELETED);
      }
      LockRecord(n);
      locked = !skipsLocks();
    } else if (isDeleted(stored)) {
      raise(KURA_KEYORRECDELETED);  // a deleted slot is never written as a record
    }
    TScopeEnd unlock([&] {
      if (locked) UnlockRecord(n);
    });
    TIndexKeeper keeper{*this, currentIndex_};
    std::vector<uint8_t>& work = workImage();
    work.assign(record, record + recordSize_);
    work[kRecordStatusOffset] = 0;
    EncodeFixed32(work.data() + kRecordLinkOffset, 0);
    if (hasConstraints_) CheckConstraints(work.data());
    if (!keepRecordIDs_) SetRecordID(work.data(), GetRecordID(stored.data()));
    SetRecordHash(work.data(), ComputeRecordHash(work.data()));
    const int settled =
        skipKeyChecks ? kNoIndexChosen : checkUniqueKeys(work.data(), stored.data());

    writeSlot(FetchRecord(n, 0, false), bracket, [&](TRecord& slot) {
      slot.SetData(work.data());
      AssignRecordID(slot.Data(), true);
      bool indexChanged = false;
      // Where checkUniqueKeys builds them: its check of the primary index, when it was the last
      // one checked, left both keys of the same bytes there.
      uint8_t* oldKey = scratchKey(1);
      uint8_t* newKey = scratchKey(0);
      forEachIndex(
          [&](int index) {
            if (index != kPrimaryIndexSlot || settled != kPrimaryIndexSlot) {
              BuildKey(stored.data(), oldKey);
              BuildKey(slot.Data(), newKey);
            }
            if (std::memcmp(oldKey, newKey, keys_->KeySize()) == 0) return;
            Tree().ReplaceKey(oldKey, newKey, n);
            indexChanged = true;
          },
          settled);
      updateRecordWords(stored.data(), slot.Data(), n, slot.Data(), stored.data());
      writeRecordBlobs(slot.Data(), n, false, stored.data());
      return indexChanged;
    });
    work = CurrentRecord();
    physicalRecord_ = n;
    if (unplaced) {
      settleUnplaced(n, keeper.slot);
    } else {
      settleAfterWrite(n, true, reposition, *before);
    }
  }
  if (releaseLock && pessimistic && !skipsLocks() && table_->IsRecordLocked(n)) UnlockRecord(n);
  return n;
}

void TDataCursor::DeleteRecord(uint8_t* record, bool reposition) {
  if (readOnly_) raise(KURA_OSEACCES);
  if (IsRemote()) {
    deleteRemote(record, reposition);
    return;
  }
  uint32_t n = physicalRecord_;
  runWithErrorHook(
      TRecordErrorKind::Delete, record, [&] { return static_cast<int32_t>(n); },
      [&] {
        savedCopy() = CurrentRecord();
        TScopeEnd clearSaved([&] { savedCopy().assign(recordSize_, 0); });
        callTrigger(TRecordTriggerKind::BeforeDelete, record, savedCopy().data(),
                    static_cast<int32_t>(n));
        if (n == 0 || (bof_ && eof_)) {
          ClearRecordBuffer(record);
          raise(KURA_NOCURRREC);
        }
        deleteLocal(record, reposition);
        std::vector<uint8_t>& work = workImage();
        work.assign(recordSize_, 0);
        EncodeFixed32(work.data() + kRecordLinkOffset, n);
        callTrigger(TRecordTriggerKind::AfterDelete, work.data(), savedCopy().data(),
                    static_cast<int32_t>(n));
      });
}

void TDataCursor::deleteLocal(uint8_t* record, bool reposition) {
  TDataFile& data = *table_->DataFile();
  uint32_t n = physicalRecord_;
  bool bracket = beginRecordWrite();
  const TSavedPosition& before = savePosition();
  TScopeEnd endWrite([&] { endRecordWrite(bracket); });
  // A pessimistic edit of the record holds its lock already; the delete ends that edit.
  if (!skipsLocks() && !table_->IsRecordLocked(n)) LockRecord(n);
  bool locked = !skipsLocks();
  TScopeEnd unlock([&] {
    if (locked) UnlockRecord(n);
  });
  std::vector<uint8_t> stored = storedRecord(n);
  // A deleted slot is never freed twice: that would put it in the free chain twice.
  if (isDeleted(stored) || (!exclusive_ && !sameRecordVersion(record, stored))) {
    raise(KURA_KEYORRECDELETED);
  }
  TIndexKeeper keeper{*this, currentIndex_};
  writeSlot(FetchRecord(n, 0, false), bracket, [&](TRecord& slot) {
    uint8_t* key = scratchKey(0);
    forEachIndex([&](int) {
      BuildKey(stored.data(), key);
      Tree().DeleteKey(key);
    });
    data.DecrementActiveRecordCount();
    updateRecordWords(stored.data(), nullptr, n);
    writeRecordBlobs(slot.Data(), n, true);
    FreeRecordSlot(&slot);
    return true;
  });
  // The current record is the freed slot, its fields intact: repositioning seeks its key.
  physicalRecord_ = n;
  settleAfterWrite(n, false, reposition, before);
}

void TDataCursor::RemoveRecordPhysically(TRecord* record, int indexCount) {
  TIndexKeeper keeper{*this, currentIndex_};
  uint8_t* key = scratchKey(0);
  for (int slot = kPrimaryIndexSlot; slot < indexCount; ++slot) {
    SetCurrentIndex(slot);
    BuildKey(record->Data(), key);
    Tree().DeleteKey(key);
  }
  table_->DataFile()->DecrementActiveRecordCount();
  updateRecordWords(record->Data(), nullptr, record->UnitNumber());
  writeRecordBlobs(record->Data(), record->UnitNumber(), true);
  FreeRecordSlot(record);
}

void TDataCursor::CancelRecord() {
  if (IsRemote()) {
    cancelRemote();
    return;
  }
  uint32_t n = savedCopy().size() > kRecordLinkOffset + 4
                   ? DecodeFixed32(savedCopy().data() + kRecordLinkOffset)
                   : 0;
  if (n == 0) n = physicalRecord_;
  savedCopy().assign(recordSize_, 0);
  if (GetSession().LockProtocol() == lpPessimistic && !skipsLocks() && n != 0 &&
      table_->IsRecordLocked(n)) {
    UnlockRecord(n);
  }
}

}  // namespace kura
