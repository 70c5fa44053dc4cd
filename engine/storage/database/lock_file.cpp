/*
 * Coordinates the processes that share a database by locking byte ranges of one lock file. The
 * file starts with a list of table names; a table's position in it is its slot number, from which
 * the layout derives the offsets of its locks. A reader locks one random byte of its table's
 * region, a writer locks a range from the same start, and a separate byte per table marks a
 * transaction. Each slot keeps in held_ what it holds, and the database-wide locks set the same
 * flags in every slot. Once disabled_ is set, the lock and unlock helpers report success without
 * touching the file.
 */
#include "engine/storage/database/lock_file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

// The lock-file locks wait this long whatever the engine settings say.
constexpr uint32_t kLockFileRetries = 32768;
// The 32768 waits of 3 ms add up to about 98 seconds before a lock-file lock is given up.
constexpr uint32_t kLockFileWait = 3;
// Random bytes of a read region are picked from [1, kReadByteRange].
constexpr uint16_t kReadByteRange = 65534;
// Bytes of the list before the names: the counter and the length.
constexpr size_t kListHeaderSize = 8;

void pause(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// One try, then up to count retries, wait ms apart. True as soon as a try succeeds.
template <typename TTry>
bool tryWithRetries(uint32_t count, uint32_t wait, TTry tryOnce) {
  // A count of 2 gives up to three tries with two pauses; a count of 0 gives a single try. There
  // is no pause after the last failure.
  for (uint32_t attempt = 0;; ++attempt) {
    if (tryOnce()) return true;
    if (attempt >= count) return false;
    pause(wait);
  }
}

// Both 0 and upper can come out. Each thread has its own generator, so no lock is needed around
// it.
uint32_t randomNumber(uint32_t upper) {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, upper)(generator);
}

// The list's 32-bit little-endian fields.
uint32_t decodeUInt32(const uint8_t* bytes) {
  // Each byte is widened to unsigned before the shift, since a high byte shifted by 24 as a signed
  // int could overflow. The bytes 5, 1, 0, 0 give 261.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void encodeUInt32(uint32_t value, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// An empty directory leaves the bare file name, with no separator in front.
std::string lockFilePath(std::string directory, const std::string& lockFileName) {
  if (!directory.empty() && directory.back() != '\\' && directory.back() != '/') {
    directory += '\\';
  }
  return directory + lockFileName;
}

}  // namespace

// ---- TDataTableLocks ----

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& owner, int32_t slot, std::string tableName)
    : owner_(owner), slot_(slot), tableName_(std::move(tableName)), held_(owner.wideHeld_) {}

// Returns true only when this call took the lock, which tells the caller to look for changes. A
// transaction byte held alone is enough to skip the lock: a writer elsewhere that calls
// WriteLock(true) must get that byte first.
bool TDataTableLocks::ReadLock() {
  if (held_ != 0) return false;
  const TEngineSettings& settings = owner_.settings_;
  if (!owner_.lockRandomByte(readByte_, settings.TableReadLockRetryCount,
                             settings.TableReadLockWaitTime,
                             owner_.layout_.TableLockRegionStart(slot_))) {
    owner_.raise(KURA_READLOCK, tableName_);
  }
  held_ |= kReadHeld;
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if ((held_ & kReadHeld) == 0) return;
  // readByte_ must still be the byte ReadLock picked, as the offset is worked out from it again.
  if (!owner_.unlockRandomByte(readByte_, owner_.layout_.TableLockRegionStart(slot_))) {
    owner_.raise(KURA_READUNLOCK, tableName_);
  }
  held_ &= ~kReadHeld;
}

// Returns true only when this call took the transaction byte, not whenever the write lock was
// taken. TDataTable::BeginWrite refreshes the table on that result.
bool TDataTableLocks::WriteLock(bool withTransaction) {
  if (held_ & kWriteHeld) return false;
  const TEngineSettings& settings = owner_.settings_;
  const TLockLayout& layout = owner_.layout_;
  bool tookTransaction = false;
  // The transaction byte comes first, so a writer shut out by another's transaction stops here and
  // does not hold the table's region while it waits.
  if (withTransaction && (held_ & kTransHeld) == 0) {
    if (!owner_.lockRange(settings.TableWriteLockRetryCount, settings.TableWriteLockWaitTime, 1,
                          layout.TableTransactionLockOffset(slot_))) {
      owner_.raise(KURA_WRITELOCK, tableName_);
    }
    held_ |= kTransHeld;
    tookTransaction = true;
  }
  if (!owner_.lockRange(settings.TableWriteLockRetryCount, settings.TableWriteLockWaitTime,
                        layout.TableWriteLockSize, layout.TableLockRegionStart(slot_))) {
    // A transaction byte held before this call belongs to its taker and stays.
    if (tookTransaction) {
      owner_.unlockRange(1, layout.TableTransactionLockOffset(slot_));
      held_ &= ~kTransHeld;
    }
    owner_.raise(KURA_WRITELOCK, tableName_);
  }
  held_ |= kWriteHeld;
  return tookTransaction;
}

