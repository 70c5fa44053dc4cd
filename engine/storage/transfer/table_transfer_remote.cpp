// TDataCursor: the remote forms of import, export and the table streams. Each is one positioned
// request that the server's cursor carries out; its progress callbacks reach this cursor's
// progress callback while the request runs.
#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/remote/remote_codes.h"

namespace kura {

// Import and export share this one request layout; only the code passed in tells the server which
// to run. Values go out in a fixed order, with the field count ahead of the descriptors.
void TDataCursor::transferRemote(uint16_t code, const TTextTransfer& transfer) {
  runRemote([&] {
    BeginPositionedRequest(code);
    TRemoteMessage& request = GetSession().Request();
    request.WriteString(transfer.fileName);
    request.WriteUInt8(static_cast<uint8_t>(transfer.delimiter));
    request.WriteUInt16(static_cast<uint16_t>(transfer.fields.size()));
    uint8_t definition[kFieldDescriptorSize];
    for (const TFieldDescriptor& d : transfer.fields) {
      EncodeFieldDescriptor(d, TDescriptorForm::Wire, definition);
      request.WriteItem(definition, kFieldDescriptorSize);
    }
    request.WriteString(transfer.dateFormat);
    request.WriteString(transfer.timeFormat);
    request.WriteUInt8(static_cast<uint8_t>(transfer.decimalSeparator));
    request.WriteUInt8(transfer.headerLine ? 1 : 0);
    request.WriteUInt8(transfer.reportProgress ? 1 : 0);
    Exchange();
    ReadCursorState();
  });
}

std::vector<uint8_t> TDataCursor::saveStreamRemote(uint8_t mode, bool reportProgress) {
  std::vector<uint8_t> stream;
  runRemote([&] {
    BeginPositionedRequest(REQUEST_SAVETOSTREAM);
    TRemoteMessage& request = GetSession().Request();
    // A server below kVersionKeepTablesOpen is sent no mode, so the first byte it gets here is the
    // progress flag.
    if (GetServerVersion() >= kVersionKeepTablesOpen) request.WriteUInt8(mode);
    request.WriteUInt8(reportProgress ? 1 : 0);
    Exchange();
    TRemoteMessage& reply = GetSession().GetReplyBuffer();
    const uint32_t size = reply.ReadUInt32();
    // ReadItem writes straight into the vector, so it must have its full size first. An announced
    // size of 0 gives an empty stream.
    stream.resize(size);
    // ReadItem refuses an item longer than the size announced; a shorter one is as bad.
    if (reply.ReadItem(stream.data(), size) != size) {
      raiseTransfer(KURA_SAVESTREAMERROR, "Invalid stream size in reply");
    }
    // The reply is read in order: size, stream bytes, then the cursor state.
    ReadCursorState();
  });
  return stream;
}

void TDataCursor::loadStreamRemote(const uint8_t* buffer, size_t size, uint8_t mode,
                                   bool reportProgress, uint8_t reserved) {
  // An empty buffer sends no request and leaves the cursor as it was.
  if (size < 1) return;
  // The length travels as 4 bytes; without this check a size of 4294967296 would be cast to 0.
  if (size > UINT32_MAX) raiseTransfer(KURA_LOADSTREAMERROR, "Stream too large");
  runRemote([&] {
    BeginPositionedRequest(REQUEST_LOADFROMSTREAM);
    TRemoteMessage& request = GetSession().Request();
    request.WriteUInt32(static_cast<uint32_t>(size));
    request.WriteItem(buffer, static_cast<uint32_t>(size));
    // One version test governs both optional bytes: a current server gets mode, progress flag and
    // reserved after the stream, an older one the progress flag alone.
    const bool current = GetServerVersion() >= kVersionKeepTablesOpen;
    if (current) request.WriteUInt8(mode);
    request.WriteUInt8(reportProgress ? 1 : 0);
    if (current) request.WriteUInt8(reserved);
    Exchange();
    ReadCursorState();
  });
}

}  // namespace kura
