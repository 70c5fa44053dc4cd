/*
 * Checks how text is compared and case-mapped under a numeric locale id. Locale 0 works on bytes
 * and maps ASCII letters alone; the other ids used here lead to ICU locales with their own order
 * and case rules. Tables drive most tests: comparisons run in both directions and mappings run
 * twice, so symmetry and stability are checked along with the results. The Japanese kana order is
 * measured against a collator opened directly from ICU.
 */
#include "platform/os_locale.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace kura {
namespace {

// Decimal for 0x411, the id that LocaleIdTest builds from language 0x11 and sublanguage 1.
constexpr uint32_t kJapanese = 1041;
constexpr uint32_t kEnglishUS = 0x409;
constexpr uint32_t kGerman = 0x407;
// German 0x407 with sort order 1 in the bits from 16 up.
constexpr uint32_t kGermanPhonebook = 0x10407;
constexpr uint32_t kTurkish = 0x41F;

// The sublanguage starts at bit 10: (1 << 10) | 0x11 = 0x411, and (0xFF << 10) | 0x07 = 0x3FC07.
TEST(LocaleIdTest, BuildsAndSplitsIds) {
  EXPECT_EQ(MakeLanguageID(0x11, 1), 0x411u);
  EXPECT_EQ(MakeLanguageID(0x107, 1), 0x407u);      // only the low 8 bits of the primary language
  EXPECT_EQ(MakeLanguageID(0x07, 0xFF), 0x3FC07u);  // limited to 18 bits
  EXPECT_EQ(PrimaryLanguageOf(0x10407), 0x07u);
  // Shifting 0x10407 right by 10 gives 0x41, so the sort order's bit must be masked off to leave
  // 1.
  EXPECT_EQ(SubLanguageOf(0x10407), 0x01u);
  EXPECT_EQ(MakeLocaleID(0x407, 1), kGermanPhonebook);
  // A sort order already in the first argument is dropped, not merged with the new one.
  EXPECT_EQ(MakeLocaleID(0x10411, 0), 0x411u);
}

struct CompareCase {
  uint32_t locale;
  const char* left;
  const char* right;
  bool caseInsensitive;
  // 0 means no limit: "abc" and "ABD" differ with 0 but match with 2.
  size_t maxLength;
  int expected;
};

// The same pair can change sign with the locale. "abc" against "ABC" gives 1 in locale 0, as byte
// 0x61 is above 0x41, but -1 in Japanese, where lower case sorts first. Where collation finds two
// different texts equal, a further comparison must still separate them, so 0 is left for identical
// texts, or for texts that differ only in case when case is ignored.
TEST(CompareLocaleTextTest, Table) {
  const CompareCase cases[] = {
      // Locale 0: bytes with the left terminator.
      {0, "abc", "ABD", true, 0, -1},
      {0, "abc", "ABD", true, 2, 0},
      {0, "abc", "ABC", true, 0, 0},
      {0, "abc", "ABC", false, 0, 1},
      {0, "ab", "abc", false, 0, -1},
      {0, "abc", "ab", false, 0, 1},
      {0, "abc", "abc", false, 0, 0},
      {0, "", "", false, 0, 0},
      {0, "", "a", false, 0, -1},
      {0, "ab", "abc", false, 2, 0},
      {0, "ab", "abc", false, 3, -1},
      {0, "ab", "ab", false, 100, 0},           // never reads past the terminators
      {0, "\xC3\xA4", "b", false, 0, 1},        // unsigned bytes
      {0, "\xC3\xA4", "\xC3\x84", true, 0, 1},  // ASCII case mapping only
      // A locale: collation order, equal only when identical.
      {kJapanese, "ab", "abc", false, 0, -1},
      {kJapanese, "abc", "ab", false, 0, 1},
      {kJapanese, "abc", "ABD", true, 0, -1},
      {kJapanese, "abc", "ABD", true, 2, 0},
      {kJapanese, "abc", "ABC", true, 0, 0},
      {kJapanese, "abc", "ABC", false, 0, -1},       // lower case first
      {kJapanese, "Straße", "STRASSE", true, 0, 1},  // ß is not SS
      {kJapanese, "Straße", "STRAßE", true, 0, 0},
      {kJapanese, "予定ａｂｃ", "予定ＡＢＣ", true, 0, 0},
      {kJapanese, "予定ａｂｃ", "予定ＡＢＣ", false, 0, -1},
      {kJapanese, "かきく", "かきけ", false, 2, 0},  // maxLength counts characters
      {kJapanese, "かきく", "かきけ", false, 3, -1},
      {kJapanese, "e\xCC\x81", "\xC3\xA9", false, 0, -1},  // canonically equal, bytes differ
      {kEnglishUS, "apple", "Banana", false, 0, -1},       // linguistic, not bytes
      {kEnglishUS, "\xC3\xA4", "b", false, 0, -1},
      {kGerman, "\xC3\x84z", "Af", false, 0, 1},            // ä sorts as a
      {kGermanPhonebook, "\xC3\x84z", "Af", false, 0, -1},  // ä sorts as ae
      {kTurkish, "i", "I", true, 0, 1},  // Turkish I is the capital of ı, which sorts first
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " vs " + c.right + " locale " + std::to_string(c.locale) +
                 " ci " + std::to_string(c.caseInsensitive) + " max " +
                 std::to_string(c.maxLength));
    EXPECT_EQ(CompareLocaleText(c.locale, c.left, c.right, c.caseInsensitive, c.maxLength),
              c.expected);
    // Swapping the sides must flip the sign exactly, so the results have to be -1, 0 or 1 and not
    // just any negative or positive number.
    EXPECT_EQ(CompareLocaleText(c.locale, c.right, c.left, c.caseInsensitive, c.maxLength),
              -c.expected);
  }
}

