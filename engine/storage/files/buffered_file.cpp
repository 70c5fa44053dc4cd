#include "engine/storage/files/buffered_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/library/flag_scope.h"
#include "platform/os_memory.h"

namespace kura {

namespace {

// Doubles list's room, a large room made resident in one call before the entries are copied over:
// a transaction that changes many units lists them all, and each larger list is fresh heap that
// would otherwise fault in a page at a time.
void growResident(std::vector<TBuffer*>& list) {
  constexpr size_t kResidentFrom = 16384;  // bytes; a smaller room mostly lies on pages in use
  std::vector<TBuffer*> grown;
  grown.reserve(std::max<size_t>(64, 2 * list.capacity()));
  const size_t bytes = grown.capacity() * sizeof(TBuffer*);
  if (bytes >= kResidentFrom) PrefaultMemory(grown.data(), bytes);
  grown.assign(list.begin(), list.end());
  list.swap(grown);
}

}  // namespace

// One buffer is cached per record: it has no virtual table, the push stamp shares a word with the
// flags, and an inline buffer keeps no pointer to its bytes.
static_assert(sizeof(void*) != 8 || sizeof(TBuffer) <= 40, "TBuffer outgrew its 40 bytes");

// ---- TBuffer ----

TBuffer::TBuffer(TBufferedFile& owner) : owner_(owner), size_(owner.GetDataSize()) {}

TBuffer::TBuffer(TBufferedFile& owner, uint8_t* bytes)
    : owner_(owner), size_(owner.GetDataSize()), inline_(true) {
  // MakeInlineBuffer puts the bytes at the file's inline offset; nothing else makes these.
  if (bytes != inlineBytes()) owner.RaiseBuffersCorrupt();
}

TBuffer::~TBuffer() {
  if (!inline_) owner_.heapBytes_.erase(this);
}

bool TBuffer::HasData() const { return inline_ || owner_.heapBytes_.contains(this); }

uint8_t* TBuffer::heapBytes() const {
  std::unique_ptr<uint8_t[]>& bytes = owner_.heapBytes_[this];
  if (bytes == nullptr) bytes = std::make_unique<uint8_t[]>(size_);
  return bytes.get();
}

void TBuffer::operator delete(TBuffer* buffer, std::destroying_delete_t) {
  uint8_t* block = reinterpret_cast<uint8_t*>(buffer);
  const uint16_t slot = buffer->slot_;
  // A slot holds the object with its bytes right after it (MakeInlineBuffer).
  const size_t stride =
      slot != 0 ? (size_t{buffer->owner_.inlineOffset_} + buffer->size_ + 7) & ~size_t{7} : 0;
  buffer->owner_.DestroyBuffer(buffer);
  if (slot != 0) {
    TBufferSlabs::Give(block, slot, static_cast<uint32_t>(stride));
  } else {
    ::operator delete(block);
  }
}

void TBuffer::decipher() const {
  auto& self = const_cast<TBuffer&>(*this);
  self.enciphered_ = false;
  owner_.DecipherUnits(bytes(), 1);
}

void TBuffer::CopyClearPrefix(uint8_t* out, uint32_t length) const {
  length = std::min(length, size_);
  if (enciphered_) {
    if (!owner_.copyWindowPrefix(unit_, bytes(), out, length)) {
      owner_.DecipherPrefix(bytes(), out, length);
    }
  } else {
    std::memcpy(out, Data(), length);
  }
}

void TBuffer::AssignCommon(const TBuffer& other) {
  dirty_ = other.dirty_;
  unit_ = other.unit_;
  enciphered_ = false;  // every byte is replaced
  if (other.HasData()) {
    std::memcpy(Data(), other.Data(), std::min(size_, other.size_));
  } else {
    ZeroData();
  }
}

void TBuffer::SetData(const void* data) {
  enciphered_ = false;  // every byte is replaced
  uint8_t* bytes = nullptr;
  if (inline_) {
    bytes = inlineBytes();
  } else {
    // Bytes made for this copy are not cleared first: the copy covers every one of them.
    std::unique_ptr<uint8_t[]>& held = owner_.heapBytes_[this];
    if (held == nullptr) held = std::make_unique_for_overwrite<uint8_t[]>(size_);
    bytes = held.get();
  }
  std::memcpy(bytes, data, size_);
  dirty_ = true;
}

void TBuffer::GetData(void* out) const { std::memcpy(out, Data(), size_); }

void TBuffer::ZeroData() {
  enciphered_ = false;
  if (HasData()) std::memset(Data(), 0, size_);
}

void TBuffer::ClearCommon(int) {
  ZeroData();
  ClearMarks();
}

void TBuffer::ClearMarks() {
  enciphered_ = false;
  if (queued_) owner_.forgetScanStart();
  dirty_ = false;
  queued_ = false;
  skipNextLoad_ = false;
}

void TBuffer::LoadCommon(const uint8_t* source) {
  if (pinCount_ > 0 || dirty_ || skipNextLoad_) {
    skipNextLoad_ = false;
    return;
  }
  enciphered_ = false;  // every byte is replaced
  std::memcpy(Data(), source, size_);
  dirty_ = false;
}

void TBuffer::SaveCommon(uint8_t* destination) {
  if (HasData()) {
    std::memcpy(destination, Data(), size_);
  } else {
    std::memset(destination, 0, size_);
  }
  MarkSaved();
}

void TBuffer::MarkSaved() {
  if (queued_) owner_.forgetScanStart();
  dirty_ = false;
  queued_ = false;
}

bool TBuffer::EqualsBuffer(const TBuffer& other) const {
  return size_ <= other.size_ && std::memcmp(Data(), other.Data(), size_) == 0;
}

bool TBuffer::EqualsData(const void* data) const { return std::memcmp(Data(), data, size_) == 0; }

// ---- TBufferedFile: chain and unit table ----

namespace {
// The bytes a buffer of a file with a unit store counts against the store's budget.
int64_t HeldBufferCost(uint32_t inlineOffset, uint32_t dataSize) {
  return int64_t{inlineOffset} + dataSize + int64_t{sizeof(TBuffer*)};
}
}  // namespace

TBufferedFile::TBufferedFile(TFileServices& services, std::string name, bool inMemory,
                             IBufferedFileOwner* owner)
    : TEngineFile(services, std::move(name), inMemory), owner_(owner) {}

TBufferedFile::~TBufferedFile() {
  LendRoomTo(nullptr);
  if (lender_ != nullptr) lender_->LendRoomTo(nullptr);
  FreeBuffersForGood();
}

void TBufferedFile::LendRoomTo(TBufferedFile* borrower) {
  if (borrower_ != nullptr) borrower_->lender_ = nullptr;
  borrower_ = borrower;
  if (borrower != nullptr) {
    if (borrower->lender_ != nullptr) borrower->lender_->borrower_ = nullptr;
    borrower->lender_ = this;
  }
}

int64_t TBufferedFile::unusedRoom() {
  // Negative by the room that buffers beyond the limit borrowed (freshBuffer).
  const auto limit = static_cast<int64_t>(GetMaxBuffers());
  return (limit - static_cast<int64_t>(units_.Size())) * GetBufferBytes();
}

int64_t TBufferedFile::storeLimit(int64_t buffersCost) {
  return storeBudget_ - buffersCost + (lender_ != nullptr ? lender_->unusedRoom() : 0);
}

int64_t TBufferedFile::spareRoom() {
  if (storeBudget_ <= 0) return 0;
  const auto buffers = static_cast<int64_t>(std::max(units_.Size(), keptBuffers_));
  return storeLimit(buffers * HeldBufferCost(inlineOffset_, GetDataSize())) - store_.Bytes();
}

void TBufferedFile::shedIdle(int64_t bytes) {
  const int64_t cost = GetBufferBytes();
  if (cost <= 0) return;
  // Within its limit: not used while the cache turned over eight times (the chain's pushes since
  // the buffer's last one): a page used now and then at random, as a leaf of the index the lookups
  // go through, comes back well within that (at four turns the least used of them went and came
  // back again and again), while the pages of an index no longer used pass it soon. Beyond its
  // limit the cache lives on the borrower's room: one turn. The pages that an index filled in
  // random order left beyond the limit then give their room to the store after the first few
  // thousand lookups that pass them by, not after tens of thousands (at a million records eight
  // turns kept the store some 60,000 lookups short of its room).
  const size_t limit = GetMaxBuffers();
  const auto idleAge = [&] {
    const size_t turns = units_.Size() > limit ? 1 : 8;
    return static_cast<uint32_t>(std::min<size_t>(turns * units_.Size(), kStampLimit));
  };
  for (int64_t freed = 0; freed < bytes && tail_ != nullptr; freed += cost) {
    TBuffer* victim = tail_;
    if (victim->dirty_ || victim->queued_ || victim->pinCount_ > 0 ||
        pushCount_ - victim->pushStamp_ <= idleAge()) {
      break;
    }
    detach(victim);
    delete victim;
  }
  // Buffers shed beyond the limit gave back borrowed room: the cache does not grow into it again
  // unless the borrower has room to spare.
  pageCapacity_ = std::min(pageCapacity_, std::max<size_t>(units_.Size(), limit));
}

void TBufferedFile::fitStore() {
  if (store_.Bytes() == 0) return;
  store_.Shrink(storeLimit(static_cast<int64_t>(units_.Size()) *
                           HeldBufferCost(inlineOffset_, GetDataSize())));
}

void TBufferedFile::FreeBuffersForGood() {
  FreeAllBuffers();
  for (TBuffer* orphan : orphans_) delete orphan;
  orphans_.clear();
}

void TBufferedFile::unlink(TBuffer* buffer) {
  // The buffers older than the start stay queued; the next newer one is where the search goes on.
  if (buffer == scanStart_) scanStart_ = buffer->newer_;
  (buffer->newer_ ? buffer->newer_->older_ : head_) = buffer->older_;
  (buffer->older_ ? buffer->older_->newer_ : tail_) = buffer->newer_;
  buffer->older_ = buffer->newer_ = nullptr;
}

void TBufferedFile::pushHead(TBuffer* buffer) {
  buffer->newer_ = nullptr;
  buffer->older_ = head_;
  (head_ ? head_->newer_ : tail_) = buffer;
  head_ = buffer;
  buffer->pushStamp_ = pushCount_;
  if (++pushCount_ == kStampLimit) restartPushCount();
}

void TBufferedFile::restartPushCount() {
  // The newest window buffers keep their distance to the count, so they stay recent; every other
  // buffer takes stamp 0, older than the window. Stamps and count start again far below the limit.
  const uint32_t window = recentWindow();
  uint32_t place = 0;
  for (TBuffer* buffer = head_; buffer != nullptr; buffer = buffer->older_, ++place) {
    buffer->pushStamp_ = place < window ? window - place : 0;
  }
  pushCount_ = window + 1;
}

void TBufferedFile::moveToHead(TBuffer* buffer) {
  if (buffer == head_) return;
  unlink(buffer);
  pushHead(buffer);
}

TBuffer* TBufferedFile::findVictim() {
  // Every cached buffer queued (a long transaction's changes): nothing to search.
  if (dirty_.size() >= units_.Size()) return nullptr;
  // A queued buffer stands in the dirty list, so it is never reused even if its dirty flag was
  // cleared by hand; the queued buffers passed stay behind scanStart_. A buffer in use (pinned,
  // or made dirty and not queued yet) goes to the head, among the buffers used last: the queued
  // buffers after it then join those behind scanStart_, and no later search passes it again
  // before the rest of the chain. So each search passes a buffer once per change of its state at
  // most, however many queued buffers stand between the tail and the first one it can reuse. The
  // search stops at the head it started with: the buffers moved there were passed already.
  TBuffer* const newest = head_;
  TBuffer* buffer = scanStart_ != nullptr ? scanStart_ : tail_;
  while (buffer != nullptr) {
    ++victimSteps_;
    TBuffer* next = buffer == newest ? nullptr : buffer->newer_;
    if (buffer->queued_) {
      scanStart_ = buffer;
    } else if (buffer->dirty_ || buffer->pinCount_ > 0) {
      moveToHead(buffer);
    } else {
      return buffer;
    }
    buffer = next;
  }
  return nullptr;
}

void TBufferedFile::detach(TBuffer* victim) {
  if (units_.Find(victim->unit_) != victim) RaiseBuffersCorrupt();
  units_.Erase(victim->unit_);
  ++bufferDrops_;
  unlink(victim);
}

TBuffer* TBufferedFile::freshBuffer(int initValue, uint32_t unit, bool zero) {
  const size_t before = units_.Size();
  std::unique_ptr<TBuffer> buffer;
  // A file whose buffers cost what they hold (GetBufferBytes) may fit more of them than when the
  // cache was opened or last trimmed.
  if (storeBudget_ <= 0 && units_.Size() >= keptBuffers_) {
    const size_t limit = GetMaxBuffers();
    if (limit > keptBuffers_) {
      keptBuffers_ = limit;
      pageCapacity_ = std::max(pageCapacity_, limit);
    }
  }
  if (units_.Size() < pageCapacity_) {
    // Beyond the buffers kept beside a unit store, the oldest clean buffer makes room.
    TBuffer* victim = units_.Size() >= keptBuffers_ ? findVictim() : nullptr;
    if (victim != nullptr) {
      detach(victim);
      buffer.reset(victim);
    } else {
      buffer = NewBuffer();
    }
  } else if (borrower_ != nullptr && GetBufferBytes() > 0 &&
             borrower_->spareRoom() >= GetBufferBytes()) {
    // The borrower's unused budget takes the new buffer: no page goes that may be needed again.
    ++pageCapacity_;
    buffer = NewBuffer();
  } else if (growsInMemory()) {
    // Nothing goes: the unit would only be copied to the file's memory and read back from there.
    ++pageCapacity_;
    buffer = NewBuffer();
  } else {
    TBuffer* victim = nullptr;
    if (Exclusive()) {
      victim = findVictim();
      if (victim == nullptr && !noWriteBackOnEvict_ && spillBack()) victim = findVictim();
    } else if (dirty_.size() + reserveCount_ < units_.Size()) {
      victim = findVictim();
    }
    if (victim != nullptr) {
      detach(victim);
      buffer.reset(victim);
    } else {
      pageCapacity_ += GetGrowStep();
      buffer = NewBuffer();
    }
  }
  if (zero) {
    buffer->Clear(initValue);
  } else {
    buffer->ClearMarks();
  }
  buffer->pinCount_ = 0;
  buffer->unit_ = unit;
  TBuffer* placed = buffer.release();
  units_.Insert(unit, placed);
  pushHead(placed);
  // A new buffer takes room a borrower's store may have used.
  if (borrower_ != nullptr && units_.Size() > before) borrower_->fitStore();
  return placed;
}

bool TBufferedFile::growsInMemory() {
  if (!InMemory() || !Exclusive()) return false;
  const int64_t cost =
      GetBufferBytes() > 0 ? GetBufferBytes() : HeldBufferCost(inlineOffset_, GetDataSize());
  return static_cast<int64_t>(units_.Size() + 1) * cost <= kMaxMemoryFileCacheBytes;
}

// ---- TBufferedFile: reading ----

bool TBufferedFile::GetBuffer(IUnitReader* cursor, int initValue, TBuffer*& buffer, int direction,
                              bool readAheadAllowed, uint32_t unit) {
  buffer = nullptr;
  if (unit == 0) RaiseBuffersCorrupt();
  TBuffer* found = units_.Find(unit);
  if (unit == GetUnitCount() + 1) {
    CheckCanGrow();
    if (found != nullptr) {
      // A stale buffer beyond the old end (after a truncation) is cleared and used again.
      found->Clear(initValue);
      moveToHead(found);
      buffer = found;
    } else {
      buffer = freshBuffer(initValue, unit);
    }
    ++buffer->pinCount_;
    AfterAppend();
    return true;
  }
  if (found != nullptr) {
    touch(found);
    ++found->pinCount_;
    buffer = found;
    return true;
  }
  // A unit the store holds is in memory as a buffer is: it needs no read lock either. Nor do the
  // bytes a copy out read last: what changes the file forgets them, as it changes the store.
  if (storeBudget_ > 0) {
    TBuffer* stored = takeStored(initValue, unit);
    if (stored == nullptr) stored = takeLastRead(initValue, unit);
    if (stored != nullptr) {
      ++stored->pinCount_;
      buffer = stored;
      return true;
    }
  }
  if (owner_ != nullptr && !owner_->PrepareRead(cursor)) return false;

  uint32_t count = 1;
  // The units the walk takes in a row from here: beyond count they go to the walk window.
  uint32_t span = 1;
  if (readAheadAllowed && direction != 0) count = planRun(cursor, unit, direction, span);
  // A miss of a single unit reads the store's block around it, in one read as for the unit alone.
  // So does a miss of an enciphered file while the store has room for the block: it keeps it
  // deciphered for the reads to come, where a run goes to buffers that soon make room for others.
  // A walk that takes only the leading bytes of its units reads an enciphered run into buffers
  // as it stands: each unit is deciphered as far as the walk reads it, and whole only when used
  // otherwise (TBuffer::Data).
  const uint32_t clearPrefix =
      count > 1 && cursor != nullptr && UnitsEnciphered() ? cursor->ClearPrefix() : 0;
  const bool leaveEnciphered = clearPrefix > 0;
  TBuffer* result = storeBudget_ > 0 && (count == 1 || (UnitsEnciphered() && !leaveEnciphered)) &&
                            readBlock(unit, /*onlyIntoRoom=*/count > 1)
                        ? takeStored(initValue, unit)
                        : nullptr;
  if (result == nullptr) {
    result = readRun(initValue, unit, count, direction == 2 ? 2 : 1, clearPrefix, span);
  }
  if (result == nullptr || result->unit_ != unit) RaiseBuffersCorrupt();
  ++result->pinCount_;
  buffer = result;
  return true;
}

TBuffer* TBufferedFile::AppendUnitForOverwrite() {
  const uint32_t unit = GetUnitCount() + 1;
  CheckCanGrow();
  TBuffer* buffer = units_.Find(unit);
  if (buffer != nullptr) {
    // A stale buffer beyond the old end (after a truncation) is used again, as by GetBuffer.
    buffer->ClearMarks();
    moveToHead(buffer);
  } else {
    buffer = freshBuffer(0, unit, /*zero=*/false);
  }
  ++buffer->pinCount_;
  AfterAppend();
  return buffer;
}

uint32_t TBufferedFile::planRun(IUnitReader* cursor, uint32_t unit, int& direction,
                                uint32_t& span) {
  span = 1;
  const int walkDirection = direction;
  uint32_t count = std::max<uint32_t>(1, GetReadAheadCount(cursor, direction, 0));
  const uint32_t answer = count;
  const int answerDirection = direction;
  // A walk that goes on past the run the cache places (a whole run, or beyond the quarter of the
  // buffers kept beside a store) is asked how far it goes on, for the window.
  const uint32_t unitSize = GetUnitSize();
  const uint32_t windowUnits =
      storeBudget_ > 0 && unitSize > 0 ? GetWalkWindowBytes() / unitSize : 0;
  const uint32_t reserve = std::max<uint32_t>(1, ReserveCount());
  const uint32_t runLimit = storeBudget_ > 0
                                ? std::max<uint32_t>(1, static_cast<uint32_t>(keptBuffers_ / 4))
                                : std::numeric_limits<uint32_t>::max();
  const bool spans = windowUnits > 1 && (count >= reserve || count > runLimit) &&
                     (cursor == nullptr || cursor->KnowsWalkAhead());
  if (spans) count = std::min(count, reserve);
  // Beside a unit store a run fills at most a quarter of the buffers kept.
  count = std::min(count, runLimit);
  const uint32_t unitCount = GetUnitCount();
  // The units from unit to the end of the file the walk's way.
  const uint32_t room =
      direction == 1 ? (unit <= unitCount ? unitCount + 1 - unit : 1) : std::max(unit, 1u);
  count = std::min(count, room);
  if (direction == 1) {
    // Stop before the next cached unit: it is already here.
    count =
        static_cast<uint32_t>(units_.NextCached(uint64_t{unit} + 1, uint64_t{unit} + count) - unit);
  } else {
    // Stop after the next cached unit below: it is already here.
    for (uint32_t step = 1; step < count; ++step) {
      if (units_.Find(unit - step) != nullptr) {
        count = step;
        break;
      }
    }
  }
  // How far the walk goes on matters only when the window does not hold the run already (the
  // run is then read from there): counting a window's worth of units ahead at every run costs
  // more than placing the run.
  const uint32_t first = direction == 2 ? unit - count + 1 : unit;
  if (spans && walkWindowOf(first, count) == nullptr) {
    // An answer short of its limit told already where the walk stops.
    int spanDirection = answerDirection;
    uint32_t ahead = answer;
    if (answer >= reserve) {
      spanDirection = walkDirection;
      ahead = GetReadAheadCount(cursor, spanDirection, windowUnits);
    }
    if (spanDirection == direction) span = std::max(count, std::min(ahead, windowUnits));
    span = std::min(span, room);
  }
  return count;
}

TBuffer* TBufferedFile::readRun(int initValue, uint32_t unit, uint32_t count, int direction,
                                uint32_t clearPrefix, uint32_t span) {
  const bool leaveEnciphered = clearPrefix > 0;
  uint32_t unitSize = GetUnitSize();
  uint32_t first = direction == 2 ? unit - count + 1 : unit;
  int64_t bytes = int64_t{count} * unitSize;
  if (static_cast<int64_t>(readRun_.size()) < bytes) readRun_.resize(static_cast<size_t>(bytes));
  readOffset_ = GetDataOffset() + int64_t{first - 1} * unitSize;
  readLength_ = 0;
  readWindow_ = true;
  struct TWindowClose {
    TBufferedFile* file;
    ~TWindowClose() {
      file->readWindow_ = false;
      file->readWindowClear_ = false;
      file->readLength_ = 0;
    }
  } windowClose{this};

  const int64_t got = runBytes(first, count, direction, span);
  if (got < bytes) {
    bool tolerated =
        owner_ != nullptr && owner_->HasWritten() && (Exclusive() || owner_->InTransaction());
    if (!tolerated) raiseFileError(KURA_READERR);
  }
  readLength_ = got;
  uint32_t wholeUnits = static_cast<uint32_t>(got / unitSize);
  // An enciphered run is deciphered at once, its units side by side, rather than unit by unit,
  // unless its reader takes prefixes of them.
  const bool clear = UnitsEnciphered() && !leaveEnciphered;
  if (clear) {
    DecipherUnits(readRun_.data(), wholeUnits);
    readWindowClear_ = true;
  } else if (leaveEnciphered) {
    takePrefixes(readRun_.data(), first, wholeUnits, clearPrefix);
  }

  // Fresh buffers are made in an order that ends with the unit asked for, so that it is the
  // newest and cannot be reused while the run is placed.
  TBuffer* result = nullptr;
  for (uint32_t step = 0; step < count; ++step) {
    uint32_t current = direction == 2 ? first + step : first + count - 1 - step;
    uint32_t index = current - first;
    bool whole = index < wholeUnits;
    if (!whole && current != unit) continue;
    // The unit's bytes, read from the window now: a write-back while placing the run updates it.
    const uint8_t* source = readRun_.data() + size_t{index} * unitSize;
    TBuffer* placed = units_.Find(current);
    if (placed == nullptr) placed = freshBuffer(initValue, current);
    if (whole) {
      if (clear) {
        LoadClearBuffer(*placed, source);
      } else if (leaveEnciphered) {
        // A buffer that keeps bytes of its own (pinned, changed) keeps them clear.
        const bool loads = placed->pinCount_ == 0 && !placed->dirty_ && !placed->skipNextLoad_;
        placed->LoadCommon(source);
        if (loads) {
          placed->enciphered_ = true;
          heldEnciphered_ = true;
        }
      } else {
        placed->LoadFromDisk(source);
      }
    }
    if (current == unit) result = placed;
  }
  return result;
}

int64_t TBufferedFile::runBytes(uint32_t first, uint32_t count, int direction, uint32_t span) {
  const uint32_t unitSize = GetUnitSize();
  const int64_t bytes = int64_t{count} * unitSize;
  const auto fromWindow = [&]() -> bool {
    const uint8_t* held = walkWindowOf(first, count);
    if (held == nullptr) return false;
    std::memcpy(readRun_.data(), held, static_cast<size_t>(bytes));
    return true;
  };
  if (fromWindow()) return bytes;
  if (span > count) {
    // The walk goes on past this run: the units it takes next are read with it, in one read.
    // The window ends at the run's last unit backward, starts at its first forward.
    const uint32_t windowFirst = direction == 2 ? first + count - span : first;
    const int64_t windowBytes = int64_t{span} * unitSize;
    TWalkWindow& window = walkWindow_;
    window.count = 0;
    window.runCount = 0;
    if (static_cast<int64_t>(window.capacity) < windowBytes) {
      window.bytes.reset();
      window.bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(windowBytes));
      window.capacity = static_cast<size_t>(windowBytes);
    }
    ++runReads_;
    runUnits_ += span;
    const int64_t got = ReadBufferAt(GetDataOffset() + int64_t{windowFirst - 1} * unitSize,
                                     window.bytes.get(), windowBytes, true);
    window.first = windowFirst;
    window.count = static_cast<uint32_t>(std::max<int64_t>(got, 0) / unitSize);
    window.unitSize = unitSize;
    window.dataOffset = GetDataOffset();
    if (fromWindow()) return bytes;
    // Short: the run is read on its own below, as without a window.
    forgetWalkWindow();
  }
  ++runReads_;
  runUnits_ += count;
  return ReadBufferAt(readOffset_, readRun_.data(), bytes, true);
}

