/*
 * Drives a session component through its whole life: defaults, activation, naming, passwords,
 * engine shutdown and logins to a real server process. A test names a component and sets it up
 * while inactive, then activates it; activation creates the engine session that later checks read
 * through EngineSession(). Activating a session also brings up the engine and the default session.
 * These are reached through globals rather than created by the tests, so handlers and numbers
 * placed on them are taken back. The remote tests start the server first, because their sessions
 * take its port.
 */
#include "engine/components/kura_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/kura_engine.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/dataset/sys_exceptions.h"
#include "platform/os_identity.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/server/server_process.h"
#include "tests/support/error_code_of.h"
#include "tests/support/test_tables.h"

namespace kiwa_test {
namespace {

using kura::TKuraSession;

constexpr const char* kActiveSession = "Cannot perform this operation on an active session";

using kiwa_test::MessageOf;

class SessionTest : public ComponentsTest {
 protected:
  // SetSessionName raises when the name is taken, so this helper can throw instead of returning;
  // the naming test relies on that.
  TKuraSession& newSession(const std::string& name) {
    auto* session = new TKuraSession(nullptr);
    session->SetSessionName(name);
    return *session;
  }
};

TEST_F(SessionTest, DefaultsAndClamps) {
  TKuraSession& session = newSession("s1");
  EXPECT_EQ(session.EngineVersion(), "4.39 Build 1");
  EXPECT_FALSE(session.Active());
  EXPECT_EQ(session.RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(session.RemotePort(), 12005);
  EXPECT_EQ(session.RemoteTimeout(), 300);
  EXPECT_EQ(session.LockRetryCount(), 15);
  EXPECT_EQ(session.LockWaitTime(), 100);
  EXPECT_EQ(session.LockProtocol(), kura::lpPessimistic);
  EXPECT_EQ(session.ProgressSteps(), 20);
  EXPECT_EQ(session.PrivateDir(), kura::GetTempDir());
  EXPECT_EQ(session.SessionType(), kura::stLocal);
  EXPECT_EQ(session.RemoteEncryptionPassword(), "pinecrowdle");
  EXPECT_EQ(session.RemotePingInterval(), 60);
  EXPECT_TRUE(session.KeepConnections());
  EXPECT_FALSE(session.AutoSessionName());

  // A value below the minimum is raised to it, not refused: 10 becomes 60 here, and the ping
  // interval's 5 becomes 30.
  session.SetRemoteTimeout(10);
  EXPECT_EQ(session.RemoteTimeout(), 60);
  session.SetRemotePingInterval(5);
  EXPECT_EQ(session.RemotePingInterval(), 30);
  // Too large a value is not cut to the upper bound: after 150 the property reads 20, while 100
  // itself is accepted.
  session.SetProgressSteps(150);
  EXPECT_EQ(session.ProgressSteps(), 20);
  session.SetProgressSteps(100);
  EXPECT_EQ(session.ProgressSteps(), 100);
}

TEST_F(SessionTest, ActivationPassesTheSettingsAndActivatesTheDefaultSessionFirst) {
  TKuraSession& session = newSession("ssa");
  std::vector<std::string> calls;
  kura::Session()->OnStartup = [&](kura::TObject*) { calls.push_back("default"); };
  session.OnStartup = [&](kura::TObject*) { calls.push_back("ssa"); };
  session.OnShutdown = [&](kura::TObject*) { calls.push_back("ssa down"); };
  session.SetPrivateDir(folderPath("data"));
  session.SetLockRetryCount(3);
  session.SetLockProtocol(kura::lpOptimistic);
  session.SetActive(true);
  EXPECT_TRUE(kura::Engine->Active());
  EXPECT_TRUE(kura::Session()->Active());
  // The named session's handler runs before the default session's, although a single SetActive
  // call brings up both.
  EXPECT_EQ(calls, (std::vector<std::string>{"ssa", "default"}));
  kura::TDataSession* engineSession = session.EngineSession();
  ASSERT_NE(engineSession, nullptr);
  // The engine session's name is the component's session name, an underscore and the automatic
  // number, which is -1 for a session named by hand.
  EXPECT_EQ(engineSession->SessionName, "ssa_-1");
  // The folder was set without a trailing backslash; the engine session holds it with one.
  EXPECT_EQ(engineSession->PrivateDirSetting(), folderPath("data") + "\\");
  EXPECT_EQ(engineSession->LockRetryCount(), 3);
  EXPECT_EQ(engineSession->LockProtocol(), kura::lpOptimistic);
  EXPECT_FALSE(engineSession->InTrigger());
  // Live settings reach the engine session at once.
  session.SetLockWaitTime(7);
  EXPECT_EQ(engineSession->LockWaitTime(), 7);
  // Connection settings are refused while active unless unchanged.
  EXPECT_NO_THROW(session.SetRemoteHost(""));
  EXPECT_EQ(MessageOf([&] { session.SetRemoteHost("other"); }), kActiveSession);
  EXPECT_EQ(MessageOf([&] { session.SetSessionType(kura::stRemote); }), kActiveSession);
  EXPECT_EQ(kura::EngineInstance->FindSessionComponent(engineSession), &session);

  session.SetActive(false);
  // Deactivation goes one way only: the default session that came up with this one stays active.
  EXPECT_TRUE(kura::Session()->Active());
  EXPECT_EQ(calls.back(), "ssa down");
  // The pointer serves only as a lookup key here; after deactivation it must not be dereferenced.
  EXPECT_EQ(kura::EngineInstance->FindSessionComponent(engineSession), nullptr);
  // The handler captures the local calls vector by reference and sits on the default session,
  // which outlives this test, so it has to be cleared before the vector goes.
  kura::Session()->OnStartup = nullptr;
}

TEST_F(SessionTest, NamesAndAutomaticNames) {
  TKuraSession& session = newSession("one");
  // Names are compared without regard to case, so "ONE" clashes with the existing "one".
  EXPECT_EQ(MessageOf([&] { newSession("ONE"); }), "Session name 'ONE' already exists");
  // An empty name passes the setter and is refused only on activation.
  EXPECT_EQ(MessageOf([&] { newSession("").SetActive(true); }), "Session name is missing");

  kura::TOwned<kura::TComponent> owner(new kura::TComponent(nullptr));
  auto* automatic = new TKuraSession(owner.get());
  automatic->SetName("Data");
  automatic->SetAutoSessionName(true);
  // The number counts one below the suffix in the name: number 0 gives "Data_1".
  const int number = automatic->AutoSessionNumber();
  EXPECT_EQ(automatic->SessionName(), "Data_" + std::to_string(number + 1));
  EXPECT_EQ(MessageOf([&] { automatic->SetSessionName("x"); }),
            "Cannot perform this operation on the active auto-session");
  // Renaming the component rebuilds the session name but keeps its number.
  automatic->SetName("Other");
  EXPECT_EQ(automatic->SessionName(), "Other_" + std::to_string(number + 1));
  // The constructor itself raises, because the same owner already holds an automatic session.
  EXPECT_EQ(MessageOf([&] { new TKuraSession(owner.get()); }), "This auto-session already exists");
  automatic->SetActive(true);
  EXPECT_EQ(automatic->EngineSession()->SessionName,
            "Other_" + std::to_string(number + 1) + "_" + std::to_string(number));
  // Freeing the owner frees the automatic session while it is still active, which must also take
  // it off the engine's list.
  owner.reset();
  EXPECT_EQ(kura::Engine->FindSession("Other_" + std::to_string(number + 1)), nullptr);
  // The number is free again.
  const int again = kura::Engine->AllocSessionNumber();
  EXPECT_EQ(again, number);
  // The check above took the number for itself, so it is handed back.
  kura::Engine->FreeSessionNumber(again);
  (void)session;
}

TEST_F(SessionTest, PasswordsNeedAnActiveSessionAndTheHookAnswersThroughOnPassword) {
  TKuraSession& session = newSession("pw");
  EXPECT_EQ(MessageOf([&] { session.AddPassword("x"); }),
            "Cannot perform this operation on an inactive session");
  EXPECT_EQ(MessageOf([&] { session.RemoveAllPasswords(); }),
            "Cannot perform this operation on an inactive session");
  session.SetActive(true);
  EXPECT_FALSE(session.EngineSession()->AskPassword());  // no handler: no
  // The engine session's question arrives here with the component as sender. The handler may add a
  // password during the call, and continueOn becomes the result of AskPassword.
  session.OnPassword = [&](kura::TObject* sender, bool& continueOn) {
    EXPECT_EQ(sender, &session);
    session.AddPassword("typed");
    continueOn = true;
  };
  EXPECT_TRUE(session.EngineSession()->AskPassword());
  EXPECT_TRUE(session.EngineSession()->HasPassword("typed"));
  session.RemovePassword("typed");
  EXPECT_FALSE(session.EngineSession()->HasPassword("typed"));
}

TEST_F(SessionTest, StoppingTheEngineDeactivatesEverySessionAndFreeingALiveOneLeaksNothing) {
  TKuraSession& first = newSession("first");
  // Kept as a pointer because the test frees this session itself.
  auto* second = &newSession("second");
  first.SetActive(true);
  second->SetActive(true);
  kura::Engine->SetActive(false);
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second->Active());
  EXPECT_FALSE(kura::Session()->Active());
  // Activating one session is enough to start the stopped engine again, and the engine stays
  // active after that session is freed.
  second->SetActive(true);
  kura::FreeComponent(second);  // active when freed
  EXPECT_TRUE(kura::Engine->Active());
}

// A remote session against the real server.
class RemoteSessionTest : public SessionTest {
 protected:
  void startServer(bool requireEncryption) {
    std::filesystem::create_directories(folder_.Path() / "data");
    server_ = std::make_unique<ServerProcess>(folder_.Path(), requireEncryption);
  }
  // Call startServer first, since the port is read from server_. The session is returned inactive,
  // because the session type and host cannot change once it is active.
  TKuraSession& remoteSession(const std::string& name, const std::string& password) {
    TKuraSession& session = newSession(name);
    session.SetSessionType(kura::stRemote);
    session.SetRemotePort(int32_t(server_->Port()));
    session.SetRemoteUser("demo");
    session.SetRemotePassword(password);
    session.SetRemoteTimeout(60);
    return session;
  }
  // As a member of the derived class, this is destroyed before the inherited folder_ that the
  // server works in.
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(RemoteSessionTest, PlainAndEncryptedLoginsAndTheLoginHandler) {
  startServer(false);
  TKuraSession& plain = remoteSession("plain", "secret");
  plain.SetActive(true);
  EXPECT_TRUE(plain.EngineSession()->LoggedIn());
  plain.SetActive(false);

  // The empty password is never the one used: the login handler below supplies both user and
  // password.
  TKuraSession& encrypted = remoteSession("enc", "");
  encrypted.SetRemoteEncryption(true);
  int asked = 0;
  encrypted.OnRemoteLogin = [&](kura::TObject* sender, std::string& user, std::string& password,
                                bool& continueOn) {
    EXPECT_EQ(sender, &encrypted);
    ++asked;
    user = "demo";
    password = "secret";
    continueOn = true;
  };
  encrypted.SetActive(true);
  // One activation asks once; a second call would mean the handler's answer was not accepted the
  // first time.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(encrypted.EngineSession()->RemoteEncryption());
  encrypted.SetActive(false);
}

TEST_F(RemoteSessionTest, ARefusedLoginAndAnUnreachableServerLeaveTheSessionInactive) {
  startServer(false);
  TKuraSession& session = remoteSession("refused", "wrong");
  EXPECT_EQ(ErrorCodeOf([&] { session.SetActive(true); }), 11287);
  EXPECT_FALSE(session.Active());
  // The next activation starts afresh.
  session.SetRemotePassword("secret");
  session.SetActive(true);
  EXPECT_TRUE(session.EngineSession()->LoggedIn());
  session.SetActive(false);

  TKuraSession& unreachable = remoteSession("unreachable", "secret");
  unreachable.SetRemotePort(1);  // nothing listens there
  EXPECT_EQ(ErrorCodeOf([&] { unreachable.SetActive(true); }), 11280);
  EXPECT_FALSE(unreachable.Active());
  // Only the default session's engine session remains.
  EXPECT_EQ(kura::Engine->Instance().Engine().Sessions().Count(), 1u);
  // The next activation, with the server's port, starts afresh too.
  unreachable.SetRemotePort(int32_t(server_->Port()));
  unreachable.SetActive(true);
  EXPECT_TRUE(unreachable.EngineSession()->LoggedIn());
  EXPECT_EQ(kura::Engine->Instance().Engine().Sessions().Count(), 2u);
  unreachable.SetActive(false);
}

TEST_F(RemoteSessionTest, ATablePasswordReachesTheServer) {
  startServer(false);
  kura::Engine->SetActive(true);  // the table is made by an engine session of its own
  {
    kura::TDataSession& local = kura::Engine->Instance().Engine().CreateSession();
    kura::TTableCreateParams params = SmallTableParams();
    params.encrypted = true;
    params.password = "pw-42";
    kura::TDataDirectory& data = local.OpenDatabase("data", folderPath("data"));
    // The new table is closed at once and its session freed, so nothing in this process holds it
    // when the server opens it.
    data.CloseTable(data.CreateTable("locked", params));
    kura::Engine->Instance().Engine().FreeSession(&local);
  }
  TKuraSession& session = remoteSession("tables", "secret");
  session.SetActive(true);
  // Each call makes a new cursor, so the second attempt does not depend on the one that failed.
  auto openLocked = [&] {
    kura::TDataCursor& cursor = session.EngineSession()->OpenDatabase("demo", "").CreateCursor();
    cursor.SetTableName("locked");
    cursor.OpenTable();
    return cursor.GetRecordCount();
  };
  // The session has neither the password nor an OnPassword handler to ask for it, so the open
  // fails.
  EXPECT_ANY_THROW(openLocked());
  session.AddPassword("pw-42");
  // The count is 0 because the table was created without rows; what matters is that the open
  // succeeds once the password is added to the already active session.
  EXPECT_EQ(openLocked(), 0u);
}

}  // namespace
}  // namespace kiwa_test
