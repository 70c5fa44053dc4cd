#include "platform/os_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/os_errors.h"
#include "tests/platform/loopback_sockets.h"

namespace kura {
namespace {

using Clock = std::chrono::steady_clock;

// A connected pair of loopback sockets.
class SocketWaitTest : public kiwa_test::LoopbackSocketsTest {};

// A byte sent after a delay is seen by a wait that watches first and by one that sleeps at once,
// whether it comes during the watch or long after it.
TEST_F(SocketWaitTest, SeesAnAnswerThatComesDuringOrAfterTheWatch) {
  for (bool answerExpected : {true, false}) {
    for (int delayUs : {0, 50, 2000, 30000}) {
      SCOPED_TRACE(testing::Message()
                   << "answerExpected " << answerExpected << " delay " << delayUs << " us");
      std::thread peer = SendLater(server_, "x", delayUs);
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

// A wait that receives takes what came, watching first or sleeping at once, whenever the bytes
// come, and never more than it was given room for: the rest stays for the next receive.
TEST_F(SocketWaitTest, WaitReceiveTakesWhatComesAndNoMore) {
  for (bool answerExpected : {true, false}) {
    for (int delayUs : {0, 50, 2000, 30000}) {
      SCOPED_TRACE(testing::Message()
                   << "answerExpected " << answerExpected << " delay " << delayUs << " us");
      std::thread peer = SendLater(server_, "abcdef", delayUs);
      char bytes[8] = {};
      int64_t got = SocketWaitReceive(client_, bytes, 4, 5000, answerExpected);
      peer.join();
      ASSERT_GE(got, 1);
      ASSERT_LE(got, 4);
      std::string all(bytes, static_cast<size_t>(got));
      while (all.size() < 6) {
        const int64_t more = SocketReceive(client_, bytes, sizeof(bytes));
        ASSERT_GT(more, 0);
        all.append(bytes, static_cast<size_t>(more));
      }
      EXPECT_EQ(all, "abcdef");
    }
  }
}

// Nothing comes: the wait lasts its whole time limit and says so (ETIMEDOUT), watching or not; a
// peer that closes makes it return 0.
TEST_F(SocketWaitTest, WaitReceiveTimesOutAndSeesTheClose) {
  for (bool answerExpected : {true, false}) {
    char byte = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(SocketWaitReceive(client_, &byte, 1, 30, answerExpected), kSocketNothingYet);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(29));
    EXPECT_EQ(GetLastOSError(), ETIMEDOUT);
  }
  SocketClose(server_);
  for (bool answerExpected : {true, false}) {
    char byte = 0;
    EXPECT_EQ(SocketWaitReceive(client_, &byte, 1, 5000, answerExpected), 0);
  }
}

}  // namespace
}  // namespace kura
