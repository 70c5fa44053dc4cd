// Verification of SELECT: result column names, the messages of the checks, the live or canned
// decision and the canned result table as its files hold it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/sql/data_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;

// Prepares SQL statements, mostly SELECTs, against two small tables and checks what preparation
// alone settles: column names, error messages, grouping and index flags, and the shape of the
// result table. The constructor makes the tables t and u, and the test framework builds a new
// fixture for each test, so a table replaced or opened in one test does not reach the next.
// Statements go through prepared() when they should succeed and through prepareError() when the
// message matters. Tests of a canned result's stored layout open a second cursor on the result
// table by its directory and name, and free it through that directory.
class SelectVerificationTest : public SqlTest {
 protected:
  // The base constructor has already opened the local database, so the tables can be made here.
  // Their key columns matter to the later tests: a leads t's primary index, k has its own index,
  // and x, y and every column of u have none. Adding an index or moving a field changes which
  // queries come out live.
  SelectVerificationTest() {
    TTableDefinition t;
    t.tableName = "t";
    t.fields = {NewFieldDescriptor(1, "a", edtInteger), NewFieldDescriptor(2, "b", edtString, 20),
                NewFieldDescriptor(3, "x", edtInteger), NewFieldDescriptor(4, "y", edtInteger),
                NewFieldDescriptor(5, "k", edtInteger), NewFieldDescriptor(6, "m", edtBlob),
                NewFieldDescriptor(7, "s", edtInteger)};
    // The vector counts from 0 but field numbers count from 1, so fields[1] is b, fields[5] is the
    // memo m and fields[6] is the auto-increment s. The required flag, default and description on
    // b are set so that a later test can see which of them a canned column keeps.
    t.fields[1].required = 1;
    t.fields[1].defaultText = "none";
    t.fields[1].description = "the name";
    t.fields[5].subType = estMemo;
    t.fields[6].subType = estAutoInc;
    // The primary index has no name and comes first in the list, which makes it slot 0; ByK then
    // is slot 1. The tests that expect index 1 for k rely on this order.
    TIndexDescriptor primary;
    primary.keyFieldCount = 1;
    primary.fieldNumbers[0] = 1;
    TIndexDescriptor byK;
    byK.name = "ByK";
    byK.keyFieldCount = 1;
    byK.fieldNumbers[0] = 5;
    t.indexes = {primary, byK};
    makeTable(t);
    // Column a exists in both tables, which gives the name clashes of the joined selects, and u
    // has no index on it, which decides whether some sub-queries are live.
    makeTable("u", {"a", "c"});
  }

  TQueryStatement& prepared(const std::string& text, bool live = false) {
    TQueryStatement& statement = newStatement();
    // The wish for a live result must be set before Prepare, since Prepare is where LiveResult is
    // decided. An error is not caught here and ends the calling test.
    statement.RequestLive = live;
    statement.Prepare(text);
    return statement;
  }

  // The names of the visible result columns of text.
  std::vector<std::string> names(const std::string& text) {
    std::vector<std::string> result;
    // The statement belongs to the database and outlives this loop, so walking a member of the
    // returned reference is sound. Hidden columns, such as the counts kept for AVG, are left out
    // because only visible names are compared.
    for (const auto& field : prepared(text).Query->ResultFields)
      if (!field->IsHidden) result.push_back(field->Alias);
    return result;
  }
};

