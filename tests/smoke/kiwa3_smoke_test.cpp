// kiwa3 as its user meets it: the real program on an X server (Xvfb) with a window manager, a
// data set of today's records, keys pressed from outside (xdotool), speech going to a fake speech
// service, and the windows read over the accessibility bus as a screen reader reads them. A shot
// of the screen is kept as a test artifact.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fake_ssip_server.h"
#include "tests/support/temp_folder.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kPython = "/usr/bin/python3";

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// Where the test keeps what a person should look at afterwards.
fs::path ArtifactFolder() {
  const char* folder = std::getenv("KIWA_TEST_ARTIFACTS");
  fs::path path = folder != nullptr && *folder != '\0'
                      ? fs::path(folder)
                      : fs::path(KIWA3_BUILD_DIR) / "Testing" / "artifacts";
  fs::create_directories(path);
  return path;
}

// Runs command to its end; its output.
std::string RunToEnd(const std::vector<std::string>& command,
                     const std::vector<std::string>& environment, const fs::path& output) {
  ChildProcess child(command, environment, output);
  child.Wait(60s);
  return ReadWholeFile(output);
}

class Kiwa3SmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xdotool", "dbus-daemon", "matchbox-window-manager"}) {
      if (ProgramOnPath(program).empty()) GTEST_SKIP() << program << " is not installed";
    }
    if (std::system((std::string(kPython) + " -c 'import pyatspi' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "python3-pyatspi is not installed";
    }
  }

  // The X server on a free display; its number.
  std::string StartDisplay() {
    const fs::path numberFile = folder_.Path() / "display.txt";
    int displayPipe[2];
    if (pipe(displayPipe) != 0) return "";
    xserver_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-screen",
                                 "0", "1024x768x24", "-nolisten", "tcp"},
        std::vector<std::string>{}, folder_.Path() / "xvfb.txt");
    close(displayPipe[1]);
    std::string display;
    char c;
    while (read(displayPipe[0], &c, 1) == 1 && c != '\n') display += c;
    close(displayPipe[0]);
    return display;
  }

  // A session bus of the test's own; its address.
  std::string StartSessionBus() {
    const fs::path output = folder_.Path() / "bus.txt";
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
        std::vector<std::string>{}, output);
    if (!WaitForFileText(output, "\n", 20s)) return "";
    const std::string text = ReadWholeFile(output);
    const size_t start = text.find("unix:");
    return start == std::string::npos ? "" : text.substr(start, text.find('\n', start) - start);
  }

  std::string Probe(const std::vector<std::string>& arguments, const std::string& name) {
    std::vector<std::string> command = {kPython, A11Y_PROBE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunToEnd(command, environment_, folder_.Path() / (name + ".txt"));
  }

  void Key(const std::string& key) {
    RunToEnd({"xdotool", "key", key}, environment_, folder_.Path() / "xdotool.txt");
  }

  // Waits for a text spoken after the first `after` events that holds needle; the text, or ""
  // after the timeout.
  std::string WaitForSpeech(FakeSsipServer& speech, size_t after, const std::string& needle,
                            std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      const std::vector<FakeSsipServer::Event> events = speech.WaitForEvents(after + 1, 500ms);
      for (size_t i = after; i < events.size(); ++i) {
        if (events[i].kind == "speak" && events[i].text.find(needle) != std::string::npos) {
          return events[i].text;
        }
      }
    }
    return "";
  }

  static std::string Spoken(FakeSsipServer& speech) {
    std::string text;
    for (const FakeSsipServer::Event& event : speech.Events()) {
      text += event.kind + " " + event.text + "\n";
    }
    return text;
  }

  TempFolder folder_;
  std::vector<std::string> environment_;
  // Ended in the reverse order of their start.
  std::unique_ptr<ChildProcess> xserver_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> windowManager_;
};

