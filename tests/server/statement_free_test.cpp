// kurasrv frees a statement's source tables before the free's reply, and deletes the result
// table the statement kept in memory for itself once that reply is out: right after it was sent,
// or, when the connection never sent it, before the session's next request runs or as the session
// ends. The request handler is driven directly, so that the reply can be held back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/sql/statement_requests.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/file_registry.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/table_definition_wire.h"
#include "server/request_handler.h"
#include "server/server_config.h"
#include "server/session_registry.h"
#include "tests/support/temp_folder.h"

namespace kura::server {
namespace {

class StatementFreeTest : public ::testing::Test {
 protected:
  StatementFreeTest() {
    engine_.Startup("kura.lck");
    std::filesystem::create_directories(folder_.DriveC() / "data");
    ask(REQUEST_CONNECTPARAMS, [](TRemoteMessage& request) {
      request.WriteInt64(kRemoteClientVersion);
      request.WriteUInt8(0);
      request.WriteString("client");
      request.WriteUInt32(1);
    });
    connection_.session->loggedIn = true;
    database_ = ask(REQUEST_OPENDATADIR, [](TRemoteMessage& request) {
                  request.WriteString("demo");
                }).ReadUInt32();
    freeStatement(run("CREATE TABLE n (x INTEGER)"));
    for (int x = 1; x <= 3; ++x)
      freeStatement(run("INSERT INTO n VALUES (" + std::to_string(x) + ")"));
  }

  // Handles request code with the items write writes, as the connection would, and answers the
  // reply, checked to be no error. The work that follows a reply runs unless the reply is taken
  // as lost on its way.
  TRemoteMessage& ask(uint16_t code, const std::function<void(TRemoteMessage&)>& write,
                      bool replySent = true) {
    TRemoteMessage request;
    request.Begin();
    write(request);
    request.Pack(engine_, handler_.Signature(), code, 0, 0, nullptr);
    EXPECT_EQ(request.Unpack(engine_, nullptr, kDefaultMessageCap), TUnpackResult::kOk);
    EXPECT_EQ(handler_.Handle(connection_, request, reply_), TAfterRequest::kReply);
    EXPECT_EQ(reply_.Unpack(engine_, nullptr, kDefaultMessageCap), TUnpackResult::kOk);
    EXPECT_EQ(reply_.Code(), 0);
    if (replySent) handler_.AfterReply(connection_);
    return reply_;
  }

  // A statement of the database that ran text; its handle.
  uint32_t run(const std::string& text) {
    const uint32_t statement = ask(REQUEST_CREATESTMT, [&](TRemoteMessage& request) {
                                 request.WriteUInt32(database_);
                               }).ReadUInt32();
    ask(REQUEST_PREPARESTMT, [&](TRemoteMessage& request) {
      request.WriteUInt32(statement);
      request.WriteUInt32(static_cast<uint32_t>(text.size()));
      request.WriteString(text);
      request.WriteUInt8(0);
      request.WriteUInt32(0);
    });
    ask(REQUEST_EXECUTESTMT, [&](TRemoteMessage& request) {
      request.WriteUInt32(statement);
      WriteFieldDefs(request, {}, nullptr);  // no parameters
    });
    return statement;
  }

  void freeStatement(uint32_t statement, bool replySent = true) {
    ask(
        REQUEST_FREESTMT, [&](TRemoteMessage& request) { request.WriteUInt32(statement); },
        replySent);
  }

  int64_t memoryBytes() { return engine_.FileRegistry(true).BytesHeld(); }

  kiwa_test::TempFolder folder_;
  TDataEngine engine_;
  // Complete before the handler is made, as a server's is: the handler gives its sessions the
  // path policy of the database folders configured then.
  TServerConfig config_ = [] {
    TServerConfig config;
    config.databases["demo"] = "c:\\data";
    return config;
  }();
  TSessionRegistry registry_{engine_};
  TRequestHandler handler_{engine_, config_, registry_};
  TConnection connection_;
  TRemoteMessage reply_;
  uint32_t database_ = 0;
};

TEST_F(StatementFreeTest, AResultKeptInMemoryGoesOnceTheFreesReplyIsOut) {
  const int64_t before = memoryBytes();
  const std::string select = "SELECT x FROM n WHERE x > 1 ORDER BY x";
  const uint32_t first = run(select);
  ASSERT_GT(memoryBytes(), before);
  // The reply goes out, and the result with it; the source table is closed before the reply.
  freeStatement(first);
  EXPECT_EQ(memoryBytes(), before);
  freeStatement(run("DROP TABLE n"));
  freeStatement(run("CREATE TABLE n (x INTEGER)"));
  // A reply that never went out: the session's next request deletes the result before it runs.
  const uint32_t second = run(select);
  freeStatement(second, false);
  EXPECT_GT(memoryBytes(), before);
  freeStatement(run("DROP TABLE n"));
  EXPECT_EQ(memoryBytes(), before);
  // And the session's end deletes it when no request follows.
  freeStatement(run("CREATE TABLE n (x INTEGER)"));
  freeStatement(run(select), false);
  EXPECT_GT(memoryBytes(), before);
  registry_.Remove(connection_.session);
  connection_.session.reset();
  EXPECT_EQ(memoryBytes(), before);
}

}  // namespace
}  // namespace kura::server
