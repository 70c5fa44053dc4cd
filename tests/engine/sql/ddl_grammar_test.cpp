// The grammar of the table, index, maintenance and transaction statements: the records it fills
// and the errors of its edge cases.
#include <gtest/gtest.h>

#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;

// Turns statement texts into either an error message or a filled TDataQuery and compares the
// result with what the text says. No test here makes a table, so the results come from the words
// alone. Refused texts go through parseError, which gives an empty string when the statement
// parses. Accepted ones go through parse, or newStatement and Parse, and the members of the query
// are read back. Column clauses collect in CreateFields and key clauses in CreateIndexes, both in
// written order, while table options and file options sit on the query itself.
TEST_F(SqlTest, DefinitionStatementEdgeCasesGiveTheirMessages) {
  // The column in a message is 1-based and points at the token that was refused: in "CREATE TABLE
  // t (a)" the closing parenthesis is character 18. When the text ends too early the message says
  // Missing and points one past the end: "ALTER TABLE t ADD c" has 19 characters, so column 20.
  // The VARCHAR(0) case differs, as its column 17 is the column name and not the length.
  const struct {
    const char* text;
    std::string message;  // "" when the statement parses
  } cases[] = {
      {"CREATE TABLE t (a)",
       "Expected SQL data type but instead found ) in CREATE TABLE SQL statement at line 1, column "
       "18"},
      {"CREATE TABLE t (a VARCHAR(0))",
       "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL "
       "statement at line 1, column 17"},
      {"CREATE TABLE t (a INTEGER DEFAULT b)",
       "Expected default expression but instead found b in CREATE TABLE SQL statement at line 1, "
       "column 35"},
      {"CREATE TABLE t (a INTEGER MIN)",
       "Expected minimum expression but instead found ) in CREATE TABLE SQL statement at line 1, "
       "column 30"},
      {"CREATE TABLE t (a CHAR(2) CHARCASE MIXED)",
       "Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement "
       "at "
       "line 1, column 36"},
      {"CREATE TABLE t (a INTEGER NOT b)",
       "Expected NULL but instead found b in CREATE TABLE SQL statement at line 1, column 31"},
      {"CREATE TABLE t (a INTEGER, PRIMARY (a))",
       "Expected KEY but instead found ( in CREATE TABLE SQL statement at line 1, column 36"},
      {"CREATE TABLE t (a INTEGER, UNIQUE KEY (a))",
       "Expected PRIMARY but instead found KEY in CREATE TABLE SQL statement at line 1, column 35"},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS ALL)",
       "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found ALL in CREATE TABLE SQL "
       "statement at line 1, column 53"},
      // Table options only in their order.
      {"CREATE TABLE t (a INTEGER, LOCALE CODE 0 DESCRIPTION 'x')",
       "Expected ) but instead found DESCRIPTION in CREATE TABLE SQL statement at line 1, column "
       "42"},
      {"CREATE TABLE t (a INTEGER, USER VERSION 1)",
       "Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement at line 1, "
       "column 33"},
      {"CREATE TABLE t (a INTEGER, TEXT (a))",
       "Expected INDEX but instead found ( in CREATE TABLE SQL statement at line 1, column 33"},
      {"CREATE TABLE t (a INTEGER, TEXT INDEX (a) STOP WORDS SQRT(-1))",
       "Invalid floating point operation in CREATE TABLE SQL statement at line 1, column 54"},
      {"CREATE TABLE t a INTEGER",
       "Expected ( but instead found a in CREATE TABLE SQL statement at line 1, column 16"},
      {"CREATE UNIQUE i ON t (a)",
       "Expected INDEX but instead found i in CREATE UNIQUE SQL statement at line 1, column 15"},
      {"CREATE INDEX i t (a)",
       "Expected ON but instead found t in CREATE INDEX SQL statement at line 1, column 16"},
      {"CREATE INDEX 'i' ON t (a)",
       "Expected index name but instead found 'i' in CREATE INDEX SQL statement at line 1, column "
       "14"},
      {"ALTER TABLE t", ""},
      {"ALTER TABLE t ADD c",
       "Missing SQL data type in ALTER TABLE SQL statement at line 1, column 20"},
      {"ALTER TABLE t REDEFINE a 5",
       "Expected column name but instead found 5 in ALTER TABLE SQL statement at line 1, column "
       "26"},
      {"ALTER TABLE t DROP PRIMARY",
       "Missing KEY in ALTER TABLE SQL statement at line 1, column 27"},
      {"ALTER TABLE t ADD c INTEGER AT x",
       "Expected Integer but instead found x in ALTER TABLE SQL statement at line 1, column 32"},
      {"EXPORT TABLE t TO 'c:\\x.csv'",
       "Expected file name but instead found 'c:\\x.csv' in EXPORT TABLE SQL statement at line 1, "
       "column 19"},
      {"EXPORT TABLE t \"c:\\x.csv\"",
       "Expected TO but instead found \"c:\\x.csv\" in EXPORT TABLE SQL statement at line 1, "
       "column "
       "16"},
      {"IMPORT TABLE t TO f",
       "Expected FROM but instead found TO in IMPORT TABLE SQL statement at line 1, column 16"},
      {"IMPORT TABLE t FROM f WITH x",
       "Expected HEADERS but instead found x in IMPORT TABLE SQL statement at line 1, column 28"},
      {"IMPORT TABLE t FROM f DELIMITER 5",
       "Expected NULL, String expression but instead found 5 in IMPORT TABLE SQL statement at line "
       "1, "
       "column 33"},
      {"IMPORT TABLE t FROM f DELIMITER a",
       "Expected NULL, String expression but instead found a in IMPORT TABLE SQL statement at line "
       "1, "
       "column 33"},
      {"EXPORT TABLE t TO f COLUMNS (a, 'b')",
       "Expected column name but instead found 'b' in EXPORT TABLE SQL statement at line 1, column "
       "33"},
      {"EXPORT TABLE t TO f DATE 5",
       "Expected date format string but instead found 5 in EXPORT TABLE SQL statement at line 1, "
       "column 26"},
      {"EXPORT TABLE t TO f TIME x",
       "Expected time format string but instead found x in EXPORT TABLE SQL statement at line 1, "
       "column 26"},
      {"RENAME TABLE t u",
       "Expected TO but instead found u in RENAME TABLE SQL statement at line 1, column 16"},
      {"DROP TABLE IF t",
       "Expected EXISTS but instead found t in DROP TABLE SQL statement at line 1, column 15"},
      {"OPTIMIZE TABLE t ON 'i'",
       "Expected index name but instead found 'i' in OPTIMIZE TABLE SQL statement at line 1, "
       "column "
       "21"},
      {"DROP INDEX t.", "Missing index name in DROP INDEX SQL statement at line 1, column 14"},
      {"START TRANSACTION WITH",
       "Missing table name in START TRANSACTION SQL statement at line 1, column 23"},
      {"COMMIT FLUSH WORK",
       "Expected end of statement but instead found WORK in COMMIT SQL statement at line 1, column "
       "14"},
  };
  for (const auto& c : cases) {
    // The prefix is added only to a real message, because parseError answers a bare "" for a
    // statement that parses, as with "ALTER TABLE t".
    const std::string expected = c.message.empty() ? "" : "SQL parsing error - " + c.message;
    // EXPECT and not ASSERT, so one wrong message does not hide the cases after it; the streamed
    // text tells which case failed.
    EXPECT_EQ(parseError(c.text), expected) << c.text;
  }
}

