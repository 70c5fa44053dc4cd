// The statement frame: the kind from the first words, the end of a statement, the error texts
// with line and column, and the statement handle's life on its database.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/sql/query_parser.h"
#include "engine/sql/source_alias_list.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/engine_object/component_services.h"
#include "platform/os_identity.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/test_tables.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;
using kiwa_test::SqlTest;

// Parse works on the text alone: the test makes no table, so the kind comes from the leading
// words, in capitals or not, and past an opening parenthesis. UNIQUE and NOCASE after CREATE still
// lead to skCreateIndex.
TEST_F(SqlTest, FirstWordsChooseTheKind) {
  const struct {
    const char* text;
    TStatementKind kind;
  } cases[] = {
      {"SELECT a FROM t", skSelect},
      {"(SELECT a FROM t)", skSelect},
      {"insert into t values (1)", skInsert},
      {"UPDATE t SET a = 1", skUpdate},
      {"DELETE FROM t", skDelete},
      {"CREATE TABLE t (a INTEGER)", skCreateTable},
      {"ALTER TABLE t", skAlterTable},
      {"EMPTY TABLE t", skEmptyTable},
      {"OPTIMIZE TABLE t", skOptimizeTable},
      {"EXPORT TABLE t TO f", skExportTable},
      {"IMPORT TABLE t FROM f", skImportTable},
      {"VERIFY TABLE t", skVerifyTable},
      {"REPAIR TABLE t", skRepairTable},
      {"UPGRADE TABLE t", skUpgradeTable},
      {"DROP TABLE t", skDropTable},
      {"RENAME TABLE t TO u", skRenameTable},
      {"CREATE INDEX i ON t (a)", skCreateIndex},
      {"Create Unique Index i ON t (a)", skCreateIndex},
      {"CREATE NOCASE INDEX i ON t (a)", skCreateIndex},
      {"DROP INDEX t.i", skDropIndex},
      {"START TRANSACTION", skStartTransaction},
      {"ROLLBACK", skRollback},
      {"COMMIT", skCommit},
  };
  for (const auto& c : cases) {
    // Each text gets its own statement, which the test need not delete, since the database frees
    // its statements when it closes.
    TQueryStatement& statement = newStatement();
    statement.Parse(c.text);
    EXPECT_EQ(statement.StatementKind, c.kind) << c.text;
    // The kind is held twice, by the statement and by its query, and the two must agree.
    EXPECT_EQ(statement.Query->StatementKind, c.kind) << c.text;
  }
}

// An unexpected word is reported where it begins, a missing one just past the end of the text:
// REPAIR fills columns 1 to 6, so the missing TABLE is at column 7. Until the kind is settled the
// message says only "SQL statement"; after that the kind's words stand in front of it.
TEST_F(SqlTest, TextErrorsCarryTheirContextLineAndColumn) {
  const std::string kinds =
      "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
      "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";
  // The message is a std::string because two of them are joined from kinds at run time; a const
  // char* would point into a temporary that is gone once the array is built.
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"(INSERT INTO t VALUES (1))",
       "Expected SELECT but instead found INSERT in SQL statement at line 1, column 2"},
      {"MERGE INTO t",
       "Expected " + kinds + " but instead found MERGE in SQL statement at line 1, column 1"},
      {"", "Missing " + kinds + " in SQL statement at line 1, column 1"},
      {"CREATE VIEW v",
       "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement at line "
       "1, "
       "column 8"},
      {"ALTER INDEX i",
       "Expected TABLE but instead found INDEX in SQL statement at line 1, column 7"},
      {"REPAIR", "Missing TABLE in SQL statement at line 1, column 7"},
      {"DROP VIEW v",
       "Expected TABLE or INDEX but instead found VIEW in SQL statement at line 1, column 6"},
      {"START WORK",
       "Expected TRANSACTION but instead found WORK in SQL statement at line 1, column 7"},
      // The kind's words as written, in capitals, blanks kept.
      {"create   unique", "Missing INDEX in CREATE   UNIQUE SQL statement at line 1, column 16"},
      {"drop\ntable", "Missing table name in DROPTABLE SQL statement at line 2, column 6"},
      {"SELECT a FROM t x y",
       "Expected end of statement but instead found y in SELECT SQL statement at line 1, column "
       "19"},
      {"ROLLBACK WORK NOW",
       "Expected end of statement but instead found NOW in ROLLBACK SQL statement at line 1, "
       "column "
       "15"},
      // Reported at the earlier table of the two.
      {"SELECT a FROM t x, u X",
       "Duplicate table or table correlation name X in SELECT SQL statement at line 1, column 15"},
      {"SELECT a FROM t, t",
       "Duplicate table or table correlation name t in SELECT SQL statement at line 1, column 15"},
      {"SELECT a, 'abc FROM t",
       "Expected ' but instead found 'abc FROM  in SELECT SQL statement at line 1, column 11"},
      // After a sub-query the outer statement's context holds again.
      {"DELETE FROM t WHERE a IN (SELECT b FROM u) x",
       "Expected end of statement but instead found x in DELETE SQL statement at line 1, column "
       "44"},
      {"DELETE FROM t WHERE a IN (SELECT b FROM u WHERE)",
       "Expected expression but instead found ) in SELECT SQL statement at line 1, column 48"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseError(c.text), "SQL parsing error - " + c.message);
}

