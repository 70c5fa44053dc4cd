#include "engine/storage/path_policy.h"

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"
#include "engine/storage/data_session.h"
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
template <typename BaseFolder>
std::string confinedPath(const std::vector<std::string>& folders, const std::string& extra,
                         const BaseFolder& baseFolder, const std::string& name, TPathKind kind) {
  std::string path = ForwardToBackSlashes(TrimBlanks(name));
  if (path.empty()) refuse(name);
  // Neither rooted nor on a drive: relative to base.
  if (path[0] != '\\' && path.find(':') == std::string::npos) {
    const std::string base = baseFolder();
    if (TrimBlanks(base).empty()) refuse(name);
    path = IncludeTrailingBackslash(TrimBlanks(base)) + path;
  }
  // A folder resolves as the allowed folders do, from the answer kept for it while it still
  // names the same folder; a file is resolved anew.
  const bool folder = kind == TPathKind::kFolder;
  const std::string resolved = folder ? ResolveSystemFolder(path) : ResolveSystemPath(path);
  if (resolved.empty()) refuse(name);
  // An allowed folder written as path is resolved just so: it is looked at first (the usual
  // check, of a session's private folder, then touches no other folder), with that same answer.
  auto eachAllowed = [&](auto&& found) {
    for (const std::string& allowed : folders) {
      if (found(allowed)) return true;
    }
    return !extra.empty() && found(extra);
  };
  if (folder && eachAllowed([&](const std::string& allowed) {
        return ForwardToBackSlashes(allowed) == path;
      })) {
    return FromSystemPath(resolved);
  }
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
      folders, std::string(), [&base] { return base; }, name, kind);
}

void TFolderPathPolicy::Check(const TDataSession& session, const std::string& path,
                              TPathKind kind) const {
  confinedPath(
      folders_, session.PrivateDirSetting(), [] { return GetCurrentDir(); }, path, kind);
}

}  // namespace kura
