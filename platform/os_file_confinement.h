// Keeping the file routines of one thread inside given folders.
//
// A database server runs the requests and statements of a client with the client's reach limited
// to the server's database folders. Checking a name before it is opened does not suffice: a file
// or folder inside may be a symbolic link that leads out (a table's file that is a link to a file
// elsewhere, or a link that leads nowhere yet, which creating the file would follow to create it
// elsewhere), and a link may be changed between a check and the open.
//
// While a TFileConfinement lives on a thread, OpenFileHandle, CreateFileHandle, DeleteFileByName
// and RenameFileByName (os_files.h) called on that thread walk the name from the confining folder
// it lies in, one component at a time, each opened relative to the folder before it without
// following links; the file itself is then opened relative to its folder without following a
// link either (O_NOFOLLOW). A link met on the way is followed only while it stays inside one of
// the folders; a ".." above the folder (also in a link that would come back in), a link leading
// out, a name outside every folder, and a link made in the file's place after the walk all fail
// with EACCES (engine code 11013). The confining folders' own paths are trusted and followed as
// they are. Delete and rename work on the name itself: a name that is a link is refused rather
// than followed.
//
// Threads without a confinement (local sessions, the server's own work) open as before.
//
// Thread-safety: a confinement belongs to the thread that made it; confinements nest, the inner
// one in force until it ends.
#pragma once

#include <string>
#include <vector>

namespace kura {

class TFileConfinement {
 public:
  // Confines this thread to folders (Windows form) and everything in them until destroyed.
  explicit TFileConfinement(std::vector<std::string> folders);
  ~TFileConfinement();
  TFileConfinement(const TFileConfinement&) = delete;
  TFileConfinement& operator=(const TFileConfinement&) = delete;

  const std::vector<std::string>& Folders() const { return folders_; }

 private:
  std::vector<std::string> folders_;
  const TFileConfinement* outer_;
};

// The confinement in force on this thread, or nullptr.
const TFileConfinement* CurrentFileConfinement();

}  // namespace kura