// The depth counts sub-queries, not the outer SELECT: nested(2) is a SELECT holding a SELECT that
// holds a SELECT, closed by two parentheses. Testing the bound and one more pins the exact limit.
TEST_F(SqlTest, SubQueriesNestOnlyToABound) {
  auto nested = [](int depth) {
    std::string text = "SELECT a FROM t";
    for (int i = 0; i < depth; ++i) text += " WHERE a IN (SELECT a FROM t";
    return text + std::string(static_cast<size_t>(depth), ')');
  };
  EXPECT_EQ(parseError(nested(kMaxQueryNesting)), "");
  const std::string deep = parseError(nested(kMaxQueryNesting + 1));
  // Only the start of the message is compared, as the column it ends with moves with
  // kMaxQueryNesting.
  EXPECT_NE(deep.find("Statement is nested too deeply in SELECT SQL statement"), std::string::npos)
      << deep;
}

// parseError takes the line and column where the statement begins in its script. In the first text
// y is the 12th character, so a start at column 12 gives 12 + 12 - 1 = 23.
TEST_F(SqlTest, PositionsCountFromTheStatementsPlaceInItsScript) {
  // The first line starts at the given column, later lines at column 1.
  EXPECT_EQ(parseError("SELECT a x y FROM t", 7, 12),
            "SQL parsing error - Expected FROM but instead found y in SELECT SQL statement at line "
            "7, column 23");
  // The pair \r\n counts as one line break, 7 + 1 = 8, and the start column no longer matters: y
  // is the 12th character of its own line.
  EXPECT_EQ(parseError("SELECT a\r\n  FROM t x y", 7, 12),
            "SQL parsing error - Expected end of statement but instead found y in SELECT SQL "
            "statement at line 8, column 12");
}

TEST_F(SqlTest, AStatementEndsAtItsSemicolon) {
  // StatementText stops in front of the semicolon, and the words after it would be a syntax error
  // if they were read.
  TDataQuery& query = parse("SELECT a FROM t; this is not read");
  EXPECT_EQ(query.StatementText, "SELECT a FROM t");
  // Blanks around the statement are cut off, while the line break inside it stays as written.
  EXPECT_EQ(parse("  select a\nfrom t  ").StatementText, "select a\nfrom t");
}

TEST_F(SqlTest, AnExecutedSelectIsNotParsedAgain) {
  TQueryStatement& statement = newStatement();
  statement.Parse("SELECT a, b FROM t");
  // Set by hand, this flag alone must make the query's Parse return without reading.
  statement.Query->SelectExecuted = true;
  statement.Parser->SetText("SELECT c FROM u");
  // Puts the parser on the first word of the new text, so a Parse that did go ahead would have a
  // complete SELECT to read.
  statement.Parser->NextToken();
  statement.Query->Parse(nullptr);
  // Still the fields a and b; the second text names the single column c.
  EXPECT_EQ(statement.Query->ResultFields.size(), 2u);
}