void TDataTableLocks::WriteUnlock(bool withTransaction) {
  const TLockLayout& layout = owner_.layout_;
  // Only what is both held and asked for is released: with the write and transaction flags set and
  // withTransaction false, the transaction byte stays.
  uint8_t releasing = held_ & (withTransaction ? kWriteHeld | kTransHeld : kWriteHeld);
  // What a database-wide lock holds is released with it, not byte by byte.
  if (held_ & kWriteWide) releasing &= static_cast<uint8_t>(~kWriteHeld);
  if (held_ & kTransWide) releasing &= static_cast<uint8_t>(~kTransHeld);
  if (releasing == 0) return;
  // Both go in one release when nothing else of this process lies between them: a write outside
  // a transaction costs a system call less.
  std::array<TFileRegion, 2> regions;
  size_t count = 0;
  if (releasing & kWriteHeld) {
    regions[count++] = {layout.TableLockRegionStart(slot_), layout.TableWriteLockSize};
  }
  if (releasing & kTransHeld) regions[count++] = {layout.TableTransactionLockOffset(slot_), 1};
  if (!owner_.unlockRanges(std::span(regions.data(), count))) {
    owner_.raise(KURA_WRITEUNLOCK, tableName_);
  }
  // The flags go only after the release has succeeded, so held_ still shows the locks when it
  // fails.
  held_ &= ~releasing;
}

// True means the byte was taken by this call; TDataTable::StartTransaction then refreshes the
// table.
bool TDataTableLocks::TransLock() {
  if (held_ & kTransHeld) return false;
  const TEngineSettings& settings = owner_.settings_;
  if (!owner_.lockRange(settings.TableTransLockRetryCount, settings.TableTransLockWaitTime, 1,
                        owner_.layout_.TableTransactionLockOffset(slot_))) {
    owner_.raise(KURA_TRANSLOCK);
  }
  held_ |= kTransHeld;
  return true;
}

void TDataTableLocks::TransUnlock() {
  // A byte covered by LockAllTransactions is left alone; UnlockAllTransactions releases it with
  // the rest.
  if ((held_ & kTransHeld) == 0 || (held_ & kTransWide) != 0) return;
  if (!owner_.unlockRange(1, owner_.layout_.TableTransactionLockOffset(slot_))) {
    owner_.raise(KURA_TRANSUNLOCK);
  }
  held_ &= ~kTransHeld;
}

// ---- TDataDirectoryLocks ----

TDataDirectoryLocks::TDataDirectoryLocks(TFileServices& services, const TEngineSettings& settings,
                                         const TLockLayout& layout, std::string databaseName,
                                         std::string directory, bool inMemory)
    : services_(services),
      settings_(settings),
      layout_(layout),
      databaseName_(std::move(databaseName)),
      file_(services, lockFilePath(std::move(directory), settings.LockFileName), inMemory) {
  file_.SetHidden(true);
}

TDataDirectoryLocks::~TDataDirectoryLocks() = default;

void TDataDirectoryLocks::Open(const std::vector<std::string>& tableNames) {
  OpenListingOnDemand([&tableNames] { return tableNames; });
}