TEST_F(SelectVerificationTest, ResultColumnsAreNamedUniquely) {
  // n kana of three bytes each.
  auto kana = [](int n) {
    // Three bytes per character let the 60-byte limit fall inside a character: 25 of them are 75
    // bytes and must come back as 20, exactly 60 bytes.
    std::string text;
    for (int i = 0; i < n; ++i) text += "\xE3\x81\x82";
    return text;
  };
  const std::string alias70(70, 'n');
  // Exactly 60 bytes, so it fits alone but leaves no room for a number. The distinct ending zz
  // shows where the second name is shortened: it becomes 56 q, zz and _1, again 60 bytes, losing
  // letters before its last two rather than at its end.
  const std::string alias60 = std::string(58, 'q') + "zz";
  // A select list longer than a usual one (the earlier names then live on the heap, not the
  // stack) numbers every clash against every earlier column all the same.
  std::string longList = "SELECT a";
  std::vector<std::string> longNames = {"a"};
  for (int i = 1; i < 40; ++i) {
    longList += ", a";
    // The first a keeps its name and the 39 repeats become a_1 to a_39, so a generated name is
    // already in place when the explicit alias a_7 arrives.
    longNames.push_back("a_" + std::to_string(i));
  }
  // The alias a_7 clashes with a generated name, not with a written one, and therefore becomes
  // a_7_1. The plain b after it clashes with nothing, because the column b before it goes by its
  // alias.
  longList += ", b AS a_7, b FROM t";
  longNames.push_back("a_7_1");
  longNames.push_back("b");
  // Clashes are found without regard to letter case, but each column keeps its own spelling: a, A,
  // a gives a, A_1, a_2. RecordID and recordhash get a number even on first use, as if those names
  // were already taken. Aggregates over a plain column carry its name, those over an expression
  // say Expr. A star is expanded in place, so in SELECT c, * FROM u the second c is the one that
  // is numbered.
  const struct {
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT a, a FROM t", {"a", "a_1"}},
      {"SELECT a, A, a FROM t", {"a", "A_1", "a_2"}},
      {"SELECT RecordID, recordhash FROM t", {"RecordID_1", "recordhash_1"}},
      {"SELECT a AS b, b FROM t", {"b", "b_1"}},
      // Names of one family differ in their last letter; letter case never counts.
      {"SELECT a AS text1, b AS TEXT2, x AS Text1, y AS texT2 FROM t",
       {"text1", "TEXT2", "Text1_1", "texT2_1"}},
      {"SELECT COUNT(*), SUM(x), SUM(x*2), x+1, x FROM t GROUP BY x",
       {"Count Of *", "Sum Of x", "Sum Of Expr", "Expression", "x"}},
      {"SELECT MIN(a), MAX(a), AVG(a), STDDEV(a), LIST(b), RUNSUM(a) FROM t",
       {"Min Of a", "Max Of a", "Average Of a", "StdDev Of a", "List Of b", "Running Sum Of a"}},
      {"SELECT MIN(a+1), MAX(a+1), AVG(a+1), STDDEV(a+1), COUNT(a+1), LIST(b || 'x'), "
       "RUNSUM(a+1), SUM(a+1) FROM t",
       {"Min Of Expr", "Max Of Expr", "Average Of Expr", "StdDev Of Expr", "Count Of Expr",
        "List of Expr", "Running Sum Of Expr", "Sum Of Expr"}},
      {"SELECT a + 1, a * 2, 'x' FROM t", {"Expression", "Expression_1", "Expression_2"}},
      {"SELECT SUM(x) * 2 AS twice FROM t", {"twice"}},
      {"SELECT a AS " + alias70 + " FROM t", {std::string(60, 'n')}},
      // Names hold 60 bytes: a cut never splits a character.
      {"SELECT a AS " + kana(25) + " FROM t", {kana(20)}},
      {"SELECT a AS " + kana(19) + "xy, b AS " + kana(19) + "xy FROM t",
       {kana(19) + "xy", kana(18) + "xy_1"}},
      {"SELECT a AS " + alias60 + ", b AS " + alias60 + " FROM t",
       {alias60, std::string(56, 'q') + "zz_1"}},
      {"SELECT * FROM u, t", {"a", "c", "a_1", "b", "x", "y", "k", "m", "s"}},
      {"SELECT t.*, u.* FROM u, t", {"a", "b", "x", "y", "k", "m", "s", "a_1", "c"}},
      {"SELECT c, * FROM u", {"c", "a", "c_1"}},
      {longList, longNames},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.text), c.names) << c.text;
}

