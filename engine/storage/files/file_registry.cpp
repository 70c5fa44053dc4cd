/*
 * Moves file objects between two owning lists: registered files, kept sorted by CompareFileNames,
 * and files set aside under a token. An operation typically looks the name up with findLocked
 * under the lock, and when the name is absent uses the index it got back as the insertion place,
 * which holds only while the lock is kept. New and taken-back objects stay in a local unique_ptr
 * until their open has succeeded, so an early failure return destroys them and leaves the sorted
 * list as it was. Callers get raw pointers, which survive list changes because only the
 * unique_ptrs move.
 */
#include "engine/storage/files/file_registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/library/paths.h"
#include "engine/library/pattern_match.h"
#include "engine/storage/files/memory_file.h"
#include "engine/storage/files/physical_file.h"
#include "platform/os_error_codes.h"
#include "platform/os_file_info.h"
#include "platform/os_identity.h"

namespace kura {

namespace {

// The unsigned result makes bytes above 127 sort after ASCII whether or not plain char is signed;
// such bytes are not folded.
unsigned char lowerAscii(char c) {
  return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

// The first position from `from` on where left and right (both at least `end` long) differ as
// bytes, or end. The names of one folder share a long first part, so the equal bytes are passed
// over eight at a time.
size_t firstByteDifference(const char* left, const char* right, size_t from, size_t end) {
  size_t i = from;
  for (; i + sizeof(uint64_t) <= end; i += sizeof(uint64_t)) {
    // memcpy reads eight bytes at any alignment. A mismatch only stops this loop; the byte loop
    // below then finds the exact position, so byte order within the word does not matter.
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, left + i, sizeof a);
    std::memcpy(&b, right + i, sizeof b);
    if (a != b) break;
  }
  while (i < end && left[i] == right[i]) ++i;
  return i;
}

}  // namespace

// Works on the trimmed names and folds only bytes that differ. "a.dat" against "B.DAT" stops at
// byte 0 and returns 97 - 98 = -1; "a.dat" against "A.DAT" passes each differing letter as equal
// once folded and returns 0. This order sorts files_, so changing it affects each search and
// insertion.
int CompareFileNames(const std::string& a, const std::string& b) {
  std::string_view left = TrimBlanks(a);
  std::string_view right = TrimBlanks(b);
  const size_t common = std::min(left.size(), right.size());
  // Equal bytes are equal without regard to case: only the differing ones are folded.
  for (size_t i = firstByteDifference(left.data(), right.data(), 0, common); i < common;
       i = firstByteDifference(left.data(), right.data(), i + 1, common)) {
    const int difference = lowerAscii(left[i]) - lowerAscii(right[i]);
    if (difference != 0) return difference;
  }
  // With no difference in the common part, the shorter name comes first: "ab" sorts before "abc".
  return left.size() < right.size() ? -1 : (left.size() > right.size() ? 1 : 0);
}

// Binary search for the first file whose name is not below name. When the result is false, index
// is still the place that keeps the list sorted, possibly files_.size(), and the callers insert
// there. The caller must hold the lock.
bool TFileRegistry::findLocked(const std::string& name, size_t& index) const {
  auto place = std::lower_bound(files_.begin(), files_.end(), name,
                                [](const std::unique_ptr<TBaseFile>& file, const std::string& key) {
                                  return CompareFileNames(file->Name(), key) < 0;
                                });
  index = static_cast<size_t>(place - files_.begin());
  return place != files_.end() && CompareFileNames((*place)->Name(), name) == 0;
}

bool TFileRegistry::placeOfLocked(const TBaseFile* file, size_t& index) const {
  // A short list is scanned for the object itself: that costs less than comparing its name with
  // the names the search passes. The list is sorted by name, so either way finds the one place.
  constexpr size_t kScannedFiles = 64;
  // Up to 64 files are scanned, 65 or more are searched by name. The object is compared as well as
  // the name, and index means something only when the result is true.
  if (files_.size() > kScannedFiles) {
    return findLocked(file->Name(), index) && files_[index].get() == file;
  }
  for (index = 0; index < files_.size(); ++index) {
    if (files_[index].get() == file) return true;
  }
  return false;
}

std::unique_ptr<TBaseFile> TFileRegistry::newFile(const std::string& name) const {
  if (memory_) return std::make_unique<TMemoryFile>(name);
  return std::make_unique<TPhysicalFile>(name);
}

// The lock is released on return, so another thread's create or close can make index stale.
bool TFileRegistry::FindFile(const std::string& name, size_t& index) {
  std::lock_guard guard(lock_);
  return findLocked(name, index);
}

bool TFileRegistry::FileExists(const std::string& name) {
  std::lock_guard guard(lock_);
  size_t index;
  if (findLocked(name, index)) return true;
  return !memory_ && FileExistsByTime(name);
}

void TFileRegistry::GetFileList(const std::string& mask, std::vector<std::string>& list,
                                bool withExtensions, bool withPaths) {
  list.clear();
  // A disk listing uses nothing of the registry's lists, so it returns before the lock is taken.
  if (!memory_) {
    ListFiles(list, mask, withExtensions);
    return;
  }
  std::lock_guard guard(lock_);
  for (const std::unique_ptr<TBaseFile>& file : files_) {
    const std::string& name = file->Name();
    // The mask is matched against the whole registered name, before folder and extension are cut
    // off.
    if (!MatchWildcard(name, mask, false, "", false)) continue;
    // The folder ends at the last backslash or colon: "C:\db\t.dat" splits into "C:\db\" and
    // "t.dat".
    size_t slash = name.find_last_of("\\:");
    std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string bare = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!withExtensions) bare = RemoveFileExtension(bare);
    list.push_back(withPaths ? IncludeTrailingBackslash(folder) + bare : bare);
  }
}

