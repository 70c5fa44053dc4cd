// End-to-end tests of logging in to kurasrv against guessing: a refusal takes as long for an
// unknown user as for a wrong password, failed logins from one address are slowed down while
// correct ones are not, and `kurasrv --add-user` keeps the password file private and tidy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/error_code_of.h"
#include "../support/temp_folder.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "server/kura_server.h"
#include "server/login_throttle.h"
#include "server/server_config.h"
#include "server/user_password.h"
#include "tests/server/demo_login.h"
#include "tests/server/server_process.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

// The time of a refused login of user with password, in microseconds.
double refusalMicroseconds(TDataSession& session, uint32_t port, const std::string& user) {
  session.SetSessionType(stRemote);
  session.RemotePort = port;
  session.Connect();
  session.RemoteUser = user;
  session.RemotePassword = "wrong";
  auto start = std::chrono::steady_clock::now();
  uint16_t code = ErrorCodeOf([&] { session.Login(); });
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(code, 11287);
  return std::chrono::duration<double, std::micro>(took).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TEST(ServerLoginTest, AnUnknownUserIsRefusedAsSlowlyAsAWrongPassword) {
  kiwa_test::TempFolder folder;
  // A costly hash makes the difference plain; failed logins are not slowed down here.
  kiwa_test::ServerProcess server(folder.Path(), false,
                                  "user.demo = " + server::HashUserPassword("secret", 1200) +
                                      "\nlogin_free_failures = 1000000\n");
  TDataEngine engine;
  TDataSession& session = engine.CreateSession();
  session.RemoteTimeout = 10;
  // Both kinds take turns, so a busy machine slows both alike; a busy spell can still tip one
  // median, so a second or third round may confirm. Without the stand-in hash the refusal of an
  // unknown user is many times faster in every round.
  std::string rounds;
  bool equal = false;
  for (int round = 0; round < 3 && !equal; ++round) {
    std::vector<double> unknown;
    std::vector<double> wrongPassword;
    for (int i = 0; i < 100; ++i) {
      unknown.push_back(refusalMicroseconds(session, server.Port(), "nobody"));
      wrongPassword.push_back(refusalMicroseconds(session, server.Port(), "demo"));
    }
    double a = median(unknown);
    double b = median(wrongPassword);
    equal = std::abs(a - b) <= 0.2 * std::max(a, b);
    rounds +=
        " unknown user " + std::to_string(a) + " µs, wrong password " + std::to_string(b) + " µs;";
  }
  EXPECT_TRUE(equal) << "median refusals:" << rounds;
}

// A clock that moves only when told to, and whose waits move it instead of waiting.
class FakeClock : public server::TServerClock {
 public:
  uint64_t NowMs() override { return now_; }
  void SleepMs(uint32_t milliseconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(milliseconds);
    now_ += milliseconds;
  }
  void Advance(uint64_t milliseconds) { now_ += milliseconds; }
  std::vector<uint32_t> Sleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }

 private:
  std::atomic<uint64_t> now_{1000};
  std::mutex mutex_;
  std::vector<uint32_t> sleeps_;
};

TEST(LoginThrottleTest, FailuresBeyondTheFreeOnesSpaceTheTurnsOfAnAddress) {
  FakeClock clock;
  server::TLoginThrottle throttle(3, 500, clock);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(throttle.Admit("10.0.0.1"), 0u);
    throttle.Failed("10.0.0.1");
  }
  // From now on each attempt waits its turn, the steps doubling; parallel attempts queue.
  EXPECT_EQ(throttle.Admit("10.0.0.1"), 500u);
  EXPECT_EQ(throttle.Admit("10.0.0.1"), 1000u);
  EXPECT_EQ(throttle.Admit("10.0.0.2"), 0u);  // another address is not affected
  clock.Advance(1000);
  throttle.Failed("10.0.0.1");
  EXPECT_EQ(throttle.Admit("10.0.0.1"), 1000u);  // the queued turn, then one of 1000 ms
  // The steps stop growing at ten seconds.
  for (int i = 0; i < 10; ++i) throttle.Failed("10.0.0.1");
  clock.Advance(60000);
  EXPECT_EQ(throttle.Admit("10.0.0.1"), 0u);
  EXPECT_EQ(throttle.Admit("10.0.0.1"), 10000u);
  // An address that has not failed for a while is forgotten.
  clock.Advance(server::TLoginThrottle::kForgetMs);
  EXPECT_EQ(throttle.Admit("10.0.0.1"), 0u);
  EXPECT_EQ(throttle.Admit("10.0.0.1"), 0u);
  // A delay of 0 turns the throttle off.
  server::TLoginThrottle off(0, 0, clock);
  for (int i = 0; i < 20; ++i) off.Failed("10.0.0.1");
  EXPECT_EQ(off.Admit("10.0.0.1"), 0u);
}

