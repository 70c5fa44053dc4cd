// kurasrv gives every client session the path policy of its database folders: the SQL of a
// session reaches those folders and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/path_policy.h"
#include "engine/storage/remote_codes.h"
#include "platform/os_identity.h"
#include "server/request_handler.h"
#include "server/server_config.h"
#include "server/session_registry.h"
#include "tests/support/error_code_of.h"
#include "tests/support/temp_folder.h"

namespace kura::server {
namespace {

TEST(SessionPathPolicyTest, AConnectedSessionReachesOnlyTheDatabaseFolders) {
  kiwa_test::TempFolder folder;
  std::filesystem::create_directories(folder.DriveC() / "data");
  TDataEngine engine;
  TServerConfig config;
  config.databases["demo"] = "c:\\data";
  TSessionRegistry registry(engine);
  TRequestHandler handler(engine, config, registry);

  TRemoteMessage request;
  request.Begin();
  request.WriteInt64(kRemoteClientVersion);
  request.WriteUInt8(0);
  request.WriteString("client");
  request.WriteUInt32(1);
  request.Pack(engine, handler.Signature(), REQUEST_CONNECTPARAMS, 0, 0, nullptr);
  ASSERT_EQ(request.Unpack(engine, nullptr, kDefaultMessageCap), TUnpackResult::kOk);
  TConnection connection;
  connection.id = 1;
  TRemoteMessage reply;
  ASSERT_EQ(handler.Handle(connection, request, reply), TAfterRequest::kReply);
  ASSERT_NE(connection.session, nullptr);

  const TDataSession& session = connection.session->engineSession;
  ASSERT_NE(session.PathPolicy(), nullptr);
  session.CheckPath("c:\\data", TPathKind::kFolder);
  session.CheckPath("C:\\DATA\\new.txt", TPathKind::kFile);
  // The session has a private folder of its own and reaches it; the system's temporary folder
  // that holds it is shared by all clients and stays out of reach, as does another session's.
  ASSERT_NE(session.PrivateDirSetting(), "");
  session.CheckPath(session.PrivateDirSetting() + "result.dat", TPathKind::kFile);
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { session.CheckPath(GetTempDir(), TPathKind::kFolder); }),
            KURA_OSEACCES);
  TServerSession other(engine);
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] {
              session.CheckPath(other.engineSession.PrivateDirSetting(), TPathKind::kFolder);
            }),
            KURA_OSEACCES);
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { session.CheckPath("c:\\other", TPathKind::kFolder); }),
            KURA_OSEACCES);
  EXPECT_EQ(
      kiwa_test::ErrorCodeOf([&] { session.CheckPath("c:\\data\\..\\x", TPathKind::kFolder); }),
      KURA_OSEACCES);
}

}  // namespace
}  // namespace kura::server