std::string TFileRegistry::MakeTempFileName(const std::string& folder,
                                            const std::string& extension) {
  // The id is taken as a signed 32-bit number and made positive, so no minus sign gets into the
  // name. Id 123456 gives "12345" and id 42 gives "42"; threads that share a prefix are told apart
  // by the counter alone.
  std::string prefix = IncludeTrailingBackslash(folder) +
                       std::to_string(std::llabs(static_cast<int32_t>(GetThreadID()))).substr(0, 5);
  for (uint32_t counter = 0; counter <= 0xFFFF; ++counter) {
    std::string name = prefix + std::to_string(counter) + extension;
    if (!FileExists(name)) return name;
  }
  return "";
}

int32_t TFileRegistry::CreateRegisteredFile(const std::string& name, bool hidden, bool temporary,
                                            TBaseFile*& file, bool scratch) {
  std::lock_guard guard(lock_);
  file = nullptr;
  dropRetainedLocked(name);
  size_t index;
  if (findLocked(name, index)) {
    TBaseFile* found = files_[index].get();
    // Creating is exclusive, so even one shared handle refuses it. A registered file with no
    // handle, such as a closed memory file, is emptied and reused as the same object.
    if (found->OpenCount() > 0) return -KURA_OSEACCES;
    found->SetFlags(true, temporary, hidden);
    found->SetScratch(scratch);
    int32_t result = found->CreateFile();
    if (result > 0) file = found;
    return result;
  }
  std::unique_ptr<TBaseFile> made = newFile(name);
  made->SetFlags(true, temporary, hidden);
  made->SetScratch(scratch);
  int32_t result = made->CreateFile();
  if (result < 0) return result;
  // The pointer is taken first because the move leaves made null. index is still right, as the
  // lock has been held since the search.
  file = made.get();
  files_.insert(files_.begin() + index, std::move(made));
  return result;
}

int32_t TFileRegistry::OpenRegisteredFile(const std::string& name, bool hidden, bool temporary,
                                          bool exclusive, bool& readOnly, bool& readOnlyAttribute,
                                          TBaseFile*& file) {
  std::lock_guard guard(lock_);
  file = nullptr;
  dropRetainedLocked(name);
  size_t index;
  TBaseFile* target = nullptr;
  std::unique_ptr<TBaseFile> made;
  if (findLocked(name, index)) {
    target = files_[index].get();
    if (target->OpenCount() > 0) {
      // Both sides must agree to share. The flags and read-only request of the first opener stay
      // in force; a later opener's are not applied, and readOnly tells it on return how the file
      // is open.
      if (target->Exclusive() || exclusive) return -KURA_OSEACCES;
    } else {
      target->SetFlags(exclusive, temporary, hidden);
      target->SetReadOnlyRequest(readOnly);
    }
  } else {
    // A memory file exists only as an entry of the list, so an unlisted name is missing.
    if (memory_) return -KURA_OSENOENT;
    made = newFile(name);
    made->SetFlags(exclusive, temporary, hidden);
    made->SetReadOnlyRequest(readOnly);
    target = made.get();
  }
  int32_t result = target->Open();
  if (result < 0) return result;  // a new object dies with `made`
  readOnly = target->ReadOnly();
  readOnlyAttribute = target->ReadOnlyAttribute();
  if (made) files_.insert(files_.begin() + index, std::move(made));
  file = target;
  return result;
}