TEST(ServerLoginTest, FailedLoginsFromOneAddressAreSlowedDownAndCorrectOnesNever) {
  FakeClock clock;
  server::TServerConfig config;
  config.port = 0;
  config.loginFreeFailures = 3;
  config.loginFailureDelayMs = 1000;
  config.users["demo"] = server::HashUserPassword("secret", 50);
  server::TKuraServer server(config, &clock);
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  TDataEngine engine;
  TDataSession& session = engine.CreateSession();
  session.RemoteTimeout = 10;
  auto login = [&](const std::string& password) {
    session.SetSessionType(stRemote);
    session.RemotePort = server.Port();
    session.RemoteUser = "demo";
    session.RemotePassword = password;
    return ErrorCodeOf([&] {
      session.Connect();
      session.Login();
      session.Logout();
    });
  };
  for (int i = 0; i < 20; ++i) ASSERT_EQ(login("secret"), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(login("wrong"), 11287);
  EXPECT_TRUE(clock.Sleeps().empty());
  EXPECT_EQ(login("wrong"), 11287);
  EXPECT_EQ(login("wrong"), 11287);
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{1000, 2000}));
  // Once an address has failed too often, every login from it waits its turn: a correct password
  // cannot be told from a wrong one by the time of its answer.
  EXPECT_EQ(login("secret"), 0);
  EXPECT_EQ(clock.Sleeps().size(), 3u);
  clock.Advance(server::TLoginThrottle::kForgetMs);
  EXPECT_EQ(login("wrong"), 11287);
  EXPECT_EQ(clock.Sleeps().size(), 3u);
  server.Stop();
}

// Runs kurasrv --add-user path name with password on standard input; its exit status.
int addUser(const std::string& path, const std::string& name, const std::string& password) {
  int in[2];
  if (pipe(in) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    execl(KURASRV_PATH, KURASRV_PATH, "--add-user", path.c_str(), name.c_str(), nullptr);
    _exit(127);
  }
  close(in[0]);
  std::string line = password + "\n";
  EXPECT_EQ(write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

unsigned modeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(ServerAddUserTest, AddUserKeepsTheFilePrivateAndReplacesTheUsersLine) {
  kiwa_test::TempFolder folder;
  std::string path = (folder.Path() / "kurasrv.conf").string();
  {
    std::ofstream(path) << "# settings\nport = 0\nuser.demo = md5i$1$00$00\n"
                           "database.demo = /tmp/x\nuser.other = md5i$1$00$11\n";
  }
  chmod(path.c_str(), 0644);
  ASSERT_EQ(addUser(path, "demo", "new secret"), 0);
  EXPECT_EQ(modeOf(path), 0600u);
  std::string text = readFile(path);
  server::TServerConfig config;
  std::string error;
  ASSERT_TRUE(server::LoadServerConfig(path, config, error)) << error;
  EXPECT_TRUE(server::VerifyUserPassword(config.users["demo"], "new secret"));
  EXPECT_EQ(config.users["other"], "md5i$1$00$11");
  // The line is replaced where it stood; every other line stays as it was.
  std::string expectedStart = "# settings\nport = 0\nuser.demo = md5i$";
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
  EXPECT_NE(text.find("\ndatabase.demo = /tmp/x\nuser.other = md5i$1$00$11\n"), std::string::npos);
  size_t lines = std::count(text.begin(), text.end(), '\n');
  EXPECT_EQ(lines, 5u) << text;

  // A new user is added at the end; a new file is made private too.
  ASSERT_EQ(addUser(path, "third", "pw"), 0);
  ASSERT_TRUE(server::LoadServerConfig(path, config, error)) << error;
  EXPECT_TRUE(server::VerifyUserPassword(config.users["third"], "pw"));
  std::string fresh = (folder.Path() / "fresh.conf").string();
  ASSERT_EQ(addUser(fresh, "demo", "pw"), 0);
  EXPECT_EQ(modeOf(fresh), 0600u);
  EXPECT_FALSE(std::filesystem::exists(fresh + ".new"));
}

}  // namespace
}  // namespace kura