TEST_F(SelectVerificationTest, ChecksGiveTheirMessages) {
  // Columns count from 1 and point at the offending item. In SELECT x, SUM(y) FROM t the keyword
  // and its space take 1 to 7, x is at 8, the comma at 9, and SUM starts at 11.
  const std::string at = " in SELECT SQL statement at line 1, column ";
  // Accepted statements stand beside rejected ones to mark the border of a check. Column numbers
  // in ORDER BY run from 1 to the number of selected columns, so with two columns both 0 and 3
  // fail. HAVING may use SUM(y) because that aggregate is selected, while MAX(y) fails because no
  // result column holds it.
  const struct {
    const char* text;
    std::string message;  // "" when the statement is accepted
  } cases[] = {
      {"SELECT x, SUM(y) FROM t",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing" + at +
           "11"},
      {"SELECT SUM(y) FROM t", ""},
      {"SELECT x, SUM(y) FROM t GROUP BY x", ""},
      {"SELECT a, b FROM t ORDER BY 3", "Expected column number but instead found 3" + at + "29"},
      {"SELECT a, b FROM t ORDER BY 0", "Expected column number but instead found 0" + at + "29"},
      {"SELECT a FROM t GROUP BY 2", "Expected column number but instead found 2" + at + "26"},
      {"SELECT a FROM t ORDER BY zz", "Expected column name but instead found zz" + at + "26"},
      {"SELECT a, m FROM t ORDER BY m", "Invalid ORDER BY BLOB column name" + at + "29"},
      {"SELECT a, m FROM t ORDER BY 2", "Invalid ORDER BY BLOB column number" + at + "29"},
      {"SELECT m FROM t GROUP BY m", "Invalid GROUP BY BLOB column name" + at + "26"},
      {"SELECT DISTINCT a, m FROM t", "Invalid DISTINCT BLOB column" + at + "20"},
      {"SELECT a FROM t HAVING a > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause" + at + "28"},
      {"SELECT x, SUM(y) FROM t GROUP BY x HAVING SUM(y) > 1", ""},
      {"SELECT x, SUM(y) FROM t GROUP BY x HAVING x > 1 AND SUM(y) < 9", ""},
      {"SELECT x, SUM(y) FROM t GROUP BY x HAVING zz > 1",
       "Expected column name but instead found zz" + at + "43"},
      {"SELECT x, SUM(y) FROM t GROUP BY x HAVING MAX(y) > 1",
       "Expression in HAVING clause not found in source columns" + at + "43"},
      {"SELECT a FROM t UNION SELECT a, c FROM u",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
       "must match" +
           at + "33"},
      {"SELECT m FROM t UNION SELECT b FROM t",
       "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
       "queries containing BLOB columns" +
           at + "8"},
      {"SELECT * AS z FROM t", "Invalid use of column correlation name z" + at + "13"},
      {"SELECT zz FROM t", "Expected column name but instead found zz" + at + "8"},
      {"SELECT v.* FROM t", "Expected column name but instead found v.*" + at + "8"},
      {"SELECT a FROM t WHERE a IN (SELECT a, c FROM u)",
       "The number of columns in an IN sub-query cannot be more than 1" + at + "39"},
      {"SELECT NULL FROM t", "Invalid column expression" + at + "8"},
      {"SELECT a FROM t WHERE a + 1",
       "Expected NULL, Boolean expression but instead found +" + at + "25"},
      {"SELECT * FROM t JOIN u ON 1 = 1",
       "JOIN clause expression for table u is invalid" + at + "31"},
      {"SELECT * FROM t JOIN u ON u.a = 1",
       "JOIN clause expression for table u is invalid" + at + "33"},
      {"SELECT * FROM u JOIN t ON t.a = u.a JOIN t v ON v.a = w.a JOIN u w ON w.a = 1",
       "Table correlation name w in JOIN clause expression is invalid" + at + "55"},
      {"SELECT * FROM t, u LEFT OUTER JOIN t v ON u.a = v.a WHERE t.a = v.a",
       "Table correlation name v is the target of multiple join conditions in the WHERE or JOIN "
       "clause" +
           at + "36"},
  };
  for (const auto& c : cases) {
    // The shared prefix is added here, so the table holds only the part that differs. An empty
    // message stays empty, which is what prepareError gives when nothing is raised. An error of
    // another kind would begin with its code and so fail the comparison.
    const std::string expected = c.message.empty() ? "" : "SQL parsing error - " + c.message;
    EXPECT_EQ(prepareError(c.text), expected) << c.text;
  }
}

