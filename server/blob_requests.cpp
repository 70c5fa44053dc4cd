// The BLOB requests of a client cursor - open a BLOB and send its contents, free one, free all -
// and the copy of the current record as a new record, run by the server's cursor of the same
// handle. The client keeps its own copies of the contents; the server's copies are the ones a
// record operation writes.
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/remote/remote_codes.h"
#include "server/request_handler.h"

namespace kura::server {

bool TRequestHandler::blobRequest(TServerSession& session, uint16_t code, TRemoteMessage& request,
                                  TRemoteMessage& reply) {
  if (code != REQUEST_OPENBLOB && code != REQUEST_FREEBLOB && code != REQUEST_FREEALLBLOBS &&
      code != REQUEST_CLONECURRECORD) {
    return false;
  }
  TDataCursor& cursor = OpenCursorOf(session, request.ReadUInt32());
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  switch (code) {
    case REQUEST_OPENBLOB: {
      int field = request.ReadUInt16();
      request.ReadItem(record.data(), cursor.RecordSize());
      uint8_t mode = request.ReadUInt8();
      bool tableFields = request.ReadBool();
      bool temporary = request.ReadBool();
      uint32_t length = cursor.OpenBlob(field, record.data(), false, temporary, tableFields, mode);
      std::vector<uint8_t> contents(length, 0);
      if (length > 0) cursor.GetBlob(field, record.data(), tableFields, length, contents.data(), 0);
      reply.WriteItem(record.data(), cursor.RecordSize());
      reply.WriteUInt32(length);
      if (length > 0) reply.WriteItem(contents.data(), length);
      break;
    }
    case REQUEST_FREEBLOB: {
      int field = request.ReadUInt16();
      request.ReadItem(record.data(), cursor.RecordSize());
      bool tableFields = request.ReadBool();
      bool passThrough = request.ReadBool();
      cursor.FreeBlob(field, record.data(), tableFields, passThrough);
      break;
    }
    case REQUEST_FREEALLBLOBS:
      cursor.FreeAllBlobs(request.ReadBool());
      break;
    default: {  // REQUEST_CLONECURRECORD
      cursor.ReadPositionedItems(request);
      // The copies stay temporary until the client opens them for good.
      int result = cursor.CloneCurrentRecord(record.data(), true);
      reply.WriteUInt16(static_cast<uint16_t>(result));
      cursor.WriteCursorState(reply);
      reply.WriteItem(record.data(), cursor.RecordSize());
      break;
    }
  }
  return true;
}

}  // namespace kura::server