// After a failed parse StatementKind still tells of the last text that parsed, so it is no sign
// that something is ready to run. The parameters are dropped, and Execute refuses.
TEST_F(SqlTest, AFailedPrepareKeepsTheKindButLeavesNothingToRun) {
  TQueryStatement& statement = newStatement();
  statement.Parse("DELETE FROM t WHERE a = ?");
  EXPECT_EQ(statement.ParamCount, 1);
  EXPECT_EQ(ErrorCodeOf([&] { statement.Parse("SELECT FROM"); }), KURA_SQLPARSE);
  EXPECT_EQ(statement.StatementKind, skDelete);
  EXPECT_TRUE(statement.Params.empty());
  TDataCursor* cursor = nullptr;
  std::string plan;
  try {
    statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
    // Reached only if Execute raises nothing; without it the test would pass with no check made.
    ADD_FAILURE() << "executed";
  } catch (const EKuraEngineError& error) {
    EXPECT_EQ(error.MessageText(), "SQL execution error - No SQL statement has been prepared");
  }
}

TEST_F(SqlTest, AStatementParsedButNotCheckedAgainstItsTablesIsNotExecuted) {
  TQueryStatement& statement = newStatement();
  statement.Parse("UPDATE t SET a = 1");
  EXPECT_EQ(statement.TableName, "t");
  // A value that is not null and is never followed, like the "old" plan below: finding both
  // cleared afterwards shows that Execute resets its outputs even when it then raises an error.
  TDataCursor* cursor = reinterpret_cast<TDataCursor*>(&statement);
  std::string plan = "old";
  try {
    statement.Execute(cursor, 0, nullptr, nullptr, true, plan);
    ADD_FAILURE() << "executed";
  } catch (const EKuraEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), KURA_SQLEXEC);
    EXPECT_EQ(error.MessageText(), "SQL execution error - No SQL statement has been prepared");
    // The error also carries the database's name in its context, apart from the message text.
    EXPECT_EQ(error.Context().databaseName, database_->GetDatabaseName());
  }
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(plan, "");
}

// Unlike Parse, Prepare needs the tables to exist. The UNION with a sub-query and the INSERT from
// a SELECT give the statements nested queries to free along with themselves.
TEST_F(SqlTest, StatementsAreFreedWithTheirDatabase) {
  makeTable("t", {"a", "b", "d"});
  makeTable("u", {"c"});
  makeTable("v", {"d"});
  TQueryStatement& first = newStatement();
  first.Prepare("SELECT a FROM t WHERE b IN (SELECT c FROM u) UNION SELECT d FROM v");
  TQueryStatement& second = newStatement();
  // Copied before the delete, because second may not be read once it is freed.
  const int32_t handle = second.Handle;
  EXPECT_EQ(database_->FindStatement(handle), &second);
  delete &second;  // an owner frees its statement: it leaves the database
  EXPECT_EQ(database_->FindStatement(handle), nullptr);
  newStatement().Prepare("INSERT INTO t (a) SELECT * FROM u");
  // The database frees the others as it closes (AddressSanitizer reports any leak).
  session_->CloseDatabase(database_);
  // The fixture's pointer would otherwise dangle, as closing the database ended its life.
  database_ = nullptr;
}

TEST_F(SqlTest, AStatementOfAnUnreachableServerIsNotMade) {
  TDataSession& remote = engine_.CreateSession();
  remote.SetSessionType(stRemote);
  remote.RemotePort = 1;  // nothing listens there
  // Outside the try, so opening the database must succeed with no server there; the connection
  // error is expected from the statement's constructor.
  TDataDirectory& database = remote.OpenDatabase("served", "", false, true);
  try {
    // When a constructor throws, C++ frees the memory that new took, so nothing is left to delete
    // here.
    new TQueryStatement(database);
    ADD_FAILURE() << "made";
  } catch (const EKuraEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), KURA_REMOTECONNECT);
  }
  // The failed constructor must not leave a half-made statement listed in the database.
  EXPECT_EQ(database.FindStatement(1), nullptr);
}