TEST_F(SelectVerificationTest, GroupByAndIndexAggregates) {
  TDataQuery& grouped = *prepared("SELECT DISTINCT x, SUM(y) FROM t GROUP BY x").Query;
  EXPECT_FALSE(grouped.Distinct);  // GROUP BY makes DISTINCT redundant
  // An aggregate without GROUP BY makes the whole table one group, so the query counts as grouped
  // although the text names no group.
  TDataQuery& implicit = *prepared("SELECT SUM(y) FROM t").Query;
  EXPECT_TRUE(implicit.ImplicitGroup);
  EXPECT_TRUE(implicit.Grouped);
  EXPECT_TRUE(prepared("SELECT COUNT(*) FROM t").Query->IndexAggregate);
  // k is the first key field of ByK, so the index can serve the maximum. The expected 1 is that
  // index's slot, not the field number 5.
  TDataQuery& byIndex = *prepared("SELECT MAX(k) FROM t").Query;
  EXPECT_TRUE(byIndex.IndexAggregate);
  EXPECT_EQ(byIndex.IndexAggregateIndex, 1);
  // x is in no index, so its maximum cannot be taken from one.
  EXPECT_FALSE(prepared("SELECT MAX(x) FROM t").Query->IndexAggregate);
}

TEST_F(SelectVerificationTest, EachConditionOfALiveResult) {
  // The rejected texts differ from a simple select by one feature each, such as INTO, DISTINCT, a
  // second table, grouping, TOP, UNION or a sub-query. ORDER BY k stays live through ByK, but the
  // same order descending does not, nor does x, which has no index. The IF case has an expression
  // that yields a BLOB.
  const struct {
    const char* text;
    bool live;
  } cases[] = {
      {"SELECT a, b FROM t WHERE a > 1", true},
      {"SELECT a INTO r FROM t", false},
      {"SELECT DISTINCT a FROM t", false},
      {"SELECT t.a FROM t, u", false},
      {"SELECT t.a FROM t JOIN u ON t.a = u.a", false},
      {"SELECT a FROM t GROUP BY a", false},
      {"SELECT SUM(a) FROM t", false},
      {"SELECT k FROM t ORDER BY k", true},
      {"SELECT k FROM t ORDER BY k DESC", false},
      {"SELECT a, x FROM t ORDER BY x", false},
      {"SELECT a + 1 AS e FROM t ORDER BY e", false},
      {"SELECT IF(a = 1, m, m) FROM t", false},
      {"SELECT k FROM t ORDER BY k TOP 10", false},
      {"SELECT a FROM t UNION ALL SELECT a FROM u", false},
      {"SELECT a FROM t WHERE a IN (SELECT a FROM u)", false},
  };
  for (const auto& c : cases) {
    TQueryStatement& statement = prepared(c.text, true);
    // The decision is kept on both the statement and its query, and the two must agree.
    EXPECT_EQ(statement.LiveResult, c.live) << c.text;
    EXPECT_EQ(statement.Query->LiveResult, c.live) << c.text;
  }
  EXPECT_FALSE(prepared("SELECT a, b FROM t").LiveResult);  // not asked for

  // A live result's columns are the source cursor's fields: copies of the table's, computed ones
  // for expressions.
  TQueryStatement& computed = prepared("SELECT b AS name, a * 2 AS twice FROM t", true);
  // This must stop the test on failure, because the checks below describe the source table's
  // cursor and would mean nothing for a canned result.
  ASSERT_TRUE(computed.LiveResult);
  const std::vector<TFieldDescriptor>& fields = computed.Query->ResultCursor->CursorFields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "name");
  EXPECT_EQ(fields[0].sourceName, "t.b");
  // The number is that of b in t, although the column stands first in the result.
  EXPECT_EQ(fields[0].sourceNumber, 2);
  EXPECT_EQ(fields[1].name, "twice");
  EXPECT_EQ(fields[1].computed, 1);

  TQueryStatement& ordered = prepared("SELECT k FROM t ORDER BY k", true);
  // A live result has no table of its own: result and source share one cursor, so changing its
  // index or position affects both.
  EXPECT_EQ(ordered.Query->ResultCursor, ordered.Query->SourceTables.front()->Cursor);
  EXPECT_EQ(ordered.Query->ResultCursor->CurrentIndex(), 1);

  // An IN sub-query is ordered by its column: live when an index serves that, and no
  // expression column.
  EXPECT_FALSE(prepared("SELECT a FROM t WHERE a IN (SELECT a FROM u)", true)
                   .Query->SubQueries.front()
                   ->LiveResult);
  // The reverse of the case above: here the sub-query reads t, whose primary index starts with a,
  // while u has no index on a.
  EXPECT_TRUE(prepared("SELECT a FROM u WHERE a IN (SELECT a FROM t)", true)
                  .Query->SubQueries.front()
                  ->LiveResult);
  EXPECT_FALSE(prepared("SELECT a FROM u WHERE a IN (SELECT a + 1 FROM t)", true)
                   .Query->SubQueries.front()
                   ->LiveResult);
  // The SELECT of INSERT ... SELECT is canned when it reads the target table.
  EXPECT_FALSE(prepared("INSERT INTO u SELECT a, c FROM u").Query->SubQueries.front()->LiveResult);
  // Live was not requested for this statement, so the inner SELECT's decision does not depend on
  // the outer request.
  EXPECT_TRUE(prepared("INSERT INTO u SELECT a, x FROM t").Query->SubQueries.front()->LiveResult);
}

