// Test support for the application's helpers on the real engine: the process-wide data module AD4
// on a data set folder and a program folder of a temporary root (or, remote, on the database of a
// real kurasrv on loopback), this computer's name, a user interface whose boxes answer from a
// script, and small set_t and mm_t tables made by CREATE TABLE.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/ui.h"
#include "engine/components/kura_database.h"
#include "engine/components/kura_query.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/server/server_process.h"

namespace kiwa_test {

// Answers boxes from a list (Yes when it runs out) and keeps each box's text.
class ScriptedUi : public kiwa::IUi {
 public:
  kiwa::TBoxAnswer MessageBox(const std::string& text, const std::string& /*caption*/,
                              kiwa::TBoxButtons /*buttons*/) override {
    boxes.push_back(text);
    if (answers.empty()) return kiwa::TBoxAnswer::kYes;
    kiwa::TBoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool OpenForm(const std::string&) override { return false; }
  std::string FileOpenDialog(const std::string&, const std::string&) override { return ""; }
  std::string FolderDialog(const std::string&, const std::string&) override { return ""; }

  std::deque<kiwa::TBoxAnswer> answers;
  std::vector<std::string> boxes;
};

class AppDataTest : public ComponentsTest {
 protected:
  // Local edition on FOLDER/data with the program folder FOLDER/program, or the server edition
  // on the server's database.
  explicit AppDataTest(bool remote = false) {
    std::filesystem::create_directories(folder_.Path() / "data");
    std::filesystem::create_directories(folder_.Path() / "program");
    kiwa::TablePassword = "tablekey";
    kiwa::ComputerName = "PC-1";
    kiwa::DataName = "data";
    kiwa::ProgramFolder = folderPath("program");
    kiwa::DataPath = folderPath("data");
    if (remote) {
      server_ = std::make_unique<ServerProcess>(folder_.Path(), false);
      setenv("KIWA3_REMOTE_PORT", std::to_string(server_->Port()).c_str(), 1);
      kiwa::SettingsText =
          "[定義]\r\nremoteuser=demo\r\nremotepassword=secret\r\nremotedatabase=demo\r\n";
      kiwa::RunMode = 1;
      kiwa::ServerAddress = "127.0.0.1";
    } else {
      kiwa::RunMode = 0;
    }
    ad4_ = std::make_unique<kiwa::TAD4>();
    kiwa::AD4 = ad4_.get();
    kiwa::SetUi(&ui_);
    if (!kiwa::AD4->Connect()) throw std::runtime_error("the data module does not connect");
  }
  ~AppDataTest() override {
    kiwa::SetUi(nullptr);
    kiwa::AD4 = nullptr;
    ad4_.reset();
    unsetenv("KIWA3_REMOTE_PORT");
    kiwa::RunMode = 0;
    kiwa::ComputerName.clear();
    kiwa::DataName.clear();
    kiwa::DataPath.clear();
    kiwa::ProgramFolder.clear();
    kiwa::ServerAddress.clear();
    kiwa::SettingsText.clear();
    kiwa::TablePassword.clear();
  }

  // set_t in the data set.
  void makeSetTable() {
    kiwa::AD4->NonComitSQLExec(
        "CREATE TABLE set_t (KEY VARCHAR(40), S VARCHAR(60), S1 VARCHAR(100), S2 VARCHAR(100), "
        "N INTEGER, MEMO1 MEMO, MEMO2 MEMO, MEMO3 MEMO)");
  }
  // mm_t where the helpers look for it: the program folder (local) or the server's database.
  void makeMmTable() {
    if (kiwa::RunMode <= 0) kiwa::AD4->dataphhenko(kiwa::ProgramFolder);
    kiwa::AD4->NonComitSQLExec(
        "CREATE TABLE mm_t (idno AUTOINC, id INTEGER, syu VARCHAR(20), hizuke INTEGER, "
        "gikoku INTEGER, \"select\" INTEGER, wave VARCHAR(100), datamei VARCHAR(100), "
        "sethizuke INTEGER, memo MEMO, chk BOOLEAN)");
    if (kiwa::RunMode <= 0) kiwa::AD4->dataphhenko(kiwa::DataPath);
  }

  // The rows of sql, each the given fields' texts joined by "|".
  std::vector<std::string> rows(const std::string& sql) {
    kura::TKuraQuery& q = *kiwa::AD4->KuraQuery1;
    q.Close();
    q.SQL().SetText(sql);
    q.Open();
    std::vector<std::string> found;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (size_t i = 0; i < q.Fields().Count(); ++i) {
        row += (i == 0 ? "" : "|") + q.Fields()[i]->AsString();
      }
      found.push_back(row);
    }
    q.Close();
    return found;
  }
  // The database folder the data module points at.
  std::string directory() { return kiwa::AD4->KuraDatabase1->Directory(); }

  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<kiwa::TAD4> ad4_;
  ScriptedUi ui_;
};

}  // namespace kiwa_test
