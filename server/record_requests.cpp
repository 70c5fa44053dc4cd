// The record requests of a client cursor: read the current record, append, modify, delete and
// cancel, run by the server's cursor of the same handle.
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/remote/remote_codes.h"
#include "server/request_handler.h"

namespace kura::server {

// The first switch sorts the codes: cancel is finished there, needing only the handle, and foreign
// codes return false with request unread. The other four share the opening that follows: handle,
// position, record image.
bool TRequestHandler::recordRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                                    TRemoteMessage& reply) {
  switch (code) {
    case REQUEST_GETCURRECORD:
    case REQUEST_APPENDRECORD:
    case REQUEST_MODIFYRECORD:
    case REQUEST_DELETERECORD:
      break;
    case REQUEST_CANCELRECORD:
      CursorOf(session, request.ReadUInt32()).CancelRecord();
      return true;
    default:
      return false;
  }
  TDataCursor& cursor = OpenCursorOf(session, request.ReadUInt32());
  cursor.ReadPositionedItems(request);
  // Zero-filled, so a record item shorter than the record leaves zeros in the rest.
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  request.ReadItem(record.data(), cursor.RecordSize());
  switch (code) {
    case REQUEST_GETCURRECORD: {
      bool forEdit = request.ReadBool();
      int result = cursor.GetCurrentRecord(record.data(), forEdit);
      reply.WriteUInt16(static_cast<uint16_t>(result));
      cursor.WriteCursorState(reply);
      reply.WriteItem(record.data(), cursor.RecordSize());
      return true;
    }
    case REQUEST_APPENDRECORD: {
      bool reposition = request.ReadBool();
      // The blob items follow the flag in the message and must be taken in before the append that
      // uses them.
      cursor.ReadRemoteBlobItems(request);
      cursor.AppendRecord(record.data(), reposition);
      break;
    }
    case REQUEST_MODIFYRECORD: {
      bool releaseLock = request.ReadBool();
      bool reposition = request.ReadBool();
      cursor.ReadRemoteBlobItems(request);
      cursor.ModifyRecord(record.data(), releaseLock, reposition);
      break;
    }
    // Only the delete code can arrive here, as the first switch let no others through.
    default:  // REQUEST_DELETERECORD
      cursor.DeleteRecord(record.data(), request.ReadBool());
      cursor.WriteCursorState(reply);
      return true;
  }
  cursor.WriteCursorState(reply);
  // Append and modify alone reach this point; the references are written from the record buffer as
  // the cursor's call left it.
  cursor.WriteRemoteBlobReferences(record.data(), reply);
  return true;
}

}  // namespace kura::server
