// End-to-end tests: the real kurasrv program against clients that hold on to what they should let
// go: connections that never log in, messages that never finish, replies that are never read,
// clients beyond max_connections, and announced lengths with nothing behind them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/error_code_of.h"
#include "../support/temp_folder.h"
#include "engine/library/little_endian.h"
#include "engine/library/md5.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_socket.h"
#include "server/kura_server.h"
#include "server/user_password.h"
#include "tests/server/demo_login.h"
#include "tests/server/raw_client.h"
#include "tests/server/server_process.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;
using kiwa_test::RawClient;
using Clock = std::chrono::steady_clock;

// The 20 plain bytes that begin a message: the default signature's digest and a total length.
std::vector<uint8_t> messageStart(uint32_t totalLength) {
  std::vector<uint8_t> bytes(20);
  TMD5Digest digest = DigestString("KURA_SIG");
  std::copy(digest.begin(), digest.end(), bytes.begin());
  EncodeFixed32(bytes.data() + 16, totalLength);
  return bytes;
}

// The resident memory of a process in kilobytes.
long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class ServerLimitsTest : public ::testing::Test {
 protected:
  kiwa_test::TempFolder folder_;
  TDataEngine engine_;
  TDataSession& session_ = engine_.CreateSession();
};

TEST_F(ServerLimitsTest, ClientsBeyondMaxConnectionsGet11282AndIdleOnesLoseTheirSlot) {
  kiwa_test::ServerProcess server(folder_.Path(), false,
                                  "max_connections = 2\nlogin_timeout_seconds = 1\n");
  // A connection that never logs in is closed when its login time is up.
  Clock::time_point start = Clock::now();
  RawClient idle(server.Port());
  ASSERT_NE(idle.Socket(), kInvalidSocket);
  EXPECT_TRUE(idle.ClosedWithin(4000));
  EXPECT_GT(secondsSince(start), 0.95);

  // Two logged-in sessions hold every slot: a third client is refused.
  auto second = std::make_unique<RawClient>(server.Port());
  RawClient first(server.Port());
  ASSERT_EQ(first.Connect(), 0);
  ASSERT_EQ(first.Login("demo", "secret"), 0);
  ASSERT_EQ(second->Connect(), 0);
  ASSERT_EQ(second->Login("demo", "secret"), 0);
  session_.SetSessionType(stRemote);
  session_.RemotePort = server.Port();
  session_.RemoteTimeout = 5;
  EXPECT_EQ(ErrorCodeOf([&] { session_.Connect(); }), 11282);
  EXPECT_FALSE(session_.Connected());

  // A session that logs out frees its slot.
  ASSERT_TRUE(second->Send(REQUEST_LOGOUT));
  second.reset();
  int code = -1;
  for (int tries = 0; tries < 20 && code != 0; ++tries) {
    code = ErrorCodeOf([&] { kiwa_test::LoginAsDemo(session_, server.Port()); });
    if (code != 0) SleepMilliseconds(100);
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(session_.LoggedIn());
}

TEST_F(ServerLimitsTest, AConnectedClientThatDoesNotLogInInTimeLosesItsSession) {
  kiwa_test::ServerProcess server(folder_.Path(), false,
                                  "login_timeout_seconds = 1\ngrace_seconds = 60\n");
  session_.SetSessionType(stRemote);
  session_.RemotePort = server.Port();
  session_.RemoteTimeout = 5;
  session_.RemoteUser = "demo";
  session_.RemotePassword = "secret";
  session_.Connect();
  SleepMilliseconds(1600);
  // The connection is gone, and with it the session: the reconnect finds none.
  EXPECT_EQ(ErrorCodeOf([&] { session_.Login(); }), 11281);
  EXPECT_FALSE(session_.LoggedIn());
}

TEST_F(ServerLimitsTest, AMessageMustArriveWholeWithinTheMessageTime) {
  kiwa_test::ServerProcess server(folder_.Path(), false,
                                  "message_timeout_seconds = 1\nread_timeout_seconds = 30\n");
  RawClient client(server.Port());
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.Login("demo", "secret"), 0);
  // A message of 1024 bytes whose bytes come one every 100 ms: each comes well within the read
  // time, but the whole would take 100 seconds.
  std::vector<uint8_t> start = messageStart(1024);
  ASSERT_TRUE(SocketSendAll(client.Socket(), start.data(), start.size()));
  Clock::time_point begun = Clock::now();
  bool closed = false;
  uint8_t scratch[64];
  for (int i = 0; i < 40 && !closed; ++i) {
    uint8_t byte = 0;
    SocketSend(client.Socket(), &byte, 1);
    if (SocketWaitReadable(client.Socket(), 100) == kSocketReadable) {
      closed = SocketReceive(client.Socket(), scratch, sizeof(scratch)) <= 0;
    }
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(secondsSince(begun), 2.5);
}

TEST_F(ServerLimitsTest, AnnouncedLengthsTakeNoMemoryBeforeTheirBytesCome) {
  kiwa_test::ServerProcess server(folder_.Path(), false);
  long before = residentKb(server.Pid());
  ASSERT_GT(before, 0);
  // Ten clients each announce a message of 48 MB and send 20 bytes of it.
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 10; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.Port()));
    std::vector<uint8_t> start = messageStart(48u << 20);
    start.resize(40);
    ASSERT_TRUE(SocketSendAll(clients.back()->Socket(), start.data(), start.size()));
  }
  SleepMilliseconds(500);
  long after = residentKb(server.Pid());
  EXPECT_LT(after - before, 32 * 1024)
      << "resident memory grew from " << before << " kB to " << after << " kB";
}