TEST_F(Kiwa3SmokeTest, StartsSpeaksFollowsTheKeysAndShowsItsTreeToScreenReaders) {
  const std::string display = StartDisplay();
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  const std::string busAddress = StartSessionBus();
  ASSERT_FALSE(busAddress.empty()) << ReadWholeFile(folder_.Path() / "bus.txt");
  environment_ = {"DISPLAY=:" + display, "DBUS_SESSION_BUS_ADDRESS=" + busAddress};
  windowManager_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"matchbox-window-manager", "-use_titlebar", "no"}, environment_,
      folder_.Path() / "wm.txt");

  // Ten records a day up to today; no box of today's schedule before the window.
  const fs::path root = folder_.Path() / "root";
  const std::string made =
      RunToEnd({KIWA3_FIXTURE_PATH, "--root", root.string(), "--computer", "SMOKE-PC",
                "--records-until", Today(), "--days", "3", "--view-setting", "本日予定表示=0"},
               {}, folder_.Path() / "fixture.txt");
  ASSERT_NE(made.find("records 30"), std::string::npos) << made;

  // The accessibility bus starts when the first client asks for it; kiwa3 finds it at its start.
  EXPECT_EQ(Probe({"tree"}, "before"), "no application\n");

  FakeSsipServer speech((folder_.Path() / "ssip.sock").string());
  std::vector<std::string> kiwa3Environment = environment_;
  for (const std::string& setting :
       {"SPEECHD_ADDRESS=" + speech.Address(), "KIWA3_ROOT=" + root.string(),
        std::string("KIWA3_COMPUTERNAME=SMOKE-PC"),
        // No probe of the internet from a test.
        std::string("KIWA3_PROBE_URL=http://127.0.0.1:9/"),
        std::string("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")}) {
    kiwa3Environment.push_back(setting);
  }
  ChildProcess kiwa3({KIWA3_PATH}, kiwa3Environment, folder_.Path() / "kiwa3.txt");

  // Start-up ends with one text: the title (the day without its year) and the first row.
  const std::string started = WaitForSpeech(speech, 0, "件", 60s);
  ASSERT_FALSE(started.empty()) << Spoken(speech) << ReadWholeFile(folder_.Path() / "kiwa3.txt");
  EXPECT_NE(started.find(" 1 日付 "), std::string::npos) << started;

  // The tree: the main window by its caption, the grid and its current cell, the memo pane.
  std::string tree;
  for (int attempt = 0; attempt < 20; ++attempt) {
    tree = Probe({"tree"}, "tree");
    if (tree.find("current cell") != std::string::npos) break;
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_NE(tree.find("application | kiwa3\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("window frame | "), std::string::npos) << tree;
  EXPECT_NE(tree.find("件　 [家庭] キワ３\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("grid table | 予定\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("current cell table cell | 1\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("memo text | メモ | enabled\n"), std::string::npos) << tree;

  // Focus events while the keys go in.
  const fs::path events = folder_.Path() / "events.txt";
  ChildProcess listener({kPython, A11Y_PROBE, "listen", "60"}, environment_, events);
  ASSERT_TRUE(WaitForFileText(events, "ready\n", 30s)) << ReadWholeFile(events);

  size_t seen = speech.Events().size();
  Key("Down");
  EXPECT_FALSE(WaitForSpeech(speech, seen, "2 日付 ", 20s).empty()) << Spoken(speech);
  EXPECT_TRUE(WaitForFileText(events, "table cell | 2\n", 20s)) << ReadWholeFile(events);
  tree = Probe({"tree"}, "tree");
  EXPECT_NE(tree.find("current cell table cell | 2\n"), std::string::npos) << tree;

  seen = speech.Events().size();
  Key("ctrl+F1");
  EXPECT_FALSE(WaitForSpeech(speech, seen, "週間", 20s).empty()) << Spoken(speech);

  // Tab goes to the memo pane, which is announced as itself.
  Key("Tab");
  EXPECT_TRUE(WaitForFileText(events, "text | メモ\n", 20s)) << ReadWholeFile(events);

  const fs::path shot = ArtifactFolder() / "kiwa3_smoke.png";
  EXPECT_EQ(Probe({"shot", shot.string()}, "shot"), "shot 1024x768\n");
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 1000u);
  std::cout << "screen shot: " << shot << "\n";
}

}  // namespace
}  // namespace kiwa_test
