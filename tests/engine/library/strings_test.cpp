/*
 * Pins down the results of the UTF-8, string-object and in-place text helpers, mostly at their
 * edges: empty input, counts out of range, overlapping matches and broken sequences. Positions and
 * lengths given to the piece and search functions are in characters, while the offset functions
 * and the trimming functions answer in bytes. Several helpers look alike but treat a zero or
 * excessive count differently, so the expected values here are the contract for each of them.
 */
#include "engine/library/strings.h"

#include <gtest/gtest.h>

#include "engine/library/cstrings.h"
#include "engine/library/utf8_chars.h"

namespace kura {
namespace {

TEST(Utf8Chars, WholeSequencesCountAsOneAndBrokenBytesAsOneEach) {
  EXPECT_EQ(Utf8CharCount("aあ𝄞"), 3u);
  EXPECT_EQ(Utf8CharCount("\xE3\x81"), 2u);   // truncated sequence
  EXPECT_EQ(Utf8CharCount("\x81\x82z"), 3u);  // stray continuation bytes
  EXPECT_EQ(Utf8CharCount("\xC0\xAF"), 2u);   // overlong form
  // Runs of plain bytes are counted eight at a time: sequences across those steps, whole or
  // broken, and every tail length count as above.
  struct Case {
    std::string_view text;
    size_t characters;
  };
  const Case cases[] = {
      {"", 0},
      {"abcdefg", 7},
      {"abcdefgh", 8},
      {"abcdefghi", 9},
      {"abcdefgあ", 8},  // E3 81 82 across the first eight bytes' end
      {"abcdefgあbcdefghij", 17},
      {"abcdefg\xE3\x81", 9},  // truncated sequence at the end
      {"abcdefgh\x81\x82"
       "abcdefgh",
       18},                             // stray continuation bytes between full runs
      {"abcdef𝄞abcdefghijklmnop", 23},  // four-byte sequence across the step
      {"あいうえおかきくけこ", 10},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8CharCount(c.text), c.characters) << c.text;
  // Two characters of three bytes each come before the third, so both calls arrive at byte 6, one
  // from each end.
  EXPECT_EQ(Utf8ByteOffset("あいう", 2), 6u);
  EXPECT_EQ(Utf8ByteOffsetFromEnd("あいう", 1), 6u);
  // "\x81\x82" occurs inside "あ" (E3 81 82) but never starts on a character there.
  EXPECT_EQ(Utf8Find("あ\x81\x82", "\x81\x82"), 3u);
}

TEST(EngineStrings, SplitTokensAndLists) {
  std::string text = "a::b::c";
  std::string token;
  SplitFirstToken(text, "::", token);
  EXPECT_EQ(token, "a");
  EXPECT_EQ(text, "b::c");
  text = "abc";
  SplitFirstToken(text, ";", token);
  // Without a separator the whole text becomes the token and the rest is emptied.
  EXPECT_EQ(token, "abc");
  EXPECT_EQ(text, "");

  // A separator ends an item instead of starting another, so "a;b;" has two items and ";" has one
  // empty item, while an empty text has none.
  const struct {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {{"a;b;", {"a", "b"}}, {"a;;b", {"a", "", "b"}}, {"", {}}, {";", {""}}, {"x", {"x"}}};
  // The list is filled beforehand and reused between cases, so a call that appended instead of
  // replacing would fail.
  std::vector<std::string> list = {"old"};
  for (const auto& c : cases) {
    SplitStringToList(c.text, ";", list);
    EXPECT_EQ(list, c.items) << c.text;
  }
}

TEST(EngineStrings, CharSetsSkipByteZero) {
  // The length is given explicitly because the text holds a zero byte, where a plain C string
  // would end. The set counts that byte as a member; the text written from it leaves it out and is
  // in byte order.
  const std::string text("b\0a\xFF", 4);
  const TCharSet set = StringToCharSet(text);
  EXPECT_EQ(set.count(), 4u);
  EXPECT_EQ(CharSetToString(set), "ab\xFF");
}

TEST(EngineStrings, PiecesCountCharacters) {
  EXPECT_EQ(LeftString("あいう", 2), "あい");
  EXPECT_EQ(RightString("abc", 5), "abc");
  EXPECT_EQ(RightString("あいう", 1), "う");
  EXPECT_EQ(LeftString("abc", -1), "");
  // Positions start at 1, so 2 means the second character. A start of 0 acts like 1 without
  // shortening the piece, and a start past the end gives an empty text.
  EXPECT_EQ(MidString("あいうえ", 2, 2), "いう");
  EXPECT_EQ(MidString("abc", 0, 2), "ab");
  EXPECT_EQ(MidString("abc", 4, 2), "");
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  // The width is in characters: six bytes of text are still two characters and get one pad. A text
  // already wider is not cut.
  EXPECT_EQ(PadLeft("あい", 3, '_'), "_あい");
  EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
  EXPECT_EQ(RepeatString("ab", 3), "ababab");
  EXPECT_EQ(RepeatString("ab", 0), "");
}

// Answers are character positions from 1, with 0 for not found or an empty pattern. "う" starts at
// byte offset 6 but is character 3.
TEST(EngineStrings, Positions) {
  EXPECT_EQ(StrPos("c", "abcabc"), 3);
  EXPECT_EQ(StrLastPos("c", "abcabc"), 6);
  // Matches may overlap when searching from the end: "aa" occurs at 1 and at 2, and 2 is the
  // answer.
  EXPECT_EQ(StrLastPos("aa", "aaa"), 2);
  EXPECT_EQ(StrPos("う", "あいう"), 3);
  EXPECT_EQ(StrPos("x", "abc"), 0);
  EXPECT_EQ(StrPos("", "abc"), 0);
  EXPECT_EQ(StrLastPos("", "abc"), 0);
}

TEST(EngineStrings, LineBreaksAndQuotes) {
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
  // A quote character collapses only pairs of its own kind; one that is neither quote, such as the
  // comma below, collapses both kinds.
  EXPECT_EQ(UndoubleQuotes('\'', "it''s \"\"x\"\""), "it's \"\"x\"\"");
  EXPECT_EQ(UndoubleQuotes('"', "it''s \"\"x\"\""), "it''s \"x\"");
  EXPECT_EQ(UndoubleQuotes(',', "it''s \"\"x\"\""), "it's \"x\"");
  // The first two quotes become one and the third has no partner, so two remain.
  EXPECT_EQ(UndoubleQuotes('\'', "'''"), "''");
  // Texts without a break or a quote of the kind asked for come back whole.
  EXPECT_EQ(RemoveLineBreaks("title, body"), "title, body");
  EXPECT_EQ(RemoveLineBreaks("x\n"), "x");
  EXPECT_EQ(RemoveLineBreaks(""), "");
  EXPECT_EQ(UndoubleQuotes('\'', "a\"\"b"), "a\"\"b");
  EXPECT_EQ(UndoubleQuotes(' ', "delchk"), "delchk");
  EXPECT_EQ(UndoubleQuotes(' ', ""), "");
}

TEST(ExpressionStrings, TrimInPlace) {
  // The texts are arrays, not pointers to literals, because trimming writes into them. The result
  // is the new length in bytes, hence 9 for three characters below.
  char text[] = "xxaxx";
  EXPECT_EQ(TrimCharEnds(text, "x"), 1u);
  EXPECT_STREQ(text, "a");
  char blanks[] = "   ";
  EXPECT_EQ(TrimCharLeft(blanks, " "), 0u);
  EXPECT_STREQ(blanks, "");
  char wide[] = "ああいあ";
  EXPECT_EQ(TrimCharRight(wide, "あ"), 9u);
  EXPECT_STREQ(wide, "ああい");
  char keep[] = "abc";
  // With nothing to trim the text keeps its length.
  EXPECT_EQ(TrimCharLeft(keep, ""), 3u);
}

TEST(ExpressionStrings, LeftRightRepeat) {
  using Copy = void (*)(std::string_view, int32_t, std::string&);
  // These differ from LeftString's relatives above: StrRightCopy gives an empty text when asked
  // for more than there is, where RightString gives it whole, and StrRepeat with 0 still writes
  // the text once.
  const struct {
    Copy copy;
    const char* text;
    int32_t n;
    const char* result;
  } cases[] = {
      {StrLeftCopy, "abc", 5, "abc"},     {StrLeftCopy, "abc", 0, ""},
      {StrLeftCopy, "あいう", 2, "あい"}, {StrRightCopy, "abc", 5, ""},
      {StrRightCopy, "abc", 2, "bc"},     {StrRightCopy, "あいう", 3, "あいう"},
      {StrRepeat, "ab", 3, "ababab"},     {StrRepeat, "ab", 0, "ab"},
  };
  std::string out;
  for (const auto& c : cases) {
    // Old content must be replaced, also when the result is empty.
    out = "stale";
    c.copy(c.text, c.n, out);
    EXPECT_EQ(out, c.result) << c.text << " " << c.n;
  }
}

TEST(ExpressionStrings, SearchCountAndReplace) {
  EXPECT_EQ(StrSubPos("", "abc"), 0);
  EXPECT_EQ(StrSubPos("c", "abc"), 3);
  EXPECT_EQ(StrSubPos("\x82\xA2", "\xE3\x81\x82\xA2"), 0);  // only inside a character
  // Counting resumes after a match, so matches do not overlap: "aaaa" holds two, and "aaa" one
  // with a single letter left.
  EXPECT_EQ(StrCountOccurrences("aa", "aaaa"), 2);
  EXPECT_EQ(StrCountOccurrences("aa", "aaa"), 1);
  EXPECT_EQ(StrCountOccurrences("", "aaa"), 0);

  // Replacement goes left to right over the original text. Removing "ana" from "banana" takes
  // bytes 2 to 4 and leaves "bna"; an empty pattern changes nothing.
  const struct {
    const char *pattern, *replacement, *text, *result;
  } cases[] = {
      {"a", "bb", "banana", "bbbnbbnbb"}, {"", "x", "abc", "abc"},
      {"a", "a", "banana", "banana"},     {"ana", "", "banana", "bna"},
      {"い", "I", "あいあい", "あIあI"},  {"zz", "y", "abc", "abc"},
  };
  std::string out;
  for (const auto& c : cases) {
    StrReplaceAll(c.pattern, c.replacement, c.text, out);
    EXPECT_EQ(out, c.result) << c.pattern << " in " << c.text;
    // The predicted length must equal the bytes really written, also when the text grows, as
    // "banana" does from 6 to 9.
    EXPECT_EQ(StrReplacedLength(c.pattern, c.replacement, c.text), out.size());
  }
}

}  // namespace
}  // namespace kura
