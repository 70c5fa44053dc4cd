// TEngineFile: a named file as the engine sees it, bound to one open of a registered file.
//
// An engine file holds a name, the choice of the disk or the memory registry and its open
// requests (exclusive, read-only, temporary, hidden). Opening binds it to the process's one
// TBaseFile of that name with a handle of its own; every failure of the registry or of a read or
// write is raised as an engine error naming the file as the table: 11010 missing, 11013 access or
// sharing conflict, 9217 short read, 9218 short write. Lock files, backup and stream files are
// plain engine files; the page cache of table files (buffered_file.h) derives from it.
//
// Thread-safety: one engine file is used by one thread at a time. Several engine files of one
// name share the registered file; LockFile serialises their use of its file pointer.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/storage/files/base_file.h"
#include "engine/storage/files/compressed_copy.h"
#include "engine/storage/files/file_services.h"

namespace kura {

// Takes the positioned writes of the engine files bound to it instead of those files (see
// TEngineFile::SetWriteSink); target tells the files apart.
class IWriteSink {
 public:
  virtual void TakeWrite(uint8_t target, int64_t offset, const void* bytes, int64_t count) = 0;
  // Starts a write of count bytes at offset whose bytes the caller then hands in parts: each
  // ReservePart gives room for the next bytes of the write, which the caller fills before it next
  // calls the sink; the parts add up to count. A long write is thus never held whole.
  virtual void BeginWrite(uint8_t target, int64_t offset, int64_t count) = 0;
  virtual uint8_t* ReservePart(int64_t count) = 0;

 protected:
  ~IWriteSink() = default;
};

class TEngineFile {
 public:
  // A closed file name in the memory (inMemory) or disk registry of services.
  TEngineFile(TFileServices& services, std::string name, bool inMemory);
  // Closes the file when open.
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  virtual std::string GetFileName() const { return name_; }

  // Opens with the current requests (a retained file is closed first). Raises 11010 when the file
  // does not exist, else the registry's code. On return ReadOnly() and ReadOnlyAttribute() tell how
  // it was opened.
  virtual void Open();
  // Closes when open or retained; a closed file is left alone.
  virtual void Close();
  // Closes the file but lets the registry retain it (file_registry.h) when it can; a later
  // Reclaim then opens it again cheaply. The file reads as closed meanwhile. Nothing when closed.
  void Retain();
  // Opens the retained file again with the current requests. True on success; false (nothing
  // raised) when there is none or it changed, moved or is in use meanwhile: the file is then
  // closed, to be opened anew.
  bool Reclaim();
  bool Retained() const { return retainToken_ != 0; }
  // After a Reclaim that succeeded: the file is certainly unchanged since the Reclaim before it
  // and not written by this process since, so that what was checked against it then needs no
  // second look (see TBaseFile::UnparkedUntouched).
  bool ReclaimedUntouched() const { return reclaimedUntouched_; }
  // A file in memory, open: closes it but keeps it hidden in the registry with its pages
  // (TFileRegistry::HideRegisteredFile), so that the next CreateFile of this object, under the
  // name it has by then, takes it back instead of making a new one. The file reads as closed
  // meanwhile. False when it cannot be: a file on disk or not open is left as it is; a file in
  // memory that others have open too is closed.
  virtual bool Hide();
  // The name of the closed file: what the next Open or CreateFile opens or makes.
  // REQUIRES: the file is not open.
  void SetName(std::string name) { name_ = std::move(name); }
  // Creates (empties) the file, always exclusively, and opens it; a hidden file is made again
  // under the current name, empty. Raises the registry's code.
  virtual void CreateFile();
  // For the next CreateFile of a hidden file: the first bytes it keeps instead of being emptied,
  // when nothing has changed them since MarkUnchanged (TBaseFile). KeptOnCreate tells whether the
  // last CreateFile kept them.
  void KeepOnCreate(int64_t bytes) { keepOnCreate_ = bytes; }
  bool KeptOnCreate() const { return keptOnCreate_; }
  // Notes the bytes of the open file as those a later CreateFile may keep (see above).
  void MarkUnchanged() {
    if (open_) file_->MarkUnchanged();
  }
  // Deletes the (closed) file. Raises the registry's code.
  virtual void Delete();
  // Renames the (closed) file; on success the name changes. Raises the registry's code.
  virtual void Rename(const std::string& newName);

  // Compressed copies (compressed_copy.h) of this open file; raise their failures.
  virtual void CopyToFile(const std::string& destName, int level, const TCopyProgress& progress);
  virtual void CopyFromFile(const std::string& sourceName, const TCopyProgress& progress);
  virtual void CopyIntoStream(TEngineFile& stream, int level, const TCopyProgress& progress);
  virtual void CopyOutOfStream(TEngineFile& stream, int64_t byteCount,
                               const TCopyProgress& progress);
  virtual void SkipInStream(TEngineFile& stream, int64_t byteCount);

