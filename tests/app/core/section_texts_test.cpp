/*
 * Pins the text format that settings are kept in. ReadSectionValue and WriteSectionValue work on
 * single key=value lines below a [name] header, while ReadBlock and WriteBlock handle everything
 * between a header and its end line. WriteSectionValue changes the string it is given, whereas
 * WriteBlock returns the new text. Results are joined with CR LF, whatever breaks came in.
 */
#include "app/core/section_texts.h"

#include <gtest/gtest.h>

namespace kiwa {
namespace {

// 定義 has no [END] and is closed by the next header, while mail設定 has one; a lookup has to stop at
// either.
const char* const kSectionSettings =
    "[定義]\r\n"
    "タイプ=サーバー版\r\n"
    "proname=kiwa3.exe\r\n"
    "empty=\r\n"
    "formula=a=b=c\r\n"
    "[mail設定]\r\n"
    "host=mail.example\r\n"
    "[END]\r\n"
    "[更新]\r\n"
    "サーバーコンピュータ名=SV01\r\n";

TEST(ReadSectionValue, FindsValuesAndGivesTheDefaultForWhatIsMissing) {
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"定義", "タイプ", "サーバー版"},
      {"定義", "formula", "a=b=c"},          // the value is everything after the first "="
      {"定義", "empty", "default"},          // empty value gives the default
      {"定義", "PRONAME", "default"},        // keys are compared exactly
      {"MAIL設定", "host", "mail.example"},  // section names ignore letter case
      {"定義", "host", "default"},           // a key of a later section is not found
      {"更新", "サーバーコンピュータ名", "SV01"},
      {"ない", "タイプ", "default"},
      {"定義", "サーバーコンピュータ名", "default"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadSectionValue(kSectionSettings, c.section, c.key, "default"), c.expected)
        << c.section << " " << c.key;
  }
}

// Both sections hold the key k, so a wrong split would show up as the other section's value or as
// an empty one.
TEST(ReadSectionValue, SplitsLinesAtCrLfAndCrAndLf) {
  for (const char* text :
       {"[a]\r\nk=1\r\n[b]\r\nk=2", "[a]\rk=1\r[b]\rk=2", "[a]\nk=1\n[b]\nk=2\n"}) {
    EXPECT_EQ(ReadSectionValue(text, "b", "k", ""), "2");
    EXPECT_EQ(ReadSectionValue(text, "a", "k", ""), "1");
  }
}

// A blank before or after the brackets makes the line no header, so its keys are not found.
TEST(ReadSectionValue, HeaderMustBeTheWholeLine) {
  EXPECT_EQ(ReadSectionValue(" [a]\r\nk=1\r\n", "a", "k", "d"), "d");
  EXPECT_EQ(ReadSectionValue("[a] \r\nk=1\r\n", "a", "k", "d"), "d");
}

// A present key has its line replaced, a missing key goes directly below the header, and a missing
// section is added at the end. Names match without regard to case but the header keeps its
// spelling: writing to "A" edits [a]. What follows [END] is left as it was, so k=9 survives.
TEST(WriteSectionValue, EditsOneLineAndRebuildsWithCrLf) {
  struct Case {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"", "設定", "type", "x", "[設定]\r\ntype=x\r\n"},
      {"[a]\nk=1\n", "a", "k", "2", "[a]\r\nk=2\r\n"},
      {"[a]\rk=1", "A", "k", "v=w", "[a]\r\nk=v=w\r\n"},
      {"[a]\r\nk=1\r\n", "a", "n", "new", "[a]\r\nn=new\r\nk=1\r\n"},
      {"[a]\r\nk=1\r\n", "b", "k", "2", "[a]\r\nk=1\r\n[b]\r\nk=2\r\n"},
      {"[a]\r\nk=1\r\n[END]\r\nk=9\r\n", "a", "k", "2", "[a]\r\nk=2\r\n[END]\r\nk=9\r\n"},
      // A key the section lacks goes into that section, never onto the same key of the next one,
      // whether or not the section is closed by "[END]".
      {"[a]\r\nx=1\r\n[b]\r\nk=9\r\n", "a", "k", "2", "[a]\r\nk=2\r\nx=1\r\n[b]\r\nk=9\r\n"},
      {"[a]\r\nx=1\r\n[END]\r\n[b]\r\nk=9\r\n[END]\r\n", "a", "k", "2",
       "[a]\r\nk=2\r\nx=1\r\n[END]\r\n[b]\r\nk=9\r\n[END]\r\n"},
  };
  for (const Case& c : cases) {
    // Work on a copy, because the function edits its argument in place.
    std::string text = c.before;
    WriteSectionValue(text, c.section, c.key, c.value);
    EXPECT_EQ(text, c.after) << c.before;
  }
}