// Each field in the record starts with a byte that is 1 when it has a value, and its data follows:
// the Integer at offset 0 has its flag in byte 0 and its number in bytes 1 to 4.
TEST_F(SqlTest, ParameterValuesComeFromTheRecordBuffer) {
  TQueryStatement& statement = newStatement();
  statement.Parse("SELECT a FROM t WHERE a = ? AND b = ? AND c = ? AND d = ?");
  // An ASSERT, because the checks below index Params up to 3.
  ASSERT_EQ(statement.ParamCount, 4);
  std::vector<TFieldDescriptor> descriptors(4);
  // The zero fill matters: the String at offset 20 is NULL simply because its flag byte is never
  // set.
  std::vector<uint8_t> record(64, 0);
  const std::string memo = "memo text";
  // 1: Integer 42 at offset 0.
  descriptors[0].type = edtInteger;
  descriptors[0].physicalSize = 4;
  descriptors[0].offset = 0;
  record[0] = 1;
  EncodeFixed32(record.data() + 1, 42);
  // 2: a memo at offset 5 (length, then a pointer to the bytes).
  descriptors[1].type = edtBlob;
  descriptors[1].subType = estMemo;
  descriptors[1].offset = 5;
  record[5] = 1;
  EncodeFixed32(record.data() + 6, static_cast<uint32_t>(memo.size()));
  const char* bytes = memo.data();
  // Copied as bytes, since offset 10 need not be aligned for a pointer. The record holds just the
  // address, so memo must live until LoadParameters has run.
  std::memcpy(record.data() + 10, &bytes, sizeof bytes);
  // 3: a NULL String at offset 20.
  descriptors[2].type = edtString;
  descriptors[2].physicalSize = 11;
  descriptors[2].offset = 20;
  // 4: an empty memo at offset 40: only its terminating zero.
  descriptors[3].type = edtBlob;
  descriptors[3].subType = estMemo;
  descriptors[3].offset = 40;
  record[40] = 1;
  statement.LoadParameters(4, descriptors.data(), record.data());
  EXPECT_FALSE(statement.Params[0]->IsNull);
  EXPECT_EQ(statement.Params[0]->DataType, edtInteger);
  EXPECT_EQ(DecodeFixed32(statement.Params[0]->Value()), 42u);
  // A memo's size includes a terminating zero: 9 characters give 10.
  EXPECT_EQ(statement.Params[1]->Size, static_cast<int32_t>(memo.size() + 1));
  EXPECT_EQ(statement.Params[1]->StringValue(), memo);
  EXPECT_TRUE(statement.Params[2]->IsNull);
  // A NULL parameter still takes its size from the descriptor's physicalSize.
  EXPECT_EQ(statement.Params[2]->Size, 11);
  EXPECT_EQ(statement.Params[3]->Size, 1);
  EXPECT_FALSE(statement.Params[3]->IsNull);
  // Only the first ParamCount descriptors count.
  statement.Params[0]->IsNull = true;
  // With a count of 0 the record is not read. It still holds 42 for the first field, so loading it
  // again would have cleared the IsNull set by hand above.
  statement.LoadParameters(0, descriptors.data(), record.data());
  EXPECT_TRUE(statement.Params[0]->IsNull);
}