// The layout of a canned result table as a cursor opened on its files reads it.
struct TLayout {
  std::vector<std::string> fields;  // name, "!" when hidden
  std::vector<std::string>
      indexes;  // name: key fields (-1 RecordID, -2 RecordHash), "d" descending
};

TEST_F(SelectVerificationTest, TheCannedResultTableHoldsItsHiddenColumnsAndIndexes) {
  // Returns the layout as plain strings, so nothing in the result points into the cursor, which is
  // freed before the return.
  auto layout = [&](const std::string& text) {
    TQueryStatement& statement = prepared(text);
    TDataQuery& query = *statement.Query;
    // A result kept in memory is open from the prepare on; closed, its files are read by a cursor
    // of their own.
    query.ResultCursor->CloseTable();
    TDataCursor& cursor = query.TargetDirectory->CreateCursor();
    cursor.SetTableName(query.ResultCursor->TableName());
    cursor.OpenTable();
    TLayout result;
    for (const TFieldDescriptor& d : cursor.CursorFields())
      result.fields.push_back(d.name + (d.hidden != 0 ? "!" : ""));
    // Slot 0 is the primary index and the secondary ones follow from 1, hence the inclusive upper
    // bound.
    for (int slot = 0; slot <= cursor.GetSecondaryIndexCount(); ++slot) {
      const TIndexDescriptor& d = cursor.GetIndexDefinition(slot);
      // The primary index has no name, so its text begins with the colon; a result sorted by
      // column 2 and then 1, both descending, reads ": 2d 1d -1 unique nocase" when letter case is
      // ignored.
      std::string text = d.name + ":";
      for (int i = 0; i < d.keyFieldCount; ++i)
        text += " " + std::to_string(d.fieldNumbers[i]) + (d.fieldDescending[i] ? "d" : "");
      if (d.unique) text += " unique";
      if (d.caseInsensitive) text += " nocase";
      if (d.compression == icDuplicateByte) text += " dupbyte";
      result.indexes.push_back(text);
    }
    query.TargetDirectory->FreeCursor(&cursor);
    return result;
  };
  // Key numbers are positions in the result, not in t: SELECT b, a puts the key column a at 2. If
  // a is not selected, RecordID alone remains. It closes every primary key here, which keeps rows
  // with equal sort values distinct. The primary index follows ORDER BY while GroupBy keeps the
  // order of the GROUP BY list. Hidden columns follow the visible ones and carry their own
  // position: after four visible columns both AVG counts take 5 and 6, then STDDEV takes 7 and 8.
  const struct {
    const char* text;
    std::vector<std::string> fields;
    std::vector<std::string> indexes;
  } cases[] = {
      // Without ORDER BY the first table's primary key columns, then RecordID.
      {"SELECT b, a FROM t", {"b", "a"}, {": 2 -1 unique"}},
      {"SELECT b FROM t", {"b"}, {": -1 unique"}},
      {"SELECT a, AVG(x), STDDEV(y), AVG(k) FROM t GROUP BY a",
       {"a", "Average Of x", "StdDev Of y", "Average Of k", "Sys__Avg__Count5!",
        "Sys__Avg__Count6!", "Sys__StdDev__Count7!", "Sys__StdDev__Sum8!"},
       {": 1 -1 unique", "GroupBy: 1"}},
      {"SELECT a, b FROM t GROUP BY b, a ORDER BY a DESC",
       {"a", "b"},
       {": 1d -1 unique", "GroupBy: 2 1"}},
      {"SELECT a, b FROM t ORDER BY b DESC, a DESC NOCASE",
       {"a", "b"},
       {": 2d 1d -1 unique nocase"}},
      {"SELECT DISTINCT a, b FROM t", {"a", "b"}, {": 1 -1 unique", "Distinct: -2 dupbyte"}},
      {"SELECT a FROM t INTERSECT SELECT a FROM u",
       {"a", "Sys__Intersect__Mark2!"},
       {": 1 -1 unique"}},
  };
  for (const auto& c : cases) {
    const TLayout got = layout(c.text);
    EXPECT_EQ(got.fields, c.fields) << c.text;
    EXPECT_EQ(got.indexes, c.indexes) << c.text;
  }
}