TEST_F(ServerLimitsTest, AClientThatStopsReadingLosesItsConnectionAfterTheSendTime) {
  kiwa_test::ServerProcess server(folder_.Path(), false,
                                  "max_connections = 1\nsend_timeout_seconds = 1\n");
  // A small receive window, so that the replies pile up on the server's side.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server.Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  RawClient client(fd);
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.Login("demo", "secret"), 0);
  // Requests the server answers with an error reply, sent until the server stops taking them
  // because its replies are not read.
  std::vector<uint8_t> request = client.Pack(850);
  SocketSetSendTimeout(fd, 300);
  int sent = 0;
  while (sent < 200000 && SocketSendAll(fd, request.data(), request.size())) ++sent;
  ASSERT_LT(sent, 200000) << "the server kept reading although its replies were not read";

  // The server's thread gives up on the send and frees the only slot: a second after its send
  // stops moving, which a loaded machine may reach well after the client stopped sending.
  Clock::time_point start = Clock::now();
  int code = -1;
  while (secondsSince(start) < 20) {
    code = ErrorCodeOf([&] { kiwa_test::LoginAsDemo(session_, server.Port()); });
    if (code != 11282) break;
    SleepMilliseconds(100);
  }
  EXPECT_EQ(code, 0);
}

// The timer of a server-side connection in /proc/net/tcp: "tr:when" for the connection whose
// local port is serverPort and whose remote port is clientPort; "" while there is none.
std::string serverSideTimer(uint32_t serverPort, uint32_t clientPort) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer;
    fields >> slot >> local >> remote >> state >> queues >> timer;
    auto portOf = [](const std::string& address) {
      return std::stoul(address.substr(address.find(':') + 1), nullptr, 16);
    };
    if (portOf(local) == serverPort && portOf(remote) == clientPort) return timer;
  }
  return "";
}

TEST_F(ServerLimitsTest, ConnectionsProbeSilentClientsWithKeepalive) {
  kiwa_test::ServerProcess server(folder_.Path(), false, "keepalive_seconds = 77\n");
  RawClient client(server.Port());
  ASSERT_EQ(client.Connect(), 0);  // the server's thread has set its socket up by now
  std::string timer = serverSideTimer(server.Port(), SocketLocalPort(client.Socket()));
  // Timer kind 2 is the keepalive timer; it runs out after the idle time (in hundredths of a
  // second).
  ASSERT_EQ(timer.substr(0, 3), "02:") << timer;
  unsigned long when = std::stoul(timer.substr(3), nullptr, 16);
  EXPECT_GT(when, 7000u);
  EXPECT_LE(when, 7700u);
}

// A connect-and-drop flood: the sessions of connections that never logged in end with their
// connections, however long the grace time of logged-in sessions is.
TEST(ServerSessionsTest, SessionsThatNeverLoggedInEndWithTheirConnections) {
  server::TServerConfig config;
  config.port = 0;
  config.graceSeconds = 600;
  config.users["demo"] = server::HashUserPassword("secret", 50);
  server::TKuraServer server(config);
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  for (int i = 0; i < 200; ++i) {
    RawClient client(server.Port());
    ASSERT_EQ(client.Connect(), 0);
  }
  Clock::time_point start = Clock::now();
  while (server.Registry().Count() > 0 && secondsSince(start) < 5) SleepMilliseconds(20);
  EXPECT_EQ(server.Registry().Count(), 0u);

  // A logged-in session that loses its connection waits for its reconnect as before.
  {
    RawClient client(server.Port());
    ASSERT_EQ(client.Connect(), 0);
    ASSERT_EQ(client.Login("demo", "secret"), 0);
  }
  SleepMilliseconds(400);
  EXPECT_EQ(server.Registry().Count(), 1u);
  server.Stop();
}

