// Execution of INSERT VALUES, UPDATE and DELETE: the rows written, RowsAffected, the statement's
// own transaction with its intermediate commits and its rollback on abort and error, parameters,
// the order of SET assignments and the type-mismatch message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/sql/data_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_checks.h"

namespace kura {
namespace {

class DmlExecutionTest : public kiwa_test::SqlSessionTest {
 protected:
  // Prepares and executes text with the given parameters; answers RowsAffected.
  int32_t run(const std::string& text, const std::vector<TFieldDescriptor>& params = {},
              const std::vector<uint8_t>& data = {}) {
    TQueryStatement& statement = newStatement();
    statement.Prepare(text);
    return execute(statement, params, data);
  }
  int32_t execute(TQueryStatement& statement, const std::vector<TFieldDescriptor>& params = {},
                  const std::vector<uint8_t>& data = {}) {
    TDataCursor* cursor = nullptr;
    std::string plan;
    // The callbacks a test sets are wanted (a server sends only those).
    statement.Execute(cursor, static_cast<int32_t>(params.size()), params.data(), data.data(),
                      false, plan, true, true, true);
    return statement.RowsAffected;
  }
  // The message of the error text raises when run ("" when none).
  std::string runError(const std::string& text) {
    try {
      run(text);
    } catch (const EKuraEngineError& error) {
      return error.MessageText();
    }
    return {};
  }

  // A table of records of 104 bytes (an Integer "id" and a NULL String "pad") holding the ids 1
  // to count.
  void makeWideTable(const std::string& name = "wide", int32_t count = 1000) {
    TTableDefinition definition;
    definition.tableName = name;
    definition.fields.push_back(NewFieldDescriptor(1, "id", edtInteger));
    definition.fields.push_back(NewFieldDescriptor(2, "pad", edtString, 65));
    makeTable(definition);
    std::vector<std::vector<int32_t>> values;
    for (int32_t i = 1; i <= count; ++i) values.push_back({i});
    if (!values.empty()) addRows(name, values);
  }

  // The rows of an Integer table in physical order, "a,b" with "-" for NULL.
  std::vector<std::string> rows(const std::string& name) {
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName(name);
    cursor.OpenTable();
    std::vector<std::string> result;
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::string text;
      for (int field = 1; field <= cursor.FieldCount(); ++field) {
        bool isNull = false;
        uint8_t value[600] = {};
        cursor.FieldValues().GetTableFieldValue(field, record.data(), isNull, value);
        if (field > 1) text += ",";
        if (isNull) {
          text += "-";
        } else if (cursor.CursorFields()[static_cast<size_t>(field - 1)].type == edtString) {
          text += reinterpret_cast<const char*>(value);
        } else {
          text += std::to_string(static_cast<int32_t>(DecodeFixed32(value)));
        }
      }
      result.push_back(text);
    }
    database_->FreeCursor(&cursor);
    return result;
  }
};

// One String parameter of width bytes holding text.
struct TStringParams {
  std::vector<TFieldDescriptor> descriptors;
  std::vector<uint8_t> data;
  void add(const std::string& text, uint16_t width = 40) {
    TFieldDescriptor d =
        NewFieldDescriptor(static_cast<int16_t>(descriptors.size() + 1), "p", edtString, width);
    ComputePhysicalSize(d);
    d.offset = static_cast<uint32_t>(data.size());
    data.push_back(1);
    std::vector<uint8_t> value(d.physicalSize, 0);
    std::memcpy(value.data(), text.data(), std::min<size_t>(text.size(), width));
    data.insert(data.end(), value.begin(), value.end());
    descriptors.push_back(d);
  }
};

// Integer parameters, each with a value or NULL.
struct TIntegerParams {
  std::vector<TFieldDescriptor> descriptors;
  std::vector<uint8_t> data;
  TIntegerParams(std::initializer_list<std::optional<int32_t>> values) {
    for (const std::optional<int32_t>& value : values) add(value);
  }
  void add(std::optional<int32_t> value) {
    TFieldDescriptor d =
        NewFieldDescriptor(static_cast<int16_t>(descriptors.size() + 1), "p", edtInteger);
    ComputePhysicalSize(d);
    d.offset = static_cast<uint32_t>(data.size());
    data.push_back(value.has_value() ? 1 : 0);
    data.resize(data.size() + 4);
    EncodeFixed32(data.data() + d.offset + 1, static_cast<uint32_t>(value.value_or(0)));
    descriptors.push_back(d);
  }
};

INSTANTIATE_SQL_SESSIONS(DmlExecutionTest);

TEST_P(DmlExecutionTest, InsertWithStringParametersInsideACommittedTransaction) {
  TTableDefinition definition;
  definition.tableName = "notes";
  definition.fields.push_back(NewFieldDescriptor(1, "id", edtInteger));
  definition.fields.push_back(NewFieldDescriptor(2, "body", edtString, 30));
  makeTable(definition);
  TQueryStatement& start = newStatement();
  start.Prepare("START TRANSACTION");
  TQueryStatement& insert = newStatement();
  insert.Prepare("INSERT INTO notes (id, body) VALUES (7, ?)");
  TQueryStatement& commit = newStatement();
  commit.Prepare("COMMIT FLUSH");
  for (const std::string text : {"first", "second"}) {
    execute(start);
    TStringParams params;
    params.add(text);
    EXPECT_EQ(execute(insert, params.descriptors, params.data), 1);
    EXPECT_TRUE(database_->InTransaction());
    execute(commit);
    EXPECT_FALSE(database_->InTransaction());
  }
  EXPECT_EQ(rows("notes"), (std::vector<std::string>{"7,first", "7,second"}));
  // Outside a transaction an INSERT starts none of its own.
  EXPECT_EQ(run("INSERT INTO notes VALUES (8, 'third')"), 1);
  EXPECT_FALSE(database_->InTransaction());
  EXPECT_EQ(rows("notes").back(), "8,third");
}

// Also when the key moved is the primary key, whose order the rows must not be walked in.
TEST_P(DmlExecutionTest, UpdateMovesEachKeyOnceAndSeesEarlierAssignments) {
  makeTable("t", {"id", "a", "b"});
  run("CREATE TABLE k (id INTEGER, a INTEGER, b INTEGER, PRIMARY KEY (id))");
  for (const std::string table : {"t", "k"}) {
    SCOPED_TRACE(table);
    addRows(table, {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 5, 0}});
    EXPECT_EQ(run("UPDATE " + table + " SET id = id + 10"), 5);
    EXPECT_EQ(run("UPDATE " + table + " SET a = a + 1, b = a WHERE id > 12"), 3);
    EXPECT_EQ(rows(table),
              (std::vector<std::string>{"11,1,0", "12,2,0", "13,4,4", "14,5,5", "15,6,6"}));
    EXPECT_FALSE(database_->InTransaction());
  }
}

