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

}  // namespace

std::string ConfinedPath(const std::vector<std::string>& folders, const std::string& base,
                         const std::string& name, TPathKind kind) {
  std::string path = ForwardToBackSlashes(TrimBlanks(name));
  if (path.empty()) refuse(name);
  // Neither rooted nor on a drive: relative to base.
  if (path[0] != '\\' && path.find(':') == std::string::npos) {
    if (TrimBlanks(base).empty()) refuse(name);
    path = IncludeTrailingBackslash(TrimBlanks(base)) + path;
  }
  const std::string resolved = ResolveSystemPath(path);
  if (resolved.empty()) refuse(name);
  for (const std::string& folder : folders) {
    const std::string root = ResolveSystemFolder(ForwardToBackSlashes(folder));
    if (!root.empty() && SystemPathInside(resolved, root, kind == TPathKind::kFolder)) {
      return FromSystemPath(resolved);
    }
  }
  refuse(name);
}

void TFolderPathPolicy::Check(const TDataSession& session, const std::string& path,
                              TPathKind kind) const {
  std::vector<std::string> folders = folders_;
  if (!session.PrivateDirSetting().empty()) folders.push_back(session.PrivateDirSetting());
  ConfinedPath(folders, GetCurrentDir(), path, kind);
}

}  // namespace kura