TEST(CompareLocaleTextTest, NulEndsText) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL in the string. A plain literal passed as a char
  // pointer would lose them, and the test would prove nothing.
  EXPECT_EQ(CompareLocaleText(0, "ab\0x"s, "ab"s, false), 0);
  EXPECT_EQ(CompareLocaleText(kJapanese, "ab\0x"s, "ab\0y"s, false), 0);
}

// The kana of one sound in four forms are four different keys, in the order of ICU's own Japanese
// collation.
TEST(CompareLocaleTextTest, KanaFormsFollowIcuJapaneseOrder) {
  std::vector<std::string> words = {"ｶ", "カ", "が", "か"};
  UErrorCode status = U_ZERO_ERROR;
  UCollator* oracle = ucol_open("ja_JP", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // At identical strength ICU separates texts that its weaker levels hold equal, so different kana
  // forms never tie.
  ucol_setStrength(oracle, UCOL_IDENTICAL);
  for (const std::string& a : words) {
    for (const std::string& b : words) {
      if (a == b) continue;
      // ICU functions do nothing when handed a failed status, so one error must not carry over to
      // the next pair.
      status = U_ZERO_ERROR;
      UCollationResult expected =
          ucol_strcollUTF8(oracle, a.data(), a.size(), b.data(), b.size(), &status);
      // The conversion below would turn a tie into 1, so a tie has to stop the test here.
      ASSERT_NE(expected, UCOL_EQUAL) << a << " " << b;
      EXPECT_EQ(CompareLocaleText(kJapanese, a, b, false), expected == UCOL_LESS ? -1 : 1)
          << a << " " << b;
      // Ignoring case must not merge hiragana with katakana, or half-width with full-width forms.
      EXPECT_NE(CompareLocaleText(kJapanese, a, b, true), 0) << a << " " << b;
      EXPECT_NE(CompareLocaleCharPair(kJapanese, a, b), 0) << a << " " << b;
    }
  }
  ucol_close(oracle);
}

TEST(CompareLocaleTextTest, ThreadsCompareAtOnce) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so the elements never move. Each thread writes just its own
  // element, which needs no lock, and the counts are read after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 2000; ++i) {
        // Every thread alternates between two locales, so both are in use at the same time.
        uint32_t locale = (i % 2) ? kJapanese : kGermanPhonebook;
        if (CompareLocaleText(locale, "かきく", "かきけ", false) != -1) ++failures[t];
        if (CompareLocaleText(locale, "abc", "ABC", true) != 0) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(CompareLocaleCharPairTest, BytesWithoutLocale) {
  EXPECT_EQ(CompareLocaleCharPair(0, "a", "b"), -1);
  EXPECT_EQ(CompareCharsLocale(0, "b", "B"), 1);
  EXPECT_EQ(CompareLocaleCharPair(0, "か", "か"), 0);
  // Byte order would give 1, as 0x61 is above 0x42; the locale puts a before B.
  EXPECT_EQ(CompareLocaleCharPair(kEnglishUS, "a", "B"), -1);
}

struct CaseMapCase {
  uint32_t locale;
  // Chooses the function: true for UpperCaseLocale, false for LowerCaseLocale.
  bool upper;
  const char* text;
  const char* expected;
};

// The mapping works in place, so a character stays as it is when its counterpart needs another
// number of bytes: Turkish i takes one byte and İ two, hence "iSTANBUL". ß also stays, although SS
// would fit in its two bytes, because one character is not turned into two.
TEST(CaseMappingTest, KeepsByteLength) {
  const CaseMapCase cases[] = {
      {0, true, "abc\xC3\xA4xyz", "ABC\xC3\xA4XYZ"},  // locale 0 maps ASCII only
      {0, false, "ABC\xC3\x84", "abc\xC3\x84"},
      {kEnglishUS, true, "straße", "STRAßE"},
      {kEnglishUS, true, "\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\x84\xC3\x96\xC3\x9C"},
      {kEnglishUS, false, "ÄÖÜ", "äöü"},
      {kEnglishUS, false, "İI", "İi"},  // İ lower-cases to i plus a dot: kept
      {kEnglishUS, true, "ı", "ı"},     // ı upper-cases to I, one byte shorter: kept
      {kJapanese, true, "予定ａｂｃ", "予定ＡＢＣ"},
      {kJapanese, false, "ＡＢＣかカ", "ａｂｃかカ"},
      {kJapanese, true,
       "a\xFF"
       "b\xE3\x81",
       "A\xFF"
       "B\xE3\x81"},                             // ill-formed bytes stay
      {kTurkish, true, "istanbul", "iSTANBUL"},  // Turkish İ has two bytes: i stays
      {kTurkish, false, "IZMIR", "IzmIr"},
      {kGermanPhonebook, true, "größe", "GRÖßE"},
  };
  for (const CaseMapCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " locale " + std::to_string(c.locale));
    std::string text = c.text;
    if (c.upper) {
      UpperCaseLocale(c.locale, text);
    } else {
      LowerCaseLocale(c.locale, text);
    }
    EXPECT_EQ(text, c.expected);
    std::string again = text;
    if (c.upper) {
      UpperCaseLocale(c.locale, again);
    } else {
      LowerCaseLocale(c.locale, again);
    }
    EXPECT_EQ(again, text);  // idempotent
  }
}

