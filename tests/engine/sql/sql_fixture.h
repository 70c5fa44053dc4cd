// Test fixture of the SQL tests: a started engine with one local session and a database in a
// fresh folder, and helpers that prepare a statement and report its text error.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/little_endian.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "tests/support/temp_folder.h"

namespace kiwa_test {

class SqlTest : public ::testing::Test {
 protected:
  SqlTest() {
    std::filesystem::create_directories(folder_.DriveC() / "db");
    engine_.Startup("kura.lck");
    session_ = &engine_.CreateSession();
    database_ = &session_->OpenDatabase("db", "c:\\db");
    // Result tables of SELECTs go to a folder of the test.
    std::filesystem::create_directories(folder_.DriveC() / "private");
    session_->SetPrivateDir("c:\\private");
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

  TempFolder folder_;
  kura::TDataEngine engine_;
  kura::TDataSession* session_ = nullptr;
  kura::TDataDirectory* database_ = nullptr;
};

}  // namespace kiwa_test
