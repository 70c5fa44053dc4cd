#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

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

TEST_F(SpeechTest, AServiceThatExitsAndComesBackIsFoundAgain) {
  std::string socket = (folder_.Path() / "ssip.sock").string();
  auto server = std::make_unique<FakeSsipServer>(socket);
  setenv("SPEECHD_ADDRESS", server->Address().c_str(), 1);
  kura::TSpeechDispatcher speech(std::chrono::milliseconds(300));
  SetSpeech(&speech);
  Speak("一");
  ASSERT_EQ(server->WaitForEvents(2).size(), 2u);

  // The service exits: writing to its closed socket must not end the program.
  server.reset();
  Speak("聞こえない");
  StopSpeech();
  EXPECT_FALSE(speech.Connected());

  // It comes back: the texts within the retry interval after the failed attempt stay silent and
  // try nothing; the first text after it connects and is said.
  server = std::make_unique<FakeSsipServer>(socket);
  Speak("早すぎる");
  EXPECT_FALSE(speech.Connected());
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  Speak("二");
  auto events = server->WaitForEvents(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].text, "二");

  // A restart between two texts loses nothing: the broken connection is replaced at once.
  server.reset();
  server = std::make_unique<FakeSsipServer>(socket);
  Speak("三");
  events = server->WaitForEvents(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].text, "三");
}

TEST_F(SpeechTest, AServiceStartedAfterTheProgramIsFound) {
  std::string socket = (folder_.Path() / "late.sock").string();
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket).c_str(), 1);
  kura::TSpeechDispatcher speech(std::chrono::milliseconds(200));
  SetSpeech(&speech);
  Speak("まだ");
  FakeSsipServer server(socket);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  Speak("起動後");
  auto events = server.WaitForEvents(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].text, "起動後");
}

}  // namespace
}  // namespace kiwa
