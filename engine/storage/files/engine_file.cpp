/*
 * Gives one named file, on disk or in memory, an object that opens it through the registry, reads,
 * writes, locks and copies it, and raises engine errors carrying its name. While open it holds a
 * file pointer and a handle; Retain and Hide give these up for a token, which Reclaim or
 * CreateFile can later trade back and Close drops. Lower layers answer with negative codes or
 * short counts, which check and readResult turn into errors. The copy methods need an open file,
 * whereas most others test for it themselves.
 */
#include "engine/storage/files/engine_file.h"

#include <algorithm>
#include <utility>

#include "engine/library/engine_error.h"
#include "platform/os_error_codes.h"

namespace kura {

TEngineFile::TEngineFile(TFileServices& services, std::string name, bool inMemory)
    : services_(services), inMemory_(inMemory), name_(std::move(name)) {}

// A token left by Retain or Hide is given back too, or the registry would go on keeping the file
// for an object that is gone.
TEngineFile::~TEngineFile() {
  if (retainToken_ != 0) services_.Registry(inMemory_).DropRetainedFile(retainToken_);
  if (!open_) return;
  // Never throw from a destructor; the registry answers only with codes here.
  services_.Registry(inMemory_).CloseRegisteredFile(file_, handle_);
}

// code is the positive error number; callers holding a negative result must negate it first, as
// check does.
void TEngineFile::raiseFileError(int code) const {
  TErrorContext context;
  context.errorCode = static_cast<uint16_t>(code);
  context.tableName = name_;
  EngineRaiseError(context);
}

// Zero and positive results, handles among them, pass; -9217 is raised as 9217.
void TEngineFile::check(int32_t result) const {
  if (result < 0) raiseFileError(-result);
}

// A retained file is dropped first, so the open starts afresh. The registry may change readOnly
// and attribute, so locals are passed and the members are set only once the open has succeeded.
void TEngineFile::Open() {
  if (retainToken_ != 0) Close();
  bool readOnly = readOnly_;
  bool attribute = false;
  TBaseFile* file = nullptr;
  int32_t handle = services_.Registry(inMemory_).OpenRegisteredFile(
      name_, hidden_, temporary_, exclusive_, readOnly, attribute, file);
  // A name that is no file (missing, or a folder) is reported as missing, whatever the open met.
  if (handle < 0 && !Exists()) raiseFileError(KURA_OSENOENT);
  check(handle);
  file_ = file;
  handle_ = handle;
  readOnly_ = readOnly;
  readOnlyAttribute_ = attribute;
  open_ = true;
}

// May be called in any state: open, retained, or neither. The registry's answer is not looked at,
// so closing raises nothing.
void TEngineFile::Close() {
  if (open_) services_.Registry(inMemory_).CloseRegisteredFile(file_, handle_);
  if (retainToken_ != 0) services_.Registry(inMemory_).DropRetainedFile(retainToken_);
  retainToken_ = 0;
  file_ = nullptr;
  handle_ = 0;
  open_ = false;
}

// Swaps the open handle for a token. Until Reclaim succeeds or Open is called, this object counts
// as closed, and reads and writes raise.
void TEngineFile::Retain() {
  if (!open_) return;
  retainToken_ = services_.Registry(inMemory_).RetainRegisteredFile(file_, handle_);
  file_ = nullptr;
  handle_ = 0;
  open_ = false;
}

// The token is spent whether or not this works, so after false the caller has to use Open. The
// untouched flag is reset first and so never keeps an earlier answer.
bool TEngineFile::Reclaim() {
  reclaimedUntouched_ = false;
  if (retainToken_ == 0) return false;
  TBaseFile* file = nullptr;
  int32_t handle =
      services_.Registry(inMemory_).ReclaimRegisteredFile(retainToken_, exclusive_, file);
  retainToken_ = 0;
  if (handle < 0) return false;
  reclaimedUntouched_ = file->UnparkedUntouched();
  file_ = file;
  handle_ = handle;
  open_ = true;
  return true;
}

// For files in memory only. The token is meant for CreateFile, which restores the hidden file
// instead of making a new one. Once past the first test the file is no longer open here, even when
// no token came back.
bool TEngineFile::Hide() {
  if (!open_ || !inMemory_) return false;
  retainToken_ = services_.Registry(inMemory_).HideRegisteredFile(file_, handle_);
  file_ = nullptr;
  handle_ = 0;
  open_ = false;
  return retainToken_ != 0;
}

void TEngineFile::CreateFile() {
  TFileRegistry& registry = services_.Registry(inMemory_);
  TBaseFile* file = nullptr;
  int32_t handle = 0;
  keptOnCreate_ = false;
  // Taken and reset in one step, so a request to keep bytes holds for a single CreateFile, even
  // one that fails.
  const int64_t keep = std::exchange(keepOnCreate_, 0);
  if (retainToken_ != 0 && inMemory_) {
    // The token is cleared before the call, so a failed restore cannot leave a spent one behind.
    handle = registry.RestoreHiddenFile(std::exchange(retainToken_, 0), name_, hidden_, temporary_,
                                        scratch_, keep, keptOnCreate_, file);
    // The hidden file went (its name taken meanwhile): a new one is made.
    if (handle < 0) handle = 0;
  } else if (retainToken_ != 0) {
    Close();
  }
  // Here 0 means that no file has been obtained yet, either because nothing was hidden or because
  // the restore failed.
  if (handle == 0)
    handle = registry.CreateRegisteredFile(name_, hidden_, temporary_, file, scratch_);
  check(handle);
  file_ = file;
  handle_ = handle;
  readOnly_ = false;
  readOnlyAttribute_ = false;
  open_ = true;
}

void TEngineFile::Delete() { check(services_.Registry(inMemory_).DeleteRegisteredFile(name_)); }

// The name changes only after the registry has agreed; a failed rename leaves this object under
// its old name.
void TEngineFile::Rename(const std::string& newName) {
  check(services_.Registry(inMemory_).RenameRegisteredFile(name_, newName));
  name_ = newName;
}

// The new file is made in the same registry as this one, so a file in memory is copied to memory.
void TEngineFile::CopyToFile(const std::string& destName, int level,
                             const TCopyProgress& progress) {
  check(CopyFileToFile(services_, file_, handle_, progress, level, destName, inMemory_));
}

void TEngineFile::CopyFromFile(const std::string& sourceName, const TCopyProgress& progress) {
  check(CopyFileFromFile(services_, file_, handle_, progress, sourceName, inMemory_));
}

// Both files must be open: their pointers and handles are passed on untested.
void TEngineFile::CopyIntoStream(TEngineFile& stream, int level, const TCopyProgress& progress) {
  check(
      CopyFileIntoStream(services_, file_, handle_, progress, level, stream.file_, stream.handle_));
}

void TEngineFile::CopyOutOfStream(TEngineFile& stream, int64_t byteCount,
                                  const TCopyProgress& progress) {
  check(CopyFileOutOfStream(services_, file_, handle_, progress, byteCount, stream.file_,
                            stream.handle_));
}

// Moves only the stream; this object's own file is not touched and need not be open.
void TEngineFile::SkipInStream(TEngineFile& stream, int64_t byteCount) {
  check(SkipFileInStream(services_, stream.file_, stream.handle_, byteCount));
}

// noRaise covers short and failed reads only; a file that is not open raises regardless.
int64_t TEngineFile::ReadBuffer(void* buffer, int64_t count, bool noRaise) {
  if (!open_) raiseFileError(KURA_READERR);
  return readResult(file_->Read(handle_, buffer, count), count, noRaise);
}

// With 100 bytes asked for and 40 read, this raises, or returns 40 under noRaise. A negative
// result then becomes 0, so callers can use the return value as a size.
int64_t TEngineFile::readResult(int64_t got, int64_t count, bool noRaise) const {
  if (got == count) return got;
  if (!noRaise) raiseFileError(KURA_READERR);
  return std::max<int64_t>(got, 0);
}

// Reads what WriteString writes: a length byte, then that many characters. A missing length byte
// raises even with noRaise; a short text is cut to the characters that arrived.
int64_t TEngineFile::ReadString(std::string& text, bool noRaise) {
  uint8_t length = 0;
  ReadBuffer(&length, 1);
  text.resize(length);
  int64_t got = ReadBuffer(text.data(), length, noRaise);
  text.resize(static_cast<size_t>(got));
  return got;
}

void TEngineFile::WriteBuffer(const void* buffer, int64_t count) {
  if (!open_ || file_->Write(handle_, buffer, count) != count) raiseFileError(KURA_WRITEERR);
}

int64_t TEngineFile::ReadBufferAt(int64_t offset, void* buffer, int64_t count, bool noRaise) {
  if (!open_) raiseFileError(KURA_READERR);
  return readResult(file_->ReadAt(handle_, offset, buffer, count), count, noRaise);
}

void TEngineFile::WriteBufferAt(int64_t offset, const void* buffer, int64_t count) {
  // An installed sink takes the write in place of the file, and no count is checked here then. A
  // closed file still raises below.
  if (open_ && sink_ != nullptr) return sink_->TakeWrite(sinkTarget_, offset, buffer, count);
  if (!open_ || file_->WriteAt(handle_, offset, buffer, count) != count) {
    raiseFileError(KURA_WRITEERR);
  }
}

bool TEngineFile::Flush() { return open_ && file_->Flush(handle_); }

void TEngineFile::StartFlush() {
  if (open_) file_->StartFlush(handle_);
}

// The length has to fit in one byte, so a text of 300 characters is stored as its first 255.
void TEngineFile::WriteString(const std::string& text) {
  uint8_t length = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
  WriteBuffer(&length, 1);
  WriteBuffer(text.data(), length);
}

// Returns 0 for a closed file, the same answer as for the start of an open one.
int64_t TEngineFile::Seek(int origin, int64_t distance) {
  return open_ ? file_->Seek(handle_, origin, distance) : 0;
}

// The length comes before the start here, but the file's own methods take the start first.
bool TEngineFile::LockRegion(bool lock, int64_t length, int64_t start) {
  if (!open_) return false;
  return lock ? file_->LockRegion(start, length) : file_->UnlockRegion(start, length);
}

bool TEngineFile::UnlockRegions(std::span<const TFileRegion> regions) {
  return open_ && file_->UnlockRegions(regions);
}

bool TEngineFile::WidenRegion(int64_t start, int64_t length, std::span<const TFileRegion> held) {
  return open_ && file_->WidenRegion(start, length, held);
}

bool TEngineFile::NarrowRegion(int64_t start, int64_t length, std::span<const TFileRegion> kept) {
  return open_ && file_->NarrowRegion(start, length, kept);
}

// A closed file gives 0 rather than an error.
int64_t TEngineFile::Size() {
  if (!open_) return 0;
  return file_->GetSize();
}

// Asks by name, so it works while the file is closed; Open relies on that after a failed open.
bool TEngineFile::Exists() { return services_.Registry(inMemory_).FileExists(name_); }

// Must be paired with UnlockFile before Close, Retain or Hide: these clear file_, and UnlockFile
// would then do nothing and leave the lock held.
void TEngineFile::LockFile() {
  if (file_ != nullptr) file_->LockHandles();
}

void TEngineFile::UnlockFile() {
  if (file_ != nullptr) file_->UnlockHandles();
}

}  // namespace kura
