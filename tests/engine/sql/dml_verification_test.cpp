// Verification of INSERT, UPDATE and DELETE: target columns matched with values, values typed
// against their columns, the tables opened writable in physical order, and the function tables
// of LASTAUTOINC and IDENT_CURRENT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/sql/data_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/support/error_code_of.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;

// Prepares writing statements against two small tables and checks what verification makes of them:
// error messages, expanded column lists, converted values and the state of the opened cursors. The
// constructor creates the tables first, since Prepare resolves names and types against them.
// Cursors are inspected after Prepare, and the row order only after Execute. The last test also
// changes a prepared query by hand to reach an error at refresh time.
class DmlVerificationTest : public SqlTest {
 protected:
  // The columns of t are a number, a string and a date, so a value can fit one and be refused by
  // another. Column c exists only in u, and the cases show its type fits t.a but not t.b.
  DmlVerificationTest() {
    TTableDefinition t;
    t.tableName = "t";
    t.fields = {NewFieldDescriptor(1, "a", edtInteger), NewFieldDescriptor(2, "b", edtString, 10),
                NewFieldDescriptor(3, "d", edtDate)};
    makeTable(t);
    makeTable("u", {"a", "c"});
  }
};

TEST_F(DmlVerificationTest, TargetColumnsAndValuesGiveTheirMessages) {
  // A count mismatch is reported at the last listed column: in INSERT INTO t (a, b) VALUES (1)
  // that is b at column 19. Without a list it is reported at the table name, column 13. A wrong
  // type is reported at the value, and for a + 1 at the operator, column 23 of the DELETE.
  const struct {
    const char* text;
    std::string message;  // "" when the statement is accepted
  } cases[] = {
      {"INSERT INTO t (a, b) VALUES (1)",
       "The number of columns must match match the number of values in INSERT SQL statement at "
       "line 1, column 19"},
      {"INSERT INTO t (a) VALUES (1, 2)",
       "The number of columns must match match the number of values in INSERT SQL statement at "
       "line 1, column 16"},
      {"INSERT INTO t VALUES (1, 'x', '2024-05-01')", ""},
      {"INSERT INTO t VALUES (1, 'x')",
       "The number of columns must match match the number of values in INSERT SQL statement at "
       "line 1, column 13"},
      {"INSERT INTO t VALUES ('x', 1, '2024-05-01')",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
       "BCD expression but instead found 'x' in INSERT SQL statement at line 1, column 23"},
      {"INSERT INTO t (d) VALUES ('no date')",
       "Expected NULL, Date, Time, or Timestamp expression but instead found 'no date' in INSERT "
       "SQL statement at line 1, column 27"},
      {"INSERT INTO t (zz) VALUES (1)",
       "Expected column name but instead found zz in INSERT SQL statement at line 1, column 16"},
      {"INSERT INTO t (a, b) SELECT a, c FROM u",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found c in "
       "INSERT SQL statement at line 1, column 32"},
      {"INSERT INTO u SELECT a, c FROM u", ""},
      {"UPDATE t SET u.a = 1 FROM t, u",
       "Only columns from the table being updated can be assigned a value in UPDATE SQL "
       "statement at line 1, column 14"},
      {"UPDATE t SET zz = 1",
       "Expected column name but instead found zz in UPDATE SQL statement at line 1, column 14"},
      {"UPDATE t SET a = b",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
       "BCD expression but instead found b in UPDATE SQL statement at line 1, column 18"},
      {"UPDATE t SET b = 'x' || b, a = a + 1 WHERE a > 1", ""},
      {"UPDATE t SET a = u.c FROM t, u WHERE t.a = u.a", ""},
      {"DELETE FROM t WHERE zz = 1",
       "Expected column name but instead found zz in DELETE SQL statement at line 1, column 21"},
      {"DELETE FROM t WHERE a + 1",
       "Expected NULL, Boolean expression but instead found + in DELETE SQL statement at line "
       "1, column 23"},
      {"DELETE FROM t WHERE a IN (SELECT a FROM u)", ""},
  };
  for (const auto& c : cases) {
    const std::string expected = c.message.empty() ? "" : "SQL parsing error - " + c.message;
    // EXPECT lets the remaining cases run after a mismatch, and the streamed text names the
    // statement that failed.
    EXPECT_EQ(prepareError(c.text), expected) << c.text;
  }
}

