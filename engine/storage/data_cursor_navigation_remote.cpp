// TDataCursor: the remote record reads with read-ahead, the remote key searches, and the reply
// groups the server writes for them.
#include <cstring>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/data_cursor.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/remote_codes.h"

namespace kura {

int TDataCursor::readRemote(uint16_t code, uint8_t* buffer) {
  remoteStateAtBegin_ = false;  // a read from kept records moves without a request
  // A kept reply of the same request serves the following reads without a request.
  if (keptNext_ >= kept_.size() || lastRequestCode_ != code) {
    kept_.clear();
    keptNext_ = 0;
    runRemote([&] {
      BeginPositionedRequest(code);
      GetSession().Request().WriteUInt32(remoteReadSize_);
      Exchange();
      TRemoteMessage& reply = GetSession().GetReplyBuffer();
      while (!reply.AtEnd()) {
        TKeptRead read;
        read.result = reply.ReadUInt16();
        ReadCursorState();
        read.logical = logicalPosition_;
        read.physical = physicalRecord_;
        read.count = serverRecordCount_;
        read.key.assign(currentKey_.begin(), currentKey_.begin() + currentKeyUsed_);
        read.bof = bof_;
        read.eof = eof_;
        read.record.assign(recordSize_, 0);
        reply.ReadItem(read.record.data(), recordSize_);
        kept_.push_back(std::move(read));
      }
    });
  }
  if (kept_.empty()) {
    std::memset(buffer, 0, recordSize_);
    return code == REQUEST_GETNEXTRECORD ? KURA_EOF : KURA_BOF;
  }
  const TKeptRead& read = kept_[keptNext_++];
  logicalPosition_ = read.logical;
  physicalRecord_ = read.physical;
  serverRecordCount_ = read.count;
  if (currentKey_.size() != kMaxIndexKeySize) {
    currentKey_.assign(kMaxIndexKeySize, 0);
    currentKeyUsed_ = 0;
  }
  setCurrentKey(read.key.data(), read.key.size());
  bof_ = read.bof;
  eof_ = read.eof;
  if (read.result == 0)
    std::memcpy(buffer, read.record.data(), recordSize_);
  else
    std::memset(buffer, 0, recordSize_);
  // A read that met an end ends the kept groups: the next call asks the server again.
  if (read.result != 0) kept_.clear();
  if (read.result == 0) fillComputedFields(buffer);
  return read.result;
}

bool TDataCursor::findRemote(int kind, int n, const uint8_t* values, uint8_t* out) {
  bool found = false;
  runRemote([&] {
    BeginPositionedRequest(REQUEST_FIND);
    TRemoteMessage& request = GetSession().Request();
    request.WriteUInt8(static_cast<uint8_t>(kind));
    request.WriteUInt32(static_cast<uint32_t>(n));
    request.WriteItem(values, storedRecordSize());
    Exchange();
    TRemoteMessage& reply = GetSession().GetReplyBuffer();
    found = reply.ReadBool();
    ReadCursorState();
    std::vector<uint8_t> record(recordSize_, 0);
    reply.ReadItem(record.data(), storedRecordSize());
    if (out != nullptr) {
      std::memcpy(out, record.data(), recordSize_);
      if (found) fillComputedFields(out);
    }
  });
  kept_.clear();
  return found;
}

void TDataCursor::WriteRecordGroup(TRemoteMessage& reply, int result, const uint8_t* record) const {
  reply.WriteUInt16(static_cast<uint16_t>(result));
  WriteCursorState(reply);
  reply.WriteItem(record, recordSize_);
}

}  // namespace kura