int32_t TFileRegistry::CloseRegisteredFile(TBaseFile* file, int32_t handle) {
  std::lock_guard guard(lock_);
  if (file == nullptr) return -KURA_OSENOENT;
  size_t index;
  // The entry must be this very object, not just one of the same name, and must have a handle
  // open: a closed memory file is still listed.
  if (!findLocked(file->Name(), index) || files_[index].get() != file || file->OpenCount() == 0) {
    return -KURA_OSENOENT;
  }
  file->Close(handle);
  if (file->OpenCount() > 0) return 0;
  // Reached with the last handle gone. A temporary file is deleted in either registry and then
  // unlisted; the erase destroys the object, so file must not be used afterwards.
  if (file->Temporary()) {
    file->Delete();
  } else if (memory_) {
    return 0;  // a memory file keeps its pages until it is deleted
  }
  files_.erase(files_.begin() + index);
  return 0;
}

int32_t TFileRegistry::RenameRegisteredFile(const std::string& name, const std::string& newName) {
  std::lock_guard guard(lock_);
  dropRetainedLocked(name);
  dropRetainedLocked(newName);
  size_t newIndex;
  // Names differing only in case are equal here, so a registered file's own name in another case
  // counts as taken.
  if (findLocked(newName, newIndex)) return -KURA_OSEACCES;
  size_t index;
  if (!findLocked(name, index)) {
    if (memory_) return -KURA_OSENOENT;
    return TPhysicalFile(name).Rename(newName);
  }
  if (files_[index]->OpenCount() > 0) return -KURA_OSEACCES;
  int32_t result = files_[index]->Rename(newName);
  if (result < 0) return result;
  // The new name changes the sort position and the erase shifts later entries, so the place is
  // searched again. With a, b, c and a renamed to d, the first search gave 3, but after the erase
  // the right place is 2.
  std::unique_ptr<TBaseFile> moved = std::move(files_[index]);
  files_.erase(files_.begin() + index);
  findLocked(newName, newIndex);
  files_.insert(files_.begin() + newIndex, std::move(moved));
  return 0;
}

int32_t TFileRegistry::DeleteRegisteredFile(const std::string& name) {
  std::lock_guard guard(lock_);
  dropRetainedLocked(name);
  size_t index;
  if (!findLocked(name, index)) {
    if (memory_) return -KURA_OSENOENT;
    return TPhysicalFile(name).Delete();
  }
  if (files_[index]->OpenCount() > 0) return -KURA_OSEACCES;
  // The entry goes only after the delete succeeded; on failure the file stays registered.
  int32_t result = files_[index]->Delete();
  if (result < 0) return result;
  files_.erase(files_.begin() + index);
  return 0;
}

uint64_t TFileRegistry::RetainRegisteredFile(TBaseFile* file, int32_t handle) {
  std::lock_guard guard(lock_);
  size_t index;
  // The null test must precede the uses of file. Any file that cannot be retained gets a plain
  // close, which locks again on the same thread; the recursive mutex allows that.
  if (memory_ || file == nullptr || file->OpenCount() != 1 || !placeOfLocked(file, index)) {
    CloseRegisteredFile(file, handle);
    return 0;
  }
  std::unique_ptr<TBaseFile> kept = std::move(files_[index]);
  files_.erase(files_.begin() + index);
  if (!kept->Park(handle)) return 0;  // closed; the object goes with `kept`
  // Tokens start at 1 and count up, so 0 can mean "not retained" and a used token matches no later
  // file.
  retained_.push_back({++lastToken_, std::move(kept)});
  return lastToken_;
}

