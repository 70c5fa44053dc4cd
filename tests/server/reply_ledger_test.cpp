// TReplyLedger: when the first request after a reconnect is answered from the kept reply, and how
// the count of replies follows the client's otherwise.
#include "server/reply_ledger.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"

namespace kura::server {
namespace {

TRemoteMessage message(const TDataEngine& engine, uint16_t code, const std::string& text) {
  TRemoteMessage m;
  m.Begin();
  m.WriteString(text);
  m.Pack(engine, DigestString("KURA_SIG"), code, 0, 0, nullptr);
  return m;
}

TEST(ReplyLedgerTest, OnlyTheRequestOfTheOneMissedReplySentAgainIsAnsweredFromIt) {
  TDataEngine engine;
  const TRemoteMessage first = message(engine, REQUEST_APPENDRECORD, "first");
  const TRemoteMessage request = message(engine, REQUEST_APPENDRECORD, "record");
  const TRemoteMessage reply = message(engine, 0, "stored");
  struct Case {
    const char* name;
    uint32_t received;  // what the client says it received
    bool resent;
    TRemoteMessage again;  // the first request after the reconnect
    bool released;         // the kept reply was given back before
    bool answered;
    uint32_t sentAfter;
  };
  const Case cases[] = {
      {"the missed reply's request again", 1, true, request, false, true, 2},
      {"a new request after the missed reply", 1, false, request, false, false, 1},
      {"the reply had arrived", 2, true, request, false, false, 2},
      {"another request sent again", 1, true, first, false, false, 1},
      {"a request of the same length, one byte apart", 1, true,
       message(engine, REQUEST_APPENDRECORD, "recorD"), false, false, 1},
      {"the same items under another code", 1, true,
       message(engine, REQUEST_MODIFYRECORD, "record"), false, false, 1},
      {"two replies missed", 0, true, request, false, false, 0},
      {"no reply kept", 1, true, request, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReplyLedger ledger;
    ledger.Record(first, reply, false);
    ledger.Release();
    ledger.Record(request, reply, true);
    if (c.released) ledger.Release();
    EXPECT_EQ(ledger.Sent(), 2u);
    EXPECT_EQ(ledger.Resume(c.received, c.resent, c.again), c.answered);
    EXPECT_EQ(ledger.Sent(), c.sentAfter);
    if (c.answered) {
      EXPECT_EQ(ledger.KeptReply(),
                std::vector<uint8_t>(reply.Data(), reply.Data() + reply.TotalLength()));
      EXPECT_TRUE(ledger.KeptEnciphered());
    }
  }
}

// A request too long to be kept as it is is known again by its contents all the same.
TEST(ReplyLedgerTest, ALongRequestIsKnownByItsContents) {
  TDataEngine engine;
  const std::string text(3 * kMessageBufferStep, 'r');
  std::string otherText = text;
  otherText[kMessageBufferStep + 5] = 's';
  const TRemoteMessage request = message(engine, REQUEST_APPENDRECORD, text);
  const TRemoteMessage reply = message(engine, 0, "stored");
  for (const auto& [again, answered] :
       {std::pair{request, true},
        std::pair{message(engine, REQUEST_APPENDRECORD, otherText), false},
        std::pair{message(engine, REQUEST_APPENDRECORD, text + "r"), false}}) {
    TReplyLedger ledger;
    ledger.Record(request, reply, false);
    EXPECT_EQ(ledger.Resume(0, true, again), answered);
  }
}

}  // namespace
}  // namespace kura::server
