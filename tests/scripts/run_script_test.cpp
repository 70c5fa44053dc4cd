// scripts/run.sh on the test tree (it builds nothing here): without a display it starts the
// database server and says how to start kiwa3; with one (Xvfb) it makes the demo data set and
// starts kiwa3 on it, which speaks through the fake speech service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fake_ssip_server.h"
#include "tests/support/temp_folder.h"

namespace kiwa_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until the file holds needle; false after timeout.
bool WaitForText(const fs::path& path, const std::string& needle, std::chrono::seconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (ReadAll(path).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path == nullptr ? "" : path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    fs::path candidate = fs::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

class RunScriptTest : public ::testing::Test {
 protected:
  std::vector<std::string> baseEnvironment() const {
    return {"KIWA3_NO_BUILD=1", std::string("KIWA3_BUILD_DIR=") + KIWA3_BUILD_DIR,
            "KIWA3_ROOT=" + (folder_.Path() / "root").string()};
  }
  std::vector<std::string> runScript() const {
    return {"bash", std::string(KIWA3_SOURCE_DIR) + "/scripts/run.sh"};
  }
  TempFolder folder_;
};

TEST_F(RunScriptTest, WithoutADisplayItServesTheDemoDatabaseAndSaysHowToStartKiwa3) {
  fs::path output = folder_.Path() / "output.txt";
  std::vector<std::string> environment = baseEnvironment();
  environment.push_back("KIWA3_SERVER_PORT=0");
  ChildProcess script(runScript(), environment, output);
  ASSERT_TRUE(WaitForText(output, "kurasrv listening on 127.0.0.1:", 30s)) << ReadAll(output);
  std::string text = ReadAll(output);
  EXPECT_NE(text.find("No display: starting the database server."), std::string::npos) << text;
  EXPECT_NE(text.find("  bash scripts/run.sh\n"), std::string::npos) << text;
  EXPECT_TRUE(fs::is_directory(folder_.Path() / "root/c/sorakaze/severdata/kiwa3data/demo"));
}

TEST_F(RunScriptTest, OnADisplayKiwa3StartsOnTheDemoDataSetAndSpeaksItsRecords) {
  const std::string xvfb = ProgramOnPath("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  // The X server picks a free display and writes its number to the pipe.
  int displayPipe[2];
  ASSERT_EQ(pipe(displayPipe), 0);
  pid_t xserver = fork();
  if (xserver == 0) {
    close(displayPipe[0]);
    setsid();
    std::string fd = std::to_string(displayPipe[1]);
    execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
          "-nolisten", "tcp", nullptr);
    _exit(127);
  }
  close(displayPipe[1]);
  std::string display;
  char c;
  while (read(displayPipe[0], &c, 1) == 1 && c != '\n') display += c;
  close(displayPipe[0]);
  struct XServer {
    pid_t pid;
    ~XServer() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } xserverGuard{xserver};
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";

  std::vector<std::string> environment = baseEnvironment();
  environment.push_back("DISPLAY=:" + display);
  // A window manager gives the window its focus as on a desktop; without one kiwa3 still starts.
  std::unique_ptr<ChildProcess> windowManager;
  if (std::string wm = ProgramOnPath("matchbox-window-manager"); !wm.empty()) {
    windowManager =
        std::make_unique<ChildProcess>(std::vector<std::string>{wm, "-use_titlebar", "no"},
                                       environment, folder_.Path() / "wm.txt");
  }
  FakeSsipServer speech((folder_.Path() / "ssip.sock").string());
  environment.push_back("SPEECHD_ADDRESS=" + speech.Address());
  environment.push_back("KIWA3_COMPUTERNAME=DEMO-PC");
  // No probe of the internet from a test.
  environment.push_back("KIWA3_PROBE_URL=http://127.0.0.1:9/");
  fs::path output = folder_.Path() / "output.txt";
  ChildProcess script(runScript(), environment, output);

  // kiwa3 is up once its main window is on the display; a start-up box (no data set, no settings
  // file) would be a second top-level window and would be spoken.
  const std::string windows = folder_.Path() / "windows.txt";
  const std::string listWindows = ProgramOnPath("xwininfo");
  ASSERT_FALSE(listWindows.empty()) << "xwininfo (x11-utils) is not installed";
  const std::string caption = "\"キワ３メイン画面 (ローカル) \"";
  bool shown = false;
  auto end = std::chrono::steady_clock::now() + 60s;
  while (!shown && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(200ms);
    const std::string command =
        "DISPLAY=:" + display + " " + listWindows + " -root -tree >" + windows + " 2>/dev/null";
    shown =
        std::system(command.c_str()) == 0 && ReadAll(windows).find(caption) != std::string::npos;
  }
  std::string text = ReadAll(output);
  ASSERT_TRUE(shown) << text << ReadAll(windows);
  EXPECT_NE(text.find("Making the demo data set under"), std::string::npos) << text;
  EXPECT_NE(text.find("Starting kiwa3 on"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(folder_.Path() / "root/c/sorakaze/kiwa3/kiwa3data/デモ/yotei_t.dat"));
  // The start-up speaks today's schedule of the demo data set: the records made for today, the
  // 411th to the 420th of six weeks, the first at 9:00.
  std::string spoken;
  for (auto end = std::chrono::steady_clock::now() + 30s;
       spoken.empty() && std::chrono::steady_clock::now() < end;) {
    for (const FakeSsipServer::Event& event : speech.WaitForEvents(1, 1s)) {
      if (event.kind == "speak") spoken += event.text + "\n";
    }
  }
  std::cout << "kiwa3 spoke: [" << spoken << "]\n";
  EXPECT_EQ(spoken.rfind("本日の予定 開始時刻 = 900\n予定 = item 411 field 0\n", 0), 0u) << spoken;
}

}  // namespace
}  // namespace kiwa_test