  // Reads count bytes at the position. A shorter read raises 9217 unless noRaise, which returns
  // the count read instead; a closed file always raises 9217.
  virtual int64_t ReadBuffer(void* buffer, int64_t count, bool noRaise = false);
  // ReadBuffer and WriteBuffer (count > 0) at offset, in one step that needs no seek.
  virtual int64_t ReadBufferAt(int64_t offset, void* buffer, int64_t count, bool noRaise = false);
  virtual void WriteBufferAt(int64_t offset, const void* buffer, int64_t count);
  // Reads a length byte (raising 9217 when missing), then that many bytes into text. Returns the
  // bytes read; fewer raise 9217 unless noRaise.
  virtual int64_t ReadString(std::string& text, bool noRaise = false);
  // Writes count bytes at the position (count 0: the file ends there). Raises 9218 when fewer are
  // written or the file is closed.
  virtual void WriteBuffer(const void* buffer, int64_t count);
  // Forces written data out. False when closed or on failure.
  virtual bool Flush();
  // Starts writing written data out without waiting, so that a Flush after it waits less; makes
  // nothing durable. Nothing when closed.
  void StartFlush();

  // Writes a length byte (the length capped at 255), then that many bytes of text.
  void WriteString(const std::string& text);
  // While sink is set, WriteBufferAt hands its writes to sink, as target, instead of the file.
  void SetWriteSink(IWriteSink* sink, uint8_t target = 0) {
    sink_ = sink;
    sinkTarget_ = target;
  }
  // With a sink set, starts a write of count bytes at offset in the sink, whose parts
  // ReserveSinkPart then gives room for (see IWriteSink::BeginWrite); it stands for
  // WriteBufferAt. False, and nothing begun, without a sink.
  bool BeginSinkWrite(int64_t offset, int64_t count) {
    if (!open_ || sink_ == nullptr) return false;
    sink_->BeginWrite(sinkTarget_, offset, count);
    return true;
  }
  // REQUIRES: a write begun by BeginSinkWrite still wants count bytes or more.
  uint8_t* ReserveSinkPart(int64_t count) { return sink_->ReservePart(count); }
  // True while writes go to a sink rather than the file.
  bool WritesToSink() const { return open_ && sink_ != nullptr; }
  // Moves the position (origin 0 start, 1 current, 2 end). The new position; 0 when closed.
  int64_t Seek(int origin, int64_t distance);
  // Locks (lock) or unlocks length bytes from start. False when closed or refused.
  bool LockRegion(bool lock, int64_t length, int64_t start);
  // Unlocks every range of regions at once (see TBaseFile::UnlockRegions). False when closed or
  // when any range was not locked.
  bool UnlockRegions(std::span<const TFileRegion> regions);
  // Widens held into one locked range, or narrows a range to the ranges kept (see
  // TBaseFile::WidenRegion and NarrowRegion). False when closed or refused.
  bool WidenRegion(int64_t start, int64_t length, std::span<const TFileRegion> held);
  bool NarrowRegion(int64_t start, int64_t length, std::span<const TFileRegion> kept);
  // The size in bytes; the position is kept.
  int64_t Size();
  // True when the file exists in its registry (or, for disk files, on disk).
  bool Exists();
  // Enter and leave the registered file's handle lock (nothing when closed).
  void LockFile();
  void UnlockFile();

  const std::string& Name() const { return name_; }
  bool InMemory() const { return inMemory_; }
  bool IsOpen() const { return open_; }
  int32_t Handle() const { return handle_; }
  TBaseFile* RegisteredFile() const { return file_; }
  TFileServices& Services() const { return services_; }

  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return readOnly_; }
  bool ReadOnlyAttribute() const { return readOnlyAttribute_; }
  bool Temporary() const { return temporary_; }
  bool Hidden() const { return hidden_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  void SetTemporary(bool value) { temporary_ = value; }
  void SetHidden(bool value) { hidden_ = value; }
  // A scratch file is thrown away after use (the files of an SQL result table): CreateFile does not
  // make its folder entry durable, so a crash may lose it.
  void SetScratch(bool value) { scratch_ = value; }

 protected:
  // Raises code with this file's name as the table name.
  [[noreturn]] void raiseFileError(int code) const;
  // Raises -result when result is negative.
  void check(int32_t result) const;

 private:
  // got when it is count; else raises 9217, or with noRaise returns what was read (at least 0).
  int64_t readResult(int64_t got, int64_t count, bool noRaise) const;

  TFileServices& services_;
  bool inMemory_;
  TBaseFile* file_ = nullptr;
  std::string name_;
  int32_t handle_ = 0;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool readOnlyAttribute_ = false;
  bool temporary_ = false;
  bool hidden_ = false;
  bool scratch_ = false;
  bool open_ = false;
  // The registry's token of the file while retained, else 0.
  uint64_t retainToken_ = 0;
  bool reclaimedUntouched_ = false;
  int64_t keepOnCreate_ = 0;
  bool keptOnCreate_ = false;
  IWriteSink* sink_ = nullptr;
  uint8_t sinkTarget_ = 0;
};

// Holds an engine file's handle lock for a scope.
class TFileLockGuard {
 public:
  explicit TFileLockGuard(TEngineFile& file) : file_(file) { file_.LockFile(); }
  ~TFileLockGuard() { file_.UnlockFile(); }
  TFileLockGuard(const TFileLockGuard&) = delete;
  TFileLockGuard& operator=(const TFileLockGuard&) = delete;

 private:
  TEngineFile& file_;
};

}  // namespace kura
