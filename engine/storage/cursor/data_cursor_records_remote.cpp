// TDataCursor: the remote forms of the record operations. The server's cursor on the same table
// runs the operation (with its own saved copy, record locks and triggers); the client keeps the
// notes of the record locks the server holds for this session.
#include <algorithm>
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/remote/remote_codes.h"

namespace kura {

uint32_t TDataCursor::storedRecordSize() const {
  return std::min(recordSize_, fieldValues_->GetRecordSize());
}

void TDataCursor::fillComputedFields(uint8_t* buffer) {
  if (!hasComputedFields_) return;
  // Whatever the buffer held behind the stored part is no value of this record.
  const uint32_t stored = storedRecordSize();
  std::memset(buffer + stored, 0, recordSize_ - stored);
  fieldValues_->EvaluateComputedFields(buffer);
}

void TDataCursor::sendRecordRequest(uint16_t code, const uint8_t* record,
                                    std::initializer_list<bool> options) {
  const bool carriesBlobs = code == REQUEST_APPENDRECORD || code == REQUEST_MODIFYRECORD;
  try {
    runRemote([&] {
      // Within the same hold of the request lock: the server's copies exist when the post runs.
      if (carriesBlobs) openServerCopies(record);
      BeginPositionedRequest(code);
      TRemoteMessage& request = GetSession().Request();
      request.WriteItem(serverNamedRecord(record).data(), storedRecordSize());
      for (bool option : options) request.WriteUInt8(option ? 1 : 0);
      if (carriesBlobs) writeRemoteBlobItems(request, record);
      Exchange();
      ReadCursorState();
      if (carriesBlobs) remoteBlobsWritten(GetSession().GetReplyBuffer(), record);
    });
  } catch (const EKuraEngineError& error) {
    forgetDoubtfulServerCopies(record, error.ErrorCode() == KURA_INVALIDBLOBHANDLE);
    throw;
  } catch (...) {
    forgetDoubtfulServerCopies(record, false);
    throw;
  }
  // The server's delete freed its temporary copies with its own: these follow, as locally.
  if (code == REQUEST_DELETERECORD && blobHandles_) blobHandles_->FreeAllBlobs(false);
}

int TDataCursor::exchangeRecordRead(uint16_t code, uint8_t* buffer,
                                    const std::function<void(TRemoteMessage&)>& items) {
  int result = 0;
  runRemote([&] {
    BeginPositionedRequest(code);
    items(GetSession().Request());
    Exchange();
    TRemoteMessage& reply = GetSession().GetReplyBuffer();
    result = reply.ReadUInt16();
    ReadCursorState();
    reply.ReadItem(buffer, storedRecordSize());
  });
  if (result != 0) ClearRecordBuffer(buffer);
  return result;
}

int TDataCursor::getCurrentRecordRemote(uint8_t* buffer, bool forEdit) {
  int result = exchangeRecordRead(REQUEST_GETCURRECORD, buffer, [&](TRemoteMessage& request) {
    request.WriteItem(buffer, storedRecordSize());
    request.WriteUInt8(forEdit ? 1 : 0);
  });
  if (result != 0) return result;
  fillComputedFields(buffer);
  std::memcpy(CurrentRecord().data(), buffer, recordSize_);
  // The server locked the record for this session's edit.
  if (forEdit && GetSession().LockProtocol() == lpPessimistic && !skipsLocks() &&
      !table_->IsRecordLocked(physicalRecord_)) {
    table_->LockRecord(physicalRecord_);
  }
  if (forEdit) savedCopy() = CurrentRecord();
  return 0;
}

void TDataCursor::appendRemote(uint8_t* record, bool reposition) {
  sendRecordRequest(REQUEST_APPENDRECORD, record, {reposition});
  // Repositioned, the server's cursor stands on the new record; otherwise its number is not told.
  if (reposition) EncodeFixed32(record + kRecordLinkOffset, physicalRecord_);
}

void TDataCursor::modifyRemote(uint8_t* record, bool releaseLock, bool reposition) {
  uint32_t n = physicalRecord_;
  sendRecordRequest(REQUEST_MODIFYRECORD, record, {releaseLock, reposition});
  if (releaseLock && GetSession().LockProtocol() == lpPessimistic && !skipsLocks() &&
      table_->IsRecordLocked(n)) {
    UnlockRecord(n, true);
  }
  savedCopy().assign(recordSize_, 0);
}

void TDataCursor::deleteRemote(uint8_t* record, bool reposition) {
  sendRecordRequest(REQUEST_DELETERECORD, record, {reposition});
}

void TDataCursor::cancelRemote() {
  uint32_t n = physicalRecord_;
  runRemote([&] {
    BeginRequest(REQUEST_CANCELRECORD);
    GetSession().Request().WriteUInt32(serverHandle_);
    Exchange();
  });
  if (GetSession().LockProtocol() == lpPessimistic && !skipsLocks() && n != 0 &&
      table_->IsRecordLocked(n)) {
    UnlockRecord(n, true);
  }
  savedCopy().assign(recordSize_, 0);
}

}  // namespace kura
