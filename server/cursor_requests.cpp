// The cursor requests of a client session: each client cursor has a cursor of the server's
// engine session on the same table, made by the client's database and known by a handle.
#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/table_definition_wire.h"
#include "platform/os_error_codes.h"
#include "server/request_handler.h"

namespace kura::server {

namespace {

[[noreturn]] void raiseUnknown(uint16_t code, const std::string& what) {
  TErrorContext context;
  context.errorCode = code;
  context.tableName = what;
  EngineRaiseError(context);
}

TServerSession::TCursorEntry& cursorOf(TServerSession& session, uint32_t handle) {
  auto found = session.cursors.find(handle);
  if (found == session.cursors.end()) raiseUnknown(KURA_OSENOENT, std::to_string(handle));
  return found->second;
}

// The open cursors on table that the client also counts on its side: its own, and the live
// results of its statements (which its attached cursors show). The statements' other cursors on
// the table are the server's business and are not counted.
size_t clientCursorsOn(TServerSession& session, const TDataTable& table) {
  size_t count = 0;
  for (const auto& [handle, entry] : session.cursors) {
    const TDataCursor& cursor = *entry.cursor;
    if (!cursor.Open() || cursor.Table() != &table) continue;
    if (entry.statement == 0 || (cursor.ResultCursor() && cursor.SourceCursor())) ++count;
  }
  return count;
}

}  // namespace

TDataCursor& CursorOf(TServerSession& session, uint32_t handle) {
  return *cursorOf(session, handle).cursor;
}

TDataCursor& OpenCursorOf(TServerSession& session, uint32_t handle) {
  TDataCursor& cursor = CursorOf(session, handle);
  // A closed cursor has no table to move in or read from: the handle names nothing to work on.
  if (!cursor.Open()) raiseUnknown(KURA_OSENOENT, std::to_string(handle));
  return cursor;
}

bool TRequestHandler::cursorRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                                    TRemoteMessage& reply) {
  switch (code) {
    case REQUEST_CREATECURSOR: {
      uint32_t databaseHandle = request.ReadUInt32();
      TDataDirectory* database = session.engineSession.DatabaseByHandle(databaseHandle);
      if (database == nullptr) raiseUnknown(KURA_OSENOENT, std::to_string(databaseHandle));
      TDataCursor& cursor = database->CreateCursor();
      uint32_t handle = ++session.lastCursorHandle;
      session.cursors[handle] = {database, &cursor};
      reply.WriteUInt32(handle);
      return true;
    }
    case REQUEST_OPENCURSOR: {
      const uint32_t handle = request.ReadUInt32();
      TServerSession::TCursorEntry& entry = cursorOf(session, handle);
      TDataCursor& cursor = *entry.cursor;
      std::string name = request.ReadString();
      bool exclusive = request.ReadBool();
      bool readOnly = request.ReadBool();
      SettleResultOpenedAhead(session, handle, name, exclusive, readOnly);
      // A statement's result may be open already: the client's cursor attaches to it as it is.
      if (!cursor.Open()) {
        cursor.SetTableName(name);
        cursor.SetExclusive(exclusive);
        cursor.SetReadOnly(readOnly);
        cursor.OpenTable();
      }
      // The client's first cursor on the table takes the table's definition along; so does every
      // cursor attached to a statement's result, whose table the statement's own cursors share.
      TDataTable& table = *cursor.Table();
      if (entry.statement != 0 || cursor.ResultCursor() != cursor.SourceCursor() ||
          clientCursorsOn(session, table) == 1) {
        table.WriteRemoteState(reply);
      }
      cursor.WriteCursorState(reply);
      reply.WriteUInt32(static_cast<uint32_t>(cursor.CurrentIndex()));
      return true;
    }
    case REQUEST_CLOSECURSOR: {
      TServerSession::TCursorEntry& entry = cursorOf(session, request.ReadUInt32());
      // A statement's result stays open for the statement, which closes it.
      if (entry.statement == 0) entry.cursor->CloseTable();
      return true;
    }
    case REQUEST_FREECURSOR: {
      uint32_t handle = request.ReadUInt32();
      TServerSession::TCursorEntry entry = cursorOf(session, handle);
      if (entry.statement != 0) return true;  // the statement frees its result
      session.cursors.erase(handle);
      entry.database->FreeCursor(entry.cursor);
      return true;
    }
    case REQUEST_REFRESH: {
      TDataCursor& cursor = OpenCursorOf(session, request.ReadUInt32());
      cursor.ReadPositionedItems(request);
      cursor.Refresh();
      cursor.WriteCursorState(reply);
      return true;
    }
    case REQUEST_UNLOCKRECORD: {
      TDataCursor& cursor = OpenCursorOf(session, request.ReadUInt32());
      cursor.ReadPositionedItems(request);
      cursor.UnlockRecord(request.ReadUInt32());
      return true;
    }
    case REQUEST_FLUSHBUFFERS: {
      TDataCursor& cursor = *cursorOf(session, request.ReadUInt32()).cursor;
      bool options[5];
      for (bool& option : options) option = request.ReadBool();
      cursor.FlushBuffers(options[0], options[1], options[2], options[3], options[4]);
      return true;
    }
    case REQUEST_TEXTINDEXPARAMS:
      WriteTextIndexParams(reply,
                           cursorOf(session, request.ReadUInt32()).cursor->TextIndexParams());
      return true;
    case REQUEST_CREATETABLE: {
      TDataCursor& cursor = *cursorOf(session, request.ReadUInt32()).cursor;
      TTableDefinition definition = ReadCreateTableRequest(request);
      // The client's cursor passed the exclusive and writable guards; the server's cursor makes
      // the files under the same terms and stays closed (the client opens it when it wants to).
      cursor.SetTableName(definition.tableName);
      cursor.SetTemporary(definition.temporary);
      cursor.SetExclusive(true);
      cursor.SetReadOnly(false);
      cursor.CreateTable(definition, false);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kura::server
