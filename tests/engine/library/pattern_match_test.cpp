/*
 * Checks two matchers: MatchLikePattern for SQL LIKE, and MatchWildcard for name masks that work
 * either with "*" or with the SQL wildcards. Tables fix the edge cases, Japanese text makes sure
 * that matching goes by character and not by byte, and a random comparison uses SQLite as an
 * independent judge. The two matchers treat an escape at the end of a pattern differently, so
 * their rules can't simply be shared.
 */
#include "engine/library/pattern_match.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>

namespace kura {
namespace {

constexpr uint32_t kJapanese = 1041;

// An empty escape means that the pattern has no escape character. The escape is a string because
// it can take several bytes in UTF-8, as "＼" does.
struct LikeCase {
  const char* text;
  const char* pattern;
  const char* escape;
  bool expected;
};

TEST(MatchLikePatternTest, Table) {
  // Some rows need more than the first possible match: for "abcbcd" against "a%bcd" the wildcard
  // has to take "bc", because "bcb" right after the "a" does not fit "bcd". An escape makes the
  // next character literal, so "100!%" matches "100%" but not "1000".
  const LikeCase cases[] = {
      {"abc", "a%c", "", true},      {"abc", "a_c", "", true},
      {"abc", "%", "", true},        {"abc", "ab", "", false},
      {"ab", "abc", "", false},      {"", "%", "", true},
      {"", "_", "", false},          {"", "", "", true},
      {"a", "", "", false},          {"aXbXc", "a%c", "", true},
      {"aXbXcd", "a%c", "", false},  {"abcbcd", "a%bcd", "", true},
      {"Abc", "a%", "", false},  // case-sensitive
      {"a", "a%%", "", true},    // a trailing run of "%" matches an empty rest
      {"", "%%", "", true},          {"ab", "a%%%", "", true},
      {"a", "a%_", "", false},       {"100%", "100!%", "!", true},
      {"1000", "100!%", "!", false}, {"a_c", "a!_c", "!", true},
      {"abc", "a!_c", "!", false},   {"a!", "a!!", "!", true},
      {"a", "a!", "!", false},  // a pattern ending in the escape matches no text
      {"a!", "a!", "!", false},      {"a%", "a%!", "!", false},
      {"50%", "%!%", "!", true},     {"5%0", "%!%", "!", false},
      {"x%", "x%", "%", false},  // "%" as escape: no wildcard run left
      {"x%a", "x%%a", "%", true},    {"予定表", "予%", "＼", true},
      {"予%", "予＼%", "＼", true},  {"予定", "予＼%", "＼", false},
  };
  for (uint32_t locale : {0u, kJapanese}) {
    for (const LikeCase& c : cases) {
      EXPECT_EQ(MatchLikePattern(locale, c.text, c.pattern, c.escape), c.expected)
          << "'" << c.text << "' LIKE '" << c.pattern << "' ESCAPE '" << c.escape << "' locale "
          << locale;
    }
  }
}

// "_" takes a whole character, and a pattern byte never matches part of a character.
TEST(MatchLikePatternTest, JapaneseCharactersStayWhole) {
  // "か" is the three bytes E3 81 8B. The rows with a lone E3 or 8B in the pattern would match if
  // the comparison, or the step a "%" takes, went byte by byte.
  const LikeCase cases[] = {
      {"かa", "_a", "", true},     {"かa", "___a", "", false},  // three bytes are one character
      {"か", "_", "", true},       {"か", "__", "", false},
      {"か", "\xE3%", "", false},  // the lead byte alone is not the character
      {"か", "%\x8B", "", false},  {"かきく", "_き_", "", true},
      {"かきく", "%く", "", true}, {"かが", "か_", "", true},
      {"かが", "かか", "", false},
  };
  for (uint32_t locale : {0u, kJapanese}) {
    for (const LikeCase& c : cases) {
      EXPECT_EQ(MatchLikePattern(locale, c.text, c.pattern, c.escape), c.expected)
          << "'" << c.text << "' LIKE '" << c.pattern << "' locale " << locale;
    }
  }
}

// Random ASCII texts and patterns against SQLite's case-sensitive LIKE with an escape character.
TEST(MatchLikePatternTest, AgreesWithSqlite) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // SQLite's LIKE ignores ASCII case by default, while MatchLikePattern does not, so the two would
  // disagree on "a" and "A" without this setting.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA case_sensitive_like=ON", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?1 LIKE ?2 ESCAPE '!'", -1, &statement, nullptr),
            SQLITE_OK);
  std::mt19937 random(20240611);
  // Texts also contain the wildcard and escape characters, so that escaped ones in a pattern can
  // find something to match. Patterns list "%" and "_" twice, which makes half of their characters
  // wildcards on average.
  const std::string textChars = "aAb%_!";
  const std::string patternChars = "aAb%%__!";
  // Lengths run from 0 to maxLength inclusive, so empty texts and empty patterns come up as well.
  auto randomString = [&random](const std::string& alphabet, size_t maxLength) {
    std::string s(std::uniform_int_distribution<size_t>(0, maxLength)(random), ' ');
    for (char& c : s)
      c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
    return s;
  };
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = randomString(textChars, 7);
    std::string pattern = randomString(patternChars, 6);
    // The statement is prepared once and reused. SQLite refuses new bindings on a statement that
    // has been stepped and not reset, so the reset comes first.
    sqlite3_reset(statement);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the string.
    sqlite3_bind_text(statement, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    bool expected = sqlite3_column_int(statement, 0) != 0;
    ASSERT_EQ(MatchLikePattern(0, text, pattern, "!"), expected)
        << "'" << text << "' LIKE '" << pattern << "' ESCAPE '!'";
    ++compared;
  }
  EXPECT_EQ(compared, 20000);
  // The statement must be finalized before the connection closes, or sqlite3_close reports it as
  // busy and leaves the connection open.
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// sqlStyle selects the wildcards: "%" and "_" when true, "*" alone when false. The characters of
// the other style are then ordinary ones.
struct WildcardCase {
  const char* name;
  const char* mask;
  bool sqlStyle;
  const char* escape;
  bool caseSensitive;
  bool expected;
};

TEST(MatchWildcardTest, Table) {
  // Unlike in LIKE, a final escape stands for itself, so "a!" matches the mask "a!". Ignoring case
  // reaches beyond ASCII: "äpfel.*" matches "ÄPFEL.dat" until caseSensitive is set. For "a.b.c"
  // the star in "*.c" has to run past the first dot.
  const WildcardCase cases[] = {
      {"TABLE1", "t*", false, "", false, true},
      {"TABLE1", "t*", false, "", true, false},
      {"x", "**", false, "", false, true},
      {"", "*", false, "", false, true},
      {"", "**", false, "", false, true},  // a trailing run matches an empty rest
      {"a", "a**", false, "", false, true},
      {"", "", false, "", false, true},
      {"x", "", false, "", false, false},
      {"a?c", "a?c", false, "", false, true},  // "?" is literal
      {"abc", "a?c", false, "", false, false},
      {"abc", "a_c", false, "", false, false},  // "_" only in SQL style
      {"abc", "a_c", true, "", false, true},
      {"abc", "a%", true, "", false, true},
      {"abc", "a*", true, "", false, false},
      {"a*c", "a!*c", false, "!", false, true},
      {"abc", "a!*c", false, "!", false, false},
      {"a!", "a!", false, "!", false, true},  // a last escape is an ordinary character
      {"予定表", "予*", false, "", false, true},
      {"予定表", "予_表", true, "", false, true},
      {"ÄPFEL.dat", "äpfel.*", false, "", false, true},
      {"ÄPFEL.dat", "äpfel.*", false, "", true, false},
      {"a.b.c", "*.c", false, "", false, true},
      {"a.b.cd", "*.c", false, "", false, false},
  };
  for (const WildcardCase& c : cases) {
    EXPECT_EQ(MatchWildcard(c.name, c.mask, c.sqlStyle, c.escape, c.caseSensitive), c.expected)
        << "'" << c.name << "' mask '" << c.mask << "' sql " << c.sqlStyle << " escape '"
        << c.escape << "' cs " << c.caseSensitive;
  }
}

}  // namespace
}  // namespace kura
