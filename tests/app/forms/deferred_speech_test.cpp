#include <gtest/gtest.h>

#include "tests/app/forms/formtest_driver.h"

namespace kiwa_test {
namespace {

TEST(DeferredSpeech, ABurstSpeaksItsLastTextOnceAndASteadyStreamIsStillSpoken) {
  TempFolder folder;
  // A burst within 50 ms: only the third text, once, 50 ms after the first. Then a text every
  // 20 ms: the timer, started by the first of them and never restarted, speaks the latest text
  // every 50 ms or so.
  DriverRun run = RunFormtest(folder, {},
                              "voice 一\nwait 10\nvoice 二\nwait 10\nvoice 三\nwait 60\n"
                              "voice s1\nwait 20\nvoice s2\nwait 20\nvoice s3\nwait 20\n"
                              "voice s4\nwait 20\nvoice s5\nwait 20\nvoice s6\nwait 20\n"
                              "voice s7\nwait 100\n");
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.Text(), "speech 50 三\nspeech 130 s3\nspeech 190 s6\nspeech 250 s7\n")
      << run.errors;
}

}  // namespace
}  // namespace kiwa_test
