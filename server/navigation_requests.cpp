// The navigation requests of a client cursor: the server's cursor takes up the client's position
// from the positioned items, moves, and answers with its state (and records where asked).
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/remote/remote_codes.h"
#include "server/request_handler.h"

namespace kura::server {

namespace {

// The number of records served for a request that asks for asked: 1 to 1000.
uint32_t servedOf(uint32_t asked) { return std::max<uint32_t>(1, std::min<uint32_t>(asked, 1000)); }

// Reads up to wanted records onward (next) or back (prior) into reply, stopping at the first end
// met.
void readBatch(TDataCursor& cursor, uint16_t code, uint32_t wanted, TRemoteMessage& reply) {
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  for (uint32_t i = 0; i < wanted; ++i) {
    int result = code == REQUEST_GETNEXTRECORD ? cursor.GetNextRecord(record.data())
                                               : cursor.GetPriorRecord(record.data());
    cursor.WriteRecordGroup(reply, result, record.data());
    if (result != 0) break;
  }
}

// True when the records read ahead answer request, a request for the next records of the cursor
// with that handle: reply then holds them. It must be, byte for byte, the request the client
// makes for them: from the position the cursor stood on (it takes up nothing), for as many.
bool takeBatchReadAhead(TServerSession& session, uint32_t handle, const TRemoteMessage& request,
                        TRemoteMessage& reply) {
  TServerSession::TBatchReadAhead& ahead = session.batchReadAhead;
  if (ahead.handle != handle) return false;
  const TRemoteMessage& expected = *ahead.request;
  const uint32_t length = expected.PayloadLength();
  if (request.Header().payloadLength != length ||
      !std::equal(request.Data() + kMessageHeaderSize, request.Data() + kMessageHeaderSize + length,
                  expected.Data() + kMessageHeaderSize)) {
    return false;
  }
  std::swap(reply, *ahead.reply);
  ahead.reply->Shrink();
  ahead.handle = 0;
  return true;
}

}  // namespace

void ReadBatchAhead(TServerSession& session) {
  const uint32_t handle = std::exchange(session.batchToRead, 0);
  auto found = session.cursors.find(handle);
  if (found == session.cursors.end() || !found->second.cursor->Open()) return;
  TDataCursor& cursor = *found->second.cursor;
  TServerSession::TBatchReadAhead& ahead = session.batchReadAhead;
  if (!ahead.reply) {
    ahead.request = std::make_unique<TRemoteMessage>();
    ahead.reply = std::make_unique<TRemoteMessage>();
  }
  // The request as the client writes it: the handle, the position's items, the count.
  TRemoteMessage& request = *ahead.request;
  request.Begin();
  request.WriteUInt32(handle);
  const std::vector<uint8_t> key = cursor.GetBookmark();
  request.WriteItem(key.data(), static_cast<uint32_t>(key.size()));
  request.WriteUInt8(cursor.Bof() ? 1 : 0);
  request.WriteUInt8(cursor.Eof() ? 1 : 0);
  request.WriteUInt32(session.lastBatchWanted);
  ahead.reply->Begin();
  try {
    readBatch(cursor, REQUEST_GETNEXTRECORD, servedOf(session.lastBatchWanted), *ahead.reply);
  } catch (const std::exception&) {
    try {
      cursor.SetToBegin();
    } catch (const std::exception&) {
      // The client's request takes up its position, and meets the failure, itself.
    }
    return;
  }
  ahead.handle = handle;
}

void SettleBatchReadAhead(TServerSession& session) {
  const uint32_t handle = std::exchange(session.batchReadAhead.handle, 0);
  auto found = session.cursors.find(handle);
  if (handle == 0 || found == session.cursors.end() || !found->second.cursor->Open()) return;
  found->second.cursor->SetToBegin();
}

bool TRequestHandler::navigationRequest(TServerSession& session, uint16_t code,
                                        TRemoteMessage& request, TRemoteMessage& reply) {
  if (code != REQUEST_SETINDEXNAME && code != REQUEST_SETTOBEGIN && code != REQUEST_SETTOEND &&
      code != REQUEST_SETTORECNO && code != REQUEST_GETNEXTRECORD &&
      code != REQUEST_GETPRIORRECORD && code != REQUEST_SETTOBOOKMARK && code != REQUEST_FIND &&
      code != REQUEST_LOCATE && code != REQUEST_SETRANGE && code != REQUEST_RESETRANGE) {
    return false;
  }
  const uint32_t handle = request.ReadUInt32();
  TDataCursor& cursor = OpenCursorOf(session, handle);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  switch (code) {
    case REQUEST_SETTOBEGIN:
      cursor.SetToBegin();
      break;
    case REQUEST_SETTOEND:
      cursor.SetToEnd();
      break;
    case REQUEST_SETTORECNO:
      cursor.SetToRecordNumber(request.ReadUInt32());
      break;
    case REQUEST_SETTOBOOKMARK: {
      std::vector<uint8_t> bookmark(kMaxIndexKeySize, 0);
      request.ReadItem(bookmark.data(), kMaxIndexKeySize);
      bool keepFlags = request.ReadBool();
      request.ReadBool();  // the client's read bracket: the server runs its own
      reply.WriteUInt8(cursor.SetToBookmark(bookmark.data(), keepFlags) ? 1 : 0);
      break;
    }
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD: {
      if (code == REQUEST_GETNEXTRECORD && takeBatchReadAhead(session, handle, request, reply))
        return true;
      SettleBatchReadAhead(session);
      cursor.ReadPositionedItems(request);
      session.lastBatchWanted = request.ReadUInt32();
      readBatch(cursor, code, servedOf(session.lastBatchWanted), reply);
      return true;
    }
    case REQUEST_SETINDEXNAME: {
      cursor.ReadPositionedItems(request);
      const std::string name = request.ReadString();
      // A switch by slot (physical order has no name) carries the slot after the name; the
      // cursor refuses a slot its table does not have.
      if (request.AtEnd())
        cursor.SetIndexName(name);
      else
        cursor.SwitchToIndex(static_cast<int>(request.ReadUInt32()));
      break;
    }
    case REQUEST_RESETRANGE:
      cursor.ReadPositionedItems(request);
      cursor.ResetRange();
      break;
    case REQUEST_SETRANGE: {
      cursor.ReadPositionedItems(request);
      std::array<std::vector<uint8_t>, 2> keys;
      std::array<uint32_t, 2> counts{};
      for (int i = 0; i < 2; ++i) {
        keys[i].assign(kMaxIndexKeySize, 0);
        request.ReadItem(keys[i].data(), kMaxIndexKeySize);
        counts[i] = request.ReadUInt32();
      }
      const bool startGiven = counts[0] != 0xFFFFFFFFu;
      const bool endGiven = counts[1] != 0xFFFFFFFFu;
      cursor.SetRange(true, startGiven ? keys[0].data() : nullptr, static_cast<int>(counts[0]),
                      endGiven ? keys[1].data() : nullptr, static_cast<int>(counts[1]));
      break;
    }
    case REQUEST_FIND: {
      cursor.ReadPositionedItems(request);
      int kind = request.ReadUInt8();
      int n = static_cast<int>(request.ReadUInt32());
      std::vector<uint8_t> values(cursor.RecordSize(), 0);
      request.ReadItem(values.data(), cursor.RecordSize());
      bool found = false;
      if (kind == 0) {
        found = cursor.LookupRecord(values.data(), nullptr);
      } else if (kind == 1) {
        found = cursor.FindPartialKey(values.data(), n);
      } else {
        cursor.FindNearest(values.data());
      }
      cursor.GetCurrentRecord(record.data(), false);
      reply.WriteUInt8(found ? 1 : 0);
      cursor.WriteCursorState(reply);
      reply.WriteItem(record.data(), cursor.RecordSize());
      return true;
    }
    case REQUEST_LOCATE: {
      cursor.ReadPositionedItems(request);
      int fieldCount = request.ReadUInt16();
      std::array<uint8_t, 256> numbers{};
      request.ReadItem(numbers.data(), 256);
      std::array<int16_t, 128> fields{};
      for (int i = 0; i < 128; ++i) {
        fields[i] = static_cast<int16_t>(numbers[2 * i] | numbers[2 * i + 1] << 8);
      }
      std::vector<uint8_t> values(cursor.RecordSize(), 0);
      request.ReadItem(values.data(), cursor.RecordSize());
      bool caseInsensitive = request.ReadBool();
      int partial = request.ReadUInt16();
      bool wanted = request.ReadBool();
      bool found = cursor.Locate(fieldCount, fields.data(), record.data(), partial, caseInsensitive,
                                 values.data());
      reply.WriteUInt8(found ? 1 : 0);
      cursor.WriteCursorState(reply);
      if (wanted) reply.WriteItem(record.data(), cursor.RecordSize());
      return true;
    }
    default:
      break;
  }
  cursor.WriteCursorState(reply);
  return true;
}

}  // namespace kura::server
