// The open-file registry of one kind of file (disk or memory): one TBaseFile per name per process.
//
// The registry keeps its files sorted by name (compared trimmed of blanks and without regard to
// ASCII case), so that every opener of a name in the process gets the same object. Creating always
// opens exclusively; a second open fails while the file is open exclusively or when it asks for
// exclusive access itself. A disk file leaves the registry with its last close (a temporary one is
// deleted then); a memory file stays, with its contents, until it is deleted or the registry is
// cleared.
//
// A disk file's last opener may retain it instead of closing it (RetainRegisteredFile): the file
// leaves the list but keeps its descriptor, without the share mode, under a token, so that the
// same opener can take it back (ReclaimRegisteredFile) with no open and no read of what it cached.
// Every operation on the name (create, open, rename, delete) first closes a retained file of that
// name: this process never has two descriptors of one file, and a retained file never stands in
// the way of anything.
//
// Operations return 0 or a handle (> 0) on success and a negative engine error code on failure:
// -11010 for a missing or unregistered file, -11013 for a file that is open or a name that is
// taken, or the mapped system error of a disk operation.
//
// Thread-safety: every operation holds the registry lock for its whole work, so operations on the
// registry are serialised; returned files stay valid until closed by their opener.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/files/base_file.h"

namespace kura {

class TFileRegistry {
 public:
  // memory: a registry of TMemoryFile objects, else of TPhysicalFile objects.
  explicit TFileRegistry(bool memory) : memory_(memory) {}
  TFileRegistry(const TFileRegistry&) = delete;
  TFileRegistry& operator=(const TFileRegistry&) = delete;

  bool IsMemory() const { return memory_; }

  // True when name is registered, with its index; else false with the insertion position.
  bool FindFile(const std::string& name, size_t& index);

  // Memory: name is registered. Disk: name is registered or exists on disk.
  bool FileExists(const std::string& name);

  // Clears list, then fills it with the files matching mask ("*" any run of characters, "?" one,
  // without regard to case), each with or without its extension. Memory files are listed by their
  // registered names, with their folder only when withPaths; disk files come from the folder on
  // disk (withPaths is not used).
  void GetFileList(const std::string& mask, std::vector<std::string>& list, bool withExtensions,
                   bool withPaths);

  // The first free name folder\NNNNNc.extension, where NNNNN are the first five digits of the
  // current thread's id and c counts from 0; a name is free when FileExists is false. Returns ""
  // when all 65536 counters are taken.
  std::string MakeTempFileName(const std::string& folder, const std::string& extension);

  // Creates name (emptying an existing file) open exclusively. Returns the handle and sets file.
  // scratch: a throwaway file (TBaseFile::SetScratch).
  int32_t CreateRegisteredFile(const std::string& name, bool hidden, bool temporary,
                               TBaseFile*& file, bool scratch = false);

  // Opens name. readOnly is the request on entry and tells on return whether the file is open
  // read-only; readOnlyAttribute tells whether it carries the read-only attribute. Returns the
  // handle and sets file.
  int32_t OpenRegisteredFile(const std::string& name, bool hidden, bool temporary, bool exclusive,
                             bool& readOnly, bool& readOnlyAttribute, TBaseFile*& file);

  // Closes handle of file. Returns 0, or -11010 when file is not registered here or not open.
  int32_t CloseRegisteredFile(TBaseFile* file, int32_t handle);

  // Closes handle of file as CloseRegisteredFile does; when it was the file's last handle and
  // the file is a disk file opened shared, keeps the file retained instead and returns its token
  // (> 0). Returns 0 when the file was closed.
  uint64_t RetainRegisteredFile(TBaseFile* file, int32_t handle);

  // Opens the file retained under token again, shared or exclusive: a new handle with file set.
  // A negative code when the token is unknown (the file was closed meanwhile), the name is open
  // again, the share mode is refused, or the file changed or moved since it was retained; the
  // retained file is then closed. Either way the token is used up.
  int32_t ReclaimRegisteredFile(uint64_t token, bool exclusive, TBaseFile*& file);

  // Closes the file retained under token; nothing when there is none.
  void DropRetainedFile(uint64_t token);

  // Memory: takes file, open through handle alone, out of the list: the handle is closed and the
  // file keeps its pages under a token (> 0), seen by no name, listing or count of bytes held,
  // until its opener makes it again under a name of its choice (RestoreHiddenFile) or lets it go
  // (DropRetainedFile). A name's operations never touch it. Returns 0, the file closed as
  // CloseRegisteredFile closes it, when it is not a memory file open through that handle alone.
  uint64_t HideRegisteredFile(TBaseFile* file, int32_t handle);

  // Makes the file hidden under token again as a new file: registered as name, empty (its pages
  // kept for the bytes to come), open exclusively with the flags CreateRegisteredFile gives. When
  // its first keep bytes are unchanged since it was marked (TBaseFile::MarkUnchanged) it ends
  // after them instead, and kept tells so. The handle with file set; a negative code when the
  // token is unknown or the name is taken (the hidden file then goes). Either way the token is
  // used up.
  int32_t RestoreHiddenFile(uint64_t token, const std::string& name, bool hidden, bool temporary,
                            bool scratch, int64_t keep, bool& kept, TBaseFile*& file);

  // Files retained or hidden now.
  size_t RetainedCount();

  // Renames name to newName. Returns 0 or a negative code.
  int32_t RenameRegisteredFile(const std::string& name, const std::string& newName);

  // Deletes name. Returns 0 or a negative code.
  int32_t DeleteRegisteredFile(const std::string& name);

  // Frees every registered file, last first (engine shutdown). REQUIRES: no file in use.
  void Clear();

  // Registered files.
  size_t Count();

  // The bytes the registered files hold (their sizes added up).
  int64_t BytesHeld();

 private:
  bool findLocked(const std::string& name, size_t& index) const;
  // Whether file is in the list, and where. Caller holds the lock.
  bool placeOfLocked(const TBaseFile* file, size_t& index) const;
  std::unique_ptr<TBaseFile> newFile(const std::string& name) const;
  // Closes the retained files of name. Caller holds the lock.
  void dropRetainedLocked(const std::string& name);

  const bool memory_;
  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TBaseFile>> files_;
  struct TRetainedFile {
    uint64_t token;
    std::unique_ptr<TBaseFile> file;
  };
  std::vector<TRetainedFile> retained_;
  uint64_t lastToken_ = 0;
};

// Compares two file names as the registry does: blanks around them ignored, ASCII case ignored.
// Negative, 0 or positive.
int CompareFileNames(const std::string& a, const std::string& b);

}  // namespace kura