// Keeps the statement as well as its query, because TableName is read from the statement while the
// remaining members are read from the query.
TEST_F(SqlTest, CreateTableRecords) {
  TQueryStatement& statement = newStatement();
  // The table options after the last key clause must stay in this order, since the grammar refuses
  // one that comes too late. They are separated by spaces alone, without commas.
  statement.Parse(
      "CREATE TABLE IF NOT EXISTS yotei_t (idno INTEGER NOT NULL PRIMARY KEY, "
      "name VARCHAR(20) DESCRIPTION 'Name' NULLABLE DEFAULT 'x' MIN 'a' MAX 'z' CHARCASE UPPER "
      "COMPRESS 5, amount DECIMAL(10,2) DEFAULT -5, code CHAR(3) UNIQUE, d DATE DEFAULT "
      "CURRENT_DATE, b BYTES(8), memo1 MEMO DESCRIPTION 'last', "
      "CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (idno DESC, name ASC) COMPRESS FULL NOKEYSTATS "
      "TEXT INDEX (name, memo1) STOP WORDS 'a the' SPACE CHARS '-_' INCLUDE CHARS '#' "
      "DESCRIPTION 'Table' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 0 "
      "ENCRYPTED WITH 'pw' USER MAJOR VERSION 2 USER MINOR VERSION 3 LAST AUTOINC 100)");
  EXPECT_EQ(statement.TableName, "yotei_t");
  TDataQuery& q = *statement.Query;
  EXPECT_TRUE(q.IfNotExists);
  EXPECT_EQ(q.TargetTableName, "yotei_t");
  // Stops the test on a wrong count, since the indexing below would otherwise run past the end of
  // the vector. The seven are idno, name, amount, code, d, b and memo1.
  ASSERT_EQ(q.CreateFields.size(), 7u);
  const TCreateField& idno = *q.CreateFields[0];
  EXPECT_EQ(idno.ColumnName, "idno");
  EXPECT_EQ(idno.DataType, edtInteger);
  EXPECT_TRUE(idno.Required && idno.RequiredGiven);
  const TCreateField& name = *q.CreateFields[1];
  EXPECT_EQ(name.DataType, edtString);
  EXPECT_EQ(name.Size, 20);
  EXPECT_EQ(name.Description, "Name");
  // NULLABLE gives Required false but RequiredGiven true, so a column that says it may be null can
  // be told from one that says nothing about it.
  EXPECT_FALSE(name.Required);
  EXPECT_TRUE(name.RequiredGiven);
  EXPECT_EQ(name.DefaultValue, "x");
  EXPECT_EQ(name.MinValue, "a");
  EXPECT_EQ(name.MaxValue, "z");
  // UPPER is recorded as the number 2.
  EXPECT_EQ(name.CharCase, 2);
  EXPECT_EQ(name.CompressLevel, 5);
  const TCreateField& amount = *q.CreateFields[2];
  // DECIMAL(10,2) becomes edtBcd, and the second number in the parentheses is the scale.
  EXPECT_EQ(amount.DataType, edtBcd);
  EXPECT_EQ(amount.Scale, 2);
  // Defaults are kept as text: the minus sign stays part of "-5", a quoted 'x' loses its quotes,
  // and CURRENT_DATE stays a word and is not replaced by a date while parsing.
  EXPECT_EQ(amount.DefaultValue, "-5");
  EXPECT_EQ(q.CreateFields[4]->DefaultValue, "CURRENT_DATE");
  EXPECT_EQ(q.CreateFields[5]->Size, 8);
  // Written after the last column without a comma: the column's description.
  EXPECT_EQ(q.CreateFields[6]->Description, "last");
  // Keys written inside a column and keys written as constraints share one list in text order:
  // PRIMARY KEY on idno, UNIQUE on code, then the constraint. The text index is not counted here;
  // it has its own member.
  ASSERT_EQ(q.CreateIndexes.size(), 3u);
  EXPECT_EQ(q.CreateIndexes[0]->Fields[0]->ColumnName, "idno");
  EXPECT_TRUE(q.CreateIndexes[0]->Fields[0]->Column->Args.empty());
  // This Column is a position in the text, not a table column: the word PRIMARY of the first key
  // clause starts at character 59.
  EXPECT_EQ(q.CreateIndexes[0]->Column, 59);
  EXPECT_TRUE(q.CreateIndexes[1]->Unique);
  // A UNIQUE written inside a column has no name of its own, so the index takes the column's name.
  EXPECT_EQ(q.CreateIndexes[1]->IndexName, "code");
  const TCreateIndex& constraint = *q.CreateIndexes[2];
  EXPECT_TRUE(constraint.Unique && constraint.NoCase && constraint.NoKeyStats);
  // FULL is recorded as 3; DUPBYTE, in the index test below, as 1.
  EXPECT_EQ(constraint.Compression, 3);
  ASSERT_EQ(constraint.Fields.size(), 2u);
  EXPECT_TRUE(constraint.Fields[0]->Descending);
  EXPECT_FALSE(constraint.Fields[1]->Descending);
  // ClauseText keeps the direction word along with the name, so it is not usable as a bare column
  // name.
  EXPECT_EQ(constraint.Fields[0]->ClauseText, "idno DESC");
  // Must hold before the pointer is followed on the next line.
  ASSERT_NE(q.TextIndex, nullptr);
  EXPECT_EQ(q.TextIndex->Fields.size(), 2u);
  // The one string 'a the' is split at its space into two stop words.
  EXPECT_EQ(q.StopWords, (std::vector<std::string>{"a", "the"}));
  EXPECT_TRUE(q.SpaceChars.test('-') && q.SpaceChars.test('_'));
  // The count shows that the set holds just the two written characters and nothing added to them.
  EXPECT_EQ(q.SpaceChars.count(), 2u);
  EXPECT_TRUE(q.IncludeChars.test('#'));
  EXPECT_TRUE(q.StopWordsGiven && q.SpaceCharsGiven && q.IncludeCharsGiven);
  EXPECT_EQ(q.Description, "Table");
  EXPECT_EQ(q.IndexPageSize, 8192);
  EXPECT_EQ(q.BlobBlockSize, 1024);
  // The written code is 0, so the flag is checked and not the value: it shows that the clause was
  // there.
  EXPECT_TRUE(q.LocaleGiven);
  EXPECT_EQ(q.Password, "pw");
  EXPECT_EQ(q.UserMajorVersion, 2);
  EXPECT_EQ(q.UserMinorVersion, 3);
  EXPECT_EQ(q.LastAutoInc, 100);
  EXPECT_TRUE(q.ChangesPresent);

  // After a comma the description is the table's, and options keep their order.
  EXPECT_EQ(parseError("CREATE TABLE t (a INTEGER, DESCRIPTION 'x', TEXT INDEX ())"),
            "SQL parsing error - Expected ) but instead found , in CREATE TABLE SQL statement at "
            "line 1, column 43");
  // Options follow each other without a comma. The refused text above has one after 'x', at
  // character 43, where the parser already expects the closing parenthesis.
  TDataQuery& described = parse("CREATE TABLE t (a INTEGER, DESCRIPTION 'x' INDEX PAGE SIZE 1024)");
  EXPECT_TRUE(described.DescriptionGiven);
  EXPECT_EQ(described.Description, "x");
  EXPECT_EQ(described.CreateFields[0]->Description, "");
}

