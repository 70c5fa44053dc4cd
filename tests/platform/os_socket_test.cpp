#include "platform/os_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// The bounded wait (a receive under the socket's receive time-out) takes what comes, whenever it
// comes, lasts its time-out when nothing does (ETIMEDOUT), and returns 0 for a closed peer.
TEST_F(SocketWaitTest, BoundedWaitReceiveTakesWhatComesOrTimesOut) {
  for (bool answerExpected : {true, false}) {
    SCOPED_TRACE(testing::Message() << "answerExpected " << answerExpected);
    // A time-out well past the latest sending, which a busy machine may delay by many
    // milliseconds.
    ASSERT_TRUE(SocketSetReceiveTimeout(client_, 1000));
    for (int delayUs : {0, 2000, 20000}) {
      std::thread peer = SendLater(server_, "ab", delayUs);
      char bytes[4] = {};
      int64_t got = SocketWaitReceiveBounded(client_, bytes, 1, answerExpected);
      peer.join();
      ASSERT_EQ(got, 1);
      ASSERT_EQ(SocketReceiveNow(client_, bytes + 1, 3), 1);
      EXPECT_EQ(std::string(bytes, 2), "ab");
    }
    ASSERT_TRUE(SocketSetReceiveTimeout(client_, 30));
    char byte = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(SocketWaitReceiveBounded(client_, &byte, 1, answerExpected), kSocketNothingYet);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(29));
    EXPECT_EQ(GetLastOSError(), ETIMEDOUT);
  }
  SocketClose(server_);
  char byte = 0;
  EXPECT_EQ(SocketWaitReceiveBounded(client_, &byte, 1, true), 0);
}

// Several messages sent in one piece, and one that comes in parts: the inbox gives every byte
// once and in order, whatever the sizes asked for (larger than it keeps or not), and says when
// nothing is there yet.
TEST_F(SocketWaitTest, InboxGivesEveryByteOnceInOrder) {
  std::string sent;
  for (int i = 0; sent.size() < 3 * TSocketInbox::kSize; ++i) sent += std::to_string(i) + ",";
  struct Case {
    size_t firstPart;  // bytes sent at once, the rest after a pause
    std::vector<size_t> asks;
  };
  const std::vector<Case> cases = {
      {sent.size(), {1, 19, 500}},
      {sent.size(), {TSocketInbox::kSize + 7, 3}},
      {7, {20, TSocketInbox::kSize, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first part " << c.firstPart << ", first ask " << c.asks[0]);
    TSocketInbox inbox(client_);
    EXPECT_EQ(inbox.ReceiveNow(nullptr, 1), kSocketNothingYet);
    std::thread peer([&] {
      ASSERT_TRUE(SocketSendAll(server_, sent.data(), c.firstPart));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_TRUE(SocketSendAll(server_, sent.data() + c.firstPart, sent.size() - c.firstPart));
    });
    ASSERT_EQ(inbox.Wait(5000, true), kSocketReadable);
    EXPECT_GT(inbox.Buffered(), 0u);
    std::string got;
    for (size_t i = 0; got.size() < sent.size(); ++i) {
      std::string part(std::min(c.asks[i % c.asks.size()], sent.size() - got.size()), '\0');
      ASSERT_TRUE(inbox.ReceiveAll(part.data(), part.size(), 5000));
      got += part;
    }
    peer.join();
    EXPECT_EQ(got, sent);
    EXPECT_EQ(inbox.Buffered(), 0u);
  }
}

// A wait of the inbox times out (at once for a time limit of 0) and sees the close; bytes kept
// from one connection are not given on the next.
TEST_F(SocketWaitTest, InboxTimesOutSeesTheCloseAndForgetsOnReset) {
  TSocketInbox inbox(client_);
  for (uint32_t limitMs : {0u, 30u}) {
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(inbox.Wait(limitMs, true), kSocketTimedOut);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(limitMs > 0 ? limitMs - 1 : 0));
    EXPECT_EQ(GetLastOSError(), ETIMEDOUT);
  }
  ASSERT_TRUE(SocketSendAll(server_, "abc", 3));
  ASSERT_EQ(inbox.Wait(5000, false), kSocketReadable);
  char byte = 0;
  ASSERT_EQ(inbox.ReceiveNow(&byte, 1), 1);
  EXPECT_EQ(inbox.Buffered(), 2u);
  inbox.Reset(client_);
  EXPECT_EQ(inbox.Buffered(), 0u);
  SocketClose(server_);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(inbox.Wait(5000, true), kSocketReadable);
    EXPECT_EQ(inbox.ReceiveNow(&byte, 1), 0);
  }
  EXPECT_FALSE(inbox.ReceiveAll(&byte, 1, 5000));
}

}  // namespace
}  // namespace kura
