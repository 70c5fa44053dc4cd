// Verification of CREATE TABLE, CREATE INDEX and ALTER TABLE: the field and index definitions
// the statements make, and the messages of their checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;

// Prepares definition statements against two small stored tables and compares the resulting
// definitions, or the error text, with what is expected. The constructor makes q and p before each
// test, and prepared() returns the query whose FieldDefs, IndexDefs and TextIndexDef are then
// inspected. fields() and keys() shorten those definitions to strings, so that order, numbers and
// directions are compared in one step. prepared() does not execute the statement, so repeated
// ALTER texts on q or p start from the same stored table.
class DdlVerificationTest : public SqlTest {
 protected:
  DdlVerificationTest() {
    // q: a, b and the default primary index; p: the same with a primary key on a.
    for (const char* name : {"q", "p"}) {
      // Declared inside the loop so that p's index cannot carry over to another table.
      TTableDefinition d;
      d.tableName = name;
      d.description = "old";
      d.userMajorVersion = 3;
      // The numbers 1 and 2 are what the ALTER tests later expect to be kept, so changing them
      // here changes those results.
      d.fields = {NewFieldDescriptor(1, "a", edtInteger),
                  NewFieldDescriptor(2, "b", edtString, 10)};
      // The conversion to std::string makes this compare the letters and not two pointers.
      if (std::string(name) == "p") {
        TIndexDescriptor primary;
        // The count and the filled part of fieldNumbers must agree: one key field, holding number
        // 1, which is a.
        primary.keyFieldCount = 1;
        primary.fieldNumbers[0] = 1;
        d.indexes = {primary};
      }
      makeTable(d);
    }
  }

  // Prepare throws when a statement is refused and nothing catches it here, so this is for
  // accepted statements only; refused ones go through prepareError.
  TDataQuery& prepared(const std::string& text) {
    TQueryStatement& statement = newStatement();
    statement.Prepare(text);
    return *statement.Query;
  }

  // "name:number" of each field definition.
  static std::vector<std::string> fields(const TDataQuery& query) {
    std::vector<std::string> result;
    // The place in the list is the column's position, while the number is its identity. The two
    // differ after an AT clause, which is why both are shown.
    for (const TFieldDescriptor& d : query.FieldDefs)
      result.push_back(d.name + ":" + std::to_string(d.number));
    return result;
  }

  // The key fields of an index definition (-1 RecordID, -2 RecordHash), "d" when descending.
  static std::string keys(const TIndexDescriptor& d) {
    std::string text;
    for (int i = 0; i < d.keyFieldCount; ++i) {
      if (!text.empty()) text += " ";
      // Two key fields, RecordHash ascending and field 1 descending, come out as "-2 1d".
      text += std::to_string(d.fieldNumbers[i]) + (d.fieldDescending[i] != 0 ? "d" : "");
    }
    return text;
  }
};

