// The server's callbacks during a request, against a server of this process that serves a test
// request (65001) sending callbacks of several kinds: their order and answers, requests the client
// sends before it answers, a client killed while the server waits; and the password-needed
// callback of a remote open of an encrypted table.
#include "server/callback_channel.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "platform/os_sync.h"
#include "server/kura_server.h"
#include "server/user_password.h"
#include "tests/server/demo_login.h"
#include "tests/server/raw_client.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_checks.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tables.h"

namespace kura::server {
namespace {

constexpr uint16_t kTestCallbacks = 65001;

// Sends progress, status, log, data loss, filter and progress again, then replies with the
// answers it got: [1] continue, [1] stop asking, [1] accepted.
bool testRequests(TServerSession& session, uint16_t code, TRemoteMessage&, TRemoteMessage& reply) {
  if (code != kTestCallbacks) return false;
  TCallbackChannel& channel = *session.callbacks;
  channel.Progress(10);
  channel.Status("step one", 20);
  channel.Log("a line");
  bool continueOn = true;
  bool stopAsking = false;
  channel.DataLoss(dlcKeyViolation, "key 7", continueOn, stopAsking);
  const uint8_t record[4] = {1, 2, 3, 4};
  bool accepted = channel.Filter(record, sizeof(record), 9);
  channel.Progress(100);
  reply.WriteUInt8(continueOn ? 1 : 0);
  reply.WriteUInt8(stopAsking ? 1 : 0);
  reply.WriteUInt8(accepted ? 1 : 0);
  return true;
}

class CallbackChannelTest : public ::testing::Test {
 protected:
  CallbackChannelTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    TServerConfig config;
    config.port = 0;
    config.graceSeconds = 1;
    config.databases["demo"] = (folder_.Path() / "data").string();
    config.users["demo"] = HashUserPassword("secret", 50);
    server_ = std::make_unique<TKuraServer>(config);
    server_->Handler().SetExtraRequests(testRequests);
    std::string error;
    if (!server_->Start(error)) throw std::runtime_error(error);
    engine_.Startup("kura.lck");
    TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    local.CloseTable(local.CreateTable("plan", kiwa_test::SmallTableParams()));
    session_.RemoteTimeout = 10;
    kiwa_test::LoginAsDemo(session_, server_->Port());
  }
  std::string dataFolder() const {
    return ForwardToBackSlashes((folder_.Path() / "data").string());
  }
  TDataCursor& openRemote(const std::string& name) {
    TDataCursor& cursor = session_.OpenDatabase("demo", "").CreateCursor();
    cursor.SetTableName(name);
    cursor.OpenTable();
    return cursor;
  }