TEST_F(SqlTest, IndexAndAlterRecords) {
  // UNIQUE and NOCASE are recorded twice, on the query and on its single CreateIndexes entry, and
  // so is the index name; a change to one place must keep the other in step.
  TDataQuery& index = parse(
      "CREATE UNIQUE NOCASE INDEX IF NOT EXISTS ix ON t (a DESC, b) COMPRESS DUPBYTE NOKEYSTATS");
  EXPECT_TRUE(index.IndexUnique && index.IndexNoCase && index.IfNotExists);
  EXPECT_EQ(index.IndexName, "ix");
  EXPECT_EQ(index.TargetTableName, "t");
  ASSERT_EQ(index.CreateIndexes.size(), 1u);
  EXPECT_EQ(index.CreateIndexes[0]->IndexName, "ix");
  EXPECT_TRUE(index.CreateIndexes[0]->Unique && index.CreateIndexes[0]->NoCase);
  EXPECT_EQ(index.CreateIndexes[0]->Compression, 1);
  EXPECT_TRUE(index.CreateIndexes[0]->Fields[0]->Descending);

  // Mixes column and key actions in one list to show how they are sorted: c, b, d and e go to
  // CreateFields, the dropped and added primary keys to CreateIndexes. The order between a column
  // action and a key action is therefore not visible from either list alone.
  TDataQuery& alter = parse(
      "ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c INTEGER AT 2 NOT NULL, "
      "REDEFINE IF EXISTS b b2 VARCHAR(30) DESCRIPTION 'x', REDEFINE d INTEGER, "
      "DROP COLUMN IF EXISTS e, DROP CONSTRAINT pk PRIMARY KEY, ADD PRIMARY KEY (c), "
      "DESCRIPTION 'T' LAST AUTOINC 5 NOBACKUP");
  // This flag belongs to the table. The IF EXISTS and IF NOT EXISTS of single actions are kept on
  // their own entries.
  EXPECT_TRUE(alter.IfExists);
  ASSERT_EQ(alter.CreateFields.size(), 4u);
  const TCreateField& added = *alter.CreateFields[0];
  EXPECT_TRUE(added.IsAdd && added.IfNotExists);
  // The position is kept as written, and AT comes before NOT NULL in the column's clause.
  EXPECT_EQ(added.AtPosition, 2);
  EXPECT_TRUE(added.Required);
  const TCreateField& renamed = *alter.CreateFields[1];
  EXPECT_TRUE(renamed.IsRedefine && renamed.IfExists);
  EXPECT_EQ(renamed.ColumnName, "b");
  // Two names before the type mean a rename: "b b2 VARCHAR(30)" finds the column by b and calls it
  // b2. With one name, as for d below, NewName stays empty.
  EXPECT_EQ(renamed.NewName, "b2");
  EXPECT_EQ(renamed.DataType, edtString);
  EXPECT_EQ(renamed.Size, 30);
  EXPECT_EQ(renamed.Description, "x");
  EXPECT_EQ(alter.CreateFields[2]->DataType, edtInteger);
  EXPECT_EQ(alter.CreateFields[2]->NewName, "");
  EXPECT_TRUE(alter.CreateFields[3]->IsDrop && alter.CreateFields[3]->IfExists);
  ASSERT_EQ(alter.CreateIndexes.size(), 2u);
  EXPECT_TRUE(alter.CreateIndexes[0]->IsDrop);
  EXPECT_TRUE(alter.CreateIndexes[1]->IsAdd);
  EXPECT_EQ(alter.CreateIndexes[1]->Fields.size(), 1u);
  // Stands after a comma, so it is the table's description; the 'x' written without a comma after
  // b2's type went to that column.
  EXPECT_EQ(alter.Description, "T");
  EXPECT_EQ(alter.LastAutoInc, 5);
  EXPECT_TRUE(alter.NoBackup);
}