// A canned result's cursor names the result table as the source of each of its columns, plain
// columns too: what the source table was does not follow the rows into the result's files.
TEST_F(SelectVerificationTest, ACannedResultNamesItselfAsItsColumnsSource) {
  TQueryStatement& statement =
      prepared("SELECT b AS name, a * 2 AS twice FROM t ORDER BY name DESC");
  // Live was not requested, so the result is canned, and the source names below must be those of
  // the result table.
  ASSERT_FALSE(statement.LiveResult);
  const TDataCursor& result = *statement.Query->ResultCursor;
  const std::vector<TFieldDescriptor>& fields = result.CursorFields();
  ASSERT_EQ(fields.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(fields[i].sourceName, result.TableName() + "." + fields[i].name);
    // The column name comes from b, field 2 of t, yet its source number is 1, its place in the
    // result. A live result would report 2.
    EXPECT_EQ(fields[i].sourceNumber, i + 1);
    EXPECT_EQ(fields[i].sourceDirectory, statement.Query->TargetDirectory->Directory());
  }
}

TEST_F(SelectVerificationTest, HavingComparesTheResultColumnOfItsAggregate) {
  TDataQuery& query =
      *prepared("SELECT x, SUM(y) FROM t GROUP BY x HAVING SUM(y) > 5 AND x <> 2").Query;
  TDataCursor& result = *query.ResultCursor;
  result.OpenTable();
  // The buffer is sized from the opened result table, so its layout matches the one that
  // SetFieldValue and EvaluateHaving work on.
  std::vector<uint8_t> record(result.RecordSize(), 0);
  // Builds a result row by hand and puts it to the HAVING condition, so the condition is tested
  // without running the query or storing rows.
  auto row = [&](int32_t x, int32_t sum) {
    // The buffer is shared by all calls, so it is cleared first to keep values of the previous row
    // out of this one.
    result.ClearRecordBuffer(record.data());
    uint8_t bytes[4];
    EncodeFixed32(bytes, static_cast<uint32_t>(x));
    result.SetFieldValue(1, record.data(), false, false, bytes);
    uint8_t large[8];  // SUM of an Integer is a LargeInt
    // The cast widens the signed value before the eight bytes are written, so a negative sum would
    // keep its sign.
    EncodeFixed64(large, static_cast<uint64_t>(sum));
    result.SetFieldValue(2, record.data(), false, false, large);
    return query.EvaluateHaving(record.data());
  };
  // 7 is above 5 and 1 is not 2, so the row passes. The next two each break one half of the
  // condition: 5 is not above 5, and x is 2 although 9 is large enough.
  EXPECT_TRUE(row(1, 7));
  EXPECT_FALSE(row(1, 5));
  EXPECT_FALSE(row(2, 9));
  result.CloseTable();
}

