// End-to-end test: many clients of the real kurasrv program working at the same time, each on a
// connection of its own. Every connection thread of the server enciphers with state of its own, so
// no login is refused and no reply arrives garbled, encrypted or not.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_folder.h"
#include "engine/library/engine_error.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "tests/server/demo_login.h"
#include "tests/server/server_process.h"

namespace kura {
namespace {

// One client's round: connect, log in, session parameters, open and close the database, a ping,
// log out.
void clientRound(TDataSession& session, uint32_t port, int round) {
  kiwa_test::LoginAsDemo(session, port);
  session.SetLockRetryCount(static_cast<uint8_t>(1 + round % 200));
  TDataDirectory& database = session.OpenDatabase("demo", "");
  session.CloseDatabase(&database);
  {
    TRemoteLock lock(session);
    session.SetRequestCode(REQUEST_PING);
    session.BeginRequest();
    session.PackRequest();
    session.SendRequest();
  }
  session.SetLockWaitTime(static_cast<uint16_t>(100 + round));  // answered after the ping
  session.Logout();
}

class RemoteConcurrencyTest : public ::testing::TestWithParam<bool> {};

TEST_P(RemoteConcurrencyTest, ManyClientsAtOnceAreAllServedCorrectly) {
  kiwa_test::TempFolder folder;
  kiwa_test::ServerProcess server(folder.Path(), false);
  constexpr int kClients = 8;
  constexpr int kRounds = 40;
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      TDataEngine engine;
      TDataSession& session = engine.CreateSession();
      session.RemoteTimeout = 10;
      session.SetRemoteEncryption(GetParam());
      for (int round = 0; round < kRounds; ++round) {
        try {
          clientRound(session, server.Port(), round);
        } catch (const EKuraEngineError& error) {
          std::lock_guard<std::mutex> lock(failuresMutex);
          failures.push_back("client " + std::to_string(client) + " round " +
                             std::to_string(round) + ": " + std::to_string(error.ErrorCode()) +
                             " " + error.what());
          session.Disconnect();
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed rounds, the first: "
                                << (failures.empty() ? "" : failures.front());
}

INSTANTIATE_TEST_SUITE_P(Encryption, RemoteConcurrencyTest, ::testing::Values(false, true));

}  // namespace
}  // namespace kura
