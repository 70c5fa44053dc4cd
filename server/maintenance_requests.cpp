// The table and index maintenance requests of a client cursor. The server's cursor runs the
// operation; its progress, log and data-loss callbacks reach the client through the request's
// callback channel.
#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/tables/index_header.h"
#include "platform/os_locale.h"
#include "server/callback_channel.h"
#include "server/request_handler.h"

namespace kura::server {

// Turns the database name in a copy request into the folder the engine works with. An empty name
// and a memory database's name pass through unchanged; any other must match a configured alias,
// whose path is returned with its slashes converted.
std::string TRequestHandler::copyTarget(const std::string& name) const {
  // A client names a database of the configuration, never a folder of the server's machine.
  if (name.empty() || IsMemoryDatabaseName(name)) return name;
  for (const auto& [alias, path] : config_.databases) {
    if (SameTextCompare(alias, name) == 0) return ForwardToBackSlashes(path);
  }
  // An unmatched name ends in an error that carries the name as the client sent it, and is never
  // tried as a path.
  TErrorContext context;
  context.errorCode = KURA_OSENOENT;
  context.databaseName = name;
  EngineRaiseError(context);
}

// Returns false, with nothing read from request, when the code is not one of these, so the caller
// can still offer the message elsewhere. Each case must read its items in the order the client
// wrote them, since every read moves on to the next item.
bool TRequestHandler::maintenanceRequest(TServerSession& session, uint16_t code,
                                         TRemoteMessage& request, TRemoteMessage& reply) {
  switch (code) {
    case REQUEST_ADDSECONDARYINDEX: {
      TDataCursor& cursor = CursorOf(session, request.ReadUInt32());
      cursor.ReadPositionedItems(request);
      uint8_t bytes[kIndexDescriptorSize] = {};  // a short item leaves the rest zero
      request.ReadItem(bytes, kIndexDescriptorSize);
      TIndexDescriptor definition = DecodeIndexDescriptor(bytes);
      uint8_t secondOption = request.ReadUInt8();
      // The first option comes last in the message and may be absent, which counts as 0. AtEnd is
      // asked first so that nothing is read past the end.
      uint8_t firstOption = request.AtEnd() ? 0 : request.ReadUInt8();
      // Attached before the operation starts, because the callbacks are made while it runs.
      AttachCursorCallbacks(session, cursor);
      cursor.AddSecondaryIndex(definition, false, firstOption, secondOption);
      cursor.WriteCursorState(reply);
      return true;
    }
    case REQUEST_DELETEINDEX: {
      TDataCursor& cursor = CursorOf(session, request.ReadUInt32());
      cursor.ReadPositionedItems(request);
      cursor.DeleteIndex(request.ReadString());
      cursor.WriteCursorState(reply);
      return true;
    }
    case REQUEST_GETDATAHEADER: {
      TDataCursor& cursor = CursorOf(session, request.ReadUInt32());
      // The request names its table itself, so the header does not depend on the table the cursor
      // was set to before.
      cursor.SetTableName(request.ReadString());
      TDataCursor::TTableHeaderImage header = cursor.GetTableHeader();
      reply.WriteItem(header.image.data(), header.image.size());
      reply.WriteString(header.password);
      return true;
    }
    case REQUEST_DELETETABLE: {
      TDataCursor& cursor = CursorOf(session, request.ReadUInt32());
      cursor.SetTableName(request.ReadString());
      cursor.DeleteTable();
      return true;
    }
    case REQUEST_RENAMETABLE: {
      TDataCursor& cursor = CursorOf(session, request.ReadUInt32());
      cursor.SetTableName(request.ReadString());
      // The first string is the table's present name, the second its new one.
      cursor.RenameTable(request.ReadString());
      return true;
    }
    case REQUEST_EMPTYTABLE: {
      TDataCursor& cursor = CursorOf(session, request.ReadUInt32());
      // No table name travels here: the cursor's current table is emptied, and the reply brings
      // the client the state that results.
      cursor.EmptyTable();
      cursor.WriteCursorState(reply);
      return true;
    }
    case REQUEST_COPYTABLE: {
      TDataCursor& cursor = CursorOf(session, request.ReadUInt32());
      std::string target = request.ReadString();
      std::string newName = request.ReadString();
      bool copyIndexes = request.ReadBool();
      bool reserved = request.ReadBool();
      // A message that ends before this flag means that the data is copied too; the short circuit
      // keeps ReadBool from running past the end.
      bool copyData = request.AtEnd() || request.ReadBool();
      AttachCursorCallbacks(session, cursor);
      // The flags go to the call in another order than they arrive: the message holds indexes,
      // reserved, data, while CopyTable takes data, reserved, indexes. All are read into named
      // variables first, as C++ leaves the order in which arguments are evaluated open.
      cursor.CopyTable(copyTarget(target), newName, copyData, reserved, copyIndexes);
      cursor.WriteCursorState(reply);
      return true;
    }
    case REQUEST_OPTIMIZETABLE: {
      TDataCursor& cursor = CursorOf(session, request.ReadUInt32());
      cursor.SetTableName(request.ReadString());
      std::string indexName = request.ReadString();
      bool noBackup = request.ReadBool();
      bool reserved = request.ReadBool();
      // The client's closed cursor passed the exclusive and writable guards; the server's cursor
      // opens the table under the same terms.
      cursor.SetExclusive(true);
      cursor.SetReadOnly(false);
      AttachCursorCallbacks(session, cursor);
      cursor.OptimizeTable(indexName, noBackup, reserved);
      return true;
    }
    case REQUEST_REPAIRTABLE: {
      TDataCursor& cursor = CursorOf(session, request.ReadUInt32());
      cursor.SetTableName(request.ReadString());
      bool flags[5];
      // The loop fixes the order of the five reads, which five ReadBool calls written as arguments
      // of RepairTable would not.
      for (bool& flag : flags) flag = request.ReadBool();
      cursor.SetExclusive(true);
      // The first flag does double duty: it opens the table read-only and is also passed on to
      // RepairTable.
      cursor.SetReadOnly(flags[0]);
      AttachCursorCallbacks(session, cursor);
      // Only the callbacks the client asked for travel.
      if (!flags[2]) cursor.SetStatusCallback(nullptr, nullptr);
      // AttachCursorCallbacks has just set the callbacks, so the unwanted ones can be taken off
      // only after it, and before the repair runs.
      if (!flags[3]) cursor.SetLogCallback(nullptr, nullptr);
      reply.WriteUInt8(cursor.RepairTable(flags[0], flags[1], flags[2], flags[3], flags[4]) ? 1
                                                                                            : 0);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kura::server
