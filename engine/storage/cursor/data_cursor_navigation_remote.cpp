// TDataCursor: the remote record reads with read-ahead, the remote key searches, and the reply
// groups the server writes for them.
#include <cstring>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/remote/remote_codes.h"

namespace kura {

// Exchanges one request for a reply and turns it into cursor position plus record bytes.
// readRemote unpacks a whole reply into kept_ and keptBytes_, then hands out one group per call,
// so following reads with the same code need no exchange. findRemote always asks the server and
// drops what was kept. WriteRecordGroup produces the groups that readRemote unpacks.
int TDataCursor::readRemote(uint16_t code, uint8_t* buffer) {
  remoteStateAtBegin_ = false;  // a read from kept records moves without a request
  // A kept reply of the same request serves the following reads without a request.
  if (keptNext_ >= kept_.size() || lastRequestCode_ != code) {
    kept_.clear();
    keptBytes_.clear();
    keptNext_ = 0;
    runRemote([&] {
      BeginPositionedRequest(code);
      GetSession().Request().WriteUInt32(remoteReadSize_);
      Exchange();
      TRemoteMessage& reply = GetSession().GetReplyBuffer();
      while (!reply.AtEnd()) {
        TKeptRead read;
        read.result = reply.ReadUInt16();
        // This overwrites the cursor's own position, key and flags, so each group's values are
        // copied out at once. With three groups the cursor ends the loop on the third, and the
        // code below sets it back to the first.
        ReadCursorState();
        read.logical = logicalPosition_;
        read.physical = physicalRecord_;
        read.count = serverRecordCount_;
        // Offsets, not pointers: keptBytes_ may reallocate as later groups are added.
        read.keyAt = keptBytes_.size();
        read.keyLength = currentKeyUsed_;
        keptBytes_.insert(keptBytes_.end(), currentKey_.begin(),
                          currentKey_.begin() + currentKeyUsed_);
        read.bof = bof_;
        read.eof = eof_;
        read.recordAt = keptBytes_.size();
        keptBytes_.resize(read.recordAt + recordSize_, 0);
        reply.ReadItem(keptBytes_.data() + read.recordAt, recordSize_);
        kept_.push_back(read);
      }
    });
  }
  // A reply without groups counts as reaching the end in the direction of the read.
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
  setCurrentKey(keptBytes_.data() + read.keyAt, read.keyLength);
  bof_ = read.bof;
  eof_ = read.eof;
  // Copied first because clearing kept_ below ends the life of what read refers to.
  const int result = read.result;
  if (result == 0)
    std::memcpy(buffer, keptBytes_.data() + read.recordAt, recordSize_);
  else
    std::memset(buffer, 0, recordSize_);
  // A read that met an end ends the kept groups: the next call asks the server again.
  if (result != 0) kept_.clear();
  if (result == 0) fillComputedFields(buffer);
  return result;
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
    // The item is read even when out is null. Bytes past storedRecordSize() stay zero until the
    // computed fields are filled.
    std::vector<uint8_t> record(recordSize_, 0);
    reply.ReadItem(record.data(), storedRecordSize());
    if (out != nullptr) {
      std::memcpy(out, record.data(), recordSize_);
      if (found) fillComputedFields(out);
    }
  });
  // Kept groups continue from the position before the search, so the next read must ask again.
  kept_.clear();
  return found;
}

// The order of result, cursor state and record must match the loop in readRemote. No group count
// is written, since that loop runs to the end of the reply.
void TDataCursor::WriteRecordGroup(TRemoteMessage& reply, int result, const uint8_t* record) const {
  reply.WriteUInt16(static_cast<uint16_t>(result));
  WriteCursorState(reply);
  reply.WriteItem(record, recordSize_);
}

}  // namespace kura
