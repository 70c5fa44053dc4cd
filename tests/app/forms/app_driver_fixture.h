// The common frame of the driver tests: a data set built in a fresh temporary root, the driver
// run on it, and for the server edition a kurasrv on loopback that serves the data set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/app/forms/formtest_driver.h"
#include "tests/server/server_process.h"
#include "tests/support/temp_folder.h"
#include "tools/fixture/kiwa3_fixture.h"

namespace kiwa_test {

class AppDriverFixture {
 protected:
  // Makes fixture_ the server edition whose server is this computer: LOCALHOST, the name of this
  // machine's loopback address (the server computer's name must resolve).
  void UseServerEdition() {
    fixture_.settings.serverEdition = true;
    fixture_.settings.serverComputerName = "LOCALHOST";
    fixture_.computerName = computer_ = "LOCALHOST";
  }
  // Starts kurasrv on loopback with the server edition's database of built_; the driver's runs
  // reach it.
  void StartServer() {
    server_ =
        std::make_unique<ServerProcess>(folder_.Path(), false, built_.serverDatabaseLine + "\n");
    environment_.push_back("KIWA3_REMOTE_PORT=" + std::to_string(server_->Port()));
  }
  // Runs the driver's start-up on computer_ at 10:00 on 1 March 2025; the script runs once the
  // start-up has spoken, and the main window is closed at its end.
  DriverRun Run(const std::string& script) {
    return RunFormtest(folder_,
                       {"--startup", "--computer", computer_, "--now", "2025/03/01 10:00:00"},
                       "wait 60\n" + script + "close\n", environment_);
  }

  TempFolder folder_;
  std::string computer_ = "PC1";
  kiwa_fixture::TFixture fixture_;
  kiwa_fixture::TBuilt built_;
  std::unique_ptr<ServerProcess> server_;
  std::vector<std::string> environment_;
};

}  // namespace kiwa_test
