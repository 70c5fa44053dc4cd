#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "app/core/AVoiceUnit_K.h"
#include "tests/support/fake_ssip_server.h"
#include "tests/support/temp_folder.h"

// The speech library keeps a copy (made with glib) of the service's address when a connection
// fails and never frees it; that is the library's, not ours. glib is built without frame pointers,
// so the leak's recorded stack ends in glib's allocator, and only glib can be named here (nothing
// else in this program uses glib).
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }

namespace kiwa {
namespace {

using kiwa_test::FakeSsipServer;

class SpeechTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetSpeech(nullptr);
    unsetenv("SPEECHD_ADDRESS");
  }
  kiwa_test::TempFolder folder_;
};

TEST_F(SpeechTest, SpeakInterruptsAndStopCancelsInOrder) {
  FakeSsipServer server((folder_.Path() / "ssip.sock").string());
  setenv("SPEECHD_ADDRESS", server.Address().c_str(), 1);
  kura::TSpeechDispatcher speech;
  SetSpeech(&speech);

  Speak("本日の予定");
  Speak("登録なし");
  StopSpeech();

  auto events = server.WaitForEvents(5);
  ASSERT_EQ(events.size(), 5u);
  const char* kinds[] = {"cancel", "speak", "cancel", "speak", "cancel"};
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].kind, kinds[i]) << i;
  EXPECT_EQ(events[1].text, "本日の予定");
  EXPECT_EQ(events[3].text, "登録なし");
  for (size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].time, events[i].time);
  EXPECT_TRUE(speech.Connected());
}

TEST_F(SpeechTest, TextsWithLineBreaksAndLeadingDotsArriveWhole) {
  FakeSsipServer server((folder_.Path() / "ssip.sock").string());
  setenv("SPEECHD_ADDRESS", server.Address().c_str(), 1);
  kura::TSpeechDispatcher speech;
  SetSpeech(&speech);
  Speak("一行目\r\n.二行目");
  auto events = server.WaitForEvents(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].text, "一行目\n.二行目");
}

TEST_F(SpeechTest, WithoutASpeechServiceSpeechIsSilent) {
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + (folder_.Path() / "none.sock").string()).c_str(), 1);
  kura::TSpeechDispatcher speech;
  SetSpeech(&speech);
  auto start = std::chrono::steady_clock::now();
  Speak("聞こえない");
  StopSpeech();
  Speak("聞こえない");
  EXPECT_FALSE(speech.Connected());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kiwa
