#include "platform/os_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kura {
namespace {

using Clock = std::chrono::steady_clock;

// A connected pair of loopback sockets.
class SocketWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = SocketListen("127.0.0.1", 0, 1);
    ASSERT_NE(listener_, kInvalidSocket);
    client_ = SocketConnect("127.0.0.1", SocketLocalPort(listener_), 2000);
    ASSERT_NE(client_, kInvalidSocket);
    server_ = SocketAccept(listener_, 2000);
    ASSERT_NE(server_, kInvalidSocket);
  }
  void TearDown() override {
    SocketClose(server_);
    SocketClose(client_);
    SocketClose(listener_);
  }

  TSocketHandle listener_ = kInvalidSocket;
  TSocketHandle client_ = kInvalidSocket;
  TSocketHandle server_ = kInvalidSocket;
};

// A byte sent after a delay is seen by a wait that watches first and by one that sleeps at once,
// whether it comes during the watch or long after it.
TEST_F(SocketWaitTest, SeesAnAnswerThatComesDuringOrAfterTheWatch) {
  for (bool answerExpected : {true, false}) {
    for (int delayUs : {0, 50, 2000, 30000}) {
      SCOPED_TRACE(testing::Message()
                   << "answerExpected " << answerExpected << " delay " << delayUs << " us");
      std::thread peer([this, delayUs] {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        ASSERT_TRUE(SocketSendAll(server_, "x", 1));
      });
      EXPECT_EQ(SocketWaitReadable(client_, 5000, answerExpected), kSocketReadable);
      peer.join();
      char byte = 0;
      EXPECT_EQ(SocketReceive(client_, &byte, 1), 1);
      EXPECT_EQ(byte, 'x');
    }
  }
}

// Nothing to read: a watching wait still times out, after its whole time limit, and a closed
// peer reads as readable.
TEST_F(SocketWaitTest, TimesOutWithNothingAndWakesOnClose) {
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(SocketWaitReadable(client_, 30, true), kSocketTimedOut);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(29));
  SocketClose(server_);
  EXPECT_EQ(SocketWaitReadable(client_, 5000, true), kSocketReadable);
  char byte = 0;
  EXPECT_EQ(SocketReceive(client_, &byte, 1), 0);
}

// Many round trips in a row, as a busy client and its server make them: however the waits of
// either thread choose between watching and sleeping (a loaded machine makes them sleep for a
// while), every answer is seen, in order.
TEST_F(SocketWaitTest, ManyRoundTripsAllAnswered) {
  constexpr int kTrips = 2000;
  std::thread peer([this] {
    for (int i = 0; i < kTrips; ++i) {
      if (SocketWaitReadable(server_, 5000, true) != kSocketReadable) return;
      uint8_t byte = 0;
      if (SocketReceive(server_, &byte, 1) != 1) return;
      byte = static_cast<uint8_t>(byte + 1);
      if (!SocketSendAll(server_, &byte, 1)) return;
    }
  });
  for (int i = 0; i < kTrips; ++i) {
    uint8_t byte = static_cast<uint8_t>(i);
    ASSERT_TRUE(SocketSendAll(client_, &byte, 1));
    ASSERT_EQ(SocketWaitReadable(client_, 5000, true), kSocketReadable) << "trip " << i;
    ASSERT_EQ(SocketReceive(client_, &byte, 1), 1);
    ASSERT_EQ(byte, static_cast<uint8_t>(i + 1));
  }
  peer.join();
}

}  // namespace
}  // namespace kura
