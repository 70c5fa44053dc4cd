// Which connections the server closes to take a new one: logged-in sessions keep their slots, a
// new connection is taken while fewer than max_connections sessions are logged in, and silent
// connections that have not logged in go first, the oldest first.
#include "server/connection_slots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kura::server {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(ConnectionSlotsTest, ThePendingShareIsAPercentOfTheSlotsAndAtLeastOne) {
  EXPECT_EQ(PendingShare(64, 25), 16u);
  EXPECT_EQ(PendingShare(8, 25), 2u);
  EXPECT_EQ(PendingShare(1, 25), 1u);
  EXPECT_EQ(PendingShare(10, 100), 10u);
}

TEST(ConnectionSlotsTest, NewConnectionsMakeRoomAmongThoseNotLoggedIn) {
  const Clock::time_point now = Clock::now();
  const Clock::time_point fresh = now - kFirstRequestTime / 2;
  const Clock::time_point silent = now - kFirstRequestTime - milliseconds(10);
  const Clock::time_point idle = now - kIdleAfter - milliseconds(10);
  // Letters: L logged in, S silent, T spoken (in its connect or login exchange); the ids count up
  // from 1 in the order given, so the first is the oldest. Upper case: accepted long ago, lower
  // case: a while ago, q: just now (silent). The new connection comes last: silent (s) or spoken
  // (t).
  struct Case {
    const char* open;
    uint32_t max;
    bool refuse;
    std::vector<uint64_t> close;
  };
  const std::vector<Case> cases = {
      {"s", 4, false, {}},
      {"LLLLt", 4, true, {}},
      // Every slot taken but not all logged in: those not logged in make room, silent ones first.
      {"LLLst", 4, false, {4}},
      {"LLtss", 4, false, {4}},
      {"Lsssst", 4, false, {2, 3}},
      {"LTsst", 4, false, {3}},
      {"LTsss", 4, false, {3}},
      // One that has only just come keeps its slot against a new one that is silent too.
      {"LLLqs", 4, true, {}},
      {"LLLqt", 4, false, {4}},
      {"LLqst", 4, false, {4}},
      // A silent new connection does not push out one in its exchange: it is refused.
      {"LLLts", 4, true, {}},
      {"LLLtt", 4, false, {4}},
      // Slots free: only connections silent for a while go, and only beyond the share (max 8:
      // 2).
      {"ssss", 8, false, {}},
      {"SSss", 8, false, {1, 2}},
      {"TTTSs", 8, false, {4}},
      {"TTTs", 8, false, {}},
      {"LLLLLLSs", 8, false, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.open);
    std::vector<TSlotHolder> open;
    std::string letters = test.open;
    bool newSpoken = letters.back() == 't';
    letters.pop_back();
    for (size_t i = 0; i < letters.size(); ++i) {
      TSlotHolder holder;
      holder.id = i + 1;
      char c = letters[i];
      holder.loggedIn = c == 'L';
      holder.spoken = c == 'T' || c == 't';
      holder.accepted = c == 'q' ? fresh : (c == 's' || c == 't') ? silent : idle;
      open.push_back(holder);
    }
    TAdmission admission =
        AdmitConnection(open, newSpoken, test.max, PendingShare(test.max, 25), now);
    EXPECT_EQ(admission.refuse, test.refuse);
    EXPECT_EQ(admission.close, test.close);
  }
}

}  // namespace
}  // namespace kura::server
