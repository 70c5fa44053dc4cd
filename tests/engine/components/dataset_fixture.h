// Test support: cursor datasets over tables, run on a local session and on a remote one against
// the real kurasrv on loopback. TTestTable is the smallest cursor dataset: it opens a cursor on
// one table of a database. Tables are made with SQL statements in the session under test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/kura_dataset.h"
#include "engine/components/kura_session.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/engine/components/statement_runner.h"
#include "tests/server/server_process.h"

namespace kiwa_test {

// A cursor dataset on table name of database.
class TTestTable : public kura::TKuraDataSet {
 public:
  TTestTable(kura::TDataDirectory& database, std::string name)
      : kura::TKuraDataSet(nullptr), database_(database), name_(std::move(name)) {}
  ~TTestTable() override { BeforeDestruction(); }
  using kura::TKuraDataSet::BufferSize;
  // Keys, ranges and the index, as the table component uses them.
  using kura::TKuraDataSet::ApplyKeyRange;
  using kura::TKuraDataSet::ChangeIndex;
  using kura::TKuraDataSet::ResetKeyRange;
  using kura::TKuraDataSet::SetKeyBuffer;
  using kura::TKuraDataSet::SetLinkRanges;
  // Called on the open cursor before the dataset takes its fields.
  std::function<void(kura::TDataCursor&)> prepare;

 protected:
  kura::TDataCursor* CreateCursor() override {
    kura::TDataCursor& cursor = database_.CreateCursor();
    try {
      cursor.SetTableName(name_);
      cursor.OpenTable();
      if (prepare) prepare(cursor);
    } catch (...) {
      database_.FreeCursor(&cursor);
      throw;
    }
    return &cursor;
  }

 private:
  kura::TDataDirectory& database_;
  std::string name_;
};

class DataSetTest : public ComponentsTest,
                    public ::testing::WithParamInterface<kura::TSessionType> {
 protected:
  DataSetTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    if (remote()) server_ = std::make_unique<ServerProcess>(folder_.Path(), false);
    session_ = newSession("first");
    database_ = &databaseOf(*session_);
  }
  ~DataSetTest() override {
    tables_.clear();
    for (kura::TKuraSession* session : sessions_) kura::FreeComponent(session);
  }
  bool remote() const { return GetParam() == kura::stRemote; }

  // An active session component of the kind under test, freed with the fixture.
  kura::TKuraSession* newSession(const std::string& name) {
    auto* session = new kura::TKuraSession(nullptr);
    sessions_.push_back(session);
    session->SetSessionName(name);
    if (remote()) {
      session->SetSessionType(kura::stRemote);
      session->SetRemotePort(int32_t(server_->Port()));
      session->SetRemoteUser("demo");
      session->SetRemotePassword("secret");
    }
    session->SetActive(true);
    return session;
  }
  kura::TDataDirectory& databaseOf(kura::TKuraSession& session) {
    return remote() ? session.EngineSession()->OpenDatabase("demo", "")
                    : session.EngineSession()->OpenDatabase("data", folderPath("data"));
  }
  std::vector<std::string> run(const std::string& text) { return RunStatement(*database_, text); }
  // plan: Num (auto-increment, the primary key), Title (described), N, Note (memo); rows 1..count
  // titled "t1".."tcount" with N = 10 * i. indexes: statements run before the rows go in (the
  // statements that add rows keep the table open until the database closes).
  void makePlan(int count, const std::vector<std::string>& indexes = {}) {
    run("CREATE TABLE plan (Num AUTOINC, Title VARCHAR(20) DESCRIPTION 'Title text', N INTEGER, "
        "Note MEMO, PRIMARY KEY (Num))");
    for (const std::string& index : indexes) run(index);
    for (int i = 1; i <= count; ++i) {
      run("INSERT INTO plan (Title, N, Note) VALUES ('t" + std::to_string(i) + "', " +
          std::to_string(10 * i) + ", 'note " + std::to_string(i) + "')");
    }
  }
  // A filter of text made and activated directly on the dataset's cursor; its handle.
  static uint32_t addCursorFilter(TTestTable& t, const std::string& text) {
    uint32_t handle = 0;
    t.Cursor()->AddFilter(nullptr, text, handle, false, false, false, false, nullptr, false,
                          nullptr);
    t.Cursor()->ActivateFilter(handle);
    return handle;
  }
  static std::string title(kura::TDataSet& t) { return t.FieldByName("Title")->AsString(); }
  // The titles from the first record to the last.
  static std::vector<std::string> titles(kura::TDataSet& t) {
    std::vector<std::string> seen;
    for (t.First(); !t.Eof(); t.Next()) seen.push_back(title(t));
    return seen;
  }
  // A closed dataset on table name (of database, else the first session's), freed with the
  // fixture.
  TTestTable& table(const std::string& name, kura::TDataDirectory* database = nullptr) {
    tables_.push_back(std::make_unique<TTestTable>(database ? *database : *database_, name));
    return *tables_.back();
  }
  // The message of the exception work raises ("" when none).
  static std::string messageOf(const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }
  // The engine error code work raises (0 when none, -1 for another exception).
  static int engineCodeOf(const std::function<void()>& work) {
    try {
      work();
    } catch (const kura::EKuraEngineError& error) {
      return error.ErrorCode();
    } catch (...) {
      return -1;
    }
    return 0;
  }

  std::unique_ptr<ServerProcess> server_;
  std::vector<kura::TKuraSession*> sessions_;
  kura::TKuraSession* session_ = nullptr;
  kura::TDataDirectory* database_ = nullptr;
  std::vector<std::unique_ptr<TTestTable>> tables_;
};

inline std::string sessionName(const ::testing::TestParamInfo<kura::TSessionType>& info) {
  return info.param == kura::stRemote ? "Remote" : "Local";
}

}  // namespace kiwa_test
