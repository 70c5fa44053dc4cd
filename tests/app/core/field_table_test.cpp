/*
 * Loads one block of a definitions text into the global FieldTable and checks the entries and the
 * names looked up from them. Each load replaces the table and teiginamesyutoku reads the current
 * one, so the lookups come before the last load empties it.
 */
#include "app/core/field_table.h"

#include <gtest/gtest.h>

namespace kiwa {
namespace {

// The two full lines list their attributes in different orders, because these are found by name
// and not by position. Block [0] must stay out of the table, and the blank line makes no entry.
const char* kDefinitions =
    "[0]\r\nother=名称=違う\r\n[END]\r\n"
    "[1]\r\n"
    "timeline=規定=日付,名称=,表示=1,IME=0,入力=1,抽出=1,ｱﾗｰﾑ=0,並び=1,co=E,起動時=1\r\n"
    "koumoku1=co=C,並び=2,名称=行事,規定=項目1,表示=0,IME=1,入力=1,抽出=0,ｱﾗｰﾑ=1,起動時=0\r\n"
    "\r\n"
    "chk1=規定=済,表示=true\r\n"
    "[END]\r\n";

TEST(FieldTable, OneEntryPerLineOfTheBlockWithItsNamesAndFlags) {
  LoadFieldTable(kDefinitions, "1");
  ASSERT_EQ(FieldTable.size(), 3u);
  const mmc& date = FieldTable[0];
  EXPECT_EQ(date.fieldName, "timeline");
  EXPECT_EQ(date.defaultName, "日付");
  EXPECT_EQ(date.shownName, "");
  EXPECT_EQ(date.order, "1");
  EXPECT_EQ(date.kind, "E");
  EXPECT_TRUE(date.shown && date.input && date.extraction && date.startup);
  EXPECT_FALSE(date.ime || date.alarm);
  const mmc& item = FieldTable[1];
  EXPECT_EQ(item.shownName, "行事");
  EXPECT_EQ(item.kind, "C");
  EXPECT_TRUE(item.ime && item.input && item.alarm);
  EXPECT_FALSE(item.shown || item.extraction || item.startup);
  EXPECT_FALSE(FieldTable[2].shown);  // only "1" is on

  // The shown name: 名称, else 規定; nothing for an unknown field.
  EXPECT_EQ(teiginamesyutoku("timeline"), "日付");
  EXPECT_EQ(teiginamesyutoku("koumoku1"), "行事");
  EXPECT_EQ(teiginamesyutoku("chk1"), "済");
  EXPECT_EQ(teiginamesyutoku("other"), "");

  LoadFieldTable("", "1");
  EXPECT_TRUE(FieldTable.empty());
}

}  // namespace
}  // namespace kiwa