const uint8_t* TBufferedFile::walkWindowOf(uint32_t first, uint32_t count) {
  const TWalkWindow& window = walkWindow_;
  if (window.count == 0 || first < window.first ||
      uint64_t{first} + count > uint64_t{window.first} + window.count ||
      window.unitSize != GetUnitSize() || window.dataOffset != GetDataOffset()) {
    return nullptr;
  }
  return window.bytes.get() + size_t{first - window.first} * window.unitSize;
}

void TBufferedFile::patchWalkWindow(int64_t offset, const void* buffer, int64_t count) {
  TWalkWindow& window = walkWindow_;
  if (window.count == 0) return;
  const int64_t start = window.dataOffset + int64_t{window.first - 1} * window.unitSize;
  const int64_t end = start + int64_t{window.count} * window.unitSize;
  const int64_t from = std::max(offset, start);
  const int64_t to = std::min(offset + count, end);
  if (from >= to) return;
  std::memcpy(window.bytes.get() + (from - start),
              static_cast<const uint8_t*>(buffer) + (from - offset),
              static_cast<size_t>(to - from));
  if (window.clearLength == 0 || window.runCount == 0) return;
  // The clear copy of the run takes the units written anew, each deciphered on its own.
  const uint32_t unitSize = window.unitSize;
  const int64_t runStart = start + int64_t{window.runFirst - window.first} * unitSize;
  const int64_t runEnd = runStart + int64_t{window.runCount} * unitSize;
  const int64_t firstChanged = std::max(from, runStart);
  const int64_t endChanged = std::min(to, runEnd);
  if (firstChanged >= endChanged) return;
  const auto firstUnit = static_cast<uint32_t>((firstChanged - runStart) / unitSize);
  const auto endUnit = static_cast<uint32_t>((endChanged - runStart + unitSize - 1) / unitSize);
  decipherWalkUnits(window.bytes.get() + (runStart - start) + int64_t{firstUnit} * unitSize,
                    endUnit - firstUnit,
                    window.clear.data() + size_t{firstUnit} * window.clearLength);
}