TEST_F(SelectVerificationTest, SelectIdentityHasOneIntegerColumn) {
  TQueryStatement& statement = prepared("SELECT @@IDENTITY");
  TDataQuery& query = *statement.Query;
  query.ResultCursor->CloseTable();  // open from the prepare on, as a result kept in memory
  TDataCursor& cursor = query.TargetDirectory->CreateCursor();
  cursor.SetTableName(query.ResultCursor->TableName());
  cursor.OpenTable();
  ASSERT_EQ(cursor.CursorFields().size(), 1u);
  EXPECT_EQ(cursor.CursorFields()[0].name, "Identity");
  EXPECT_EQ(cursor.CursorFields()[0].type, edtInteger);
  // The statement names no table, so there are no key columns to place before RecordID in the
  // primary index.
  EXPECT_TRUE(cursor.PrimaryIsRecordID());
  query.TargetDirectory->FreeCursor(&cursor);
}

TEST_F(SelectVerificationTest, AStatementIsPreparedAgainWithOtherTables) {
  TQueryStatement& statement = prepared("SELECT a FROM t WHERE a > 1");
  // The same statement object takes a text with another table and a sub-query. The query is read
  // from the statement again afterwards rather than through a reference kept from before.
  statement.Prepare("SELECT c FROM u WHERE c IN (SELECT a FROM t)");
  EXPECT_EQ(statement.Query->ResultFields.front()->Alias, "c");
  // A failed prepare must leave the statement usable, which the DELETE after it proves; it also
  // changes the kind of statement.
  EXPECT_THROW(statement.Prepare("SELECT zz FROM u"), EKuraEngineError);
  statement.Prepare("DELETE FROM u WHERE c = 1");
  EXPECT_EQ(statement.StatementKind, skDelete);
}