// CompleteExecution is called without Execute, so the row count and plan lines are put into the
// query by hand. It must copy the count to the statement, call the hook and join the plan lines,
// each ended by \r\n.
TEST_F(SqlTest, CompletingAnExecutionRunsTheSqlTriggerAndGivesThePlan) {
  struct Hook : ISQLTriggerHook {
    void SQLTrigger(TDataSession& session, TDataDirectory&, int64_t rows, double,
                    const std::string& text, uint8_t kind) override {
      // Read during the call, because the session counts as being in a trigger only while the hook
      // runs.
      inTrigger = session.InTrigger();
      this->rows = rows;
      this->text = text;
      this->kind = kind;
    }
    bool inTrigger = false;
    // Starts at a count no statement gives, so a hook that was never called cannot pass for one
    // that was.
    int64_t rows = -1;
    std::string text;
    uint8_t kind = 0;
  } hook;
  engine_.SetSQLTriggerHook(&hook);
  TQueryStatement& statement = newStatement();
  statement.Parse("DELETE FROM t");
  statement.Query->RowsAffected = 3;
  statement.PlanWanted = true;
  statement.Query->AddPlanLine("first");
  statement.Query->AddPlanLine("second");
  std::string plan;
  statement.CompleteExecution(plan);
  // The engine was given the address of a local object, so the hook must be taken out before the
  // test returns.
  engine_.SetSQLTriggerHook(nullptr);
  EXPECT_TRUE(hook.inTrigger);
  EXPECT_EQ(hook.rows, 3);
  EXPECT_EQ(hook.text, "DELETE FROM t");
  EXPECT_EQ(hook.kind, skDelete);
  EXPECT_EQ(statement.RowsAffected, 3);
  EXPECT_EQ(plan, "first\r\nsecond\r\n");
}

// The trigger gets the text as the caller gave it, also when the parser read it only up to a zero
// byte, and a later statement's text in place of an earlier one's.
TEST_F(SqlTest, TheSqlTriggerGetsTheTextAsGiven) {
  struct Hook : ISQLTriggerHook {
    void SQLTrigger(TDataSession&, TDataDirectory&, int64_t, double, const std::string& text,
                    uint8_t) override {
      this->text = text;
    }
    std::string text;
  } hook;
  engine_.SetSQLTriggerHook(&hook);
  // One statement serves all three texts, so a text kept from an earlier Parse would show.
  TQueryStatement& statement = newStatement();
  // The length is given because a std::string made from the bare literal would end at the zero
  // byte: 13 characters instead of 13 + 1 + 12 = 26.
  const std::string texts[] = {"DELETE FROM t", std::string("DELETE FROM t\0 WHERE a = 1", 26),
                               "DELETE FROM t WHERE a = 2"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    statement.Parse(text);
    std::string plan;
    statement.CompleteExecution(plan);
    EXPECT_EQ(hook.text, text);
  }
  engine_.SetSQLTriggerHook(nullptr);
}

TEST_F(SqlTest, MaxRowCountReachesTheQuery) {
  TQueryStatement& statement = newStatement();
  statement.Parse("SELECT a FROM t");
  statement.SetMaxRowCount(10);
  EXPECT_EQ(statement.Query->MaxRowCount, 10);
  // Changed behind the statement's back, so that a second hand-over of 10 would be seen.
  statement.Query->MaxRowCount = 5;
  statement.SetMaxRowCount(10);  // unchanged: the query is left alone
  EXPECT_EQ(statement.Query->MaxRowCount, 5);
}

// Find relies on sorted items, so Sort comes first. Names that differ only in case count as equal,
// and here they stay in the order they were added: A before a, b before B.
TEST(SourceAliasStringList, SortsAndFindsNamesIgnoringCase) {
  TSourceAliasStringList list;
  for (const char* name : {"b", "A", "c", "a", "B"}) list.Add(name);
  list.Sort();
  EXPECT_EQ(list.Items, (std::vector<std::string>{"A", "a", "b", "B", "c"}));
  size_t index = 99;
  // This flag decides which of several equal items Find reports: the first one when it is set,
  // whichever the search meets when it is not.
  list.AcceptDuplicates = true;
  EXPECT_TRUE(list.Find("B", index));
  EXPECT_EQ(index, 2u);  // the first of the equal items
  EXPECT_FALSE(list.Find("bb", index));
  EXPECT_EQ(index, 4u);  // where it would go
  list.AcceptDuplicates = false;
  EXPECT_TRUE(list.Find("a", index));
  EXPECT_TRUE(index == 0 || index == 1);  // the first equal item the search meets
  EXPECT_FALSE(list.Find("0", index));
  EXPECT_EQ(index, 0u);
}