template <class BytesOf>
TBuffer* TBufferedFile::placeLoaded(int initValue, uint32_t unit, const BytesOf& bytesOf) {
  if (bytesOf() == nullptr) return nullptr;
  TBuffer* placed = freshBuffer(initValue, unit);
  // Making room may have written changes back to the file, which drops or forgets the bytes: the
  // unit is then read from the file after all, and the buffer made for it goes again.
  const uint8_t* bytes = bytesOf();
  if (bytes == nullptr) {
    detach(placed);
    delete placed;
    return nullptr;
  }
  LoadClearBuffer(*placed, bytes);
  return placed;
}

TBuffer* TBufferedFile::takeStored(int initValue, uint32_t unit) {
  store_.SetGeometry(GetUnitSize(), GetDataOffset());
  return placeLoaded(initValue, unit, [&] { return store_.Find(unit); });
}

bool TBufferedFile::copyStored(uint32_t unit, uint8_t* destination) {
  store_.SetGeometry(GetUnitSize(), GetDataOffset());
  const uint8_t* bytes = store_.Find(unit);
  if (bytes == nullptr) return false;
  std::memcpy(destination, bytes, GetUnitSize());
  return true;
}

const uint8_t* TBufferedFile::lastReadOf(uint32_t unit) {
  // The geometry may have changed since the read (the definition of a table restructured).
  const uint32_t unitSize = GetUnitSize();
  if (lastRead_.unit != unit || lastRead_.bytes.size() != unitSize ||
      lastRead_.offset != GetDataOffset() + int64_t{unit - 1} * unitSize) {
    return nullptr;
  }
  return lastRead_.bytes.data();
}