TEST_F(DdlVerificationTest, CreateTableMakesItsDefinitions) {
  TDataQuery& plain = prepared("CREATE TABLE n (a INTEGER, b VARCHAR(10) NOT NULL DEFAULT 'x')");
  EXPECT_EQ(fields(plain), (std::vector<std::string>{"a:1", "b:2"}));
  EXPECT_EQ(plain.FieldDefs[1].size, 10);
  EXPECT_EQ(plain.FieldDefs[1].required, 1);
  EXPECT_EQ(plain.FieldDefs[1].defaultText, "x");
  ASSERT_EQ(plain.IndexDefs.size(), 1u);
  EXPECT_EQ(keys(plain.IndexDefs[0]), "-1");  // without a key: RecordID alone
  EXPECT_EQ(plain.TextIndexDef.keyFieldCount, 0);

  // The first index written is the primary one.
  TDataQuery& unique = prepared("CREATE TABLE n (a INTEGER UNIQUE, b INTEGER PRIMARY KEY)");
  // Two written keys give two indexes, so no RecordID index is added once a key is present.
  ASSERT_EQ(unique.IndexDefs.size(), 2u);
  EXPECT_EQ(unique.IndexDefs[0].name, "a");
  EXPECT_EQ(unique.IndexDefs[0].unique, 1);
  EXPECT_EQ(keys(unique.IndexDefs[0]), "1");
  EXPECT_EQ(keys(unique.IndexDefs[1]), "2");

  TDataQuery& pseudo = prepared(
      "CREATE TABLE n (a VARCHAR(5), NOCASE PRIMARY KEY (RecordHash, a DESC) COMPRESS "
      "FULL TEXT INDEX (a))");
  EXPECT_EQ(keys(pseudo.IndexDefs[0]), "-2 1d");
  // The index as a whole is marked descending as soon as one of its fields is, although RecordHash
  // itself is ascending.
  EXPECT_EQ(pseudo.IndexDefs[0].descending, 1);
  EXPECT_EQ(pseudo.IndexDefs[0].caseInsensitive, 1);
  EXPECT_EQ(pseudo.IndexDefs[0].compression, icFull);
  EXPECT_EQ(pseudo.TextIndexDef.name, "Sys Text");
  // The TEXT INDEX clause writes no compression of its own; the COMPRESS FULL before it belongs to
  // the primary key, yet the text index has icFull too.
  EXPECT_EQ(pseudo.TextIndexDef.compression, icFull);
  EXPECT_EQ(keys(pseudo.TextIndexDef), "1");

  TDataQuery& index = prepared("CREATE UNIQUE INDEX byB ON q (b DESC, RecordID)");
  // CREATE INDEX yields only the new index; the default primary index of q is not repeated in the
  // list.
  ASSERT_EQ(index.IndexDefs.size(), 1u);
  EXPECT_EQ(index.IndexDefs[0].name, "byB");
  EXPECT_EQ(index.IndexDefs[0].unique, 1);
  EXPECT_EQ(keys(index.IndexDefs[0]), "2d -1");
}

TEST_F(DdlVerificationTest, DefinitionChecksGiveTheirMessages) {
  // The IF EXISTS and IF NOT EXISTS cases pair with the same action without them, and the action
  // is skipped instead of refused. Adding a primary key is refused on p, which has one on a, but
  // accepted on q, whose default RecordID index does not count as an existing key. Dropping p's
  // key earlier in the same statement also makes the ADD valid.
  const struct {
    const char* text;
    std::string message;  // "" when the statement is accepted
  } cases[] = {
      {"CREATE TABLE n (a INTEGER, PRIMARY KEY (zz))",
       "Expected column name but instead found zz in CREATE TABLE SQL statement at line 1, "
       "column 41"},
      {"CREATE INDEX i ON q (zz)",
       "Expected column name but instead found zz in CREATE INDEX SQL statement at line 1, "
       "column 22"},
      {"ALTER TABLE q ADD a INTEGER",
       "Duplicate a column not allowed in ALTER TABLE SQL statement at line 1, column 19"},
      {"ALTER TABLE q ADD IF NOT EXISTS a INTEGER", ""},
      {"ALTER TABLE q REDEFINE zz INTEGER",
       "Expected column name but instead found zz in ALTER TABLE SQL statement at line 1, "
       "column 24"},
      {"ALTER TABLE q REDEFINE IF EXISTS zz INTEGER", ""},
      {"ALTER TABLE q DROP zz",
       "Expected column name but instead found zz in ALTER TABLE SQL statement at line 1, "
       "column 20"},
      {"ALTER TABLE q DROP IF EXISTS zz", ""},
      {"ALTER TABLE p ADD PRIMARY KEY (b)",
       "Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL "
       "statement at line 1, column 19"},
      {"ALTER TABLE p DROP PRIMARY KEY, ADD PRIMARY KEY (b)", ""},
      {"ALTER TABLE q ADD PRIMARY KEY (b)", ""},
      {"ALTER TABLE p REDEFINE PRIMARY KEY (b)", ""},
      {"ALTER TABLE q ADD PRIMARY KEY (zz)",
       "Expected column name but instead found zz in ALTER TABLE SQL statement at line 1, "
       "column 32"},
      {"ALTER TABLE IF EXISTS missing ADD c INTEGER", ""},
  };
  for (const auto& c : cases) {
    const std::string expected = c.message.empty() ? "" : "SQL parsing error - " + c.message;
    EXPECT_EQ(prepareError(c.text), expected) << c.text;
  }
  // A missing table without IF EXISTS is the storage engine's error.
  EXPECT_NE(prepareError("ALTER TABLE missing ADD c INTEGER"), "");
}