void TDataDirectoryLocks::OpenListingOnDemand(
    const std::function<std::vector<std::string>()>& listTables) {
  // Listing a folder costs a read of the whole folder: only a lock file being made needs it.
  std::optional<std::vector<std::string>> tableNames;
  // Runs listTables at most once however many attempts follow, and not at all when the lock file
  // is already there.
  auto names = [&]() -> const std::vector<std::string>& {
    if (!tableNames) tableNames = listTables();
    return *tableNames;
  };
  const bool inMemory = file_.InMemory();
  // In memory the pauses add up to about 164 seconds (32768 of 5 ms), on disk to 1 second (10 of
  // 100 ms).
  const uint32_t tries = inMemory ? 32769 : 11;
  const uint32_t wait = inMemory ? 5 : 100;
  for (uint32_t attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) pause(wait);
    // A failed creation may mean that another process made the file first, so its existence is
    // checked again before the attempt is given up.
    if (!file_.Exists() && !createExclusive(names()) && !file_.Exists()) continue;
    try {
      // Locks are taken through a read-write handle: a read-only handle's kernel locks are shared.
      file_.SetReadOnly(false);
      file_.Open();
      disabled_ = file_.ReadOnlyAttribute() || file_.ReadOnly();
      // The slots are already filled when createExclusive has just built them, so the list need
      // not be read back. A change made since then shows in the counter at the next readList.
      if (!slots_.empty()) return;
      readLockFile();
      readList();
      readUnlockFile();
      return;
    } catch (const EKuraEngineError&) {
      file_.Close();
      slots_.clear();
      // Back to 0 together with the cleared slots; a counter left over from a half-done read would
      // make the next readList skip the list.
      counter_ = 0;
    }
  }
  // Every attempt failed: from here on the object works without a lock file.
  disabled_ = true;
}

// Writes the list under a random temporary name and then renames it, so no other process can open
// a half-written list. On success slots_ stays filled for the caller; on failure it is cleared, so
// that the list is read from the file instead.
bool TDataDirectoryLocks::createExclusive(const std::vector<std::string>& names) {
  std::string temporaryName =
      file_.Name() + "." + std::to_string(randomNumber(UINT32_MAX)) + ".new";
  TEngineFile made(services_, temporaryName, file_.InMemory());
  made.SetHidden(true);
  try {
    made.CreateFile();
    counter_ = 0;
    buildList(names);
    writeList(made);
    made.Close();
    // Moving never replaces a lock file that another process put in place meanwhile.
    made.Rename(file_.Name());
    return true;
  } catch (const EKuraEngineError&) {
    made.Close();
    try {
      made.Delete();
    } catch (const EKuraEngineError&) {
    }
    slots_.clear();
    counter_ = 0;
    return false;
  }
}

void TDataDirectoryLocks::buildList(const std::vector<std::string>& names) {
  slots_.clear();
  for (const std::string& name : names) {
    // Slot numbers start at 1 and follow the order of the names, so the entry at index 0 has slot
    // 1. That order fixes the lock offsets and must be the same in every process.
    slots_.push_back(
        std::make_unique<TDataTableLocks>(*this, static_cast<int32_t>(slots_.size() + 1), name));
  }
}

// Brings slots_ up to date with the file. The caller holds a lock on the list meanwhile, as a
// writer could otherwise change it between the reads.
void TDataDirectoryLocks::readList() {
  if (disabled_) return;
  uint8_t header[kListHeaderSize];
  // Positioned reads: the file pointer, shared by the process's openers of the file, stays put.
  file_.ReadBufferAt(0, header, 4);
  uint32_t counter = decodeUInt32(header);
  // Each write of the list changes the counter, so an equal one saves reading the names.
  if (counter == counter_) return;
  file_.ReadBufferAt(4, header + 4, 4);
  uint32_t length = decodeUInt32(header + 4);
  // The length counts itself and the names but not the counter. The names "A" and "BC" take 2 + 3
  // bytes, so it is 9 and 5 bytes remain to be read. A value below 4 would wrap around in the
  // subtraction.
  if (length < 4) length = 4;
  listBuffer_.resize(length - 4);
  if (!listBuffer_.empty())
    file_.ReadBufferAt(kListHeaderSize, listBuffer_.data(),
                       static_cast<int64_t>(listBuffer_.size()));
  counter_ = counter;
  size_t position = 0;
  for (size_t k = 1; position < listBuffer_.size(); ++k) {
    size_t nameLength = listBuffer_[position];
    // Only names past the known slots are added. Existing slots stay as they are, since tables
    // hold references to them and their held_ flags are in use.
    if (k > slots_.size()) {
      // An entry that claims more bytes than the buffer has left is cut to what is there.
      size_t available = std::min(nameLength, listBuffer_.size() - position - 1);
      std::string name(reinterpret_cast<const char*>(listBuffer_.data() + position + 1), available);
      slots_.push_back(std::make_unique<TDataTableLocks>(*this, static_cast<int32_t>(k), name));
    } else {
      // Names never change; a known slot is walked by its own name's length.
      nameLength = std::min<size_t>(slots_[k - 1]->tableName_.size(), 255);
    }
    position += nameLength + 1;
  }
}