TBuffer* TBufferedFile::takeLastRead(int initValue, uint32_t unit) {
  if (lastRead_.unit != unit) return nullptr;
  TBuffer* placed = placeLoaded(initValue, unit, [&] { return lastReadOf(unit); });
  // The buffer holds the unit from now on, its changes too.
  forgetLastRead();
  return placed;
}

TBufferedFile::TUnitCopy TBufferedFile::CopyUnit(IUnitReader* cursor, uint32_t unit,
                                                 uint8_t* destination) {
  if (storeBudget_ <= 0 || unit == 0 || unit > GetUnitCount() || units_.Find(unit) != nullptr) {
    return TUnitCopy::NeedsBuffer;
  }
  // Made at the first copy: a file that is never copied from keeps no table.
  if (recentCopies_.empty()) recentCopies_.assign(size_t{1} << (32 - recentShift_), 0);
  {
    uint32_t& recent = recentCopies_[recentSlot(unit)];
    if (recent == unit) {
      recent = 0;
      return TUnitCopy::NeedsBuffer;
    }
  }
  const auto copied = [&] {
    // Empty when the read preparation reopened the file meanwhile (ResetStatistics).
    if (!recentCopies_.empty()) recentCopies_[recentSlot(unit)] = unit;
    return TUnitCopy::Copied;
  };
  if (copyStored(unit, destination)) return copied();
  const uint32_t unitSize = GetUnitSize();
  if (const uint8_t* bytes = lastReadOf(unit)) {
    std::memcpy(destination, bytes, unitSize);
    return copied();
  }
  // From here on as a miss of GetBuffer reads a single unit.
  if (owner_ != nullptr && !owner_->PrepareRead(cursor)) return TUnitCopy::Changed;
  if (readBlock(unit) && copyStored(unit, destination)) return copied();
  const int64_t offset = GetDataOffset() + int64_t{unit - 1} * unitSize;
  forgetLastRead();
  lastRead_.bytes.resize(unitSize);
  ++runReads_;
  ++runUnits_;
  // A short read is left to GetBuffer, which knows when it is tolerated.
  if (ReadBufferAt(offset, lastRead_.bytes.data(), unitSize, true) < int64_t{unitSize}) {
    return TUnitCopy::NeedsBuffer;
  }
  if (UnitsEnciphered()) DecipherUnits(lastRead_.bytes.data(), 1);
  lastRead_.unit = unit;
  lastRead_.offset = offset;
  std::memcpy(destination, lastRead_.bytes.data(), unitSize);
  return copied();
}

