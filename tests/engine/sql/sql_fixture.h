// Test fixture of the SQL tests: a started engine with one session and a database in a fresh
// folder, and helpers that prepare a statement and report its text error. SqlTest's session is
// local; SqlSessionTest runs its tests on a local session and on a remote one logged in to a real
// kurasrv on loopback (plain and encrypted), whose database "db" is the same folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/server/demo_login.h"
#include "tests/server/server_process.h"
#include "tests/support/temp_folder.h"

namespace kiwa_test {

enum class SqlSession { kLocal, kRemote, kRemoteEncrypted };

inline std::string SqlSessionName(const ::testing::TestParamInfo<SqlSession>& info) {
  switch (info.param) {
    case SqlSession::kLocal:
      return "Local";
    case SqlSession::kRemote:
      return "Remote";
    default:
      return "RemoteEncrypted";
  }
}

class SqlTestBase : public ::testing::Test {
 protected:
  explicit SqlTestBase(SqlSession kind) : kind_(kind) {
    std::filesystem::create_directories(folder_.DriveC() / "db");
    engine_.Startup("kura.lck");
    session_ = &engine_.CreateSession();
    if (kind == SqlSession::kLocal) {
      database_ = &session_->OpenDatabase("db", "c:\\db");
      // Result tables of SELECTs go to a folder of the test.
      std::filesystem::create_directories(folder_.DriveC() / "private");
      session_->SetPrivateDir("c:\\private");
      return;
    }
    const bool encrypted = kind == SqlSession::kRemoteEncrypted;
    server_ = std::make_unique<ServerProcess>(
        folder_.Path(), encrypted, "database.db = " + (folder_.DriveC() / "db").string() + "\n");
    session_->RemoteTimeout = 10;
    session_->SetRemoteEncryption(encrypted);
    LoginAsDemo(*session_, server_->Port());
    database_ = &session_->OpenDatabase("db", "");
  }

  bool remote() const { return kind_ != SqlSession::kLocal; }
  // text with the database's name as the messages give it replaced by "<db>", so that
  // local and remote messages compare equal.
  std::string masked(std::string text) const {
    // A server names the database by its folder.
    for (const std::string& name :
         {kura::ForwardToBackSlashes((folder_.DriveC() / "db").string()), std::string("c:\\db")}) {
      for (size_t at = text.find(name); !name.empty() && at != std::string::npos;
           at = text.find(name, at))
        text.replace(at, name.size(), "<db>");
    }
    return text;
  }

  // A new statement of the database (the database frees it when it closes).
  kura::TQueryStatement& newStatement() { return *new kura::TQueryStatement(*database_); }

  // Parses text on a new statement (no table opened) and answers its query; fails the test on an
  // error.
  kura::TDataQuery& parse(const std::string& text) {
    kura::TQueryStatement& statement = newStatement();
    try {
      statement.Parse(text);
    } catch (const kura::EKuraEngineError& error) {
      ADD_FAILURE() << text << ": " << error.MessageText();
    }
    return *statement.Query;
  }

  // The message of the error that parsing text raises: "" when it raises none, the code in front
  // when it is not 11949.
  std::string parseError(const std::string& text, int32_t line = 1, int32_t column = 1) {
    kura::TQueryStatement& statement = newStatement();
    try {
      statement.Parse(text, line, column);
    } catch (const kura::EKuraEngineError& error) {
      if (error.ErrorCode() != kura::KURA_SQLPARSE)
        return std::to_string(error.ErrorCode()) + " " + error.MessageText();
      return error.MessageText();
    }
    return {};
  }

  // The message of the error that preparing text (parsing and checking it against its tables)
  // raises: "" when it raises none, the code in front when it is not 11949.
  std::string prepareError(const std::string& text) {
    kura::TQueryStatement& statement = newStatement();
    try {
      statement.Prepare(text);
    } catch (const kura::EKuraEngineError& error) {
      if (error.ErrorCode() != kura::KURA_SQLPARSE)
        return std::to_string(error.ErrorCode()) + " " + error.MessageText();
      return error.MessageText();
    }
    return {};
  }

