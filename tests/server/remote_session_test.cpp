// End-to-end tests: a remote TDataSession against the real kurasrv program on a loopback port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "../support/error_code_of.h"
#include "../support/temp_folder.h"
#include "engine/library/engine_error.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "platform/os_socket.h"
#include "server/user_password.h"
#include "tests/server/server_process.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

// The fixture starts a server process for each of its tests and drives one remote session through
// connecting, logging in, sending requests, reconnecting and logging out. Its tests run twice,
// plain and encrypted, by the bool parameter; the RemoteConnectTest cases need another setup and
// build their own engine and session. Connect and Login are separate steps: a connection already
// has a session id, but AddPassword is refused until Login has succeeded.
class RemoteSessionTest : public ::testing::TestWithParam<bool> {
 protected:
  RemoteSessionTest() : server_(folder_.Path(), false) {
    session_.SetSessionType(stRemote);
    session_.RemotePort = server_.Port();
    session_.RemoteTimeout = 10;
    session_.SetRemoteEncryption(GetParam());
  }
  // The order matters: the server is started with the folder's path, and members are destroyed in
  // reverse, so the engine with its session goes before the server, and the folder last.
  kiwa_test::TempFolder folder_;
  kiwa_test::ServerProcess server_;
  TDataEngine engine_;
  TDataSession& session_ = engine_.CreateSession();
};

TEST_P(RemoteSessionTest, ConnectLoginParametersPingReconnectLogout) {
  session_.RemoteUser = "demo";
  session_.RemotePassword = "secret";
  std::vector<TTraceKind> traced;
  session_.RemoteTrace = true;
  session_.SetRemoteTraceHook([&](const TTraceRecord& record) { traced.push_back(record.kind); });
  session_.Connect();
  ASSERT_TRUE(session_.Connected());
  EXPECT_NE(session_.SessionId(), 0);
  EXPECT_EQ(session_.ServerVersion(), kVersionResumeReplies);
  session_.Login();
  EXPECT_TRUE(session_.LoggedIn());

  session_.SetLockRetryCount(3);  // sent at once
  session_.AddPassword("table secret");
  // At an interval of one second, the sleep of 1300 ms covers the ping due at 1000 ms and ends
  // before the one at 2000 ms.
  session_.SetRemotePingInterval(1);
  session_.SetRemotePing(true);
  SleepMilliseconds(1300);  // one ping goes out (the server sends nothing back)
  session_.SetRemotePing(false);
  session_.SetLockWaitTime(250);  // the next reply is this request's, not a ping's

  // A dropped connection: the next request reconnects to the same server session.
  int32_t id = session_.SessionId();
  // Unlike Logout, Disconnect leaves the server session alive, so SetProgressSteps can connect
  // again by itself and needs no new Login.
  session_.Disconnect();
  session_.SetProgressSteps(10);
  EXPECT_TRUE(session_.Connected());
  EXPECT_EQ(session_.SessionId(), id);
  session_.RemovePassword("table secret");

  // A request code the server does not serve gets an error reply, the connection stays.
  {
    // The lock spans the whole exchange because its steps share the session's one request and one
    // reply. GetResultCode only reads the reply's code; CheckReply raises the same code as an
    // error.
    TRemoteLock lock(session_);
    session_.SetRequestCode(9999);
    session_.BeginRequest();
    session_.PackRequest();
    session_.Execute();
    EXPECT_EQ(session_.GetResultCode(), 11308);
    EXPECT_EQ(ErrorCodeOf([&] { session_.CheckReply(); }), 11308);
  }
  EXPECT_TRUE(session_.Connected());

  session_.Logout();
  EXPECT_FALSE(session_.Connected());
  EXPECT_FALSE(session_.LoggedIn());
  EXPECT_NE(std::find(traced.begin(), traced.end(), TTraceKind::kReconnect), traced.end());
}

TEST_P(RemoteSessionTest, WrongPasswordFromAHookIsRefusedAfterThreeTries) {
  int asked = 0;
  session_.SetRemoteLoginHook([&](std::string& user, std::string& password) {
    ++asked;
    user = "demo";
    password = "wrong";
    // Returning true hands the name and password to Login. They are wrong each time, so the hook
    // is asked for tries 1, 2 and 3 before the error comes out.
    return true;
  });
  session_.Connect();
  EXPECT_EQ(ErrorCodeOf([&] { session_.Login(); }), 11287);
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(session_.Connected());
}

TEST_P(RemoteSessionTest, WrongPasswordWithoutAHookIsRefusedAtOnce) {
  session_.RemoteUser = "demo";
  session_.RemotePassword = "wrong";
  session_.Connect();
  EXPECT_EQ(ErrorCodeOf([&] { session_.Login(); }), 11287);
  EXPECT_FALSE(session_.LoggedIn());
  EXPECT_TRUE(session_.RemoteUser.empty());
}

TEST_P(RemoteSessionTest, RequestsBeforeLoginAreRefused) {
  session_.Connect();
  EXPECT_EQ(ErrorCodeOf([&] { session_.AddPassword("x"); }), 11281);
}

INSTANTIATE_TEST_SUITE_P(Encryption, RemoteSessionTest, ::testing::Values(false, true));

TEST(RemoteConnectTest, AClosedPortGives11280) {
  // Port 0 lets the system pick a free port; closing the listener leaves a port number on which
  // nothing listens.
  TSocketHandle probe = SocketListen("127.0.0.1", 0, 1);
  uint32_t port = SocketLocalPort(probe);
  SocketClose(probe);
  TDataEngine engine;
  TDataSession& session = engine.CreateSession();
  session.SetSessionType(stRemote);
  session.RemotePort = port;
  EXPECT_EQ(ErrorCodeOf([&] { session.Connect(); }), 11280);
  EXPECT_FALSE(session.Connected());
}

TEST(RemoteConnectTest, AServerThatRequiresEncryptionRefusesAPlainClient) {
  kiwa_test::TempFolder folder;
  kiwa_test::ServerProcess server(folder.Path(), true);
  TDataEngine engine;
  TDataSession& session = engine.CreateSession();
  session.SetSessionType(stRemote);
  session.RemotePort = server.Port();
  // The refusal leaves the session usable: with encryption switched on, the same object connects
  // to the same server.
  EXPECT_EQ(ErrorCodeOf([&] { session.Connect(); }), 11277);
  session.SetRemoteEncryption(true);
  session.Connect();
  EXPECT_TRUE(session.Connected());
}

}  // namespace
}  // namespace kura
