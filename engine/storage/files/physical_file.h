// A file on disk as the process shares it: one operating-system handle for every open.
//
// Only the first opener touches the disk; later opens share its handle and file pointer (callers
// serialise seek-and-read under the handle lock). A file that carries the read-only attribute, or
// that may not be written (no write permission, read-only file system), is opened read-only; a
// sharing violation fails the open instead. Range locks are the operating system's
// (os_file_locks.h): they exclude overlapping locks of this process and of other processes at
// once, never waiting.
//
// Thread-safety: as TBaseFile.
#pragma once

#include "engine/storage/files/base_file.h"
#include "platform/os_file_share.h"
#include "platform/os_files.h"

namespace kura {

class TPhysicalFile : public TBaseFile {
 public:
  explicit TPhysicalFile(std::string name) : TBaseFile(std::move(name)) {}
  ~TPhysicalFile() override;

  int64_t GetSize() override;
  int32_t CreateFile() override;
  int32_t Open() override;
  void Close(int32_t handle) override;
  int32_t Rename(const std::string& newName) override;
  int32_t Delete() override;
  int64_t Read(int32_t handle, void* buffer, int64_t count) override;
  int64_t Write(int32_t handle, const void* buffer, int64_t count) override;
  // One positioned system call each, the shared file pointer untouched.
  int64_t ReadAt(int32_t handle, int64_t offset, void* buffer, int64_t count) override;
  int64_t WriteAt(int32_t handle, int64_t offset, const void* buffer, int64_t count) override;
  bool Flush(int32_t handle) override;
  void StartFlush(int32_t handle) override;
  int64_t Seek(int32_t handle, int origin, int64_t distance) override;
  bool LockRegion(int64_t start, int64_t length) override;
  bool UnlockRegion(int64_t start, int64_t length) override;
  bool UnlockRegions(std::span<const TFileRegion> regions) override;
  bool WidenRegion(int64_t start, int64_t length, std::span<const TFileRegion> held) override;
  bool NarrowRegion(int64_t start, int64_t length, std::span<const TFileRegion> kept) override;
  // The descriptor stays open without its share mode; Unpark takes the share mode again and
  // refuses a file that was replaced, deleted, written or made read-only meanwhile.
  bool Park(int32_t handle) override;
  int32_t Unpark(bool exclusive) override;

 private:
  TFileHandle osHandle_ = kInvalidFileHandle;
  // The file as it stood when it was parked, or as the last Unpark confirmed it; settled only
  // when confirmed (see Park).
  TFileIdentity parkedAs_;
  // parkedAs_ still describes the file: it was parked or unparked since this process last wrote
  // to it. (Other processes' writes meanwhile only make the next Unpark refuse the file.)
  bool parkedAsCurrent_ = false;
  TWrittenPathMemo unparkPath_;  // the Linux path Unpark checks
};

}  // namespace kura