TEST_F(SelectVerificationTest, ACannedColumnCopiesItsSourceButNotItsRules) {
  TQueryStatement& statement = prepared("SELECT b, s, a + 1 FROM t");
  TDataQuery& query = *statement.Query;
  EXPECT_EQ(query.ResultCursor->GetDisplayName(),
            "query (" + query.ResultCursor->TableName() + ")");
  // The folder was set without a trailing backslash, but the directory reports it with one.
  EXPECT_EQ(query.TargetDirectory->Directory(), "c:\\private\\");
  query.ResultCursor->CloseTable();  // open from the prepare on, as a result kept in memory
  TDataCursor& cursor = query.TargetDirectory->CreateCursor();
  cursor.SetTableName(query.ResultCursor->TableName());
  cursor.OpenTable();
  // Taken as a copy, so the values do not depend on the cursor that is freed further down.
  const TFieldDescriptor b = cursor.CursorFields()[0];
  EXPECT_EQ(b.type, edtString);
  EXPECT_EQ(b.size, 20);
  EXPECT_EQ(b.description, "the name");
  // In t this column is required and has the default none. Type, size and description are carried
  // over, but these two rules are not.
  EXPECT_EQ(b.required, 0);
  EXPECT_EQ(b.defaultText, "");
  const TFieldDescriptor s = cursor.CursorFields()[1];
  EXPECT_EQ(s.type, edtInteger);
  EXPECT_EQ(s.subType, estNone);  // an AutoInc source becomes a plain Integer
  EXPECT_EQ(cursor.CursorFields()[2].name, "Expression");
  query.TargetDirectory->FreeCursor(&cursor);

  // The unnamed result table goes with its statement.
  TDataDirectory* folder = query.TargetDirectory;
  // The name is copied and the folder pointer taken before the delete, because the query and its
  // cursor can no longer be reached through the statement afterwards.
  const std::string name = query.ResultCursor->TableName();
  session_->OpenDatabase("private", "c:\\private");  // keeps the folder's database open
  delete &statement;
  EXPECT_FALSE(folder->TableExists(name));
}

TEST_F(SelectVerificationTest, AnEncryptedResultLendsItsPasswordToTheSessionForTheCreation) {
  TDataQuery& lent = *prepared("SELECT a FROM t ENCRYPTED WITH 'secret'").Query;
  // Preparing created an encrypted table, yet the session does not hold the password afterwards:
  // it was there only for the creation.
  EXPECT_FALSE(session_->HasPassword("secret"));
  TDataCursor& cursor = lent.TargetDirectory->CreateCursor();
  cursor.SetTableName(lent.ResultCursor->TableName());
  // The second cursor opens the encrypted table through the session, so the password has to be
  // added before OpenTable. It is left there on purpose for the last check.
  session_->AddPassword("secret");
  cursor.OpenTable();
  EXPECT_TRUE(cursor.FieldValues().GetEncrypted());
  lent.TargetDirectory->FreeCursor(&cursor);
  // A password the session holds stays held.
  prepared("SELECT a FROM t ENCRYPTED WITH 'secret'");
  // The session already held the password when this statement was prepared, so the clean-up after
  // the creation must not remove it.
  EXPECT_TRUE(session_->HasPassword("secret"));
}

TEST_F(SelectVerificationTest, SelectIntoReplacesATableThatIsNotInUse) {
  // The old table has a single column with another name, so two columns beginning with a prove
  // that it was replaced and not reused.
  makeTable("r", {"old"});
  TQueryStatement& statement = prepared("SELECT a, b INTO r FROM t");
  TDataCursor& cursor = database_->CreateCursor();
  cursor.SetTableName("r");
  // This cursor stays open until the end of the test. That makes r a table in use, so the last
  // INTO fails with code 11013, which prepareError puts before the message; the comparison takes
  // those five digits and the space.
  cursor.OpenTable();
  EXPECT_EQ(cursor.CursorFields().size(), 2u);
  EXPECT_EQ(cursor.CursorFields()[0].name, "a");
  // A path names the database: here the in-memory one.
  TQueryStatement& memory = prepared("SELECT a INTO \"Memory\\r\" FROM t");
  EXPECT_TRUE(memory.Query->TargetDirectory->IsMemory());
  EXPECT_TRUE(memory.Query->TargetDirectory->TableExists("r"));
  // Now r is open: a further INTO cannot replace it.
  EXPECT_EQ(prepareError("SELECT a INTO r FROM t").substr(0, 6), "11013 ");
  // Freed only after the refused INTO, since without an open cursor that statement could replace
  // r.
  database_->FreeCursor(&cursor);
  delete &statement;
}

}  // namespace
}  // namespace kura
