// The database requests of a client session: each works on the session's local engine session,
// which owns the databases the client opened (their handles go to the client) and so releases
// their transactions and locks when the session ends.
#include "engine/library/engine_error.h"
#include "engine/library/paths.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/remote/remote_codes.h"
#include "platform/os_error_codes.h"
#include "platform/os_locale.h"
#include "server/request_handler.h"

namespace kura::server {

namespace {

// The database of handle in session; 11010 when the client has none of that handle.
TDataDirectory& databaseOf(TServerSession& session, uint32_t handle) {
  TDataDirectory* database = session.engineSession.DatabaseByHandle(handle);
  if (database == nullptr) {
    TErrorContext context;
    context.errorCode = KURA_OSENOENT;
    context.databaseName = std::to_string(handle);
    EngineRaiseError(context);
  }
  return *database;
}

}  // namespace

bool TRequestHandler::databaseRequest(TServerSession& session, uint16_t code,
                                      TRemoteMessage& request, TRemoteMessage& reply) {
  TDataSession& engineSession = session.engineSession;
  switch (code) {
    case REQUEST_OPENDATADIR: {
      std::string name = request.ReadString();
      bool keepTablesOpen = !request.AtEnd() && request.ReadBool();
      std::string folder;
      bool known = IsMemoryDatabaseName(name);
      for (const auto& [alias, path] : config_.databases) {
        if (!known && SameTextCompare(alias, name) == 0) {
          folder = ForwardToBackSlashes(path);
          known = true;
        }
      }
      if (!known) {
        TErrorContext context;
        context.errorCode = KURA_OSENOENT;
        context.databaseName = name;
        EngineRaiseError(context);
      }
      // The client counts its own references and closes once: a repeated open of the same
      // database gives the same handle without a further server reference.
      TDataDirectory* database = nullptr;
      for (uint32_t handle = 1; handle <= engineSession.DatabaseHandleCount(); ++handle) {
        TDataDirectory* open = engineSession.DatabaseByHandle(handle);
        if (open != nullptr && SameTextCompare(open->Name(), name) == 0) database = open;
      }
      if (database == nullptr) {
        database = &engineSession.OpenDatabase(name, folder, keepTablesOpen, false, true);
      }
      session.clientDatabases.insert(engineSession.HandleOfDatabase(database));
      reply.WriteUInt32(engineSession.HandleOfDatabase(database));
      reply.WriteUInt8(database->LockFileDisabled() ? 1 : 0);
      return true;
    }
    case REQUEST_CLOSEDATADIR: {
      // Only a database the client opened closes: the databases that statements open for
      // themselves (result tables, other folders) are theirs to close.
      const uint32_t handle = request.ReadUInt32();
      TDataDirectory* database = engineSession.DatabaseByHandle(handle);
      if (database != nullptr && session.clientDatabases.erase(handle) != 0) {
        // The database frees its statements and cursors as it closes: their handles go first.
        ForgetStatementsOf(session, database);
        std::erase_if(session.cursors,
                      [&](const auto& entry) { return entry.second.database == database; });
        engineSession.CloseDatabase(database);
      }
      return true;
    }
    case REQUEST_GETTABLENAMES: {
      std::vector<std::string> names = databaseOf(session, request.ReadUInt32()).GetTableNames();
      reply.WriteUInt32(static_cast<uint32_t>(names.size()));
      for (const std::string& name : names) reply.WriteString(name);
      return true;
    }
    case REQUEST_TABLEEXISTS: {
      TDataDirectory& database = databaseOf(session, request.ReadUInt32());
      reply.WriteUInt8(database.TableExists(request.ReadString()) ? 1 : 0);
      return true;
    }
    case REQUEST_STARTTRANS: {
      TDataDirectory& database = databaseOf(session, request.ReadUInt32());
      std::vector<std::string> tables;
      if (!request.AtEnd()) {
        uint32_t count = request.ReadUInt32();
        for (uint32_t i = 0; i < count && !request.AtEnd(); ++i) {
          tables.push_back(request.ReadString());
        }
      }
      database.StartTransaction(tables);
      return true;
    }
    case REQUEST_COMMITTRANS: {
      TDataDirectory& database = databaseOf(session, request.ReadUInt32());
      bool endTransaction = request.ReadBool();
      bool forceFlush = request.ReadBool();
      database.Commit(forceFlush, endTransaction);
      return true;
    }
    case REQUEST_ROLLBACKTRANS:
      databaseOf(session, request.ReadUInt32()).Rollback();
      return true;
    default:
      return false;
  }
}

}  // namespace kura::server