TEST_F(DmlVerificationTest, AnInsertWithoutColumnListTakesEveryVisibleColumn) {
  TQueryStatement& statement = newStatement();
  // Prepare alone is enough here: it replaces the * that parsing leaves for a missing column list
  // with the table's own columns, and no row is inserted.
  statement.Prepare("INSERT INTO t VALUES (1, 'x', '2024-05-01')");
  std::vector<std::string> names;
  std::vector<int16_t> numbers;
  for (const auto& field : statement.Query->UpdateFields) {
    names.push_back(field->ColumnName);
    numbers.push_back(field->FieldNo);
  }
  // The order matters as much as the names, because the values are matched to the fields by
  // position.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(numbers, (std::vector<int16_t>{1, 2, 3}));
  // The date text became a date value.
  EXPECT_EQ(statement.Query->UpdateValues[2]->Value->DataType, edtDate);
}

// The tables open writable; UPDATE and DELETE walk their rows in physical order (an INSERT only
// appends and keeps the index order).
TEST_F(DmlVerificationTest, WritingStatementsReadTheirTablesWritableInPhysicalOrder) {
  for (const char* text : {"UPDATE t SET a = 1", "DELETE FROM t", "INSERT INTO t (a) VALUES (1)"}) {
    TQueryStatement& statement = newStatement();
    statement.Prepare(text);
    // The cursor is taken after Prepare has opened the table, and the reference is kept because
    // the same cursor is looked at again after Execute.
    TDataCursor& cursor = *statement.Query->SourceTables.front()->Cursor;
    EXPECT_FALSE(cursor.ReadOnly()) << text;
    TDataCursor* result = nullptr;
    std::string plan;
    statement.Execute(result, 0, nullptr, nullptr, false, plan);
    // Only INSERT starts with I, so physical order is expected for UPDATE and DELETE and refused
    // for INSERT. The test adds no rows before the first two run, so it checks the cursor's
    // setting and not the rows it yields.
    EXPECT_EQ(cursor.IsPhysicalOrder(), text[0] != 'I') << text;
  }
}

TEST_F(DmlVerificationTest, ATableOfUpdateOrDeleteCannotBeTheTargetOfARightOuterJoin) {
  // Turning this join round would make u the driver, but the first table of a DELETE has to stay
  // the driver, so the statement is refused. The position is that of u, at column 32.
  EXPECT_EQ(prepareError("DELETE FROM t RIGHT OUTER JOIN u ON t.a = u.a"),
            "SQL parsing error - u table cannot be the target of a RIGHT OUTER JOIN in DELETE "
            "SQL statement at line 1, column 32");
  // A SELECT turns it round.
  EXPECT_EQ(prepareError("SELECT * FROM t RIGHT OUTER JOIN u ON t.a = u.a"), "");
}

TEST_F(DmlVerificationTest, FunctionTablesAreOpenedAndAnUnopenedOneIsAnExecutionError) {
  TQueryStatement& prepared = newStatement();
  prepared.Prepare("SELECT IDENT_CURRENT('u'), a FROM t");
  // The table named in IDENT_CURRENT is kept apart from the FROM tables: u gets an entry here
  // although only t is selected from. The ASSERT guards the front() calls below.
  ASSERT_EQ(prepared.Query->FunctionTables.size(), 1u);
  EXPECT_TRUE(prepared.Query->FunctionTables.front()->Cursor->Open());
  EXPECT_TRUE(prepared.Query->FunctionTables.front()->Cursor->ReadOnly());
  // With its only function table open, the refresh must pass without an exception; the second call
  // below differs just by the added entry.
  prepared.Query->RefreshFunctionTables();

  // A function table that was never opened (its function was checked where no table is opened).
  auto unopened = std::make_unique<TSourceTable>(prepared.Query.get());
  unopened->SetTableName("u");
  // The query takes ownership, so the pointer is empty afterwards. Only a name was set on this
  // entry, and no cursor was opened for it.
  prepared.Query->FunctionTables.push_back(std::move(unopened));
  try {
    prepared.Query->RefreshFunctionTables();
    // Reached only if the refresh did not throw, which would otherwise let the test pass without
    // checking anything.
    ADD_FAILURE() << "refreshed";
  } catch (const EKuraEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), KURA_SQLEXEC);
    EXPECT_EQ(error.MessageText(),
              "SQL execution error - Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
  }
}

}  // namespace
}  // namespace kura
