// One file of the engine as the whole process shares it: TBaseFile and its in-process range locks.
//
// Every file the engine opens is one TBaseFile object per process and name, however many tables,
// cursors or sessions open it (the open-file registry, file_registry.h, hands out the object).
// Each open gets its own handle number (1, 2, 3, ... never reused within the object) with its own
// position; opens are counted. TPhysicalFile (physical_file.h) is a file on disk with one
// operating-system handle shared by every open; TMemoryFile (memory_file.h) a file of an in-memory
// database. The base class keeps positions and size for memory files and a sorted list of locked
// byte ranges that excludes any overlapping second lock.
//
// Results follow the registry's convention: handles are > 0, failures are negative engine error
// codes (-11010 missing, -11013 access or sharing conflict, ...).
//
// Thread-safety: every operation may be called from any thread. The handle lock (LockHandles)
// serialises handles, positions, size and the file pointer; callers also hold it around a seek and
// the read or write that follows it. The range locks have their own lock. Lock order: registry
// lock, then handle lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/os_file_locks.h"

namespace kura {

class TBaseFile {
 public:
  explicit TBaseFile(std::string name);
  virtual ~TBaseFile() = default;
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // The size in bytes (memory files: the logical size; disk files: the size on disk).
  virtual int64_t GetSize();
  // Creates (empties) the file and opens it. Returns the new handle, or a negative code.
  virtual int32_t CreateFile();
  // Opens the file. Returns the new handle, or a negative code. On success ReadOnly() and
  // ReadOnlyAttribute() tell how it was opened.
  virtual int32_t Open();
  // Closes handle and lowers the open count; an unknown handle is ignored.
  virtual void Close(int32_t handle);
  // Renames the file to newName. Returns 0 or a negative code.
  virtual int32_t Rename(const std::string& newName);
  // Deletes the file. Returns 0 or a negative code.
  virtual int32_t Delete();
  // Reads up to count bytes at handle's position into buffer; returns the bytes read (0 at the end,
  // negative on a system failure).
  virtual int64_t Read(int32_t handle, void* buffer, int64_t count);
  // Writes count bytes; count 0 makes the file end at the position. Returns the bytes written.
  virtual int64_t Write(int32_t handle, const void* buffer, int64_t count);
  // Reads up to count bytes at offset, as a seek and a read would, under the handle lock. Disk
  // files read there without moving the file pointer.
  virtual int64_t ReadAt(int32_t handle, int64_t offset, void* buffer, int64_t count);
  // Writes count (> 0) bytes at offset, as a seek and a write would, under the handle lock. Disk
  // files write there without moving the file pointer.
  virtual int64_t WriteAt(int32_t handle, int64_t offset, const void* buffer, int64_t count);
  // Forces written data to its medium. True on success.
  virtual bool Flush(int32_t handle);
  // Starts writing written data to its medium without waiting (see StartFlushFileHandle); only
  // Flush makes it durable. The base (a file in memory) has nothing to start.
  virtual void StartFlush(int32_t) {}
  // Moves handle's position: origin 0 from the start, 1 from the position, 2 back from the end.
  // Returns the new position (0 for an unknown handle, negative on a system failure).
  virtual int64_t Seek(int32_t handle, int origin, int64_t distance);
  // Locks length bytes from start. False at once when any byte is locked already (by anyone in the
  // process; disk files: also by another process), or for a length below 1 or a negative start.
  virtual bool LockRegion(int64_t start, int64_t length);
  // Releases the range locked with this start. False when there is none.
  virtual bool UnlockRegion(int64_t start, int64_t length);
  // Releases every range of regions as UnlockRegion would, disk files in as few system calls as
  // they can. False when any of them was not locked (the others are released all the same).
  virtual bool UnlockRegions(std::span<const TFileRegion> regions);
  // Locks length bytes from start in place of the ranges held (each locked before with exactly
  // this start and length, inside the new range), which become part of it without being released
  // on the way. False, changing nothing, when any other locked range overlaps it (in the process,
  // or for disk files in another process) or a range of held is not locked.
  virtual bool WidenRegion(int64_t start, int64_t length, std::span<const TFileRegion> held);
  // Of the range locked with this start and length keeps the ranges kept (in offset order, inside
  // it) and releases the rest, never releasing a kept byte on the way; each kept range is then
  // locked on its own. False when there is no such range; disk files: also when the system
  // refuses a release, the whole range then staying locked (see NarrowFileRegion).
  virtual bool NarrowRegion(int64_t start, int64_t length, std::span<const TFileRegion> kept);

  // Keeping a closed file for a later open by the same user (the registry's retained files):
  // Park closes handle, the last one, and keeps what the file holds open without telling other
  // openers that it is open (disk files: the descriptor without its share mode). False when the
  // file cannot be kept that way (base: never); it is then closed as Close would. Unpark opens it
  // again as Open would, provided nothing changed the file in between: a new handle, or a
  // negative code (the file stays closed and is to be freed).
  virtual bool Park(int32_t handle);
  virtual int32_t Unpark(bool exclusive);
  // After a successful Unpark: the file is certainly unchanged since the Unpark before it, and
  // this process has not written it since; not only alike by its stamp (a change in the clock
  // tick of the last one could keep the stamp). False after the first Unpark following a write.
  bool UnparkedUntouched() const { return unparkedUntouched_; }

  // What a file kept for a new one of the same beginning may keep (the registry's hidden memory
  // files): MarkUnchanged notes the bytes the file holds now; UnchangedUpTo answers how many of
  // its first bytes no write or truncation has changed since. Base (disk files): nothing is kept.
  virtual void MarkUnchanged() {}
  virtual int64_t UnchangedUpTo() { return 0; }

  // The handle lock, held around a seek and the read or write after it.
  void LockHandles() { handleLock_.lock(); }
  void UnlockHandles() { handleLock_.unlock(); }

  const std::string& Name() const { return name_; }
  int OpenCount() const { return openCount_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return readOnly_; }
  bool ReadOnlyAttribute() const { return readOnlyAttribute_; }
  bool Temporary() const { return temporary_; }
  bool Hidden() const { return hidden_; }

  // Open flags, set by the registry before CreateFile or the first Open.
  void SetFlags(bool exclusive, bool temporary, bool hidden);
  void SetReadOnlyRequest(bool readOnly) { readOnly_ = readOnly; }
  // A scratch file is thrown away after use: its creation does not make its folder entry durable.
  void SetScratch(bool scratch) { scratch_ = scratch; }

 protected:
  // Adds a handle at position 0 and counts the open. Caller holds the handle lock.
  int32_t addHandle();
  // The position record of handle, or nullptr. Caller holds the handle lock.
  int64_t* positionOf(int32_t handle);
  // The bytes a read of count bytes at position gets (none outside the file's size), position
  // moved past them. Caller holds the handle lock.
  int64_t readSpan(int64_t& position, int64_t count) const;
  void setName(const std::string& name) { name_ = name; }

  std::recursive_mutex handleLock_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool readOnlyAttribute_ = false;
  bool temporary_ = false;
  bool hidden_ = false;
  bool scratch_ = false;
  bool unparkedUntouched_ = false;
  int64_t size_ = 0;

 private:
  struct TLockedRange {
    int64_t start;
    int64_t end;  // start + length - 1
    int64_t length;
  };
  struct THandleEntry {
    int32_t handle;
    int64_t position;
  };

  std::mutex rangeLock_;
  std::string name_;
  int32_t lastHandle_ = 0;
  std::vector<TLockedRange> ranges_;
  int openCount_ = 0;
  std::vector<THandleEntry> handles_;
};

}  // namespace kura