TBufferedFile::TUnitCopy TBufferedFile::CopyWalkUnit(IUnitReader* cursor, uint32_t unit,
                                                     int direction, uint8_t* destination) {
  TWalkWindow& window = walkWindow_;
  if (window.count == 0 || storeBudget_ <= 0 || direction == 0 || unit == 0 ||
      unit > GetUnitCount() || units_.Find(unit) != nullptr) {
    return TUnitCopy::NeedsBuffer;
  }
  const uint8_t* bytes = walkWindowOf(unit, 1);
  if (bytes == nullptr) return TUnitCopy::NeedsBuffer;
  const uint32_t unitSize = GetUnitSize();
  const bool enciphered = UnitsEnciphered();
  const uint32_t clearLength = enciphered ? walkClearLength(cursor) : unitSize;
  if (unit - window.runFirst >= window.runCount) {
    // Where GetBuffer would miss and place a run from the window: the same preparation (a unit
    // the store or the last copy holds is taken from there by GetBuffer without one), the same
    // run, whose units are then copied from the window as hits of the buffers would be.
    store_.SetGeometry(GetUnitSize(), GetDataOffset());
    if (store_.Find(unit) != nullptr || lastReadOf(unit) != nullptr) return TUnitCopy::NeedsBuffer;
    if (owner_ != nullptr && !owner_->PrepareRead(cursor)) return TUnitCopy::Changed;
    uint32_t span = 1;
    const uint32_t count = planRun(cursor, unit, direction, span);
    const uint32_t first = direction == 2 ? unit - count + 1 : unit;
    // The preparation may have dropped the window with the cache; a run the window does not
    // hold is read by GetBuffer (its preparation finds the read lock taken already).
    if (walkWindowOf(first, count) == nullptr) return TUnitCopy::NeedsBuffer;
    // GetBuffer puts an enciphered unit read alone, or a run of whole ones, into the store where
    // it has room, deciphered there for the reads to come: so it does here.
    if (enciphered && (count == 1 || clearLength == unitSize) && readBlock(unit, count > 1)) {
      return TUnitCopy::NeedsBuffer;
    }
    window.runFirst = first;
    window.runCount = count;
    window.clearLength = 0;
    bytes = walkWindowOf(unit, 1);
  }
  if (!enciphered) {
    std::memcpy(destination, bytes, unitSize);
    return TUnitCopy::Copied;
  }
  const uint64_t clearBlocks =
      enciphered && clearLength < unitSize && cursor != nullptr ? cursor->ClearBlocks() : 0;
  if (window.clearLength != clearLength || window.clearAsked != clearBlocks) {
    decipherWalkRun(clearLength, clearBlocks);
  }
  std::memcpy(destination, window.clear.data() + size_t{unit - window.runFirst} * clearLength,
              clearLength);
  if (clearLength < unitSize) std::memset(destination + clearLength, 0, unitSize - clearLength);
  return TUnitCopy::Copied;
}

