#include "engine/storage/database/path_policy.h"

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"
#include "engine/storage/database/data_session.h"
#include "platform/os_identity.h"
#include "platform/os_paths.h"
#include "platform/os_resolved_folders.h"

namespace kura {

namespace {

[[noreturn]] void refuse(const std::string& name) {
  TErrorContext context;
  context.errorCode = KURA_OSEACCES;
  context.tableName = name;
  EngineRaiseError(context);
}

// ConfinedPath with the base folder asked for only when name is relative: finding the current
// folder is a system call that most checks, of absolute names, do not need.
// extra, when not empty, is one more allowed folder after folders (a session's private folder),
// taken without a copy of the list.
// With resolvedWanted false the caller only asks whether name is allowed, and gets "" back: a
// folder named just as an allowed one then passes without a look at the system.
template <typename BaseFolder>
std::string confinedPath(const std::vector<std::string>& folders, const std::string& extra,
                         const BaseFolder& baseFolder, const std::string& name, TPathKind kind,
                         bool resolvedWanted) {
  std::string path = ForwardToBackSlashes(TrimBlanks(name));
  if (path.empty()) refuse(name);
  // Neither rooted nor on a drive: relative to base.
  if (path[0] != '\\' && path.find(':') == std::string::npos) {
    const std::string base = baseFolder();
    if (TrimBlanks(base).empty()) refuse(name);
    path = IncludeTrailingBackslash(TrimBlanks(base)) + path;
  }
  auto eachAllowed = [&](auto&& found) {
    for (const std::string& allowed : folders) {
      if (found(allowed)) return true;
    }
    return !extra.empty() && found(extra);
  };
  // An allowed folder written as path is allowed wherever it leads. It is looked at first: the
  // usual check, of a session's private folder as each statement's result is made there, then
  // touches no other folder, and when only the answer is asked, not even that one.
  const bool folder = kind == TPathKind::kFolder;
  const bool allowedFolder = folder && eachAllowed([&](const std::string& allowed) {
                               return ForwardToBackSlashes(allowed) == path;
                             });
  if (allowedFolder && !resolvedWanted) return std::string();
  // A folder resolves as the allowed folders do, from the answer kept for it while it still
  // names the same folder; a file is resolved anew.
  const std::string resolved = folder ? ResolveSystemFolder(path) : ResolveSystemPath(path);
  if (resolved.empty()) refuse(name);
  if (allowedFolder) return FromSystemPath(resolved);
  if (eachAllowed([&](const std::string& allowed) {
        const std::string root = ResolveSystemFolder(ForwardToBackSlashes(allowed));
        return !root.empty() && SystemPathInside(resolved, root, folder);
      })) {
    return FromSystemPath(resolved);
  }
  refuse(name);
}

}  // namespace

std::string ConfinedPath(const std::vector<std::string>& folders, const std::string& base,
                         const std::string& name, TPathKind kind) {
  return confinedPath(
      folders, std::string(), [&base] { return base; }, name, kind, true);
}

std::vector<std::string> TFolderPathPolicy::FileFolders(const TDataSession& session) const {
  std::vector<std::string> folders = folders_;
  if (!session.PrivateDirSetting().empty()) folders.push_back(session.PrivateDirSetting());
  return folders;
}

TPathPolicyScope::TPathPolicyScope(const TDataSession& session) {
  if (const TPathPolicy* policy = session.PathPolicy()) {
    confinement_.emplace(policy->FileFolders(session));
  }
}

void TFolderPathPolicy::Check(const TDataSession& session, const std::string& path,
                              TPathKind kind) const {
  confinedPath(
      folders_, session.PrivateDirSetting(), [] { return GetCurrentDir(); }, path, kind, false);
}

}  // namespace kura
