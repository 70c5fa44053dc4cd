/*
 * Checks how text is cut into words for the text index, and the hooks and default sets that steer
 * it. Most tests go through split(), which runs SplitWords and turns its list into a map, so
 * results compare by word and not by order. The number stored with a word is its byte position, or
 * its number of occurrences in counting mode. No engine is started here.
 */
#include "engine/storage/engine_object/text_words.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/engine_object/data_engine.h"

namespace kura {
namespace {

// word -> object (position or count) of a split with the default sets.
std::map<std::string, uintptr_t> split(const TDataEngine& engine, std::string_view text,
                                       bool wildcard = false, bool counting = false) {
  TLocaleStringList words;
  engine.SplitWords("t", "f", wildcard, counting, DefaultTextIncludeChars(),
                    DefaultTextSpaceChars(), words, text);
  std::map<std::string, uintptr_t> result;
  for (size_t i = 0; i < words.Count(); ++i) {
    // The object slot carries a plain number, not an address, so it is only converted and never
    // followed.
    result[words.Strings(i)] = reinterpret_cast<uintptr_t>(words.Objects(i));
  }
  return result;
}

using Words = std::map<std::string, uintptr_t>;

TEST(TextWords, SplitsByTheDefaultSets) {
  TDataEngine engine;
  struct Case {
    std::string text;
    bool wildcard;
    Words expected;
  };
  // Positions count bytes from 0: the three characters of "日本語" take 9 bytes and the space one, so
  // "text" starts at 10. A character in neither set is dropped without ending the word, one in the
  // space set ends it.
  const std::vector<Case> cases = {
      {"don't stop", false, {{"dont", 0}, {"stop", 6}}},         // "'" dropped, word goes on
      {"well-known", false, {{"well", 0}, {"known", 5}}},        // "-" ends the word
      {"(x) #y", false, {{"x", 1}, {"y", 5}}},                   // start is the first kept byte
      {"ab* cd", true, {{"ab*", 0}, {"cd", 4}}},                 // "*" kept in wildcard mode
      {"ab* cd", false, {{"ab", 0}, {"cd", 4}}},                 // else it ends the word
      {std::string("a\0b c", 5), false, {{"ab", 0}, {"c", 4}}},  // NUL does not end the text
      {"日本語 text", false, {{"日本語", 0}, {"text", 10}}},     // UTF-8 stays whole
      {"Word word WORD", false, {{"Word", 0}}},  // one entry per word, first position kept
      {"", false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split(engine, c.text, c.wildcard), c.expected) << c.text;
  }
}

TEST(TextWords, LongWordsAreCutAtACharacterBoundary) {
  TDataEngine engine;
  // The 9 characters beyond 61 are thrown away; they do not start a second word.
  EXPECT_EQ(split(engine, std::string(70, 'x')), (Words{{std::string(61, 'x'), 0}}));
  // 20 three-byte characters fill 60 bytes; the 21st would cross 61 and is left out whole.
  std::string kana;
  for (int i = 0; i < 25; ++i) kana += "あ";
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "あ";
  EXPECT_EQ(split(engine, kana), (Words{{expected, 0}}));
}

TEST(TextWords, CountingModeCountsEveryOccurrenceTheFilterKeeps) {
  TDataEngine engine;
  std::vector<std::string> seen;
  engine.SetTextIndexTokenFilterHook(
      [&](const std::string& table, const std::string& field, const std::string& word) {
        EXPECT_EQ(table, "t");
        EXPECT_EQ(field, "f");
        seen.push_back(word);
        // A filter that fails counts as one that keeps the word, so "boom" is still in the result.
        if (word == "boom") throw std::runtime_error("filter failed");
        return word != "the";
      });
  EXPECT_EQ(split(engine, "cat the dog cat boom", false, true),
            (Words{{"boom", 1}, {"cat", 2}, {"dog", 1}}));
  // The filter is asked for every occurrence in text order, so "cat" comes twice, and the refused
  // "the" is seen too.
  EXPECT_EQ(seen, (std::vector<std::string>{"cat", "the", "dog", "cat", "boom"}));
}

TEST(TextWords, FilterTextFallsBackToTheGivenText) {
  TDataEngine engine;
  EXPECT_EQ(engine.FilterText("t", "f", "as is"), "as is");
  engine.SetTextIndexFilterHook([](const std::string&, const std::string&, std::string& text) {
    // The exception stays inside FilterText, which then returns the text it was given.
    if (text == "bad") throw std::runtime_error("filter failed");
    text = "<" + text + ">";
  });
  EXPECT_EQ(engine.FilterText("t", "f", "abc"), "<abc>");
  EXPECT_EQ(engine.FilterText("t", "f", "bad"), "bad");
}

TEST(TextWords, Defaults) {
  TLocaleStringList words;
  // An old entry shows that the defaults replace the list and are not added to it.
  words.Add("stale");
  TCharSet spaces, includes;
  TDataEngine::GetTextIndexDefaults(words, spaces, includes);
  ASSERT_EQ(words.Count(), 22u);
  size_t index = 0;
  EXPECT_TRUE(words.Find("which", index));
  EXPECT_FALSE(words.Find("stale", index));

  // The first 31 characters are control characters and are skipped. The 14 that remain, the space
  // among them, bring the set to 31 + 14 = 45, the 32 + 13 counted below.
  EXPECT_EQ(CharSetToString(spaces).substr(31), " *+,-./:;<=>\\`");
  EXPECT_EQ(spaces.count(), 32u + 13u);
  EXPECT_EQ(includes.count(), 26u * 2 + 1 + 10 + 127);
  // These belong to neither set, so the splitter drops them and the word goes on, as with the
  // quote in "don't".
  for (int c : {int('\''), int('!'), int('?'), int('#'), int('('), 0, 255}) {
    EXPECT_FALSE(spaces.test(c) || includes.test(c)) << c;
  }
}

}  // namespace
}  // namespace kura