// An UPDATE whose new values take a row out of the rows its WHERE selects through an index still
// writes every row selected at the start, once: with the index on a column of the condition only,
// on the changed column, and when the changed column is the key the rows are found by.
TEST_P(DmlExecutionTest, RowsLeavingTheIndexedSelectionAreEachUpdatedOnce) {
  run("CREATE TABLE z (id INTEGER, b INTEGER, c INTEGER, PRIMARY KEY (id))");
  run("CREATE INDEX zc ON z (c)");
  const std::vector<std::vector<int32_t>> start{{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 1, 4}};
  struct TCase {
    std::string update;
    int32_t count;
    std::vector<std::string> rows;
  };
  const std::vector<TCase> cases{
      {"UPDATE z SET b = 0 WHERE id > 0 AND b = 1", 4, {"1,0,1", "2,0,2", "3,0,3", "4,0,4"}},
      {"UPDATE z SET c = 0 WHERE c > 0", 4, {"1,1,0", "2,1,0", "3,1,0", "4,1,0"}},
      {"UPDATE z SET c = c + 10 WHERE c > 0 AND c < 10",
       4,
       {"1,1,11", "2,1,12", "3,1,13", "4,1,14"}},
      {"UPDATE z SET c = 5 - c WHERE c >= 1", 4, {"1,1,4", "2,1,3", "3,1,2", "4,1,1"}},
      {"UPDATE z SET id = id + 10 WHERE id > 0", 4, {"11,1,1", "12,1,2", "13,1,3", "14,1,4"}},
      {"UPDATE z SET id = id - 10 WHERE id > 1", 3, {"1,1,1", "-8,1,2", "-7,1,3", "-6,1,4"}},
      {"UPDATE z SET id = 10 - id WHERE id >= 1 AND id <= 4",
       4,
       {"9,1,1", "8,1,2", "7,1,3", "6,1,4"}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.update);
    run("DELETE FROM z");
    addRows("z", start);
    EXPECT_EQ(run(test.update), test.count);
    std::vector<std::string> expected = test.rows;
    std::vector<std::string> written = rows("z");
    std::sort(expected.begin(), expected.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
  }
}

// Run again with other values, an UPDATE and a DELETE by key find the rows of the new values only,
// whether a filter on an index (the table with a primary key) or a per-row test finds them.
TEST_P(DmlExecutionTest, AStatementRunsAgainWithNewParameterValues) {
  makeTable("t", {"id", "a"});
  run("CREATE TABLE k (id INTEGER, a INTEGER, PRIMARY KEY (id))");
  for (const std::string table : {"t", "k"}) {
    SCOPED_TRACE(table);
    addRows(table, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    TQueryStatement& update = newStatement();
    update.Prepare("UPDATE " + table + " SET a = ? WHERE id = ?");
    for (const auto& [a, id] : std::vector<std::pair<int32_t, int32_t>>{{7, 3}, {8, 1}, {9, 3}}) {
      const TIntegerParams params{a, id};
      EXPECT_EQ(execute(update, params.descriptors, params.data), 1);
    }
    // A key that matches nothing, then one that matches again.
    for (const auto& [id, count] : std::vector<std::pair<int32_t, int32_t>>{{5, 0}, {2, 1}}) {
      const TIntegerParams params{6, id};
      EXPECT_EQ(execute(update, params.descriptors, params.data), count);
    }
    EXPECT_EQ(rows(table), (std::vector<std::string>{"1,8", "2,6", "3,9", "4,0"}));
    TQueryStatement& erase = newStatement();
    erase.Prepare("DELETE FROM " + table + " WHERE id = ?");
    for (const auto& [id, count] :
         std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {4, 1}, {2, 0}}) {
      const TIntegerParams params{id};
      EXPECT_EQ(execute(erase, params.descriptors, params.data), count);
    }
    EXPECT_EQ(rows(table), (std::vector<std::string>{"1,8", "3,9"}));
  }
}

TEST_P(DmlExecutionTest, InsertSelectFromAnotherTableAndFromItself) {
  makeTable("t", {"id", "a"});
  makeTable("u", {"id", "a"});
  addRows("t", {{1, 1}, {2, 2}, {3, 3}});
  EXPECT_EQ(run("INSERT INTO u SELECT * FROM t WHERE a >= 2"), 2);
  EXPECT_EQ(rows("u"), (std::vector<std::string>{"2,2", "3,3"}));
  // Rows the statement adds to its own source are not read again.
  EXPECT_EQ(run("INSERT INTO t (id, a) SELECT id + 100, a * 2 FROM t WHERE a > 1"), 2);
  EXPECT_EQ(rows("t"), (std::vector<std::string>{"1,1", "2,2", "3,3", "102,4", "103,6"}));
  EXPECT_FALSE(database_->InTransaction());
}

TEST_P(DmlExecutionTest, UpdateWithoutMatchLeavesNoTransactionOpen) {
  makeTable("t", {"id"});
  addRows("t", {{1}, {2}});
  EXPECT_EQ(run("UPDATE t SET id = 5 WHERE id = 99"), 0);
  EXPECT_FALSE(database_->InTransaction());
  EXPECT_EQ(run("DELETE FROM t WHERE id = 99"), 0);
  EXPECT_FALSE(database_->InTransaction());
}

TEST_P(DmlExecutionTest, DeleteWithAndWithoutWhere) {
  makeTable("t", {"id", "a"});
  addRows("t", {{1, 10}, {2, 20}, {3, 10}, {4, -1}});
  EXPECT_EQ(run("DELETE FROM t WHERE a = 10"), 2);
  EXPECT_EQ(rows("t"), (std::vector<std::string>{"2,20", "4,-"}));
  EXPECT_EQ(run("DELETE FROM t"), 2);
  EXPECT_TRUE(rows("t").empty());
}

TEST_P(DmlExecutionTest, UpdateAndDeleteThroughAnInnerJoin) {
  makeTable("t", {"id", "a"});
  makeTable("u", {"id"});
  addRows("t", {{1, 0}, {2, 0}, {3, 0}});
  addRows("u", {{3}, {1}});
  EXPECT_EQ(run("UPDATE t SET a = 1 FROM t INNER JOIN u ON t.id = u.id"), 2);
  EXPECT_EQ(rows("t"), (std::vector<std::string>{"1,1", "2,0", "3,1"}));
  EXPECT_EQ(run("DELETE FROM t INNER JOIN u ON t.id = u.id WHERE u.id = 3"), 1);
  EXPECT_EQ(rows("t"), (std::vector<std::string>{"1,1", "2,0"}));
}

// The sub-query's rows are gathered before the first row is written.
TEST_P(DmlExecutionTest, UpdateAndDeleteWithAnInSubQuery) {
  makeTable("t", {"id", "a"});
  makeTable("u", {"id"});
  addRows("t", {{1, 0}, {2, 0}, {3, 0}});
  addRows("u", {{2}, {3}});
  EXPECT_EQ(run("UPDATE t SET a = 5 WHERE id IN (SELECT id FROM u)"), 2);
  EXPECT_EQ(run("DELETE FROM t WHERE id IN (SELECT id FROM u WHERE id > 2)"), 1);
  EXPECT_EQ(run("INSERT INTO u SELECT id + 10 FROM t WHERE a IN (SELECT a FROM t WHERE id = 2)"),
            1);
  EXPECT_EQ(rows("t"), (std::vector<std::string>{"1,0", "2,5"}));
  EXPECT_EQ(rows("u"), (std::vector<std::string>{"2", "3", "12"}));
}

TEST_P(DmlExecutionTest, ACallersTransactionKeepsOrDropsTheRows) {
  makeTable("t", {"id"});
  addRows("t", {{1}, {2}, {3}});
  run("START TRANSACTION");
  EXPECT_EQ(run("DELETE FROM t WHERE id < 3"), 2);
  EXPECT_EQ(run("INSERT INTO t VALUES (9)"), 1);
  EXPECT_TRUE(database_->InTransaction());
  run("ROLLBACK");
  EXPECT_EQ(rows("t"), (std::vector<std::string>{"1", "2", "3"}));
}

void abortAt(void* owner, int percent, bool& abort) {
  *static_cast<std::vector<int>*>(owner) = {percent};
  abort = percent >= 70;
}

TEST_P(DmlExecutionTest, AnAbortKeepsTheRowsOfTheIntermediateCommits) {
  // 1,000 rows of 104 bytes: with the default buffers (2 * 32768 / 104) the statement commits
  // every 630 rows.
  makeWideTable();
  {
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName("wide");
    cursor.OpenTable();
    EXPECT_EQ(cursor.FieldValues().GetRecordSize(), 104u);
    database_->FreeCursor(&cursor);
  }
  // INSERT ... SELECT of the 1,000 rows into an empty table of the same layout.
  makeWideTable("copy", 0);
  TQueryStatement& copy = newStatement();
  copy.Prepare("INSERT INTO copy SELECT * FROM wide");
  std::vector<int> percents;
  copy.SetOnQueryProgress(&percents, abortAt);
  EXPECT_EQ(execute(copy), 630);
  EXPECT_EQ(rows("copy").size(), 630u);
  TQueryStatement& statement = newStatement();
  statement.Prepare("DELETE FROM wide");
  std::vector<int> last;
  statement.SetOnQueryProgress(&last, abortAt);
  EXPECT_EQ(execute(statement), 630);
  EXPECT_FALSE(database_->InTransaction());
  EXPECT_EQ(rows("wide").size(), 370u);
  EXPECT_EQ(rows("wide").front(), "631,-");
  // A written interval: every 100 rows.
  TQueryStatement& update = newStatement();
  update.Prepare("UPDATE wide SET id = 0 COMMIT INTERVAL 100");
  update.SetOnQueryProgress(&last, abortAt);
  EXPECT_EQ(execute(update), 200);
  EXPECT_EQ(rows("wide")[199], "0,-");
  EXPECT_EQ(rows("wide")[200], "831,-");
}

void recordPercents(void* owner, int percent, bool& abort) {
  auto& percents = *static_cast<std::vector<int>*>(owner);
  percents.push_back(percent);
  abort = percents.size() == 3 && percents.front() < 0;
}

TEST_P(DmlExecutionTest, CommitIntervalsOfZero) {
  makeTable("t", {"id"});
  std::vector<std::vector<int32_t>> values;
  for (int32_t i = 1; i <= 20; ++i) values.push_back({i});
  addRows("t", values);
  // A written interval of 0: no intermediate commit, so an abort keeps nothing.
  std::vector<int> percents{-1};
  TQueryStatement& none = newStatement();
  none.Prepare("DELETE FROM t COMMIT INTERVAL 0");
  none.SetOnQueryProgress(&percents, recordPercents);
  EXPECT_EQ(execute(none), 0);
  EXPECT_EQ(rows("t").size(), 20u);
  // Records larger than twice the data buffer: the computed interval is one row, not zero. (The
  // buffer is a setting of the engine that runs the statement: this process's only when local.)
  if (remote()) return;
  engine_.Settings().MaxTableDataBufferSize = 8;
  percents = {-1};
  TQueryStatement& each = newStatement();
  each.Prepare("DELETE FROM t");
  each.SetOnQueryProgress(&percents, recordPercents);
  EXPECT_EQ(execute(each), 1);  // aborted as the second row is read
  EXPECT_EQ(rows("t").size(), 19u);
  // Run to its end, the progress closes with 100 (once).
  percents.clear();
  TQueryStatement& whole = newStatement();
  whole.Prepare("UPDATE t SET id = id * 2");
  whole.SetOnQueryProgress(&percents, recordPercents);
  EXPECT_EQ(execute(whole), 19);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1);
}

