/*
 * Checks how field and index definitions take their settings, find one another and refuse bad
 * input, with the exact message text compared through MessageOf. Definitions are built in
 * collections without an owner, then changed, looked up by name or by field, and copied to and
 * from the framework's TFieldDefs and TIndexDefs. Within a test the collection keeps growing, so
 * later counts and lookups depend on what was added before.
 */
#include "engine/components/kura_defs.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dataset/field_defs.h"
#include "platform/dataset/sys_exceptions.h"
#include "tests/support/error_code_of.h"

namespace kura {
namespace {

using kiwa_test::MessageOf;

TEST(KuraFieldDefs, TypeSizeAndAdd) {
  TKuraFieldDefs defs(nullptr);
  TKuraFieldDef* def = defs.AddFieldDef();
  def->SetDataType(ftString);
  // The size follows the data type: a string starts at 20, an integer at 0 and a BCD at 4, so
  // changing the type also replaces the 600 stored below.
  EXPECT_EQ(def->Size(), 20);
  // SetSize stores the value before it reports the error, so 600 can still be read after the
  // refusal.
  EXPECT_EQ(MessageOf([&] { def->SetSize(600); }), "項目の大きさが不正です");
  EXPECT_EQ(def->Size(), 600);
  def->SetDataType(ftInteger);
  EXPECT_EQ(def->Size(), 0);
  EXPECT_NO_THROW(def->SetSize(0));
  def->SetDataType(ftBCD);
  EXPECT_EQ(def->Size(), 4);
  EXPECT_NO_THROW(def->SetSize(32));
  def->SetDataType(ftUnknown);
  EXPECT_NO_THROW(def->SetSize(1000));  // an unknown type is not checked
  def->SetRequired(true);
  EXPECT_TRUE(def->Attributes().Contains(faRequired));
  def->SetRequired(false);
  EXPECT_FALSE(def->Required());

  TKuraFieldDef* added =
      defs.Add(2, "Memo", ftMemo, 0, true, "'x'", "", "", "メモ", fcUpperCase, 6);
  EXPECT_EQ(added->FieldNo(), 2);
  EXPECT_EQ(added->DataType(), ftMemo);
  EXPECT_TRUE(added->Required());
  EXPECT_EQ(added->DefaultValue(), "'x'");
  EXPECT_EQ(added->Description(), "メモ");
  EXPECT_EQ(added->CharCase(), fcUpperCase);
  EXPECT_EQ(added->Compression(), 6);
  // Names are matched without regard to case; a miss raises an error instead of returning null.
  EXPECT_EQ(defs.Find("memo"), added);
  EXPECT_EQ(MessageOf([&] { defs.Find("none"); }), "項目 'none' が見つかりません");
  EXPECT_EQ(MessageOf([&] { defs.Add(3, "", ftInteger); }), "項目名がありません");
  // A size the type refuses leaves no definition behind.
  EXPECT_EQ(MessageOf([&] { defs.Add(3, "Bad", ftString, 513); }), "項目の大きさが不正です");
  // The two are the unnamed definition from the start and "Memo"; neither refused Add has left an
  // entry.
  EXPECT_EQ(defs.Count(), 2u);
}

TEST(KuraFieldDefs, CopiesToAndFromTheFrameworkDefinitions) {
  TKuraFieldDefs defs(nullptr);
  TKuraFieldDef* own =
      defs.Add(1, "Code", ftFixedChar, 10, true, "'A'", "", "", "", fcUpperCase, 0);
  TFieldDefs plain(nullptr);
  TFieldDef* def = plain.AddFieldDef();
  // Set beforehand so that the check after Assign proves the flag is cleared, not merely left at
  // its initial value.
  def->SetInternalCalcField(true);
  def->Assign(*own);
  EXPECT_EQ(def->FieldNo(), 1);
  EXPECT_EQ(def->Name(), "Code");
  EXPECT_EQ(def->DataType(), ftFixedChar);
  EXPECT_EQ(def->Size(), 10);
  EXPECT_TRUE(def->Required());
  EXPECT_FALSE(def->InternalCalcField());

  TKuraFieldDef* copy = defs.AddFieldDef();
  copy->SetDescription("kept");
  def->SetName("Other");
  // Copying from a framework definition replaces name and size but leaves the description alone,
  // while copying from another TKuraFieldDef also brings the default value and character case.
  copy->Assign(*def);
  EXPECT_EQ(copy->Name(), "Other");
  EXPECT_EQ(copy->Size(), 10);
  EXPECT_EQ(copy->Description(), "kept");
  copy->Assign(*own);
  EXPECT_EQ(copy->DefaultValue(), "'A'");
  EXPECT_EQ(copy->CharCase(), fcUpperCase);
}

TEST(KuraIndexDefs, OptionsNamesAndLookups) {
  TKuraIndexDefs defs(nullptr);
  TKuraIndexDef* primary = defs.Add("", "ID", TIndexOptions{ixPrimary});
  EXPECT_EQ(primary->DisplayName(), "<Primary>");
  TKuraIndexDef* descending = defs.Add("ByDate", "Date;Time", TIndexOptions{ixDescending});
  // With ixDescending and no separate list, the whole field list counts as descending. The reverse
  // holds too: naming descending fields turns the option on.
  EXPECT_EQ(descending->DescFields(), "Date;Time");
  TKuraIndexDef* viaDesc = defs.Add("ByName", "Name", TIndexOptions{}, "Name");
  EXPECT_TRUE(viaDesc->Options().Contains(ixDescending));
  EXPECT_EQ(MessageOf([&] { defs.Add("BYDATE", "X", TIndexOptions{}); }),
            "インデックス名 'BYDATE' が重複しています");
  EXPECT_EQ(defs.Find("byname"), viaDesc);
  EXPECT_EQ(MessageOf([&] { defs.Find("none"); }), "インデックス 'none' が見つかりません");

  // One field: an index that begins with it followed by ";" counts, a longer name does not.
  defs.Add("Longer", "Datetime", TIndexOptions{});
  EXPECT_EQ(defs.FindIndexForFields("date", false), descending);
  defs.Add("Exact", "DATE", TIndexOptions{});
  // An exact match wins over a prefix match even though "ByDate" was added earlier.
  EXPECT_EQ(defs.FindIndexForFields("date", false)->Name(), "Exact");
  // With true as the second argument only an index with ixCaseInsensitive qualifies, and neither
  // "ByDate" nor "Exact" has it.
  EXPECT_EQ(defs.FindIndexForFields("date", true), nullptr);
  defs.Add("Upper", "Code", TIndexOptions{ixCaseInsensitive});
  EXPECT_EQ(defs.FindIndexForFields("code", true)->Name(), "Upper");
  EXPECT_EQ(defs.GetIndexForFields("Code")->Name(), "Upper");
  EXPECT_EQ(MessageOf([&] { defs.GetIndexForFields("Nothing"); }),
            "項目 'Nothing' のインデックスを持っていません");

  // An expression index shows no fields and is never found by fields.
  TKuraIndexDef* expression = defs.Add("Expr", "Total", TIndexOptions{ixExpression});
  EXPECT_EQ(expression->Fields(), "");
  EXPECT_EQ(defs.FindIndexForFields("Total", false), nullptr);
  expression->SetFields("Total");
  EXPECT_FALSE(expression->Options().Contains(ixExpression));
  EXPECT_EQ(defs.FindIndexForFields("Total", false), expression);

  TIndexDefs plain(nullptr);
  TIndexDef* def = plain.AddIndexDef();
  def->Assign(*descending);
  EXPECT_EQ(def->Name(), "ByDate");
  EXPECT_EQ(def->DescFields(), "Date;Time");
  TKuraIndexDef* back = defs.AddIndexDef();
  // Both values are set first to show that Assign from a framework definition puts them back to
  // icNone and false.
  back->SetCompression(icFull);
  back->SetNoKeyStatistics(true);
  back->Assign(*def);
  EXPECT_EQ(back->Fields(), "Date;Time");
  EXPECT_EQ(back->Compression(), icNone);
  EXPECT_FALSE(back->NoKeyStatistics());
}

}  // namespace
}  // namespace kura