// A request whose payload is compressed at level 9: an item of plainBytes zero bytes, which packs
// into about a thousandth of that.
std::vector<uint8_t> compressedRequest(TDataEngine& engine, uint16_t code, uint32_t plainBytes) {
  TRemoteMessage message;
  message.Begin();
  message.WriteItem(std::vector<uint8_t>(plainBytes).data(), plainBytes);
  message.Pack(engine, DigestString("KURA_SIG"), code, 9, 9, nullptr);
  return std::vector<uint8_t>(message.Data(), message.Data() + message.TotalLength());
}

// Before login the server reads only small connect, reconnect and login requests; whatever else
// comes ends the connection at once, unanswered unless the connect exchange has run.
TEST_F(ServerLimitsTest, BeforeLoginOnlySmallConnectAndLoginRequestsAreRead) {
  kiwa_test::ServerProcess server(folder_.Path(), false);
  struct Case {
    const char* what;
    std::function<void(RawClient&)> send;
    int reply;  // the result code of the reply before the close, -1 for none
  };
  std::vector<Case> cases = {
      {"a compressed connect of 48 KB inflating to 48 MB",
       [&](RawClient& c) {
         std::vector<uint8_t> bytes = compressedRequest(engine_, REQUEST_CONNECTPARAMS, 48u << 20);
         SocketSendAll(c.Socket(), bytes.data(), bytes.size());
       },
       -1},
      {"a compressed connect of under 4 KB inflating to 2 MB",
       [&](RawClient& c) {
         std::vector<uint8_t> bytes = compressedRequest(engine_, REQUEST_CONNECTPARAMS, 2u << 20);
         ASSERT_LE(bytes.size(), 4096u);
         SocketSendAll(c.Socket(), bytes.data(), bytes.size());
       },
       -1},
      {"the start of an 8 KB login",
       [&](RawClient& c) {
         ASSERT_EQ(c.Connect(), 0);
         std::vector<uint8_t> start = messageStart(8192);
         SocketSendAll(c.Socket(), start.data(), start.size());
       },
       -1},
      {"a ping instead of the connect request", [&](RawClient& c) { c.Send(REQUEST_PING); }, -1},
      {"an open database request before the login",
       [&](RawClient& c) {
         ASSERT_EQ(c.Connect(), 0);
         c.Send(REQUEST_OPENDATADIR, [](TRemoteMessage& m) {
           m.WriteString("demo");
           m.WriteUInt8(0);
         });
       },
       11281},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    RawClient client(server.Port());
    test.send(client);
    if (test.reply >= 0) {
      EXPECT_EQ(client.Receive(), test.reply);
    }
    // Well within the read and login times (30 seconds each).
    EXPECT_TRUE(client.ClosedWithin(2000));
  }

  // A client that compresses its messages (its connect at its own level, its login at level 1)
  // logs in, and once logged in its messages may be as large as the message cap.
  session_.RemoteCompression = 9;
  ASSERT_EQ(ErrorCodeOf([&] { kiwa_test::LoginAsDemo(session_, server.Port()); }), 0);
  RawClient client(server.Port());
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.Login("demo", "secret"), 0);
  std::vector<uint8_t> large = compressedRequest(engine_, 850, 1u << 20);
  ASSERT_TRUE(SocketSendAll(client.Socket(), large.data(), large.size()));
  EXPECT_EQ(client.Receive(), 11308);  // read whole and answered: the server does not serve 850
}

TEST_F(ServerLimitsTest, CompressedMessagesBeforeLoginTakeNoMemory) {
  kiwa_test::ServerProcess server(folder_.Path(), false);
  long before = residentKb(server.Pid());
  ASSERT_GT(before, 0);
  // Sixty clients at once, each with a connect request that would inflate to 48 MB.
  std::vector<uint8_t> bomb = compressedRequest(engine_, REQUEST_CONNECTPARAMS, 48u << 20);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 60; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.Port()));
    SocketSendAll(clients.back()->Socket(), bomb.data(), bomb.size());
  }
  long peak = before;
  for (int i = 0; i < 25; ++i) {
    peak = std::max(peak, residentKb(server.Pid()));
    SleepMilliseconds(40);
  }
  EXPECT_LT(peak - before, 32 * 1024)
      << "resident memory grew from " << before << " kB to " << peak << " kB";
  for (auto& client : clients) EXPECT_TRUE(client->ClosedWithin(2000));
  std::printf("[ measure ] 60 compressed connects before login: peak RSS %ld kB (from %ld kB)\n",
              peak, before);
}