uint32_t TBufferedFile::walkClearLength(const IUnitReader* reader) {
  const uint32_t unitSize = GetUnitSize();
  const uint32_t prefix = reader != nullptr ? reader->ClearPrefix() : 0;
  // A prefix that reaches into a tail shorter than a cipher block (kept plain) takes the unit.
  const uint32_t blocks = (uint64_t{prefix} + 7) / 8 * 8 <= unitSize / 8 * 8
                              ? static_cast<uint32_t>((uint64_t{prefix} + 7) / 8 * 8)
                              : 0;
  return blocks != 0 ? blocks : unitSize;
}

void TBufferedFile::decipherWalkRun(uint32_t length, uint64_t blocks) {
  TWalkWindow& window = walkWindow_;
  const uint32_t unitSize = GetUnitSize();
  const uint8_t* run = walkWindowOf(window.runFirst, window.runCount);
  if (run == nullptr || length == 0 || length > unitSize) RaiseBuffersCorrupt();
  const size_t bytes = size_t{window.runCount} * length;
  if (window.clear.size() < bytes) window.clear.resize(bytes);
  window.clearLength = length;
  window.clearAsked = blocks;
  // Blocks beyond the prefix are not the reader's.
  window.clearBlocks = length < 512 ? blocks & ((uint64_t{1} << (length / 8)) - 1) : blocks;
  decipherWalkUnits(run, window.runCount, window.clear.data());
}

void TBufferedFile::decipherWalkUnits(const uint8_t* units, uint32_t count, uint8_t* clear) {
  TWalkWindow& window = walkWindow_;
  const uint32_t unitSize = window.unitSize;
  const uint32_t length = window.clearLength;
  if (length == unitSize) {
    // Whole units of whole blocks are deciphered from the window into the copy; otherwise they
    // are copied there and deciphered in place.
    if (unitSize % 8 == 0 && unitSize <= 512 &&
        DecipherUnitBlocks(units, count, ~uint64_t{0}, clear, unitSize)) {
      return;
    }
    std::memcpy(clear, units, size_t{count} * length);
    DecipherUnits(clear, count);
    return;
  }
  if (window.clearBlocks != 0) {
    std::memset(clear, 0, size_t{count} * length);
    if (DecipherUnitBlocks(units, count, window.clearBlocks, clear, length)) return;
    // The cipher deciphers whole prefixes only.
    window.clearBlocks = 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(clear + size_t{i} * length, units + size_t{i} * unitSize, length);
  }
  DecipherPieces(clear, length, count);
}

bool TBufferedFile::readBlock(uint32_t unit, bool onlyIntoRoom) {
  store_.SetGeometry(GetUnitSize(), GetDataOffset());
  const uint32_t unitSize = GetUnitSize();
  const uint32_t unitCount = GetUnitCount();
  const uint32_t first = store_.BlockStart(unit);
  if (unit > unitCount) return false;
  // The buffers take a share of the budget (their count times their cost); the store the rest.
  const int64_t bufferCost = HeldBufferCost(inlineOffset_, GetDataSize());
  // Buffers beyond those kept count as the store's: reading a block frees them (below).
  const int64_t keptCost = static_cast<int64_t>(std::min(units_.Size(), keptBuffers_)) * bufferCost;
  // A full store first takes the room of the lender's idle buffers.
  const int64_t blockCost = store_.BlockCost(store_.BlockUnits());
  if (lender_ != nullptr && store_.Bytes() + blockCost > storeLimit(keptCost)) {
    lender_->shedIdle(store_.Bytes() + blockCost - storeLimit(keptCost));
  }
  if (onlyIntoRoom && store_.Bytes() + blockCost > storeLimit(keptCost)) return false;
  if (!store_.Admit(unit, storeLimit(keptCost))) return false;
  const uint32_t count = std::min(store_.BlockUnits(), unitCount - first + 1);
  const int64_t bytes = int64_t{count} * unitSize;
  if (static_cast<int64_t>(readRun_.size()) < bytes) readRun_.resize(static_cast<size_t>(bytes));
  ++runReads_;
  runUnits_ += count;
  const int64_t got =
      ReadBufferAt(GetDataOffset() + int64_t{first - 1} * unitSize, readRun_.data(), bytes, true);
  const auto whole = static_cast<uint32_t>(std::max<int64_t>(got, 0) / unitSize);
  if (unit - first >= whole) return false;
  // Buffers beyond those kept (the cache grew while changes filled it) give their bytes to the
  // block: the oldest clean ones go, as many as the block costs. Otherwise a cache that once grew
  // to its limit would leave the store no room and read a block for every miss in vain.
  for (int64_t freed = 0; freed < bytes && units_.Size() > keptBuffers_; freed += bufferCost) {
    TBuffer* victim = findVictim();
    if (victim == nullptr) break;
    detach(victim);
    delete victim;
  }
  // An enciphered block is stored as read: its units are deciphered one at a time as they are
  // found (a miss of a single unit seldom takes the whole block).
  const bool enciphered = UnitsEnciphered();
  if (enciphered) {
    store_.SetDecipher(
        [](void* file, uint8_t* bytes) {
          static_cast<TBufferedFile*>(file)->DecipherUnits(bytes, 1);
        },
        this);
  }
  const bool storedEnciphered = enciphered && store_.TakesEnciphered();
  if (enciphered && !storedEnciphered) DecipherUnits(readRun_.data(), whole);
  store_.Put(first, readRun_.data(), whole,
             storeLimit(static_cast<int64_t>(units_.Size()) * bufferCost), storedEnciphered);
  return true;
}

uint32_t TBufferedFile::GetReadAheadCount(IUnitReader*, int&, uint32_t) { return 1; }

void TBufferedFile::DecipherPrefix(const uint8_t* unit, uint8_t* out, uint32_t length) {
  std::memcpy(out, unit, length);
}

void TBufferedFile::takePrefixes(const uint8_t* bytes, uint32_t first, uint32_t count,
                                 uint32_t clearPrefix) {
  TPrefixWindow& window = prefixWindow_;
  window.count = 0;
  const uint32_t unitSize = GetUnitSize();
  const uint32_t length = std::min((clearPrefix + 7) / 8 * 8, unitSize / 8 * 8);
  if (length == 0 || count == 0) return;
  const size_t bytesNeeded = size_t{count} * length;
  if (window.enciphered.size() < bytesNeeded) {
    window.enciphered.resize(bytesNeeded);
    window.clear.resize(bytesNeeded);
  }
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(window.enciphered.data() + size_t{i} * length, bytes + size_t{i} * unitSize,
                length);
  }
  std::memcpy(window.clear.data(), window.enciphered.data(), bytesNeeded);
  DecipherPieces(window.clear.data(), length, count);
  window.first = first;
  window.count = count;
  window.length = length;
}

bool TBufferedFile::copyWindowPrefix(uint32_t unit, const uint8_t* enciphered, uint8_t* out,
                                     uint32_t length) const {
  const TPrefixWindow& window = prefixWindow_;
  const uint32_t blocks = (length + 7) / 8 * 8;
  if (window.count == 0 || unit < window.first || unit - window.first >= window.count ||
      blocks > window.length) {
    return false;
  }
  const size_t at = size_t{unit - window.first} * window.length;
  if (std::memcmp(enciphered, window.enciphered.data() + at, window.length) != 0) return false;
  std::memcpy(out, window.clear.data() + at, blocks);
  return true;
}

