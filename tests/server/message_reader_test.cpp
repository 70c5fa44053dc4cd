// A connection's reader: the bytes its wait for the next message takes with it are the first ones
// the message is read from, and none of the message after it is lost.
#include "server/message_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "tests/platform/loopback_sockets.h"

namespace kura::server {
namespace {

class MessageReaderTest : public kiwa_test::LoopbackSocketsTest {
 protected:
  // The bytes of a plain message with code and one text item.
  std::vector<uint8_t> pack(uint16_t code, const std::string& text) {
    TRemoteMessage message;
    message.Begin();
    if (!text.empty()) message.WriteString(text);
    message.Pack(engine_, DigestString("KURA_SIG"), code, 0, 0, nullptr);
    return std::vector<uint8_t>(message.Data(), message.Data() + message.TotalLength());
  }

  TReadResult read(TSocketSource& source, TRemoteMessage& message) {
    return ReadRequestMessage(engine_, source, message, DigestString("KURA_SIG"),
                              kDefaultMessageCap, nullptr);
  }

  TDataEngine engine_;
};

// Messages that arrive together (the shortest there is, a short one, one of many chunks) or a
// message that arrives in pieces: each is read whole after its wait, in order.
TEST_F(MessageReaderTest, WaitThenReadGivesEveryMessageWhole) {
  const std::string longText(200000, 'x');
  struct Sent {
    uint16_t code;
    std::string text;
  };
  const std::vector<Sent> sent = {
      {REQUEST_PING, ""}, {REQUEST_APPENDRECORD, "record"}, {REQUEST_MODIFYRECORD, longText}};
  for (bool answerExpected : {true, false}) {
    for (bool inPieces : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "answerExpected " << answerExpected << " in pieces " << inPieces);
      std::thread peer([&] {
        for (const Sent& message : sent) {
          const std::vector<uint8_t> bytes = pack(message.code, message.text);
          if (!inPieces) {
            ASSERT_TRUE(SocketSendAll(client_, bytes.data(), bytes.size()));
            continue;
          }
          // 7 bytes (less than a digest), then the rest after a pause.
          ASSERT_TRUE(SocketSendAll(client_, bytes.data(), 7));
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          ASSERT_TRUE(SocketSendAll(client_, bytes.data() + 7, bytes.size() - 7));
        }
      });
      TSocketSource source(server_, 5000, 5000);
      for (const Sent& expected : sent) {
        ASSERT_EQ(source.WaitMessage(5000, answerExpected), kSocketReadable);
        TRemoteMessage message;
        ASSERT_EQ(read(source, message), TReadResult::kMessage);
        EXPECT_EQ(message.Code(), expected.code);
        EXPECT_EQ(message.AtEnd() ? std::string() : message.ReadString(), expected.text);
      }
      peer.join();
    }
  }
}

// Nothing comes: the wait times out. The client goes away: the wait ends and the read finds the
// close, however often it is asked again.
TEST_F(MessageReaderTest, WaitTimesOutThenSeesTheClose) {
  TSocketSource source(server_, 5000, 5000);
  EXPECT_EQ(source.WaitMessage(20, true), kSocketTimedOut);
  EXPECT_EQ(source.WaitMessage(20, false), kSocketTimedOut);
  SocketClose(client_);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(source.WaitMessage(5000, true), kSocketReadable);
    TRemoteMessage message;
    EXPECT_EQ(read(source, message), TReadResult::kClosed);
  }
}

// A client that sends the first bytes of a message and goes away leaves a broken message.
TEST_F(MessageReaderTest, AMessageCutShortIsBroken) {
  const std::vector<uint8_t> bytes = pack(REQUEST_APPENDRECORD, "record");
  ASSERT_TRUE(SocketSendAll(client_, bytes.data(), 24));
  SocketClose(client_);
  TSocketSource source(server_, 5000, 5000);
  ASSERT_EQ(source.WaitMessage(5000, false), kSocketReadable);
  TRemoteMessage message;
  EXPECT_EQ(read(source, message), TReadResult::kBroken);
}

}  // namespace
}  // namespace kura::server