void TDataDirectoryLocks::writeList(TEngineFile& file) {
  if (disabled_) return;
  // Wraps to 1 and not to 0, because 0 means that no list has been read yet.
  counter_ = counter_ >= INT32_MAX ? 1 : counter_ + 1;
  listBuffer_.assign(kListHeaderSize, 0);
  for (const auto& slot : slots_) {
    // The length is stored in one byte, so a longer name is cut to 255 bytes in the file.
    size_t nameLength = std::min<size_t>(slot->tableName_.size(), 255);
    listBuffer_.push_back(static_cast<uint8_t>(nameLength));
    listBuffer_.insert(listBuffer_.end(), slot->tableName_.begin(),
                       slot->tableName_.begin() + static_cast<std::ptrdiff_t>(nameLength));
  }
  encodeUInt32(counter_, listBuffer_.data());
  // Less 4 because the counter is not part of the length; readList takes off the other 4.
  encodeUInt32(static_cast<uint32_t>(listBuffer_.size() - 4), listBuffer_.data() + 4);
  {
    TFileLockGuard guard(file);
    file.Seek(0, 0);
    file.WriteBuffer(listBuffer_.data(), static_cast<int64_t>(listBuffer_.size()));
  }
  if (!file.Flush()) raise(KURA_WRITEERR, file.Name());
}