// Grids use the same column numbers as keys. Column 2 is missing under メイン but present under ゴミ箱,
// so a search running past the section would overwrite 120 with 64.
TEST(WriteSectionValue, ColumnWidthsOfOneGridLeaveTheNextGridAlone) {
  std::string widths = "[メイン]\r\n1=80\r\n[ゴミ箱]\r\n1=80\r\n2=120\r\n";
  WriteSectionValue(widths, "メイン", "2", "64");
  EXPECT_EQ(ReadSectionValue(widths, "メイン", "2", ""), "64");
  EXPECT_EQ(ReadSectionValue(widths, "ゴミ箱", "2", ""), "120");
}

// The bracket pair chooses both header and end line, [END] or {END}. The name ignores case, so "t"
// finds {T}, but the end line does not. The last line comes back without a break, and a missing
// block gives an empty text.
TEST(ReadBlock, ReturnsTheInnerLines) {
  const std::string text = "x\r\n[1]\r\na=1\r\nb=2\r\n[END]\r\n{T}\r\nCREATE\r\n{END}\r\n";
  EXPECT_EQ(ReadBlock(text, "1", "[]"), "a=1\r\nb=2");
  EXPECT_EQ(ReadBlock(text, "t", "{}"), "CREATE");
  EXPECT_EQ(ReadBlock(text, "2", "[]"), "");
  EXPECT_EQ(ReadBlock("[1]\na\nb", "1", "[]"), "a\r\nb");  // no end line: up to the end
  EXPECT_EQ(ReadBlock("[1]\n[end]\nb\n[END]", "1", "[]"), "[end]\r\nb");  // end line exact
}

// Bare content is wrapped in header and end line; content that already has them is not wrapped
// twice. A blank line separates the block from text before it.
TEST(WriteBlock, AppendsANewBlock) {
  EXPECT_EQ(WriteBlock("", "入力用", "[]", "a=1\r\nb=2"), "[入力用]\r\na=1\r\nb=2\r\n[END]");
  EXPECT_EQ(WriteBlock("", "1", "[]", "[1]\r\na=1\r\n[END]"), "[1]\r\na=1\r\n[END]");
  EXPECT_EQ(WriteBlock("x", "T", "{}", "c"), "x\r\n\r\n{T}\r\nc\r\n{END}");
}

// The old block is cut out and the new one put in its place with a blank line on both sides, so
// "y" stays behind it.
TEST(WriteBlock, ReplacesAPresentBlockAndKeepsWhatFollows) {
  EXPECT_EQ(WriteBlock("x\r\n[1]\r\nold\r\n[END]\r\ny", "1", "[]", "[1]\r\nnew\r\n[END]"),
            "x\r\n\r\n[1]\r\nnew\r\n[END]\r\n\r\ny");
  // Without an end line everything after the header goes.
  EXPECT_EQ(WriteBlock("x\r\n[1]\r\nold\r\ny", "1", "[]", "[1]\r\nnew\r\n[END]"),
            "x\r\n\r\n[1]\r\nnew\r\n[END]\r\n\r\n");
}

// A break at the very start gives an empty first line, not the next line with text.
TEST(FirstLine, IsTheTextUpToTheFirstBreak) {
  EXPECT_EQ(FirstLine(""), "");
  EXPECT_EQ(FirstLine("a\r\nb"), "a");
  EXPECT_EQ(FirstLine("a\rb"), "a");
  EXPECT_EQ(FirstLine("\nb"), "");
}

}  // namespace
}  // namespace kiwa