  // Makes the table of definition in the database.
  void makeTable(kura::TTableDefinition definition) {
    kura::TDataCursor& cursor = database_->CreateCursor();
    cursor.SetExclusive(true);
    cursor.CreateTable(definition, false);
    database_->FreeCursor(&cursor);
  }

  // Makes table name in the database with Integer columns of the given names (and no index but
  // the default one).
  void makeTable(const std::string& name, const std::vector<std::string>& columns) {
    kura::TTableDefinition definition;
    definition.tableName = name;
    for (size_t i = 0; i < columns.size(); ++i) {
      definition.fields.push_back(
          kura::NewFieldDescriptor(static_cast<int16_t>(i + 1), columns[i], kura::edtInteger));
    }
    makeTable(definition);
  }

  // Appends one row per entry of rows to table name; a value below 0 is NULL.
  void addRows(const std::string& name, const std::vector<std::vector<int32_t>>& rows) {
    kura::TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName(name);
    cursor.OpenTable();
    for (const auto& values : rows) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record.data());
      for (size_t i = 0; i < values.size(); ++i) {
        uint8_t bytes[4];
        kura::EncodeFixed32(bytes, static_cast<uint32_t>(values[i]));
        cursor.SetFieldValue(static_cast<int>(i + 1), record.data(), false, false,
                             values[i] < 0 ? nullptr : bytes);
      }
      cursor.AppendRecord(record.data());
    }
    database_->FreeCursor(&cursor);
  }

  // Makes table name with an Integer column k and a memo column note, holding one row per entry
  // of rows (an empty note is NULL).
  void makeMemoTable(const std::string& name,
                     const std::vector<std::pair<int32_t, std::string>>& rows) {
    kura::TTableDefinition definition;
    definition.tableName = name;
    definition.fields.push_back(kura::NewFieldDescriptor(1, "k", kura::edtInteger));
    definition.fields.push_back(kura::NewFieldDescriptor(2, "note", kura::edtBlob));
    definition.fields.back().subType = kura::estMemo;
    makeTable(definition);
    kura::TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName(name);
    cursor.OpenTable();
    for (const auto& [k, note] : rows) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record.data());
      cursor.SetFieldValue(1, record.data(), false, false, reinterpret_cast<const uint8_t*>(&k));
      if (!note.empty()) {
        cursor.OpenBlob(2, record.data(), false, false, true, kura::boReadWrite);
        cursor.PutBlob(2, record.data(), true, static_cast<uint32_t>(note.size()),
                       reinterpret_cast<const uint8_t*>(note.data()), 0);
      }
      cursor.AppendRecord(record.data());
      if (!note.empty()) cursor.FreeBlob(2, record.data());
    }
    database_->FreeCursor(&cursor);
  }

  SqlSession kind_;
  TempFolder folder_;
  std::unique_ptr<ServerProcess> server_;
  kura::TDataEngine engine_;
  kura::TDataSession* session_ = nullptr;
  kura::TDataDirectory* database_ = nullptr;
};

// The SQL tests on a local session.
class SqlTest : public SqlTestBase {
 protected:
  SqlTest() : SqlTestBase(SqlSession::kLocal) {}
};

// The SQL tests on each kind of session (INSTANTIATE_SQL_SESSIONS(fixture)).
class SqlSessionTest : public SqlTestBase, public ::testing::WithParamInterface<SqlSession> {
 protected:
  SqlSessionTest() : SqlTestBase(GetParam()) {}
};

#define INSTANTIATE_SQL_SESSIONS(fixture)                                                  \
  INSTANTIATE_TEST_SUITE_P(                                                                \
      Sessions, fixture,                                                                   \
      ::testing::Values(::kiwa_test::SqlSession::kLocal, ::kiwa_test::SqlSession::kRemote, \
                        ::kiwa_test::SqlSession::kRemoteEncrypted),                        \
      ::kiwa_test::SqlSessionName)

}  // namespace kiwa_test