// Returns an index from 0, one less than the slot number, or -1 when the name is not listed.
int TDataDirectoryLocks::findTable(const std::string& name) const {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (SameTextCompare(slots_[i]->tableName_, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

void TDataDirectoryLocks::checkCapacity() {
  if (slots_.size() >= kMaxSlots) raise(KURA_DATABASEFULL);
}

// The write lock spans the read, the search and the write, so two processes adding tables at once
// cannot give the same slot to different names. The reference returned stays valid as slots_
// grows, because the vector holds pointers.
TDataTableLocks& TDataDirectoryLocks::FindOrAddTable(const std::string& name) {
  writeLockFile();
  try {
    readList();
    int index = findTable(name);
    if (index < 0) {
      checkCapacity();
      slots_.push_back(
          std::make_unique<TDataTableLocks>(*this, static_cast<int32_t>(slots_.size() + 1), name));
      try {
        writeList(file_);
      } catch (...) {
        // Others never saw the name: keep the list as the file has it.
        slots_.pop_back();
        throw;
      }
      index = static_cast<int>(slots_.size() - 1);
    }
    writeUnlockFile();
    return *slots_[static_cast<size_t>(index)];
  } catch (...) {
    // The result is ignored here so that the first error is the one that reaches the caller.
    unlockRange(layout_.DatabaseLockSize, layout_.DatabaseLockStart);
    throw;
  }
}

// Shares the list with other readers by locking one random byte; writeLockFile locks a range from
// the same start.
void TDataDirectoryLocks::readLockFile() {
  if (!lockRandomByte(fileReadByte_, kLockFileRetries, kLockFileWait, layout_.DatabaseLockStart)) {
    raise(KURA_LOCKREADLOCK);
  }
}

void TDataDirectoryLocks::readUnlockFile() {
  if (!unlockRandomByte(fileReadByte_, layout_.DatabaseLockStart)) raise(KURA_LOCKREADUNLOCK);
}

void TDataDirectoryLocks::writeLockFile() {
  if (!lockRange(kLockFileRetries, kLockFileWait, layout_.DatabaseLockSize,
                 layout_.DatabaseLockStart)) {
    raise(KURA_LOCKWRITELOCK);
  }
}

void TDataDirectoryLocks::writeUnlockFile() {
  if (!unlockRange(layout_.DatabaseLockSize, layout_.DatabaseLockStart)) {
    raise(KURA_LOCKWRITEUNLOCK);
  }
}

void TDataDirectoryLocks::LockAllTransactions() {
  // The range ends just before the database lock: with that lock at 10000 and a size of 1000,
  // bytes 9000 to 9999 are locked.
  if (!lockRange(settings_.TableTransLockRetryCount, settings_.TableTransLockWaitTime,
                 layout_.TransactionLockSize,
                 layout_.DatabaseLockStart - layout_.TransactionLockSize)) {
    raise(KURA_TRANSLOCK);
  }
  // With the held flag set, later calls on a slot do not lock the byte again; the wide flag keeps
  // TransUnlock and WriteUnlock from releasing it.
  for (auto& slot : slots_)
    slot->held_ |= TDataTableLocks::kTransHeld | TDataTableLocks::kTransWide;
  // A slot created while the lock is held starts with these flags, through its constructor.
  wideHeld_ |= TDataTableLocks::kTransHeld | TDataTableLocks::kTransWide;
}

void TDataDirectoryLocks::UnlockAllTransactions() {
  if (!unlockRange(layout_.TransactionLockSize,
                   layout_.DatabaseLockStart - layout_.TransactionLockSize)) {
    raise(KURA_TRANSUNLOCK);
  }
  for (auto& slot : slots_) {
    slot->held_ &=
        static_cast<uint8_t>(~(TDataTableLocks::kTransHeld | TDataTableLocks::kTransWide));
  }
  wideHeld_ &= static_cast<uint8_t>(~(TDataTableLocks::kTransHeld | TDataTableLocks::kTransWide));
}

// Takes the write regions of the tables in one lock. While it is held, ReadLock and WriteLock on a
// slot return false without a system call, as the slot already counts as locked.
void TDataDirectoryLocks::LockAllTables() {
  if (!lockRange(settings_.TableWriteLockRetryCount, settings_.TableWriteLockWaitTime,
                 layout_.AllTablesLockSize, layout_.AllTablesLockStart())) {
    raise(KURA_TRANSLOCK);
  }
  for (auto& slot : slots_)
    slot->held_ |= TDataTableLocks::kWriteHeld | TDataTableLocks::kWriteWide;
  wideHeld_ |= TDataTableLocks::kWriteHeld | TDataTableLocks::kWriteWide;
}

void TDataDirectoryLocks::UnlockAllTables() {
  if (!unlockRange(layout_.AllTablesLockSize, layout_.AllTablesLockStart())) {
    raise(KURA_TRANSUNLOCK);
  }
  for (auto& slot : slots_) {
    slot->held_ &=
        static_cast<uint8_t>(~(TDataTableLocks::kWriteHeld | TDataTableLocks::kWriteWide));
  }
  // Cleared here too, or a slot added later would start out claiming a lock that is gone.
  wideHeld_ &= static_cast<uint8_t>(~(TDataTableLocks::kWriteHeld | TDataTableLocks::kWriteWide));
}

// byteIndex passes the picked byte back, and the caller keeps it for unlockRandomByte. With
// locking disabled it is left unchanged.
bool TDataDirectoryLocks::lockRandomByte(uint16_t& byteIndex, uint32_t count, uint32_t wait,
                                         int64_t base) {
  if (disabled_) return true;
  return tryWithRetries(count, wait, [&] {
    // Two readers picking the same byte collide; a fresh pick on the next try parts them.
    byteIndex = static_cast<uint16_t>(std::max<uint32_t>(1, randomNumber(kReadByteRange)));
    // The index counts from 1, so 1 locks the byte at base and 65534 the one at base + 65533.
    return file_.LockRegion(true, 1, base + byteIndex - 1);
  });
}

bool TDataDirectoryLocks::unlockRandomByte(uint16_t byteIndex, int64_t base) {
  return disabled_ || file_.LockRegion(false, 1, base + byteIndex - 1);
}

bool TDataDirectoryLocks::lockRange(uint32_t count, uint32_t wait, int64_t length, int64_t start) {
  if (disabled_) return true;
  return tryWithRetries(count, wait, [&] { return file_.LockRegion(true, length, start); });
}

// Takes the same length and start as the lockRange call it undoes.
bool TDataDirectoryLocks::unlockRange(int64_t length, int64_t start) {
  return disabled_ || file_.LockRegion(false, length, start);
}

bool TDataDirectoryLocks::unlockRanges(std::span<const TFileRegion> regions) {
  return disabled_ || file_.UnlockRegions(regions);
}

// Adds the database name to the error; the table name is there only when the caller gives one.
void TDataDirectoryLocks::raise(uint16_t code, const std::string& tableName) const {
  TErrorContext context;
  context.errorCode = code;
  context.databaseName = databaseName_;
  context.tableName = tableName;
  EngineRaiseError(context);
}

}  // namespace kura
