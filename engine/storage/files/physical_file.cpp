#include "engine/storage/files/physical_file.h"

#include <cerrno>

#include "platform/os_error_codes.h"
#include "platform/os_errors.h"
#include "platform/os_file_info.h"
#include "platform/os_file_locks.h"

namespace kura {

namespace {
// The last system error as the registry's negative code.
int32_t capturedError() { return -LastOSErrorCode(); }

// Whether a failed read-write open was refused for writing alone, so that a read-only open may
// succeed: a write-protected file or a read-only file system. A sharing violation is not one: it
// refuses readers alike, and a read-only open that gets in after it only means the other handle
// has just gone (a rename that moved a file onto this name holds it until it returns). Opening
// read-only then would leave a writable file read-only for as long as it stays open, and a lock
// file would lock nothing.
bool isWriteRefusal(int errorNumber) {
  return errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS;
}
}  // namespace

TPhysicalFile::~TPhysicalFile() {
  if (osHandle_ != kInvalidFileHandle) CloseFileHandle(osHandle_);
}

int64_t TPhysicalFile::GetSize() {
  std::lock_guard guard(handleLock_);
  if (osHandle_ == kInvalidFileHandle) return 0;
  return FileHandleSize(osHandle_);
}

int32_t TPhysicalFile::CreateFile() {
  std::lock_guard guard(handleLock_);
  TFileHandle handle = CreateFileHandle(Name(), temporary_, hidden_, scratch_);
  if (handle == kInvalidFileHandle) return capturedError();
  if (osHandle_ != kInvalidFileHandle) CloseFileHandle(osHandle_);
  osHandle_ = handle;
  parkedAsCurrent_ = false;
  readOnly_ = false;
  readOnlyAttribute_ = false;
  return TBaseFile::CreateFile();
}

int32_t TPhysicalFile::Open() {
  std::lock_guard guard(handleLock_);
  if (OpenCount() == 0) {
    readOnlyAttribute_ = false;
    // A write-protected file refuses the read-write open (EACCES) and is opened read-only; the
    // mode of the file opened tells whether it carries the read-only attribute.
    bool modeReadOnly = false;
    TFileHandle handle =
        OpenFileHandle(Name(), readOnly_, exclusive_, temporary_, hidden_, &modeReadOnly);
    if (handle == kInvalidFileHandle && !readOnly_ && isWriteRefusal(GetLastOSError())) {
      handle = OpenFileHandle(Name(), true, exclusive_, temporary_, hidden_, &modeReadOnly);
      if (handle != kInvalidFileHandle) readOnly_ = true;
    }
    if (handle == kInvalidFileHandle) return capturedError();
    if (modeReadOnly) {
      readOnly_ = true;
      readOnlyAttribute_ = true;
    }
    osHandle_ = handle;
    parkedAsCurrent_ = false;
  }
  return TBaseFile::Open();
}

void TPhysicalFile::Close(int32_t handle) {
  std::lock_guard guard(handleLock_);
  TBaseFile::Close(handle);
  if (OpenCount() == 0 && osHandle_ != kInvalidFileHandle) {
    CloseFileHandle(osHandle_);
    osHandle_ = kInvalidFileHandle;
    parkedAsCurrent_ = false;
  }
}

bool TPhysicalFile::Park(int32_t handle) {
  std::lock_guard guard(handleLock_);
  TBaseFile::Close(handle);
  if (OpenCount() > 0 || osHandle_ == kInvalidFileHandle) return false;
  const bool readIdentity = !parkedAsCurrent_;
  if (!exclusive_ && !temporary_ &&
      ReleaseShareMode(osHandle_, readIdentity ? &parkedAs_ : nullptr)) {
    // An identity read here may hold other processes' writes that the caller has not read: it
    // proves nothing until an Unpark has confirmed it (the caller then reads what it keeps).
    if (readIdentity) parkedAs_.stamp.settled = false;
    parkedAsCurrent_ = true;
    return true;
  }
  CloseFileHandle(osHandle_);
  osHandle_ = kInvalidFileHandle;
  parkedAsCurrent_ = false;
  return false;
}

int32_t TPhysicalFile::Unpark(bool exclusive) {
  std::lock_guard guard(handleLock_);
  unparkedUntouched_ = false;
  if (OpenCount() > 0 || osHandle_ == kInvalidFileHandle) return -KURA_OSEACCES;
  if (!RetakeShareMode(osHandle_, Name(), exclusive, parkedAs_, &unparkedUntouched_,
                       &unparkPath_)) {
    parkedAsCurrent_ = false;
    return capturedError();
  }
  exclusive_ = exclusive;
  readOnlyAttribute_ = parkedAs_.modeReadOnly;
  return TBaseFile::Open();
}

int32_t TPhysicalFile::Rename(const std::string& newName) {
  std::lock_guard guard(handleLock_);
  if (!RenameFileByName(Name(), newName)) return capturedError();
  return TBaseFile::Rename(newName);
}

int32_t TPhysicalFile::Delete() {
  std::lock_guard guard(handleLock_);
  if (!DeleteFileByName(Name())) return capturedError();
  return 0;
}

int64_t TPhysicalFile::Read(int32_t, void* buffer, int64_t count) {
  std::lock_guard guard(handleLock_);
  return ReadFileHandle(osHandle_, buffer, count);
}

int64_t TPhysicalFile::Write(int32_t, const void* buffer, int64_t count) {
  std::lock_guard guard(handleLock_);
  parkedAsCurrent_ = false;
  if (count == 0) return TruncateFileHandle(osHandle_) ? 0 : -1;
  return WriteFileHandle(osHandle_, buffer, count);
}

int64_t TPhysicalFile::ReadAt(int32_t, int64_t offset, void* buffer, int64_t count) {
  std::lock_guard guard(handleLock_);
  return ReadFileHandleAt(osHandle_, offset, buffer, count);
}

int64_t TPhysicalFile::WriteAt(int32_t, int64_t offset, const void* buffer, int64_t count) {
  std::lock_guard guard(handleLock_);
  parkedAsCurrent_ = false;
  return WriteFileHandleAt(osHandle_, offset, buffer, count);
}

bool TPhysicalFile::Flush(int32_t) {
  std::lock_guard guard(handleLock_);
  return FlushFileHandle(osHandle_);
}

void TPhysicalFile::StartFlush(int32_t) {
  std::lock_guard guard(handleLock_);
  // Only a head start for the Flush that follows, which reports any failure.
  StartFlushFileHandle(osHandle_);
}

int64_t TPhysicalFile::Seek(int32_t, int origin, int64_t distance) {
  std::lock_guard guard(handleLock_);
  return SeekFileHandle(osHandle_, origin, origin == 2 ? -distance : distance);
}

bool TPhysicalFile::LockRegion(int64_t start, int64_t length) {
  return LockFileRegion(osHandle_, start, length);
}

bool TPhysicalFile::UnlockRegion(int64_t start, int64_t length) {
  return UnlockFileRegion(osHandle_, start, length);
}

bool TPhysicalFile::UnlockRegions(std::span<const TFileRegion> regions) {
  return UnlockFileRegions(osHandle_, regions);
}

bool TPhysicalFile::WidenRegion(int64_t start, int64_t length, std::span<const TFileRegion> held) {
  return WidenFileRegion(osHandle_, start, length, held);
}

bool TPhysicalFile::NarrowRegion(int64_t start, int64_t length, std::span<const TFileRegion> kept) {
  return NarrowFileRegion(osHandle_, start, length, kept);
}

}  // namespace kura