void TBufferedFile::DropEncipheredBuffers() {
  prefixWindow_.count = 0;
  walkWindow_.clearLength = 0;
  if (!heldEnciphered_) return;
  heldEnciphered_ = false;
  // Orphans are deciphered as they leave the cache (FreeAllBuffers); runs fill cached buffers only.
  for (TBuffer* buffer = head_; buffer != nullptr;) {
    TBuffer* older = buffer->older_;
    if (buffer->enciphered_) {
      // A buffer still enciphered holds what the file holds: it goes, unless it is in use.
      if (buffer->pinCount_ == 0 && !buffer->dirty_ && !buffer->queued_ &&
          units_.Find(buffer->unit_) == buffer) {
        detach(buffer);
        delete buffer;
      } else {
        buffer->decipher();
      }
    }
    buffer = older;
  }
}

// ---- TBufferedFile: writing ----

void TBufferedFile::ReleaseBuffer(TBuffer* buffer) {
  if (buffer == nullptr) return;
  if (buffer->pinCount_ > 0) --buffer->pinCount_;
  if (buffer->orphan_) {
    if (buffer->pinCount_ == 0) {
      orphans_.erase(std::find(orphans_.begin(), orphans_.end(), buffer));
      delete buffer;
    }
    return;
  }
  if (buffer->dirty_ && !buffer->queued_) {
    buffer->queued_ = true;
    if (dirty_.size() == dirty_.capacity()) growResident(dirty_);
    dirty_.push_back(buffer);
  }
}

void TBufferedFile::writeRun(size_t first, size_t end, uint32_t unitSize) {
  for (size_t i = first; i < end; ++i) {
    if (dirty_[i]->pinCount_ > 0) RaiseBuffersCorrupt();
  }
  size_t bytes = (end - first) * unitSize;
  uint32_t dataSize = GetDataSize();
  uint32_t firstUnit = dirty_[first]->unit_;
  int64_t offset = GetDataOffset() + int64_t{firstUnit - 1} * unitSize;
  // A commit that gathers its writes takes the run straight into its journal, a unit at a time.
  const bool gathered = BeginSinkWrite(offset, static_cast<int64_t>(bytes));
  uint8_t* run = nullptr;
  if (!gathered) {
    if (writeRun_.size() < bytes) writeRun_.resize(bytes);
    run = writeRun_.data();
  }
  try {
    for (size_t i = first; i < end; ++i) {
      TBuffer* buffer = dirty_[i];
      // A part may send the journal's chunk to its file, which can fail.
      uint8_t* place = gathered ? ReserveSinkPart(unitSize) : run + (i - first) * unitSize;
      if (dataSize < unitSize) std::memset(place + dataSize, 0, unitSize - dataSize);
      buffer->SaveToDisk(place);
      int64_t unitOffset = offset + int64_t(i - first) * unitSize;
      if (readWindow_ && unitOffset >= readOffset_ &&
          unitOffset + unitSize <= readOffset_ + readLength_) {
        // The run being read holds an older copy of this unit: bring it up to date, so that
        // neither this buffer nor a fresh one made for the unit takes the old bytes.
        uint8_t* windowUnit = readRun_.data() + (unitOffset - readOffset_);
        std::memcpy(windowUnit, place, unitSize);
        if (readWindowClear_) DecipherUnits(windowUnit, 1);
        buffer->skipNextLoad_ = true;
      }
    }
    if (!gathered) {
      if (spilling_ && owner_ != nullptr)
        owner_->BeforeSpill(*this, offset, static_cast<int64_t>(bytes));
      WriteBufferAt(offset, run, static_cast<int64_t>(bytes));
    }
  } catch (...) {
    // Nothing of this run reached the file for sure: keep every buffer of it changed.
    for (size_t i = first; i < end; ++i) {
      dirty_[i]->dirty_ = true;
      dirty_[i]->queued_ = true;
    }
    throw;
  }
  if (gathered) gathered_.insert(gathered_.end(), dirty_.begin() + first, dirty_.begin() + end);
  if (owner_ != nullptr) owner_->MarkWritten();
}

bool TBufferedFile::WriteBack() {
  // The queued buffers are written in unit order, in the longest runs. An exclusive file writes
  // the unpinned ones; the pinned ones wait at the end of the list for a later write-back.
  auto writableEnd = dirty_.end();
  if (Exclusive()) {
    writableEnd = std::stable_partition(
        dirty_.begin(), dirty_.end(), [](const TBuffer* buffer) { return buffer->pinCount_ == 0; });
  }
  // Records appended or changed in order queue their buffers in order already.
  const auto byUnit = [](const TBuffer* a, const TBuffer* b) { return a->unit_ < b->unit_; };
  if (!std::is_sorted(dirty_.begin(), writableEnd, byUnit)) {
    std::sort(dirty_.begin(), writableEnd, byUnit);
  }
  size_t writable = static_cast<size_t>(writableEnd - dirty_.begin());
  if (writable == 0) return false;
  uint32_t unitSize = GetUnitSize();
  // A run written to the file goes through writeRun_, which the file keeps: runs are cut at
  // kMaxWriteRunBytes so that a commit of many neighbouring units does not leave a staging buffer
  // of their whole size behind. A sink takes each run whole, as one write.
  const size_t maxRun =
      WritesToSink() ? writable : std::max<size_t>(1, kMaxWriteRunBytes / unitSize);
  size_t first = 0;
  try {
    while (first < writable) {
      size_t end = first + 1;
      while (end < writable && end - first < maxRun &&
             dirty_[end]->unit_ == dirty_[end - 1]->unit_ + 1) {
        ++end;
      }
      writeRun(first, end, unitSize);
      first = end;
    }
  } catch (...) {
    // The buffers not written stay in the list, so that a later write-back finds them.
    dirty_.erase(dirty_.begin(), dirty_.begin() + static_cast<ptrdiff_t>(first));
    throw;
  }
  dirty_.erase(dirty_.begin(), dirty_.begin() + static_cast<ptrdiff_t>(writable));
  return true;
}

bool TBufferedFile::spillBack() {
  TFlagScope spilling(spilling_);
  return WriteBack();
}

void TBufferedFile::RestoreGathered() {
  for (TBuffer* buffer : gathered_) {
    buffer->dirty_ = true;
    if (!buffer->queued_) {
      buffer->queued_ = true;
      dirty_.push_back(buffer);
    }
  }
  gathered_.clear();
}

void TBufferedFile::Truncate() {
  store_.Clear();
  forgetReadBytes();
  {
    TFileLockGuard guard(*this);
    Seek(0, GetDataOffset());
    WriteBuffer(nullptr, 0);
  }
  if (owner_ != nullptr) {
    if (owner_->ForceBufferFlush()) Flush();
    owner_->MarkWritten();
  }
}

