// The private folder and the in-memory database of each client session. Statements of different
// clients must not meet in either: a canned result or a memory table of one client (such as
// "MEMORY\TEMP") is no other client's business, and two clients using one name at once must not
// overwrite each other's rows. Both are named after the server process and the session id, and
// go with the session.
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/file_registry.h"
#include "platform/os_file_info.h"
#include "platform/os_identity.h"
#include "platform/os_paths.h"
#include "server/session_registry.h"

namespace kura::server {

namespace {

// A name no other session of any server process on this machine uses at the same time.
std::string sessionFolderName() {
  return "kurasrv-" + std::to_string(GetProcessID()) + "-" + NewGUIDString();
}

}  // namespace

void SetUpSessionFolders(TServerSession& session, TDataEngine& engine) {
  TServerSession::TSessionFolders& folders = session.folders;
  folders.engine = &engine;
  const std::string name = sessionFolderName();
  folders.privateFolder = GetTempDir() + name + "\\";
  // Without its own folder the session falls back to the shared temporary folder: result tables
  // have names unique to their thread there, and the statement that needs one reports its error.
  if (CreateFolder(folders.privateFolder)) {
    session.engineSession.SetPrivateDir(folders.privateFolder);
  } else {
    folders.privateFolder.clear();
  }
  folders.memoryFolder = "\\" + name + "\\";
  session.engineSession.SetMemoryFolder(folders.memoryFolder);
}

TServerSession::TSessionFolders::~TSessionFolders() {
  if (engine != nullptr) {
    // The memory tables of the session, and any result table kept in memory under the private
    // folder's name that a statement left behind.
    TFileRegistry& registry = engine->FileRegistry(true);
    for (const std::string* folder : {&memoryFolder, &privateFolder}) {
      if (folder->empty()) continue;
      std::vector<std::string> names;
      registry.GetFileList(*folder + "*", names, true, true);
      for (const std::string& file : names) registry.DeleteRegisteredFile(file);
    }
  }
  if (!privateFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(ToSystemPath(privateFolder), ignored);
  }
}

}  // namespace kura::server
