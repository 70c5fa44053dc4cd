/*
 * Runs filter texts through the parser and the verifier and checks the tree or the error that
 * comes out. VerifyFilter is the common path: the text is parsed, a callback fills in column types
 * from a fixed table, and Verify changes the tree in place, so the tests read the result through
 * Left, Right and GetArgument. Errors are caught by CaptureEngineError and compared by text and
 * column. The last tests leave that path: they ask the result-type functions directly, reload a
 * verified tree from its stream, or build a broken tree by hand.
 */
#include "engine/library/exp_verifier.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/library/exp_result_types.h"
#include "engine/library/exp_stream.h"
#include "engine/library/little_endian.h"
#include "exp_test_support.h"

namespace kura {
namespace {

struct ColumnType {
  TEngineDataType type;
  TEngineSubType subType;
  int32_t size;
};

// String sizes count one byte more than the text holds: Name at 21 takes 20 characters and Code at
// 5 takes 4, which the size sums in ResultTypes rely on. Lookup is case-sensitive, so a filter
// text must spell a column just as it stands here.
const std::map<std::string, ColumnType>& Columns() {
  static const std::map<std::string, ColumnType> columns = {
      {"Name", {edtString, estNone, 21}},   {"Qty", {edtInteger, estNone, 4}},
      {"Price", {edtFloat, estMoney, 8}},   {"OrderDate", {edtDate, estNone, 4}},
      {"Active", {edtBoolean, estNone, 2}}, {"Picture", {edtBlob, estNone, 8}},
      {"Notes", {edtBlob, estMemo, 8}},     {"Code", {edtString, estFixedChar, 5}},
  };
  return columns;
}

// Parses text as a filter of table "t" and verifies it as a filter does.
TExpressionPtr VerifyFilter(std::string_view text) {
  TExpressionPtr tree = ParseFilterText(text);
  TExpressionVerifier verifier(nullptr);
  ConfigureForFilter(verifier, "t");
  // The callback must be set before Verify runs. Its false for an unknown name is what leads to
  // "Expected column name", as the Missing case shows.
  verifier.SetColumnCallback(nullptr, [](THandleObject*, TExpToken* token) {
    auto found = Columns().find(token->ColumnName);
    if (found == Columns().end()) return false;
    token->DataType = found->second.type;
    token->SubType = found->second.subType;
    token->SetSize(found->second.size);
    return true;
  });
  // The root token stays the same object even when verification turns it into another kind of
  // node, so tree remains the owner. If Verify raises, tree frees the nodes on the way out.
  verifier.Verify(tree.get(), true, true);
  return tree;
}

TEST(ExpVerifierTest, ViolationsNameTheAllowedTypes) {
  struct Case {
    const char* text;
    const char* message;
    // Counted from 1 and pointing at the token at fault: in "Name = 5" the 5 stands at 8. A bad
    // length is reported at the CAST itself, column 1, but a bad scale at the scale argument,
    // column 24.
    int32_t column;
  } cases[] = {
      {"Name = 5",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5", 8},
      {"Qty > TRUE",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
       "expression but instead found TRUE",
       7},
      {"Picture = 'x'", "Expected NULL expression but instead found 'x'", 11},
      {"OrderDate = 'tomorrow'",
       "Expected NULL, Date, Time, or Timestamp expression but instead found 'tomorrow'", 13},
      {"NOT Name", "Expected NULL, Boolean expression but instead found Name", 5},
      {"Missing = 1", "Expected column name but instead found Missing", 1},
      {"IF(Active THEN NULL ELSE NULL) = 1",
       "At least one of the IF expression arguments must be a non-NULL value", 16},
      {"CAST(Name AS VARCHAR(0)) = ''",
       "Length argument must be greater than 0 and less than or equal to 512", 1},
      {"CAST(Name AS VARCHAR(513)) = ''",
       "Length argument must be greater than 0 and less than or equal to 512", 1},
      {"CAST(Name AS WIDECHAR(257)) = ''",
       "Length argument must be greater than 0 and less than or equal to 512", 1},
      {"CAST(Qty AS DECIMAL(10,5)) > 1",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0",
       24},
      {"UPPER(Qty) = 'A'", "Expected NULL, Memo expression but instead found Qty", 7},
      {"TEXTSEARCH('a' IN 'b')", "Expected column name but instead found 'b'", 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto error = CaptureEngineError([&] { VerifyFilter(c.text); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCode, KURA_INVALIDFILTER);
    // The table leaves out the ending that all these messages share.
    EXPECT_EQ(error->message, std::string(c.message) + " in filter expression");
    EXPECT_EQ(error->column, c.column);
  }
}

TEST(ExpVerifierTest, CastTargetSizes) {
  struct Case {
    const char* text;
    // For texts this is the length plus one, so VARCHAR(20) gives 21 and WIDECHAR(256) gives 257.
    // DECIMAL(10,4) gives the BCD width of 34 and keeps its 4 in Scale.
    int32_t size;
    uint8_t scale;
    // Null where the text form is not checked.
    const char* sqlText;
  } cases[] = {
      {"CAST(Name AS VARCHAR(512)) = ''", 513, 0, "CAST(Name,VARCHAR(512))"},
      {"CAST(Name AS VARCHAR(20)) = ''", 21, 0, "CAST(Name,VARCHAR(20))"},
      // Wide texts take part in no operation, but are valid CAST targets.
      {"CAST(Name AS WIDECHAR(256))", 257, 0, nullptr},
      {"CAST(Qty AS DECIMAL(10,4)) > 1", 34, 4, nullptr},
      {"CAST(Qty AS CHAR(3)) = ''", 4, 0, nullptr},
      {"CAST(Name AS GUID) = ''", 39, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TExpressionPtr tree = VerifyFilter(c.text);
    // A cast that stands alone can be the root itself; beside an operator it is the left operand.
    const TExpToken* cast = tree->Kind == tkFunction ? tree.get() : tree->Left;
    EXPECT_EQ(cast->Size, c.size);
    EXPECT_EQ(cast->Scale, c.scale);
    if (c.sqlText != nullptr) {
      EXPECT_EQ(ExpressionToText(cast), c.sqlText);
    }
  }
}

// Conversion has to work whichever side the constant is on, inside an IN list and as a function
// argument, and it changes both the type and the size of the constant's token.
TEST(ExpVerifierTest, StringConstantsBesideDatesBecomeDates) {
  TExpressionPtr tree = VerifyFilter("OrderDate = '2024-01-05'");
  EXPECT_EQ(tree->Right->DataType, edtDate);
  EXPECT_EQ(tree->Right->Size, 4);
  TExpressionPtr reversed = VerifyFilter("'2024-01-05' < OrderDate");
  EXPECT_EQ(reversed->Left->DataType, edtDate);
  // The same date must give the same four stored bytes on either side of the operator.
  EXPECT_EQ(DecodeFixed32(reversed->Left->Value()), DecodeFixed32(tree->Right->Value()));
  TExpressionPtr list = VerifyFilter("OrderDate IN ('2024-01-05', '2024-02-01')");
  // Argument 2 is the second listed constant, so conversion must not stop after the first.
  EXPECT_EQ(list->GetArgument(2)->DataType, edtDate);
  EXPECT_EQ(VerifyFilter("EXTRACT(YEAR FROM '2024-01-05') = 2024")->Left->GetArgument(0)->DataType,
            edtDate);
  // An empty text is not taken as NULL or as a zero date; it is refused like any other text that
  // is no date.
  auto empty = CaptureEngineError([] { VerifyFilter("OrderDate = ''"); });
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->message,
            "Expected NULL, Date, Time, or Timestamp expression but instead found '' in filter "
            "expression");
}

// The verifier wraps a column used as a condition in a comparison, also below AND and NOT. A
// comparison already present is left alone, and so is the condition inside IF.
TEST(ExpVerifierTest, BareConditionsBecomeComparisonsWithTrue) {
  struct Case {
    const char* text;
    const char* verified;
  } cases[] = {
      {"Active", "Active = TRUE"},
      {"NOT Active", "NOT Active = TRUE"},
      {"Active AND Qty", "Active = TRUE AND Qty = TRUE"},
      {"Active = FALSE", "Active = FALSE"},
      {"IF(Active THEN 1 ELSE 0) = 1", "IF(Active,1,0) = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TExpressionPtr tree = VerifyFilter(c.text);
    EXPECT_EQ(ExpressionToText(tree.get()), c.verified);
    EXPECT_EQ(tree->DataType, edtBoolean);
  }
  TExpressionPtr root = VerifyFilter("Active");
  EXPECT_EQ(root->Kind, tkBinary);
  // The column moved down into a child while the root became the comparison, so its Parent link
  // has to point at the root.
  EXPECT_EQ(root->Left->ColumnName, "Active");
  EXPECT_EQ(root->Left->Parent, root.get());
}

TEST(ExpVerifierTest, ResultTypes) {
  TExpressionPtr coalesce = VerifyFilter("COALESCE(NULL, 'abc') = 'x'");
  EXPECT_EQ(coalesce->Left->DataType, edtString);
  // The NULL argument adds nothing, so type and size come from 'abc': three characters plus one.
  EXPECT_EQ(coalesce->Left->Size, 4);
  TExpressionPtr concat = VerifyFilter("Name + 'abc' = ''");
  // Both sizes include the extra byte but the joined text needs it once, hence 21 + 4 - 1 = 24.
  EXPECT_EQ(concat->Left->Size, 21 + 4 - 1);
  TExpressionPtr money = VerifyFilter("Price * 2 > 1");
  EXPECT_EQ(money->Left->SubType, estMoney);
  TExpressionPtr repeat = VerifyFilter("REPEAT(Code FOR 3) = ''");
  // Code holds 4 characters, three copies make 12, and the extra byte makes 13.
  EXPECT_EQ(repeat->Left->Size, 4 * 3 + 1);
  EXPECT_EQ(repeat->Left->SubType, estFixedChar);
  TExpressionPtr caseTree = VerifyFilter("CASE WHEN Qty > 1 THEN 'ab' ELSE Name END = ''");
  EXPECT_EQ(caseTree->Left->DataType, edtString);
  // The widest branch decides: 'ab' needs 3, Name needs 21.
  EXPECT_EQ(caseTree->Left->Size, 21);

  // These functions take bare types, so no tree is needed. A number with a date keeps the date
  // type in either order, while the difference of two moments, like the quotient of two integers,
  // is a Float.
  EXPECT_EQ(BinaryResultType(ecSubtract, edtInteger, edtDate), edtDate);
  EXPECT_EQ(BinaryResultType(ecAdd, edtSmallInt, edtTimestamp), edtTimestamp);
  EXPECT_EQ(BinaryResultType(ecDivide, edtInteger, edtInteger), edtFloat);
  EXPECT_EQ(BinaryResultType(ecSubtract, edtTimestamp, edtDate), edtFloat);
  EXPECT_EQ(BinaryResultType(ecMod, edtWord, edtLargeInt), edtLargeInt);
  EXPECT_EQ(BinaryResultSubType(ecAdd, edtFloat, estMoney, edtInteger, 0), estMoney);
  EXPECT_EQ(BinaryResultSubType(ecSubtract, edtInteger, 0, edtFloat, estMoney), estMoney);
  // Unlike an integer, a NULL operand makes the money subtype fall away.
  EXPECT_EQ(BinaryResultSubType(ecSubtract, edtFloat, estMoney, edtNull, 0), estNone);
  EXPECT_EQ(BinaryResultSubType(ecAdd, edtString, 0, edtBlob, estMemo), estMemo);
}

TEST(ExpVerifierTest, AVerifiedTreeVerifiesAgainAfterTheStream) {
  TExpressionPtr tree = VerifyFilter("NULLIF(Qty, 2) = 1 AND Active");
  // Written with two arguments, NULLIF holds three once verified, so the second pass meets a tree
  // the parser would not have produced and must still accept it.
  EXPECT_EQ(tree->Left->Left->ArgumentCount(), 3);
  std::vector<uint8_t> bytes;
  StreamExpression(tree.get(), bytes);
  TExpToken* loaded = nullptr;
  LoadExpression(bytes.data(), bytes.size(), loaded);
  // The loaded tree comes back as a raw pointer; wrapping it here gets it freed at the end of the
  // test.
  TExpressionPtr owned(loaded);
  // The callback of VerifyFilter is not set here, so nothing looks the columns up in Columns()
  // again.
  TExpressionVerifier verifier(nullptr);
  ConfigureForFilter(verifier, "t");
  verifier.Verify(loaded, true, true);
  // Equal texts show that the second pass adds nothing: "Active = TRUE" does not gain another "=
  // TRUE".
  EXPECT_EQ(ExpressionToText(loaded), ExpressionToText(tree.get()));
}

TEST(ExpVerifierTest, KindListsAndMissingOperands) {
  TExpressionVerifier verifier(nullptr);
  ConfigureForFilter(verifier, "t");
  TExpressionPtr function = ParseFilterText("UPPER(x)");
  auto kinds = CaptureEngineError([&] { verifier.CheckColumnOrConstant(function.get()); });
  ASSERT_TRUE(kinds.has_value());
  EXPECT_EQ(kinds->message,
            "Expected column name, or constant value but instead found UPPER in filter expression");

  // A tree from a stream may lack an operand; that is an error, never a crash.
  TExpressionPtr broken(new TExpToken);
  broken->Kind = tkBinary;
  broken->Code = ecAnd;
  broken->Text = "AND";
  // release() hands the operand to the broken tree, so it has one owner. Right stays null, which
  // is the case under test.
  broken->Left = ParseFilterText("1 = 1").release();
  auto missing = CaptureEngineError([&] { verifier.Verify(broken.get(), true, true); });
  ASSERT_TRUE(missing.has_value());
  // A missing operand has no text to quote, so the message names the operator that lacks it.
  EXPECT_EQ(missing->message, "Expected expression but instead found AND in filter expression");
}

}  // namespace
}  // namespace kura