// One statement of a table of cases run in order: $ stands for the table, a parameter without a
// value is NULL.
struct TWriteCase {
  const char* text;
  std::vector<std::optional<int32_t>> params;
  int32_t count;
};

// An UPDATE or DELETE naming its row by the whole primary key finds it by a key search; every
// case must give the rows and counts of the same statements on a table without a key. The cases
// run in order on one prepared statement per text, so a by-key execution also follows one that
// took the filter way (the NULL key) and the other way round.
TEST_P(DmlExecutionTest, WritesByPrimaryKeyMatchThoseOnATableWithoutOne) {
  auto runCases = [&](const std::string& table, const std::vector<TWriteCase>& cases) {
    SCOPED_TRACE(table);
    std::map<std::string, TQueryStatement*> prepared;
    for (const TWriteCase& c : cases) {
      std::string text = c.text;
      text.replace(text.find('$'), 1, table);
      SCOPED_TRACE(text);
      TQueryStatement*& statement = prepared[text];
      if (statement == nullptr) {
        statement = &newStatement();
        statement->Prepare(text);
      }
      TIntegerParams params{};
      for (const std::optional<int32_t>& value : c.params) params.add(value);
      EXPECT_EQ(execute(*statement, params.descriptors, params.data), c.count);
      EXPECT_FALSE(database_->InTransaction());
    }
  };
  const std::vector<TWriteCase> single = {
      {"UPDATE $ SET a = ? WHERE id = ?", {5, 3}, 1},                // hit
      {"UPDATE $ SET a = ? WHERE id = ?", {6, 9}, 0},                // miss
      {"UPDATE $ SET a = ? WHERE id = ?", {7, std::nullopt}, 0},     // NULL key
      {"UPDATE $ SET a = ? WHERE id = ?", {8, 1}, 1},                // hit after it
      {"UPDATE $ SET a = a + 1 WHERE id = ? AND a = ?", {2, 0}, 1},  // other term true
      {"UPDATE $ SET a = a + 1 WHERE id = ? AND a = ?", {2, 0}, 0},  // ... now false
      {"UPDATE $ SET id = id + 10 WHERE id = ?", {4}, 1},            // moves its key
      {"UPDATE $ SET id = id + 10 WHERE id = ?", {4}, 0},            // gone from 4
      {"UPDATE $ SET a = 9 WHERE 14 = id", {}, 1},                   // constant, left
      {"UPDATE $ SET a = a + 100 WHERE id = ? OR a = 1", {1}, 2},    // not by key
      {"DELETE FROM $ WHERE id = ? AND a = ?", {3, 0}, 0},           // other term false
      {"DELETE FROM $ WHERE id = ?", {3}, 1},                        // delete
      {"DELETE FROM $ WHERE id = ?", {3}, 0},                        // already gone
  };
  makeTable("t", {"id", "a"});
  run("CREATE TABLE k (id INTEGER, a INTEGER, PRIMARY KEY (id))");
  for (const std::string table : {"t", "k"}) {
    addRows(table, {{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    runCases(table, single);
    EXPECT_EQ(rows(table), (std::vector<std::string>{"1,108", "2,101", "14,9"}));
  }
  // A key of two fields: both must be named; one alone goes the filter way.
  const std::vector<TWriteCase> pair = {
      {"UPDATE $ SET b = ? WHERE id = ? AND a = ?", {5, 1, 2}, 1},  // hit
      {"UPDATE $ SET b = ? WHERE a = ? AND id = ?", {6, 1, 2}, 1},  // hit, fields swapped
      {"UPDATE $ SET b = ? WHERE a = ? AND id = ?", {6, 3, 1}, 0},  // miss
      {"UPDATE $ SET b = ? WHERE id = ? AND a = ?", {7, 2, std::nullopt}, 0},
      {"UPDATE $ SET b = ? WHERE id = ?", {8, 2}, 2},  // half the key
      {"DELETE FROM $ WHERE a = ? AND id = ?", {1, 2}, 1},
  };
  makeTable("t2", {"id", "a", "b"});
  run("CREATE TABLE k2 (id INTEGER, a INTEGER, b INTEGER, PRIMARY KEY (id, a))");
  for (const std::string table : {"t2", "k2"}) {
    addRows(table, {{1, 1, 0}, {1, 2, 0}, {2, 1, 0}, {2, 2, 0}});
    runCases(table, pair);
    EXPECT_EQ(rows(table), (std::vector<std::string>{"1,1,0", "1,2,5", "2,2,8"}));
  }
}

TEST_P(DmlExecutionTest, TheSqlTriggerSeesTheRowsAffected) {
  if (remote()) GTEST_SKIP() << "the trigger hook is the engine's that runs the statement";
  struct Hook : ISQLTriggerHook {
    void SQLTrigger(TDataSession&, TDataDirectory&, int64_t rows, double, const std::string&,
                    uint8_t kind) override {
      seen.push_back(std::to_string(kind) + ":" + std::to_string(rows));
    }
    std::vector<std::string> seen;
  } hook;
  makeTable("t", {"id"});
  engine_.SetSQLTriggerHook(&hook);
  run("INSERT INTO t VALUES (1)");
  run("UPDATE t SET id = 2");
  run("DELETE FROM t");
  engine_.SetSQLTriggerHook(nullptr);
  EXPECT_EQ(hook.seen, (std::vector<std::string>{"2:1", "3:1", "4:1"}));
}

TEST_P(DmlExecutionTest, MemoValuesAreWrittenAndSetToNull) {
  run("CREATE TABLE m (id INTEGER, body MEMO)");
  TStringParams params;
  params.add("a longer text for the memo column");
  TQueryStatement& insert = newStatement();
  insert.Prepare("INSERT INTO m VALUES (1, ?)");
  EXPECT_EQ(execute(insert, params.descriptors, params.data), 1);
  run("INSERT INTO m VALUES (2, NULL)");
  EXPECT_EQ(run("UPDATE m SET body = 'short' WHERE id = 2"), 1);
  auto bodies = [&] {
    std::vector<std::string> result;
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName("m");
    cursor.OpenTable();
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      bool isNull = false;
      cursor.GetFieldValue(2, record.data(), isNull, nullptr);
      if (isNull) {
        result.push_back("-");
        continue;
      }
      const uint32_t size = cursor.OpenBlob(2, record.data());
      std::string text(size, '\0');
      cursor.GetBlob(2, record.data(), true, size, reinterpret_cast<uint8_t*>(text.data()), 0);
      cursor.FreeBlob(2, record.data());
      result.push_back(text);
    }
    database_->FreeCursor(&cursor);
    return result;
  };
  EXPECT_EQ(bodies(), (std::vector<std::string>{"a longer text for the memo column", "short"}));
  EXPECT_EQ(run("UPDATE m SET body = NULL WHERE id = 1"), 1);
  EXPECT_EQ(bodies(), (std::vector<std::string>{"-", "short"}));
}

TEST_P(DmlExecutionTest, AFailedRowRollsBackTheOwnTransaction) {
  TTableDefinition definition;
  definition.tableName = "t";
  definition.fields.push_back(NewFieldDescriptor(1, "id", edtInteger));
  definition.fields[0].required = true;
  makeTable(definition);
  addRows("t", {{1}, {2}, {3}});
  EXPECT_NE(runError("UPDATE t SET id = NULL WHERE id > 1"), "");
  EXPECT_FALSE(database_->InTransaction());
  EXPECT_EQ(rows("t"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_P(DmlExecutionTest, ParametersAreCheckedAgainAndAValueThatDoesNotFitIsNamed) {
  makeTable("t", {"id"});
  TQueryStatement& statement = newStatement();
  statement.Prepare("INSERT INTO t (id) VALUES (?)");
  // A text parameter for an Integer column fails the check of the values.
  TStringParams text;
  text.add("abc");
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { execute(statement, text.descriptors, text.data); }),
            KURA_SQLPARSE);
  // A LargeInt beyond the Integer range fails the conversion.
  TFieldDescriptor large = NewFieldDescriptor(1, "p", edtLargeInt);
  ComputePhysicalSize(large);
  std::vector<uint8_t> data(9, 0);
  data[0] = 1;
  EncodeFixed64(data.data() + 1, uint64_t{1} << 40);
  try {
    execute(statement, {large}, data);
    ADD_FAILURE() << "inserted";
  } catch (const EKuraEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), KURA_SQLEXEC);
    EXPECT_EQ(error.MessageText(),
              "SQL execution error - Internal error: type mismatch between column id and "
              "constant value id in INSERT statement");
  }
  EXPECT_TRUE(rows("t").empty());
}

// Texts written one after another through one prepared statement, each shorter than the one
// before, keep nothing of the longer ones: neither after a key converted from a LargeInt nor when
// the text is the only value written.
TEST_P(DmlExecutionTest, AShorterTextKeepsNothingOfTheLongerOneBefore) {
  run("CREATE TABLE t (id INTEGER, body VARCHAR(30), PRIMARY KEY (id))");
  TQueryStatement& insert = newStatement();
  insert.Prepare("INSERT INTO t (id, body) VALUES (?, ?)");
  TQueryStatement& update = newStatement();
  update.Prepare("UPDATE t SET body = ? WHERE id = ?");
  const std::vector<std::string> texts{"a text of twenty-nine letters", "twelve bytes", "one", ""};
  for (size_t i = 0; i < texts.size(); ++i) {
    TFieldDescriptor key = NewFieldDescriptor(1, "k", edtLargeInt);
    ComputePhysicalSize(key);
    TStringParams params;
    params.add(texts[i]);
    TFieldDescriptor body = params.descriptors[0];
    body.number = 2;
    body.offset += 1 + key.physicalSize;
    std::vector<uint8_t> data(1 + key.physicalSize, 0);
    data[0] = 1;
    EncodeFixed64(data.data() + 1, i + 1);
    data.insert(data.end(), params.data.begin(), params.data.end());
    EXPECT_EQ(execute(insert, {key, body}, data), 1);
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    TStringParams params;
    params.add(texts[i]);
    const TIntegerParams id{1};
    TFieldDescriptor key = id.descriptors[0];
    key.number = 2;
    key.offset += static_cast<uint32_t>(params.data.size());
    params.descriptors.push_back(key);
    params.data.insert(params.data.end(), id.data.begin(), id.data.end());
    EXPECT_EQ(execute(update, params.descriptors, params.data), 1);
    EXPECT_EQ(rows("t").front(), texts[i].empty() ? "1,-" : "1," + texts[i]);
  }
  EXPECT_EQ(rows("t"), (std::vector<std::string>{"1,-", "2,twelve bytes", "3,one", "4,-"}));
}

// A prepared INSERT with constants beside its parameters, run many times: the constants are
// written each time, the parameters are checked each time, and every unique index (the primary
// one and a secondary one) refuses a duplicate in any run, also after runs that failed.
TEST_P(DmlExecutionTest, APreparedInsertWithConstantsAndParametersRunsAgain) {
  run("CREATE TABLE k (id INTEGER, a INTEGER, b INTEGER, PRIMARY KEY (id))");
  run("CREATE UNIQUE INDEX ib ON k (b)");
  TQueryStatement& insert = newStatement();
  insert.Prepare("INSERT INTO k (id, a, b) VALUES (?, 5, ?)");
  struct TRun {
    int32_t id;
    std::optional<std::string> text;  // a String parameter for b instead of an Integer one
    int32_t b;
    uint16_t code;  // 0: the row is written
  };
  const TRun runs[] = {
      {1, std::nullopt, 10, 0},
      {2, std::nullopt, 20, 0},
      {3, "30", 0, KURA_SQLPARSE},
      {1, std::nullopt, 40, KURA_KEYVIOL},
      {4, std::nullopt, 20, KURA_KEYVIOL},
      {3, std::nullopt, 30, 0},
      {5, "50", 0, KURA_SQLPARSE},
      {5, std::nullopt, 50, 0},
  };
  for (const TRun& r : runs) {
    SCOPED_TRACE(r.id);
    TIntegerParams params{r.id};
    if (r.text.has_value()) {
      TStringParams text;
      text.add(*r.text);
      for (TFieldDescriptor d : text.descriptors) {
        d.number = 2;
        d.offset += static_cast<uint32_t>(params.data.size());
        params.descriptors.push_back(d);
      }
      params.data.insert(params.data.end(), text.data.begin(), text.data.end());
    } else {
      params.add(r.b);
    }
    EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { execute(insert, params.descriptors, params.data); }),
              r.code);
  }
  EXPECT_EQ(rows("k"), (std::vector<std::string>{"1,5,10", "2,5,20", "3,5,30", "5,5,50"}));
}