  kiwa_test::TempFolder folder_;
  std::unique_ptr<TKuraServer> server_;
  TDataEngine engine_;
  TDataSession& prober_ = engine_.CreateSession();
  TDataSession& session_ = engine_.CreateSession();
};

// What the client's cursor saw, in order.
std::vector<std::string> events;

TEST_F(CallbackChannelTest, CallbacksArriveInOrderAndAnsweredKindsGetTheirAnswers) {
  TDataCursor& cursor = openRemote("plan");
  events.clear();
  cursor.SetProgressCallback(
      nullptr, [](void*, int percent) { events.push_back("progress " + std::to_string(percent)); });
  cursor.SetStatusCallback(nullptr, [](void*, const std::string& message, int percent) {
    events.push_back("status " + message + " " + std::to_string(percent));
  });
  cursor.SetLogCallback(nullptr,
                        [](void*, const std::string& line) { events.push_back("log " + line); });
  cursor.SetDataLostCallback(nullptr, [](void*, TDataLossCause cause, const std::string& context,
                                         bool& continueOn, bool& stopAsking) {
    events.push_back("data loss " + std::to_string(cause) + " " + context + " " +
                     std::to_string(continueOn) + std::to_string(stopAsking));
    continueOn = false;
    stopAsking = true;
  });
  cursor.BeginRemote();
  cursor.BeginRequest(kTestCallbacks);
  cursor.Exchange();
  TRemoteMessage& reply = session_.GetReplyBuffer();
  uint8_t continueOn = reply.ReadUInt8();
  uint8_t stopAsking = reply.ReadUInt8();
  uint8_t accepted = reply.ReadUInt8();
  cursor.EndRemote();
  EXPECT_EQ(events, (std::vector<std::string>{"progress 10", "status step one 20", "log a line",
                                              "data loss 1 key 7 10", "progress 100"}));
  EXPECT_EQ(continueOn, 0);
  EXPECT_EQ(stopAsking, 1);
  EXPECT_EQ(accepted, 1);  // the client has no callback filter: it accepts
  // The connection goes on serving requests after the callbacks.
  cursor.Refresh();
}

// The cursor whose data-loss callback sends requests of its own while the server waits.
TDataCursor* waitingCursor = nullptr;
size_t stopWordsRead = 0;
uint16_t refusedCode = 0;

TEST_F(CallbackChannelTest, RequestsSentBeforeTheAnswerAreServedOrRefused) {
  TDataCursor& cursor = openRemote("plan");
  waitingCursor = &cursor;
  stopWordsRead = 0;
  refusedCode = 0;
  cursor.SetDataLostCallback(nullptr, [](void*, TDataLossCause, const std::string&, bool&, bool&) {
    stopWordsRead = waitingCursor->TextIndexParams().stopWords.Count();
    refusedCode = kiwa_test::ErrorCodeOf([] { waitingCursor->Refresh(); });
  });
  cursor.BeginRemote();
  cursor.BeginRequest(kTestCallbacks);
  cursor.Exchange();
  cursor.EndRemote();
  EXPECT_EQ(stopWordsRead, 22u);
  EXPECT_EQ(refusedCode, remote_error::kInvalidRequest);
  cursor.Refresh();
}

// A client may send a request of its own and then its answer to a callback back to back, so that
// both arrive in one piece: the server serves the request, then finds the answer among the bytes
// it has already taken, instead of waiting on the socket for an answer that came.
TEST_F(CallbackChannelTest, AnAnswerArrivingWithAnEarlierRequestIsTakenFromTheSameBytes) {
  struct TCase {
    const char* name;
    uint16_t earlier;  // the request sent before the answer
    bool replied;      // whether the server answers it
  };
  const TCase cases[] = {
      {"ping", REQUEST_PING, false},
      {"add password", REQUEST_ADDPASSWORD, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    kiwa_test::RawClient client(server_->Port());
    ASSERT_EQ(client.Connect(), 0);
    ASSERT_EQ(client.Login("demo", "secret"), 0);
    // One source for the whole exchange: the server's messages follow each other closely, and
    // bytes read past one message belong to the next.
    TSocketSource source(client.Socket(), 5000, 5000);
    TRemoteMessage message;
    auto next = [&] {
      auto read = ReadRequestMessage(engine_, source, message, DigestString("KURA_SIG"),
                                     kDefaultMessageCap, nullptr);
      return read == TReadResult::kMessage ? static_cast<int>(message.Code()) : -1;
    };
    // The callback of the given kind, skipping the notifications before it.
    auto callback = [&](uint16_t kind) {
      for (int i = 0; i < 8; ++i) {
        if (next() != remote_error::kCallback) return false;
        if (message.ReadUInt16() == kind) return true;
      }
      return false;
    };
    auto together = [&](std::vector<uint8_t> bytes, const std::vector<uint8_t>& answer) {
      bytes.insert(bytes.end(), answer.begin(), answer.end());
      return SocketSendAll(client.Socket(), bytes.data(), bytes.size());
    };
    ASSERT_TRUE(client.Send(kTestCallbacks));
    ASSERT_TRUE(callback(kCallbackDataLoss));
    auto earlier = client.Pack(c.earlier, [](TRemoteMessage& m) { m.WriteString("pw-7"); });
    auto answer = client.Pack(REQUEST_CALLBACKRESPONSE, [](TRemoteMessage& m) {
      m.WriteUInt8(0);  // continue: no
      m.WriteUInt8(1);  // stop asking: yes
    });
    ASSERT_TRUE(together(earlier, answer));
    if (c.replied) {
      EXPECT_EQ(next(), 0);
    }
    ASSERT_TRUE(callback(kCallbackFilter));
    ASSERT_TRUE(together(
        client.Pack(REQUEST_PING),
        client.Pack(REQUEST_CALLBACKRESPONSE, [](TRemoteMessage& m) { m.WriteUInt8(1); })));
    // The progress notification, then the reply with the answers the server got.
    int code = next();
    while (code == remote_error::kCallback) code = next();
    ASSERT_EQ(code, 0);
    EXPECT_EQ(message.ReadUInt8(), 0);
    EXPECT_EQ(message.ReadUInt8(), 1);
    EXPECT_EQ(message.ReadUInt8(), 1);
  }
}

TEST_F(CallbackChannelTest, APasswordNeededCallbackLetsTheClientGiveThePassword) {
  kura::TTableCreateParams params = kiwa_test::SmallTableParams();
  params.encrypted = true;
  params.password = "pw-42";
  TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
  local.CloseTable(local.CreateTable("locked", params));

  int asked = 0;
  session_.SetPasswordHook([&] {
    ++asked;
    return false;
  });
  EXPECT_ANY_THROW(openRemote("locked"));
  EXPECT_EQ(asked, 1);
  // The hook adds the password (a request of its own while the server waits) and says so.
  session_.SetPasswordHook([&] {
    ++asked;
    session_.AddPassword("pw-42");
    return true;
  });
  TDataCursor& cursor = openRemote("locked");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(cursor.GetRecordCount(), 0u);
}

TEST_F(CallbackChannelTest, AClientKilledWhileTheServerWaitsFreesItsSessionAfterTheGraceTime) {
  std::string ready = (folder_.Path() / "ready").string();
  pid_t child = kiwa_test::SpawnHelper("callback_wait", {std::to_string(server_->Port()), ready});
  ASSERT_GT(child, 0);
  ASSERT_TRUE(kiwa_test::WaitForFile(ready));
  EXPECT_EQ(server_->Registry().Count(), 2u);  // this test's session and the helper's
  kill(child, SIGKILL);
  kiwa_test::WaitHelper(child);
  bool freed = false;
  for (int i = 0; i < 60 && !freed; ++i) {
    SleepMilliseconds(100);
    freed = server_->Registry().Count() == 1 && server_->ConnectionCount() == 1;
  }
  EXPECT_TRUE(freed);
  // The server still serves the other client.
  openRemote("plan").Refresh();
}

}  // namespace
}  // namespace kura::server