TEST(CaseMappingTest, BufferFormStopsAtNul) {
  char buffer[] = "ab\0cd";
  // sizeof counts the literal's own terminator, so 5 bytes are passed. The mapping ends at the NUL
  // inside, and "cd" stays in lower case.
  UpperCaseLocale(kJapanese, buffer, sizeof buffer - 1);
  EXPECT_EQ(std::string(buffer, sizeof buffer - 1), std::string("AB\0cd", 5));
  char second[] = "xy\0zw";
  // Here the length ends the work before the NUL does: x is mapped and y is not.
  UpperCaseLocale(0, second, 1);
  EXPECT_EQ(std::string(second, 5), std::string("Xy\0zw", 5));
}

// No locale is passed, yet letters beyond ASCII such as Ä and ä still match.
TEST(SameTextCompareTest, NamesIgnoreCase) {
  EXPECT_EQ(SameTextCompare("Table1", "TABLE1"), 0);
  EXPECT_EQ(SameTextCompare("Äpfel", "äPFEL"), 0);
  EXPECT_EQ(SameTextCompare("abc", "ABD"), -1);
  EXPECT_EQ(SameTextCompare("abcd", "ABC"), 1);
  EXPECT_EQ(SameTextCompare("予定", "予定"), 0);
}

// The ASCII part of a name is compared in place; where a longer character starts, the whole
// texts are upper-cased. Both ways must give one order.
TEST(SameTextCompareTest, AsciiPrefixAndLongerCharactersAgree) {
  // The "a" and "_" rows fix the case used for ordering: A is 0x41, below _ at 0x5F, while a is
  // 0x61, above it. Folding to lower case would reverse them. string_view with a length keeps the
  // bytes after a NUL, which must not affect the result, not even an ill-formed 0xFF.
  struct TCase {
    std::string_view left, right;
    int expected;
  } cases[] = {
      {"tabé", "TABÉ", 0},
      {"tab", "TABé", -1},
      {"Tabé", "tab", 1},
      {"zé", "Aé", 1},
      {"é1", "É2", -1},
      {"a", "_", -1},
      {"_", "a", 1},
      {"", "", 0},
      {"", "é", -1},
      {std::string_view("ab\0x", 4), "AB", 0},
      {"Ab", std::string_view("aB\0\xff", 4), 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SameTextCompare(c.left, c.right), c.expected) << c.left << " / " << c.right;
    // With the sides swapped, the longer character turns up in the other argument, so the switch
    // to whole texts is tested from both sides.
    EXPECT_EQ(SameTextCompare(c.right, c.left), -c.expected) << c.right << " / " << c.left;
  }
}

TEST(InstalledLocalesTest, MapsWindowsIds) {
  EXPECT_EQ(IcuLocaleName(kJapanese), "ja_JP");
  EXPECT_EQ(IcuLocaleName(kGermanPhonebook), "de_DE@collation=phonebook");
  // An unknown id gives an empty name.
  EXPECT_EQ(IcuLocaleName(0x9999), "");
  EXPECT_TRUE(IsInstalledLocale(kJapanese));
  EXPECT_TRUE(IsInstalledLocale(kEnglishUS));
  EXPECT_TRUE(IsInstalledLocale(kGermanPhonebook));
  // Id 0 is accepted by the comparisons but is not an installed locale.
  EXPECT_FALSE(IsInstalledLocale(0));
  EXPECT_FALSE(IsInstalledLocale(0x9999));

  std::vector<TInstalledLocale> locales = ListInstalledLocales();
  ASSERT_GT(locales.size(), 100u);
  // Ascending ids, each id once.
  for (size_t i = 1; i < locales.size(); ++i) EXPECT_LT(locales[i - 1].id, locales[i].id);
  auto japanese = std::find_if(locales.begin(), locales.end(),
                               [](const TInstalledLocale& l) { return l.id == kJapanese; });
  // Must stop the test here, since dereferencing the end iterator below would be undefined.
  ASSERT_NE(japanese, locales.end());
  EXPECT_EQ(japanese->icuName, "ja_JP");
  EXPECT_EQ(japanese->displayName, "Japanese (Japan)");
}

}  // namespace
}  // namespace kura