TEST_F(DdlVerificationTest, AlterTableAppliesItsActionsInWrittenOrder) {
  TDataQuery& unchanged = prepared("ALTER TABLE q ADD IF NOT EXISTS a INTEGER");
  // The skipped ADD leaves nothing to do, and the flag must say so.
  EXPECT_FALSE(unchanged.ChangesPresent);
  EXPECT_EQ(fields(unchanged), (std::vector<std::string>{"a:1", "b:2"}));

  // REDEFINE keeps the field number; DROP then ADD makes a new field.
  TDataQuery& redefined = prepared("ALTER TABLE q REDEFINE a VARCHAR(20), DROP b, ADD b INTEGER");
  EXPECT_TRUE(redefined.ChangesPresent);
  // The new b gets 3, one above the highest number in the table, and does not take back the 2 of
  // the dropped b.
  EXPECT_EQ(fields(redefined), (std::vector<std::string>{"a:1", "b:3"}));
  EXPECT_EQ(redefined.FieldDefs[0].type, edtString);
  EXPECT_EQ(redefined.FieldDefs[0].size, 20);

  // Positions apply to the list as the earlier actions left it. From a, b: c at 1 gives c, a, b; b
  // at 1 gives b, c, a; 9 is past the end, so d goes last. The numbers of b and a stay 2 and 1,
  // and the new fields get 3 and 4.
  TDataQuery& placed =
      prepared("ALTER TABLE q ADD c INTEGER AT 1, REDEFINE b AT 1, ADD d INTEGER AT 9");
  EXPECT_EQ(fields(placed), (std::vector<std::string>{"b:2", "c:3", "a:1", "d:4"}));

  TDataQuery& renamed = prepared("ALTER TABLE q REDEFINE a aa INTEGER DESCRIPTION 'first'");
  // A rename keeps number 1, so the field is still the same one under another name.
  EXPECT_EQ(fields(renamed), (std::vector<std::string>{"aa:1", "b:2"}));
  EXPECT_EQ(renamed.FieldDefs[0].description, "first");

  TDataQuery& rekeyed = prepared("ALTER TABLE p DROP PRIMARY KEY, ADD PRIMARY KEY (b DESC)");
  EXPECT_EQ(keys(rekeyed.IndexDefs[0]), "2d");
  EXPECT_EQ(rekeyed.IndexDefs[0].descending, 1);
  TDataQuery& dropped = prepared("ALTER TABLE p DROP PRIMARY KEY");
  // Without its key the table falls back to the RecordID index and does not end up without a
  // primary one.
  EXPECT_EQ(keys(dropped.IndexDefs[0]), "-1");

  TDataQuery& missing = prepared("ALTER TABLE IF EXISTS missing ADD c INTEGER");
  // With IF EXISTS a missing table is no error, but there is nothing to build on, so even the
  // written column c makes no definition.
  EXPECT_TRUE(missing.FieldDefs.empty());
  EXPECT_FALSE(missing.ChangesPresent);

  // Only the written option changes; the others keep the table's values.
  TDataQuery& described = prepared("ALTER TABLE q DESCRIPTION 'new'");
  EXPECT_TRUE(described.ChangesPresent);
  EXPECT_EQ(described.Description, "new");
  EXPECT_EQ(described.UserMajorVersion, 3);
  // The constructor sets no page size, so 4096 is a default value and not one chosen for q.
  EXPECT_EQ(described.IndexPageSize, 4096);
  EXPECT_FALSE(described.Encrypted);
  TDataQuery& texts = prepared("ALTER TABLE q TEXT INDEX (b)");
  // A text index alone counts as a change, even though no field or ordinary index is touched.
  EXPECT_TRUE(texts.ChangesPresent);
  EXPECT_EQ(texts.TextIndexDef.name, "Sys Text");
  EXPECT_EQ(keys(texts.TextIndexDef), "2");
  EXPECT_EQ(prepared("ALTER TABLE q").TextIndexDef.keyFieldCount, 0);  // the table's, empty
  TDataQuery& versioned = prepared("ALTER TABLE q USER MAJOR VERSION 5");
  EXPECT_EQ(versioned.Description, "old");
  EXPECT_EQ(versioned.UserMajorVersion, 5);
}

}  // namespace
}  // namespace kura