int32_t TFileRegistry::ReclaimRegisteredFile(uint64_t token, bool exclusive, TBaseFile*& file) {
  std::lock_guard guard(lock_);
  file = nullptr;
  auto found = std::find_if(retained_.begin(), retained_.end(),
                            [token](const TRetainedFile& entry) { return entry.token == token; });
  if (token == 0 || found == retained_.end()) return -KURA_OSENOENT;
  // Taken out of retained_ before the checks, so that each failure below destroys the object and
  // uses up the token.
  std::unique_ptr<TBaseFile> kept = std::move(found->file);
  retained_.erase(found);
  size_t index;
  // Opened anew meanwhile (a retained file of that name would have been closed then).
  if (findLocked(kept->Name(), index)) return -KURA_OSEACCES;
  int32_t result = kept->Unpark(exclusive);
  if (result < 0) return result;  // the descriptor closes with `kept`
  file = kept.get();
  files_.insert(files_.begin() + index, std::move(kept));
  return result;
}

uint64_t TFileRegistry::HideRegisteredFile(TBaseFile* file, int32_t handle) {
  std::lock_guard guard(lock_);
  size_t index;
  if (!memory_ || file == nullptr || file->OpenCount() != 1 || !placeOfLocked(file, index)) {
    CloseRegisteredFile(file, handle);
    return 0;
  }
  std::unique_ptr<TBaseFile> kept = std::move(files_[index]);
  files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
  // Closes the object directly: CloseRegisteredFile would delete a temporary file, pages included,
  // at its last handle.
  kept->Close(handle);
  retained_.push_back({++lastToken_, std::move(kept)});
  return lastToken_;
}

int32_t TFileRegistry::RestoreHiddenFile(uint64_t token, const std::string& name, bool hidden,
                                         bool temporary, bool scratch, int64_t keep, bool& kept,
                                         TBaseFile*& file) {
  std::lock_guard guard(lock_);
  file = nullptr;
  kept = false;
  auto found = std::find_if(retained_.begin(), retained_.end(),
                            [token](const TRetainedFile& entry) { return entry.token == token; });
  if (!memory_ || token == 0 || found == retained_.end()) return -KURA_OSENOENT;
  std::unique_ptr<TBaseFile> restored = std::move(found->file);
  retained_.erase(found);
  size_t index;
  if (findLocked(name, index)) return -KURA_OSEACCES;
  // Renamed before it is inserted, since index was found for the new name and the list must stay
  // sorted by the names its objects carry.
  restored->Rename(name);
  restored->SetFlags(true, temporary, hidden);
  restored->SetScratch(scratch);
  const int32_t handle = restored->Open();
  if (handle < 0) return handle;
  // Emptied as a create empties it, or cut back to the first bytes asked for when they are
  // unchanged; a memory file keeps its pages, and what they held reads as zeros wherever the new
  // bytes leave a gap.
  kept = keep > 0 && restored->UnchangedUpTo() >= keep;
  restored->WriteAt(handle, kept ? keep : 0, nullptr, 0);
  file = restored.get();
  files_.insert(files_.begin() + static_cast<std::ptrdiff_t>(index), std::move(restored));
  return handle;
}

// A token of 0 or one already used matches no entry, so nothing happens.
void TFileRegistry::DropRetainedFile(uint64_t token) {
  std::lock_guard guard(lock_);
  std::erase_if(retained_, [token](const TRetainedFile& entry) { return entry.token == token; });
}

size_t TFileRegistry::RetainedCount() {
  std::lock_guard guard(lock_);
  return retained_.size();
}

void TFileRegistry::dropRetainedLocked(const std::string& name) {
  // A hidden memory file has no name to anyone (HideRegisteredFile).
  if (memory_ || retained_.empty()) return;
  // Destroying the entry closes its descriptor. The opener still holding the token learns of it
  // when ReclaimRegisteredFile returns -KURA_OSENOENT.
  std::erase_if(retained_, [&name](const TRetainedFile& entry) {
    return CompareFileNames(entry.file->Name(), name) == 0;
  });
}

void TFileRegistry::Clear() {
  std::lock_guard guard(lock_);
  // lastToken_ is not reset, so tokens given out before stay unknown afterwards. The registered
  // files are popped one by one because vector::clear promises no order of destruction.
  retained_.clear();
  while (!files_.empty()) files_.pop_back();
}

size_t TFileRegistry::Count() {
  std::lock_guard guard(lock_);
  return files_.size();
}

int64_t TFileRegistry::BytesHeld() {
  std::lock_guard guard(lock_);
  int64_t total = 0;
  // Closed memory files count too, as they stay listed with their pages.
  for (const std::unique_ptr<TBaseFile>& file : files_) total += file->GetSize();
  return total;
}

}  // namespace kura
