/*
 * Exercises events and sections with a real second thread, then what a process can ask about
 * itself and its machine: ticks, names, ids, GUIDs, folders and the system version. Events and
 * sections are released through calls that also set the caller's pointer to null. Some results are
 * steered through environment variables and the current folder, which belong to the whole process,
 * so the current folder and TMPDIR are put back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <set>
#include <thread>

#include "platform/os_identity.h"
#include "platform/os_paths.h"
#include "platform/os_sync.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

TEST(OSSync, AutoResetEventLetsOneWaitThrough) {
  TAutoResetEvent* event = NewAutoResetEvent();
  uint32_t start = GetTicks();
  EXPECT_EQ(WaitForEvent(event, 0), kWaitTimedOut);
  EXPECT_EQ(WaitForEvent(event, 20), kWaitTimedOut);
  // One millisecond of slack, as the wait and the tick counter need not round alike.
  EXPECT_GE(TicksSince(start), 19u);
  // Nobody is waiting yet: the signal is kept until the next wait takes it.
  EXPECT_TRUE(SignalEvent(event));
  EXPECT_EQ(WaitForEvent(event, 0), kWaitSignalled);
  EXPECT_EQ(WaitForEvent(event, 0), kWaitTimedOut);  // reset by the wait

  // The delay lets the main thread fall asleep first, but the result does not depend on it: an
  // early signal would be kept for the wait.
  std::thread signaller([event] {
    SleepMilliseconds(10);
    SignalEvent(event);
  });
  EXPECT_EQ(WaitForEvent(event, kWaitInfinite), kWaitSignalled);
  // The thread uses its own copy of the pointer, so it must end before the event is closed.
  signaller.join();
  CloseHandleAndNil(event);
  EXPECT_EQ(event, nullptr);
  // A null event fails at once, which callers can tell from a time-out.
  EXPECT_EQ(WaitForEvent(event, 0), kWaitFailed);
  EXPECT_FALSE(SignalEvent(event));
}

TEST(OSSync, SectionIsReentrantAndExcludesOtherThreads) {
  TCriticalSection* section = NewSection();
  InitSection(section);
  // A plain int, guarded by the section alone: two threads add 2000 each, and an overlap could
  // lose additions and leave less than 4000.
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      TSectionGuard outer(section);
      TSectionGuard inner(section);  // re-entered by the holder
      ++counter;
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(counter, 4000);
  DoneSection(section);
  FreeSection(section);
  EXPECT_EQ(section, nullptr);
}

TEST(OSIdentity, TicksBetweenAcrossAWrap) {
  uint32_t before = 0xFFFFFFFFu - 299;  // 300 ms before the counter wraps
  uint32_t after = 200;                 // 200 ms after
  // Unsigned subtraction wraps as the counter does: 200 - 4294966996 is 500 modulo 2^32, that is
  // 300 ms before the wrap and 200 after.
  EXPECT_EQ(TicksBetween(before, after), 500u);
  EXPECT_EQ(TicksBetween(10, 25), 15u);
}

TEST(OSIdentity, MachineProcessThreadAndGUID) {
  setenv("KIWA3_COMPUTERNAME", "desk-01.example.org", 1);
  EXPECT_EQ(GetMachineName(), "DESK-01.EXAMPLE");  // given names are used as they are, cut to 15
  unsetenv("KIWA3_COMPUTERNAME");
  std::string host = GetMachineName();
  EXPECT_FALSE(host.empty());
  EXPECT_LE(host.size(), 15u);
  EXPECT_EQ(host.find('.'), std::string::npos);
  for (char c : host) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c)));

  EXPECT_EQ(GetProcessID(), static_cast<uint32_t>(getpid()));
  uint32_t otherThread = 0;
  // The main thread is alive throughout, so its id cannot be reused for the other thread.
  std::thread([&] { otherThread = GetThreadID(); }).join();
  EXPECT_NE(otherThread, GetThreadID());

  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string guid = NewGUIDString();
    // 32 hexadecimal digits, 4 dashes and 2 braces. Position 15 holds the version digit (4 for
    // random GUIDs) and position 20 the variant, which is 8, 9, A or B.
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    for (size_t at : {9u, 14u, 19u, 24u}) EXPECT_EQ(guid[at], '-');
    EXPECT_EQ(guid[15], '4');
    EXPECT_NE(std::string("89AB").find(guid[20]), std::string::npos);
    EXPECT_EQ(guid.find_first_not_of("{}-0123456789ABCDEF"), std::string::npos);
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(OSIdentity, FoldersInWindowsFormAndVersion) {
  kiwa_test::TempFolder temp;
  std::filesystem::create_directories(temp.DriveC() / "work");
  auto saved = std::filesystem::current_path();
  std::filesystem::current_path(temp.DriveC() / "work");
  EXPECT_EQ(GetCurrentDir(), "C:\\work\\");
  std::filesystem::current_path(saved);

  const char* tmpdir = std::getenv("TMPDIR");
  // Copied, because the text getenv points to may change with the setenv below.
  std::string savedTmpdir = tmpdir != nullptr ? tmpdir : "";
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(GetTempDir(), "\\var\\tmp\\");
  unsetenv("TMPDIR");
  EXPECT_EQ(GetTempDir(), "\\tmp\\");
  if (tmpdir != nullptr) setenv("TMPDIR", savedTmpdir.c_str(), 1);

  EXPECT_EQ(GetOSPlatform(), 2);
  EXPECT_GE(GetOSVersionNumber(), 30000);  // a 3.x kernel at least, in currency form
}

}  // namespace
}  // namespace kura
