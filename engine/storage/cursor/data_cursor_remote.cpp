// TDataCursor: the remote forms of the cursor's operations and the exchange that serves the
// server's callbacks while a request runs.
#include <algorithm>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/remote/remote_codes.h"

namespace kura {

namespace {

// Requests whose header the cursor does not keep: they do not disturb a kept read-ahead reply.
bool keepsLastRequest(uint16_t code) {
  return !(code == 310 || code == 320 || code == 400 || code == 410 || code == 420 || code == 430 ||
           code == 440 || (code >= 640 && code <= 730) || code == 780);
}

}  // namespace

void TDataCursor::BeginRemote() {
  TDataSession& session = GetSession();
  session.LockRemote();
  try {
    session.EnsureConnected(true);
  } catch (...) {
    session.UnlockRemote();
    throw;
  }
}

void TDataCursor::EndRemote() { GetSession().UnlockRemote(); }

void TDataCursor::runRemote(const std::function<void()>& work) {
  BeginRemote();
  try {
    work();
  } catch (...) {
    EndRemote();
    throw;
  }
  EndRemote();
}

void TDataCursor::BeginRequest(uint16_t code) {
  remoteStateAtBegin_ = false;
  TDataSession& session = GetSession();
  session.SetRequestCode(code);
  session.BeginRequest();
}

void TDataCursor::BeginPositionedRequest(uint16_t code) {
  BeginRequest(code);
  TRemoteMessage& request = GetSession().Request();
  request.WriteUInt32(serverHandle_);
  uint32_t size = GetBookmarkSize();
  if (currentKey_.size() < size) currentKey_.resize(size, 0);
  request.WriteItem(currentKey_.data(), size);
  request.WriteUInt8(bof_ ? 1 : 0);
  request.WriteUInt8(eof_ ? 1 : 0);
}

void TDataCursor::Exchange() {
  TDataSession& session = GetSession();
  session.PackRequest();
  uint16_t code = session.GetRequestCode();
  int kind = session.Execute();
  if (keepsLastRequest(code)) lastRequestCode_ = code;
  while (kind >= 0) {
    if (kind != kCallbackFilter && kind != kCallbackProgress && kind != kCallbackStepProgress &&
        kind != kCallbackLog && kind != kCallbackDataLoss && kind != kCallbackRecordError) {
      break;  // not ours: the reply is checked as an error reply below
    }
    serveCallback(static_cast<uint16_t>(kind));
    kind = session.ReceiveReply();
  }
  session.CheckReply();
}

bool TDataCursor::answerFilterCallback(TRemoteMessage& reply) {
  if (filters_ == nullptr) return true;
  for (auto& filter : filters_->list) {
    if (!filter->IsCallback) continue;
    std::vector<uint8_t> record(recordSize_, 0);
    reply.ReadItem(record.data(), storedRecordSize());
    const uint32_t n = reply.ReadUInt32();
    return filter->Callback(filter->CallbackOwner, storedRecordSize(), record.data(), n);
  }
  return true;
}

void TDataCursor::serveCallback(uint16_t kind) {
  TDataSession& session = GetSession();
  TRemoteMessage& reply = session.GetReplyBuffer();
  switch (kind) {
    case kCallbackFilter:
      // The first callback filter of the cursor decides; without one the record is accepted
      // unread.
      session.AnswerCallback({static_cast<uint8_t>(answerFilterCallback(reply) ? 1 : 0)});
      break;
    case kCallbackProgress:
      ReportProgress(reply.ReadUInt16());
      break;
    case kCallbackStepProgress: {
      std::string message = reply.ReadString();
      ReportStatus(message, reply.ReadUInt16());
      break;
    }
    case kCallbackLog:
      ReportLog(reply.ReadString());
      break;
    case kCallbackDataLoss: {
      auto cause = static_cast<TDataLossCause>(reply.ReadUInt8());
      std::string context = reply.ReadString();
      bool continueOn = reply.ReadBool();
      bool stopAsking = reply.ReadBool();
      ReportDataLoss(cause, context, continueOn, stopAsking);
      if (!continueOn) remoteBuildStopped_ = true;
      session.AnswerCallback(
          {static_cast<uint8_t>(continueOn ? 1 : 0), static_cast<uint8_t>(stopAsking ? 1 : 0)});
      break;
    }
    case kCallbackRecordError:
      // The server reports an error of a record operation it runs for a trigger; nothing of it
      // reaches this cursor's caller, so the items are left unread.
      session.AnswerCallback({0});
      break;
    default:
      break;
  }
}

void TDataCursor::ReadCursorState() {
  TRemoteMessage& reply = GetSession().GetReplyBuffer();
  logicalPosition_ = reply.ReadUInt32();
  physicalRecord_ = reply.ReadUInt32();
  serverRecordCount_ = reply.ReadUInt32();
  table_->DataFile()->ReadRemoteCounters(reply);
  // The key item lands in front of the key buffer, zero after it; of the rest, only the bytes
  // the last key may have left are cleared (a read-ahead reply carries a key per record).
  if (currentKey_.size() != kMaxIndexKeySize) {
    currentKey_.assign(kMaxIndexKeySize, 0);
    currentKeyUsed_ = 0;
  }
  const size_t used = std::min(currentKeyUsed_, currentKey_.size());
  const uint32_t length = reply.ReadItem(currentKey_.data(), kMaxIndexKeySize);
  if (used > length) std::fill(currentKey_.begin() + length, currentKey_.begin() + used, 0);
  currentKeyUsed_ = length;
  bof_ = reply.ReadBool();
  eof_ = reply.ReadBool();
}

void TDataCursor::ReadExecutedResultState(bool atBegin) {
  ReadCursorState();
  kept_.clear();
  keptNext_ = 0;
  remoteStateAtBegin_ = atBegin;
  if (atBegin) remoteBeginPosition_ = remotePosition();
}

bool TDataCursor::takeRemoteBeginState() {
  const bool known = remoteStateAtBegin_ && remotePosition() == remoteBeginPosition_;
  remoteStateAtBegin_ = false;
  return known;
}

void TDataCursor::WriteCursorState(TRemoteMessage& reply) const {
  reply.WriteUInt32(GetRecordNumber());
  reply.WriteUInt32(GetPhysicalRecordNumber());
  reply.WriteUInt32(GetRecordCount());
  table_->DataFile()->WriteRemoteCounters(reply);
  uint32_t size = std::min<uint32_t>(GetBookmarkSize(), static_cast<uint32_t>(currentKey_.size()));
  reply.WriteItem(currentKey_.data(), size);
  reply.WriteUInt8(bof_ ? 1 : 0);
  reply.WriteUInt8(eof_ ? 1 : 0);
}

void TDataCursor::ReadPositionedItems(TRemoteMessage& request) {
  std::vector<uint8_t> key(kMaxIndexKeySize, 0);
  request.ReadItem(key.data(), kMaxIndexKeySize);
  bool bof = request.ReadBool();
  bool eof = request.ReadBool();
  takeUpPosition(key.data(), bof, eof);
}

void TDataCursor::createRemote() {
  runRemote([&] {
    BeginRequest(REQUEST_CREATECURSOR);
    GetSession().Request().WriteUInt32(directory_.ServerHandle());
    Exchange();
    serverHandle_ = GetSession().GetReplyBuffer().ReadUInt32();
  });
}

void TDataCursor::freeRemote() {
  if (serverHandle_ == 0) return;
  try {
    runRemote([&] {
      BeginRequest(REQUEST_FREECURSOR);
      GetSession().Request().WriteUInt32(serverHandle_);
      Exchange();
    });
  } catch (...) {
    // Freeing never fails: the server frees the cursor with the session at the latest.
  }
  serverHandle_ = 0;
}

void TDataCursor::openRemote(bool nested) {
  if (!nested) BeginRemote();
  int slot = kPrimaryIndexSlot;
  try {
    BeginRequest(REQUEST_OPENCURSOR);
    TRemoteMessage& request = GetSession().Request();
    request.WriteUInt32(serverHandle_);
    request.WriteString(tableName_);
    request.WriteUInt8(exclusive_ ? 1 : 0);
    request.WriteUInt8(readOnly_ ? 1 : 0);
    Exchange();
    TRemoteMessage& reply = GetSession().GetReplyBuffer();
    // The first plain cursor of the session on the table brings the table's definition; later
    // ones share it. A cursor attached to a statement's result always gets it: what the table
    // object here has not taken yet is read into one of its own and dropped.
    if (attached_ && table_->DataFile() != nullptr) {
      TDataTable scratch(directory_, tableName_);
      scratch.ReadRemoteState(reply);
    } else if (attached_ || resultCursor_ != sourceCursor_ || table_->CursorCount() == 1 ||
               table_->DataFile() == nullptr) {
      table_->ReadRemoteState(reply);
    }
    if (table_->ReadOnly()) readOnly_ = true;
    noLocks_ = table_->ReadOnlyAttribute();
    if (noLocks_) readOnly_ = true;
    ReadCursorState();
    slot = static_cast<int>(reply.ReadUInt32());
  } catch (...) {
    if (!nested) EndRemote();
    throw;
  }
  if (!nested) EndRemote();
  copyFieldDefinitions();
  for (auto& record : records_) record.assign(recordSize_, 0);
  makeKeys();
  rangeSet_ = false;
  filteredCount_ = 0;
  SetCurrentIndex(slot);
}

void TDataCursor::closeRemote() {
  try {
    runRemote([&] {
      BeginRequest(REQUEST_CLOSECURSOR);
      GetSession().Request().WriteUInt32(serverHandle_);
      Exchange();
    });
  } catch (...) {
    // Closing never fails: local resources go in any case.
  }
  rangeSet_ = false;
}

void TDataCursor::unlockRecordRemote(uint32_t n) {
  runRemote([&] {
    BeginPositionedRequest(REQUEST_UNLOCKRECORD);
    GetSession().Request().WriteUInt32(n);
    Exchange();
  });
}

void TDataCursor::refreshRemote() {
  runRemote([&] {
    BeginPositionedRequest(REQUEST_REFRESH);
    Exchange();
    ReadCursorState();
  });
}

void TDataCursor::flushBuffersRemote(bool evenIfExclusive, bool trimCache, bool dataHeader,
                                     bool indexHeader, bool blobHeader) {
  runRemote([&] {
    BeginRequest(REQUEST_FLUSHBUFFERS);
    TRemoteMessage& request = GetSession().Request();
    request.WriteUInt32(serverHandle_);
    for (bool option : {evenIfExclusive, trimCache, dataHeader, indexHeader, blobHeader}) {
      request.WriteUInt8(option ? 1 : 0);
    }
    Exchange();
  });
}

}  // namespace kura
