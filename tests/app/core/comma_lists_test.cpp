/*
 * Fixes the behaviour of lists kept in one text, split by a comma or another separator. Items are
 * reached by position counted from 1, and name=value items by their name. Writing and replacing
 * give back a new list, so the tests compare whole texts, separators included.
 */
#include "app/core/comma_lists.h"

#include <gtest/gtest.h>

namespace kiwa {
namespace {

// Position 4 or 5 of a,b,c gives b rather than an empty text, while abc at 2 gives an empty one;
// callers may see either past the end.
TEST(GetCommaItem, WalksTheListWithItsFixedEdges) {
  struct Case {
    const char* list;
    int n;
    const char* expected;
  } cases[] = {
      {"a,b,c", 0, ""},     {"a,b,c", -1, ""}, {"a,b,c", 1, "a"}, {"a,b,c", 3, "c"},
      {"a,b,c", 4, "b"},    {"a,b,c", 5, "b"}, {"abc", 1, "abc"}, {"abc", 2, ""},
      {"a,b,", 3, ""},      {"a,b,", 2, "b"},  {"", 1, ""},       {",", 2, ""},
      {"日本,語", 2, "語"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetCommaItem(c.list, c.n), c.expected) << c.list << c.n;
}

TEST(GetSepItem, UsesAnySeparatorText) {
  EXPECT_EQ(GetSepItem("a|b|c", "|", 2), "b");
  EXPECT_EQ(GetSepItem("名前;プログラム;パス", ";", 3), "パス");
  EXPECT_EQ(GetSepItem("a::b::c", "::", 3), "c");
  EXPECT_EQ(GetSepItem("9:30", ":", 2), "30");
  EXPECT_EQ(GetSepItem("abc", "", 1), "abc");
}

// The count is the number of separators plus one, so a lone comma makes two items, but a list of
// only spaces or tabs counts 0.
TEST(CommaCount, CountsItemsOfNonBlankLists) {
  EXPECT_EQ(CommaCount(""), 0);
  EXPECT_EQ(CommaCount("  "), 0);
  EXPECT_EQ(CommaCount("\t "), 0);
  EXPECT_EQ(CommaCount("a"), 1);
  EXPECT_EQ(CommaCount(","), 2);
  EXPECT_EQ(CommaCount("a,b,"), 3);
  EXPECT_EQ(SepCount("a|b|c", "|"), 3);
  EXPECT_EQ(SepCount("a,b", "|"), 1);
}

// 0 means not found, and an empty text matches an empty item.
TEST(CommaIndexOf, FindsTheFirstExactItem) {
  EXPECT_EQ(CommaIndexOf("b", "a,b,c,b"), 2);
  EXPECT_EQ(CommaIndexOf("B", "a,b"), 0);
  EXPECT_EQ(CommaIndexOf("x", ""), 0);
  EXPECT_EQ(CommaIndexOf("", "a,,b"), 2);
}

// A position outside the list leaves it unchanged, but a blank list comes back empty.
TEST(ReplaceSepItem, RebuildsTheList) {
  EXPECT_EQ(ReplaceSepItem("a,b,c", ",", "X", 2), "a,X,c");
  EXPECT_EQ(ReplaceSepItem("a,b,c", ",", "X", 4), "a,b,c");
  EXPECT_EQ(ReplaceSepItem("a,b,c", ",", "X", 0), "a,b,c");
  EXPECT_EQ(ReplaceSepItem("  ", ",", "X", 1), "");
  EXPECT_EQ(ReplaceSepItem("a|b", "|", "", 1), "|b");
}

TEST(ReadListValue, ReadsKeyValueItems) {
  const std::string definition = "timeline=規定=日付,名称=予定日,表示=1,幅=";
  EXPECT_EQ(ReadListValue(definition, "規定", "d", ","), "日付");  // leading name= dropped
  EXPECT_EQ(ReadListValue(definition, "名称", "d", ","), "予定日");
  // An item with nothing after its equals sign gives the default, just like a missing name.
  EXPECT_EQ(ReadListValue(definition, "幅", "d", ","), "d");
  EXPECT_EQ(ReadListValue(definition, "ない", "d", ","), "d");
  EXPECT_EQ(ReadListValue(definition, "timeline", "d", ","), "d");
  EXPECT_EQ(ReadListValue("名前=内臓;パス=c:\\x", "パス", "", ";"), "c:\\x");
}

TEST(WriteListValue, ReplacesOrAppendsTheItem) {
  // Appending puts the comma first even when the list is empty.
  EXPECT_EQ(WriteListValue("", "表示", "1"), ",表示=1");
  EXPECT_EQ(WriteListValue("表示=0", "表示", "1"), "表示=1");
  EXPECT_EQ(WriteListValue("表示=0,幅=3", "表示", "1"), "表示=1,幅=3");
  EXPECT_EQ(WriteListValue("名称=a,表示=0,幅=3", "表示", "1"), "名称=a,表示=1,幅=3");
  EXPECT_EQ(WriteListValue("名称=a,表示=0", "表示", ""), "名称=a,表示=");
  EXPECT_EQ(WriteListValue("名称=a", "表示", "1"), "名称=a,表示=1");
}

TEST(NameAndValuePart, SplitAtTheFirstEquals) {
  EXPECT_EQ(NamePart("a=b=c"), "a");
  EXPECT_EQ(ValuePart("a=b=c"), "b=c");
  EXPECT_EQ(NamePart("abc"), "");
  EXPECT_EQ(ValuePart("abc"), "abc");
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutRescanning) {
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("2024年3月5日", "年", "/"), "2024/3月5日");
  // The first match uses up aba, so the b left over cannot start another.
  EXPECT_EQ(ReplaceAll("abab", "aba", "x"), "xb");
  EXPECT_EQ(ReplaceAll("Aa", "a", "b"), "Ab");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

}  // namespace
}  // namespace kiwa