void TBufferedFile::WriteBufferAt(int64_t offset, const void* buffer, int64_t count) {
  forgetLastRead();
  try {
    TEngineFile::WriteBufferAt(offset, buffer, count);
  } catch (...) {
    store_.Clear();
    forgetWalkWindow();
    throw;
  }
  // A write handed to a sink has not reached the file.
  if (WritesToSink()) return;
  patchWalkWindow(offset, buffer, count);
  if (store_.Bytes() == 0) return;
  if (!UnitsEnciphered()) {
    store_.Write(offset, static_cast<const uint8_t*>(buffer), count);
    return;
  }
  // The store keeps clear units: the whole units written go to it deciphered (the store drops
  // a block of which a write changes part of a unit).
  std::vector<uint8_t> clear(static_cast<const uint8_t*>(buffer),
                             static_cast<const uint8_t*>(buffer) + count);
  const int64_t unitSize = GetUnitSize();
  const int64_t dataOffset = GetDataOffset();
  const int64_t end = offset + count;
  int64_t first = std::max(offset, dataOffset);
  first = dataOffset + (first - dataOffset + unitSize - 1) / unitSize * unitSize;
  if (unitSize > 0 && end > first) {
    DecipherUnits(clear.data() + (first - offset), static_cast<uint32_t>((end - first) / unitSize));
  }
  store_.Write(offset, clear.data(), count);
}

void TBufferedFile::WriteBuffer(const void* buffer, int64_t count) {
  store_.Clear();
  forgetReadBytes();
  TEngineFile::WriteBuffer(buffer, count);
}

void TBufferedFile::CopyFromFile(const std::string& sourceName, const TCopyProgress& progress) {
  store_.Clear();
  forgetReadBytes();
  TEngineFile::CopyFromFile(sourceName, progress);
}

void TBufferedFile::CopyOutOfStream(TEngineFile& stream, int64_t byteCount,
                                    const TCopyProgress& progress) {
  store_.Clear();
  forgetReadBytes();
  TEngineFile::CopyOutOfStream(stream, byteCount, progress);
}

// ---- TBufferedFile: cache size ----

int64_t TBufferedFile::BufferCost(uint32_t objectSize, uint32_t dataSize, bool inlineBytes) {
  // The heap keeps a size word per block and rounds blocks up to 16 bytes: 16 on average.
  constexpr int64_t kHeapOverhead = 16;
  const int64_t tableEntry = sizeof(TBuffer*);
  if (!inlineBytes) return int64_t{objectSize} + dataSize + 2 * kHeapOverhead + tableEntry;
  const int64_t stride = (int64_t{objectSize} + dataSize + 7) & ~int64_t{7};
  return stride + (stride > TBufferSlabs::kMaxStride ? kHeapOverhead : 0) + tableEntry;
}

uint32_t TBufferedFile::ComputeMaxBuffers(int64_t bufferSize, uint32_t bufferCount,
                                          uint32_t dataSize, uint32_t objectSize,
                                          bool inlineBytes) {
  if (dataSize == 0) return std::max<uint32_t>(1, bufferCount);
  int64_t fits = bufferSize / BufferCost(objectSize, dataSize, inlineBytes);
  return static_cast<uint32_t>(std::max<int64_t>(1, std::min<int64_t>(fits, bufferCount)));
}

void TBufferedFile::ResetStatistics() {
  pageCapacity_ = std::max<uint32_t>(1, GetMaxBuffers());
  storeBudget_ = InMemory() ? 0 : GetStoreBudget();
  keptBuffers_ =
      storeBudget_ > 0 ? std::max<size_t>(kMinKeptBuffers, pageCapacity_ / 16) : pageCapacity_;
  dirty_.reserve(pageCapacity_);
  reserveCount_ = GetReserveCount();
  // About a quarter of the buffers kept beside the store: a unit copied again within that many
  // copies is in demand; copies spread over a large file find their unit remembered seldom.
  recentCopies_.clear();
  const size_t slots = std::bit_ceil(std::max<size_t>(64, keptBuffers_ / 4));
  recentShift_ = 32 - std::countr_zero(slots);
}

void TBufferedFile::Trim() {
  // The walk window's memory goes too: a walk that goes on reads it again.
  walkWindow_ = TWalkWindow{};
  const size_t maxBuffers = GetMaxBuffers();
  // Beside a unit store the cache keeps its share of buffers; the store takes the rest.
  const size_t limit = storeBudget_ > 0 ? std::min(keptBuffers_, maxBuffers) : maxBuffers;
  // A lender keeps the buffers beyond its limit that the borrower's unused budget still covers.
  while (units_.Size() > limit && (borrower_ == nullptr || borrower_->spareRoom() < 0)) {
    TBuffer* victim = findVictim();
    if (victim == nullptr && Exclusive() && spillBack()) victim = findVictim();
    if (victim == nullptr) break;
    detach(victim);
    delete victim;
  }
  pageCapacity_ = std::max(units_.Size(), maxBuffers);
  // Without a store every buffer is kept: the limit is what the buffers cost now.
  if (storeBudget_ <= 0) keptBuffers_ = maxBuffers;
  if (dirty_.capacity() > pageCapacity_) dirty_.shrink_to_fit();
}

void TBufferedFile::FreeAllBuffers() {
  // The file may have changed behind the cache: the store goes with the buffers, and so do the
  // bytes last read and the walk window.
  store_.Clear();
  forgetReadBytes();
  scanStart_ = nullptr;
  dirty_.clear();
  units_.Clear();
  ++bufferDrops_;
  while (head_ != nullptr) {
    TBuffer* buffer = head_;
    head_ = buffer->older_;
    if (buffer->pinCount_ > 0) {
      // It lives on as an orphan: deciphered now, while the file's key is the one it was read with.
      if (buffer->enciphered_) buffer->decipher();
      buffer->older_ = buffer->newer_ = nullptr;
      buffer->queued_ = false;
      buffer->orphan_ = true;
      orphans_.push_back(buffer);
    } else {
      delete buffer;
    }
  }
  tail_ = nullptr;
  heldEnciphered_ = false;
  prefixWindow_.count = 0;
}

int64_t TBufferedFile::LogicalSize() {
  return GetDataOffset() + int64_t{GetUnitCount()} * GetUnitSize();
}

std::string TBufferedFile::GetTableName() const {
  return owner_ != nullptr ? owner_->GetTableName() : Name();
}

std::string TBufferedFile::GetDatabaseName() const {
  return owner_ != nullptr ? owner_->GetDatabaseName() : std::string();
}

// ---- TBufferedFile: opening ----

void TBufferedFile::Open() {
  if (IsOpen()) return;
  TEngineFile::Open();
  ResetStatistics();
}

void TBufferedFile::CreateFile() {
  FreeAllBuffers();
  TEngineFile::CreateFile();
  ResetStatistics();
}

void TBufferedFile::Close() {
  FreeBuffersForGood();
  TEngineFile::Close();
}

bool TBufferedFile::Hide() {
  FreeBuffersForGood();
  walkWindow_ = TWalkWindow{};
  return TEngineFile::Hide();
}

}  // namespace kura
