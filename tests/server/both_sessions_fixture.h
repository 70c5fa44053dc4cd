// Test support: a fixture whose tests run twice, on a local session and on a remote session
// logged in to a real kurasrv on loopback. Both reach the same folder of tables: the database
// "demo" of the server is FOLDER/data, where a local prober session made the tables "plan" and
// "memo" (kiwa_test::SmallTableParams).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/library/paths.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/server/demo_login.h"
#include "tests/server/server_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tables.h"

namespace kiwa_test {

class BothSessionsTest : public ::testing::TestWithParam<kura::TSessionType> {
 protected:
  BothSessionsTest() : server_(folder_.Path(), false) {
    std::filesystem::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
    // Write and transaction locks fail fast: the tests probe for held locks.
    engine_.Settings().TableWriteLockRetryCount = 1;
    engine_.Settings().TableWriteLockWaitTime = 5;
    engine_.Settings().TableTransLockRetryCount = 1;
    engine_.Settings().TableTransLockWaitTime = 5;
    kura::TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    for (const char* name : {"plan", "memo"}) {
      local.CloseTable(local.CreateTable(name, SmallTableParams()));
    }
    if (GetParam() == kura::stRemote) {
      session_.RemoteTimeout = 10;
      LoginAsDemo(session_, server_.Port());
    }
  }
  std::string dataFolder() const {
    return kura::ForwardToBackSlashes((folder_.Path() / "data").string());
  }
  // The database "demo" in the session under test.
  kura::TDataDirectory& open() {
    return GetParam() == kura::stRemote ? session_.OpenDatabase("demo", "")
                                        : session_.OpenDatabase("demo", dataFolder());
  }

  TempFolder folder_;
  ServerProcess server_;
  kura::TDataEngine engine_;
  kura::TDataSession& prober_ = engine_.CreateSession();  // always local
  kura::TDataSession& session_ = engine_.CreateSession();
};

}  // namespace kiwa_test