// Holds count silent connections to the server and opens a new one for each the server closes,
// until stopped.
class SilentFlood {
 public:
  SilentFlood(uint32_t port, int count) : port_(port), thread_([this, count] { run(count); }) {}
  ~SilentFlood() {
    stop_ = true;
    thread_.join();
  }
  // True once the first count connections are open.
  bool Opened() const { return opened_; }
  int Reopened() const { return reopened_; }

 private:
  void run(int count) {
    std::vector<TSocketHandle> sockets;
    for (int i = 0; i < count; ++i) sockets.push_back(SocketConnect("127.0.0.1", port_, 2000));
    opened_ = true;
    // Bounded by its own clock too, should the test never stop it.
    for (Clock::time_point start = Clock::now(); !stop_ && secondsSince(start) < 30;) {
      for (TSocketHandle& socket : sockets) {
        uint8_t scratch[256];
        if (socket != kInvalidSocket && SocketWaitReadable(socket, 0) != kSocketReadable) continue;
        if (socket != kInvalidSocket && SocketReceive(socket, scratch, sizeof(scratch)) > 0)
          continue;
        SocketClose(socket);
        socket = SocketConnect("127.0.0.1", port_, 2000);
        ++reopened_;
      }
      SleepMilliseconds(1);
    }
    for (TSocketHandle socket : sockets) SocketClose(socket);
  }

  uint32_t port_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> opened_{false};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

TEST_F(ServerLimitsTest, SilentConnectionsGiveWayToClientsThatLogIn) {
  kiwa_test::ServerProcess server(folder_.Path(), false, "max_connections = 8\n");
  SilentFlood flood(server.Port(), 8);
  while (!flood.Opened()) SleepMilliseconds(10);
  SleepMilliseconds(200);
  // A correct login finds a slot at once, while the flood goes on.
  session_.RemoteTimeout = 5;
  Clock::time_point start = Clock::now();
  int code = -1;
  int tries = 0;
  while (code != 0 && secondsSince(start) < 10) {
    ++tries;
    code = ErrorCodeOf([&] { kiwa_test::LoginAsDemo(session_, server.Port()); });
  }
  double took = secondsSince(start);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(tries, 1);
  EXPECT_LT(took, 3.0);
  std::printf("[ measure ] login under a flood of 8 silent connections: %.3f s, %d tries\n", took,
              tries);

  // So does every login up to max_connections; beyond them a client is refused.
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 7; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.Port()));
    ASSERT_EQ(clients.back()->Connect(), 0) << i;
    ASSERT_EQ(clients.back()->Login("demo", "secret"), 0) << i;
  }
  TDataSession& refused = engine_.CreateSession();
  refused.SetSessionType(stRemote);
  refused.RemotePort = server.Port();
  refused.RemoteTimeout = 5;
  EXPECT_EQ(ErrorCodeOf([&] { refused.Connect(); }), 11282);
  EXPECT_GT(flood.Reopened(), 0);
}

// Clients that connect, work and log out all at once, fewer than max_connections: none is turned
// away. KIWA_CHURN_ROUNDS sets how often each comes (default 3).
TEST_F(ServerLimitsTest, ChurningClientsAreNeverRefused) {
  kiwa_test::ServerProcess server(folder_.Path(), false, "max_connections = 64\n");
  const char* rounds = std::getenv("KIWA_CHURN_ROUNDS");
  const int roundCount = rounds != nullptr ? std::max(1, std::atoi(rounds)) : 3;
  std::atomic<int> refused{0};
  std::atomic<int> served{0};
  Clock::time_point start = Clock::now();
  std::vector<std::thread> clients;
  for (int i = 0; i < 50; ++i) {
    clients.emplace_back([&] {
      for (int round = 0; round < roundCount; ++round) {
        RawClient client(server.Port());
        bool ok = client.Connect() == 0 && client.Login("demo", "secret") == 0;
        ok = ok && client.Send(REQUEST_OPENDATADIR, [](TRemoteMessage& m) {
          m.WriteString("demo");
          m.WriteUInt8(0);
        }) && client.Receive() == 0;
        ok = ok && client.Send(REQUEST_LOGOUT);
        (ok ? served : refused)++;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(served, 50 * roundCount);
  std::printf("[ measure ] 50 churning clients x %d: %d refused, %.2f s\n", roundCount,
              refused.load(), secondsSince(start));
}

}  // namespace
}  // namespace kura