TEST(PlanLines, WrapAtEightyColumnsOutsideQuotes) {
  const std::string words = std::string(70, 'a') + " " + std::string(20, 'b');
  // The text has 70 + 1 + 20 = 91 columns. The cut comes after the blank, which stays at the end
  // of the first line.
  EXPECT_EQ(WrapPlanLine(words), std::string(70, 'a') + " \r\n" + std::string(20, 'b'));
  EXPECT_EQ(WrapPlanLine("short, line"), "short, line");
  const std::string unbroken(100, 'x');
  // With no blank or comma to cut at, a line longer than eighty columns stays whole.
  EXPECT_EQ(WrapPlanLine(unbroken), unbroken);
  // A blank inside quotes is no place to cut.
  const std::string quoted = "x,'" + std::string(40, 'q') + " " + std::string(50, 'q') + "' y";
  // The first cut falls after the comma. The quoted part is 93 columns long and still is not cut;
  // the next break comes after the blank that follows its closing quote.
  EXPECT_EQ(WrapPlanLine(quoted),
            "x,\r\n'" + std::string(40, 'q') + " " + std::string(50, 'q') + "' \r\ny");
  // Nothing but break characters after the cut: no line break is added.
  const std::string trailing = std::string(80, 'c') + ",   ";
  EXPECT_EQ(WrapPlanLine(trailing), trailing);
}

TEST_F(SqlTest, CursorAndSessionServicesOfTheSqlLayer) {
  kura::TTableCreateParams params = kiwa_test::SmallTableParams();
  params.fields[1].subType = estAutoInc;
  // CreateTable hands back an open table, closed here so that the cursor opens it by itself.
  database_->CloseTable(database_->CreateTable("ident", params));
  TDataCursor& cursor = database_->CreateCursor();
  cursor.SetTableName("ident");
  cursor.OpenTable();
  std::vector<uint8_t> record(cursor.RecordSize());
  for (int i = 0; i < 2; ++i) {
    cursor.InitRecord(record.data());
    cursor.AppendRecord(record.data());
  }
  // The session remembers the last number given out: the two appended records got 1 and 2.
  EXPECT_EQ(session_->LastIdentityValue(), 2);
  EXPECT_EQ(cursor.GetIndexDefinition(0).keyFieldCount, 1);
  // An index number out of range raises the same error as asking a closed cursor, further down.
  EXPECT_EQ(ErrorCodeOf([&] { (void)cursor.GetIndexDefinition(32); }), KURA_INVALIDINDEXNAME);
  EXPECT_EQ(cursor.GetTablePassword(), "");
  database_->FreeCursor(&cursor);

  // The password an encrypted table was opened with; nothing from a closed cursor.
  kura::TTableCreateParams secret = kiwa_test::SmallTableParams();
  secret.encrypted = true;
  secret.password = "pw";
  // Added ahead of the right password, so that returning the session's first one would be noticed.
  session_->AddPassword("other");
  session_->AddPassword("pw");
  database_->CloseTable(database_->CreateTable("secret", secret));
  TDataCursor& closed = database_->CreateCursor();
  closed.SetTableName("secret");
  EXPECT_EQ(closed.GetTablePassword(), "");
  EXPECT_EQ(ErrorCodeOf([&] { (void)closed.GetIndexDefinition(0); }), KURA_INVALIDINDEXNAME);
  closed.OpenTable();
  EXPECT_EQ(closed.GetTablePassword(), "pw");
  database_->FreeCursor(&closed);
}

TEST_F(SqlTest, PrivateFolderDefaultsToTheCurrentFolder) {
  session_->SetPrivateDir("");
  EXPECT_EQ(session_->GetPrivateDir(), GetCurrentDir());
  EXPECT_EQ(session_->GetPrivateDir().back(), '\\');
  session_->SetPrivateDir(" c:\\temp ");
  // Blanks around the name are cut off and a closing backslash is added, so a file name can be
  // appended directly.
  EXPECT_EQ(session_->GetPrivateDir(), "c:\\temp\\");
}

}  // namespace
}  // namespace kura