// A prepared statement run again with parameters of the same types: where the check of a value
// or condition reads a parameter's value (a text turned into a date, a REPEAT count sizing the
// result), each run is checked with its own values; a plain comparison keeps its answer.
TEST_P(DmlExecutionTest, ChecksThatReadAParametersValueAreMadeOnEveryRun) {
  run("CREATE TABLE t (id INTEGER, s VARCHAR(20), d DATE, PRIMARY KEY (id))");
  for (const char* text : {"INSERT INTO t VALUES (1, 'x', '2024-01-02')",
                           "INSERT INTO t VALUES (2, 'x', '2024-03-04')",
                           "INSERT INTO t VALUES (3, 'x', '2024-05-06')"})
    run(text);
  const auto idAndText = [&] {
    std::vector<std::string> result;
    for (const std::string& row : rows("t")) result.push_back(row.substr(0, row.rfind(',')));
    return result;
  };
  TQueryStatement& byDate = newStatement();
  byDate.Prepare("UPDATE t SET s = 'd' WHERE d = ?");
  struct TDateRun {
    const char* day;
    int32_t rows;
    uint16_t code;
  };
  for (const TDateRun& r :
       {TDateRun{"2024-03-04", 1, 0}, TDateRun{"2024-05-06", 1, 0}, TDateRun{"2024-05-07", 0, 0},
        TDateRun{"no date", 0, KURA_SQLPARSE}, TDateRun{"2024-01-02", 1, 0}}) {
    SCOPED_TRACE(r.day);
    TStringParams day;
    day.add(r.day);
    int32_t affected = -1;
    EXPECT_EQ(
        kiwa_test::ErrorCodeOf([&] { affected = execute(byDate, day.descriptors, day.data); }),
        r.code);
    if (r.code == 0) {
      EXPECT_EQ(affected, r.rows);
    }
  }
  EXPECT_EQ(idAndText(), (std::vector<std::string>{"1,d", "2,d", "3,d"}));
  TQueryStatement& repeat = newStatement();
  repeat.Prepare("UPDATE t SET s = REPEAT('ab', ?) WHERE id = ?");
  for (const auto& [count, id] : {std::pair{1, 1}, std::pair{5, 2}, std::pair{3, 3}}) {
    const TIntegerParams params{count, id};
    EXPECT_EQ(execute(repeat, params.descriptors, params.data), 1);
  }
  // A count whose result could not be held is refused before any row is read.
  const TIntegerParams tooMany{1 << 30, 3};
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { execute(repeat, tooMany.descriptors, tooMany.data); }),
            KURA_SQLPARSE);
  TQueryStatement& byKey = newStatement();
  byKey.Prepare("UPDATE t SET s = 'k' WHERE id = ?");
  for (const std::optional<int32_t> id :
       {std::optional{3}, std::optional{4}, std::optional<int32_t>{}, std::optional{3}}) {
    const TIntegerParams params{id};
    EXPECT_EQ(execute(byKey, params.descriptors, params.data), id == 3 ? 1 : 0);
  }
  TStringParams text;
  text.add("3");
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { execute(byKey, text.descriptors, text.data); }),
            KURA_SQLPARSE);
  EXPECT_EQ(idAndText(), (std::vector<std::string>{"1,ab", "2,ababababab", "3,k"}));
}

