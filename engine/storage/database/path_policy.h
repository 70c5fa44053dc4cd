// Where a session reaches on disk through SQL: a path policy, installed on a session, is asked
// before the SQL engine turns a table name into a database folder or opens a file named in a
// statement, and, through TPathPolicyScope, by every open, create, delete and rename of a file
// made for the session's statements and requests, so that links inside the folders cannot lead
// out of them. A session without a policy (every local session) reaches every path; the database
// server installs TFolderPathPolicy on its client sessions, so that their statements and requests
// stay inside the server's database folders.
//
// Thread-safety: a policy is immutable once made and may be shared by sessions on any threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_file_confinement.h"

namespace kura {

class TDataSession;

// What a checked path names: a file, or a folder (which may be an allowed folder itself).
enum class TPathKind : uint8_t { kFile, kFolder };

// name as a path inside one of folders: a relative name lies in base; "..", links and absolute
// names are followed to where the system would take them, and folders given in either Windows or
// Linux form. Returns the resolved path (Windows form). Raises 11013 (access denied) naming name
// when it resolves anywhere else, is empty, or is relative with no base; a folder itself counts
// as inside only for kFolder.
std::string ConfinedPath(const std::vector<std::string>& folders, const std::string& base,
                         const std::string& name, TPathKind kind);

class TPathPolicy {
 public:
  virtual ~TPathPolicy() = default;
  // Returns when session may reach path, a name as the engine would open it (a relative one lies
  // in the current folder); otherwise raises an engine error that names the path.
  virtual void Check(const TDataSession& session, const std::string& path,
                     TPathKind kind) const = 0;
  // The folders whose files session may open, create, delete and rename (TPathPolicyScope).
  virtual std::vector<std::string> FileFolders(const TDataSession& session) const = 0;
};

// Allows the given folders and everything in them, and the session's private folder when one is
// set (a session's result tables live there; a session made with the system's temporary folder
// as its private folder reaches that folder, so a server clears it for its client sessions).
class TFolderPathPolicy : public TPathPolicy {
 public:
  explicit TFolderPathPolicy(std::vector<std::string> folders) : folders_(std::move(folders)) {}
  void Check(const TDataSession& session, const std::string& path, TPathKind kind) const override;
  std::vector<std::string> FileFolders(const TDataSession& session) const override;
  const std::vector<std::string>& Folders() const { return folders_; }

 private:
  std::vector<std::string> folders_;
};

// While it lives, the files that this thread opens, creates, deletes or renames for session stay
// where session's policy reaches: a name that leads out of its folders, through a link at any
// component or "..", is refused with 11013 at the open itself (os_file_confinement.h), so a link
// planted after a statement checked its paths leads nowhere either. Nothing for a session without
// a policy. Made around each piece of work a session does on a thread: a server request, a
// statement.
class TPathPolicyScope {
 public:
  explicit TPathPolicyScope(const TDataSession& session);

 private:
  std::optional<TFileConfinement> confinement_;
};

}  // namespace kura