TEST_F(SqlTest, MaintenanceAndTransactionRecords) {
  // EXCLUSIVE stands before TO. The file name is in double quotes, since a single-quoted string is
  // refused there.
  TDataQuery& exported = parse(
      "EXPORT TABLE IF EXISTS t EXCLUSIVE TO \"c:\\out\\t.csv\" DELIMITER ';' WITH HEADERS "
      "COLUMNS (a, [b c]) DATE 'yyyy/mm/dd' TIME 'hh:mm' DECIMAL ','");
  EXPECT_TRUE(exported.IfExists && exported.FileExclusive && exported.WithHeaders);
  EXPECT_EQ(exported.FileName, "c:\\out\\t.csv");
  EXPECT_EQ(exported.Delimiter, ';');
  ASSERT_NE(exported.ColumnList, nullptr);
  // The brackets let a name hold a space and are not part of the stored name.
  EXPECT_EQ(*exported.ColumnList, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(exported.DateFormat, "yyyy/mm/dd");
  EXPECT_EQ(exported.TimeFormat, "hh:mm");
  EXPECT_EQ(exported.DecimalSeparator, ',');
  TDataQuery& imported = parse("IMPORT TABLE t FROM f DELIMITER ''");
  // An empty string is a valid delimiter clause and is stored as the null character.
  EXPECT_EQ(imported.Delimiter, '\0');
  // Neither DATE nor TIME is written in this statement, so these two are the formats used by
  // default.
  EXPECT_EQ(imported.DateFormat, "yyyy-mm-dd");
  EXPECT_EQ(imported.TimeFormat, "hh:mm:ss.zzz ampm");
  TDataQuery& optimized = parse("OPTIMIZE TABLE t ON ix NOBACKUP");
  EXPECT_EQ(optimized.IndexName, "ix");
  EXPECT_TRUE(optimized.NoBackup);
  // Without ON the name is empty, which is not an error.
  EXPECT_EQ(parse("OPTIMIZE TABLE t").IndexName, "");
  EXPECT_TRUE(parse("REPAIR TABLE t FORCEINDEXREBUILD").ForceIndexRebuild);
  TDataQuery& renamed = parse("RENAME TABLE IF EXISTS old\\t TO new\\u");
  // A name with a backslash is kept whole in one string and is not split at this stage.
  EXPECT_EQ(renamed.TargetTableName, "old\\t");
  EXPECT_EQ(renamed.NewTableName, "new\\u");
  // PRIMARY is a keyword elsewhere in the grammar but is taken as an index name after the dot.
  EXPECT_EQ(parse("DROP INDEX t.PRIMARY").IndexName, "PRIMARY");
  TDataQuery& dropped = parse("DROP INDEX IF EXISTS t");
  // Leaving out the dot and the name is accepted and gives an empty name, whereas a dot with
  // nothing after it is an error.
  EXPECT_EQ(dropped.IndexName, "");
  EXPECT_TRUE(dropped.IfExists);
  EXPECT_EQ(parse("EMPTY TABLE [my table]").TargetTableName, "my table");
  // Covers a plain name, a quoted one with a slash and one with a backslash; the quotes are
  // dropped and the separators kept.
  TDataQuery& start = parse("START TRANSACTION WITH yotei_t, \"MEMORY/temp\", db\\set_t");
  ASSERT_NE(start.TransactionTables, nullptr);
  EXPECT_EQ(*start.TransactionTables,
            (std::vector<std::string>{"yotei_t", "MEMORY/temp", "db\\set_t"}));
  // Without WITH the pointer is null, not an empty list, so code must test it before following it.
  EXPECT_EQ(parse("START TRANSACTION").TransactionTables, nullptr);
  // WORK must come before FLUSH; the opposite order is refused at the second word.
  EXPECT_TRUE(parse("COMMIT WORK FLUSH").CommitFlush);
  // A closing semicolon is accepted as the end of the statement.
  EXPECT_FALSE(parse("COMMIT;").CommitFlush);
  EXPECT_EQ(parse("ROLLBACK WORK").StatementKind, skRollback);
}

}  // namespace
}  // namespace kura
