// The table alteration and upgrade requests of a client cursor. The server's cursor runs the
// operation on its closed table; data-loss reports, status and log lines reach the client through
// the request's callback channel.
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/table_definition_wire.h"
#include "server/callback_channel.h"
#include "server/request_handler.h"

namespace kura::server {

bool TRequestHandler::alterationRequest(TServerSession& session, uint16_t code,
                                        TRemoteMessage& request, TRemoteMessage&) {
  switch (code) {
    case REQUEST_ALTERTABLE: {
      TDataCursor& cursor = CursorOf(session, request.ReadUInt32());
      TAlterTableRequest alteration = ReadAlterTableRequest(request);
      cursor.SetTableName(alteration.definition.tableName);
      // The client's closed cursor passed the exclusive and writable guards; the server's cursor
      // opens the table under the same terms.
      cursor.SetExclusive(true);
      cursor.SetReadOnly(false);
      AttachCursorCallbacks(session, cursor);
      cursor.AlterTable(alteration.definition, alteration.noBackup, alteration.firstReserved,
                        alteration.secondReserved);
      return true;
    }
    case REQUEST_UPGRADETABLE: {
      TDataCursor& cursor = CursorOf(session, request.ReadUInt32());
      cursor.SetTableName(request.ReadString());
      const bool wantsProgress = request.ReadBool();
      const bool wantsLog = request.ReadBool();
      cursor.SetExclusive(true);
      cursor.SetReadOnly(false);
      AttachCursorCallbacks(session, cursor);
      cursor.UpgradeTable(wantsProgress, wantsLog);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kura::server