TEST_P(DmlExecutionTest, TransactionMessagesNameTheDatabase) {
  EXPECT_EQ(masked(runError("COMMIT")),
            "SQL execution error - No transaction in progress for <db> database");
  EXPECT_EQ(masked(runError("ROLLBACK WORK")),
            "SQL execution error - No transaction in progress for <db> database");
  EXPECT_EQ(runError("START TRANSACTION"), "");
  EXPECT_TRUE(database_->InTransaction());
  EXPECT_EQ(masked(runError("START TRANSACTION")),
            "SQL execution error - Transaction already in progress for <db> database");
  EXPECT_EQ(runError("COMMIT WORK FLUSH"), "");
  EXPECT_FALSE(database_->InTransaction());
}

}  // namespace
}  // namespace kura

namespace kura {
namespace {

// A statement of a second process, stopped part-way after its first intermediate commit: this
// process sees exactly the committed rows, and after the writer is killed the table opens and
// holds them.
TEST_P(DmlExecutionTest, AnotherProcessSeesTheCommittedRowsAndAKillKeepsThem) {
  if (remote()) GTEST_SKIP() << "the writer process works on the files directly";
  makeWideTable();
  const std::string ready = (folder_.Path() / "ready").string();
  // At 70 % the writer has passed its commit after row 630 (2 * 32768 / 104-byte records).
  pid_t child = kiwa_test::SpawnHelper("sql_writer",
                                       {ForwardToBackSlashes((folder_.DriveC() / "db").string()),
                                        "UPDATE wide SET id = id + 5000", ready, "70"});
  ASSERT_GT(child, 0);
  ASSERT_TRUE(kiwa_test::WaitForFile(ready));
  auto moved = [&] {
    int count = 0;
    for (const std::string& row : rows("wide")) count += std::stoi(row) > 5000 ? 1 : 0;
    return count;
  };
  EXPECT_EQ(moved(), 630);
  kill(child, SIGKILL);
  kiwa_test::WaitHelper(child);
  EXPECT_EQ(rows("wide").size(), 1000u);
  EXPECT_EQ(moved(), 630);
  TDataCursor& cursor = database_->CreateCursor();
  cursor.SetTableName("wide");
  cursor.SetExclusive(true);
  EXPECT_TRUE(cursor.RepairTable(true));
  // The same for an INSERT ... SELECT killed part-way.
  makeWideTable("copy", 0);
  std::filesystem::remove(ready);
  child = kiwa_test::SpawnHelper("sql_writer",
                                 {ForwardToBackSlashes((folder_.DriveC() / "db").string()),
                                  "INSERT INTO copy SELECT * FROM wide", ready, "70"});
  ASSERT_GT(child, 0);
  ASSERT_TRUE(kiwa_test::WaitForFile(ready));
  EXPECT_EQ(rows("copy").size(), 630u);
  kill(child, SIGKILL);
  kiwa_test::WaitHelper(child);
  EXPECT_EQ(rows("copy").size(), 630u);
  cursor.SetTableName("copy");
  EXPECT_TRUE(cursor.RepairTable(true));
  database_->FreeCursor(&cursor);
}

}  // namespace
}  // namespace kura
