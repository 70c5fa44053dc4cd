/*
 * Checks the engine's locale list, its lookups by name and the 256-byte collation tables built
 * from locale ids. The list exists only between Startup and Shutdown, so the fixture starts a
 * fresh engine for each test. A table lists byte values in sort order, and the tests compare it
 * with the comparison functions that use the same locale.
 */
#include "engine/storage/engine_object/data_locale.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_locale.h"

namespace kura {
namespace {

class DataLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.Startup("kura.lck"); }
  TDataEngine engine;
};

TEST_F(DataLocaleTest, ListStartsWithAnsiAndIsSortedByName) {
  // The reference is kept across Shutdown and the second start, so the list object must stay in
  // place while its entries change.
  auto& locales = engine.Locales();
  ASSERT_GT(locales.Count(), 2u);
  EXPECT_EQ(locales.At(0)->ID(), 0u);
  EXPECT_EQ(locales.At(0)->Name(), "ANSI Standard");
  EXPECT_EQ(locales.At(0)->ShortName(), "ANSI");
  std::set<uint32_t> ids;
  // Entry 0 stands outside the name order, so the first pair compared is entries 1 and 2.
  for (size_t i = 1; i < locales.Count(); ++i) {
    const TDataLocale& locale = *locales.At(i);
    EXPECT_FALSE(locale.ShortName().empty());
    EXPECT_TRUE(ids.insert(locale.ID()).second) << locale.Name();
    EXPECT_EQ(locale.Engine(), &engine);
    if (i > 1) {
      EXPECT_LE(CompareLocaleNames(*locales.At(i - 1), locale), 0) << locale.Name();
    }
  }
  EXPECT_TRUE(ids.count(1041));
  EXPECT_TRUE(ids.count(0x0407));
  EXPECT_EQ(engine.FindLocaleID("German (German Phone Book)"), 0x10407u);
  EXPECT_EQ(engine.FindLocaleID("japanese (japan)"), 1041u);
  // 0 is also the id of the ANSI entry, so only LocaleNameExists can tell an unknown name from
  // ANSI.
  EXPECT_EQ(engine.FindLocaleID("Klingon"), 0u);
  EXPECT_TRUE(engine.LocaleNameExists("ANSI STANDARD"));
  EXPECT_FALSE(engine.LocaleNameExists("Klingon"));

  // A second start builds the list afresh, on its first use.
  const size_t count = locales.Count();
  engine.Shutdown();
  EXPECT_EQ(locales.Count(), 0u);
  EXPECT_EQ(engine.Locales().Count(), 0u);  // no list without a start
  engine.Startup("kura.lck");
  EXPECT_EQ(engine.FindLocaleID("japanese (japan)"), 1041u);
  EXPECT_EQ(locales.Count(), count);
}

TEST_F(DataLocaleTest, Availability) {
  EXPECT_TRUE(TDataEngine::LocaleAvailable(0));
  EXPECT_TRUE(TDataEngine::LocaleAvailable(1041));
  EXPECT_FALSE(TDataEngine::LocaleAvailable(0x7777));
}

TEST_F(DataLocaleTest, CollationTables) {
  const TCollationTable& ansi = engine.GetCollationTable(0);
  EXPECT_EQ(&ansi, &engine.GetCollationTable(0x7777));  // unknown ids get entry 0's table
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ansi[i], i);

  const TCollationTable& japanese = engine.GetCollationTable(1041);
  EXPECT_EQ(&japanese, &engine.GetCollationTable(1041));  // built once
  // 256 distinct values in 256 places mean that each byte occurs exactly once.
  std::set<uint8_t> all(japanese.begin(), japanese.end());
  EXPECT_EQ(all.size(), 256u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(japanese[i], i);
  for (int i = 33; i < 256; ++i) {
    // Strictly less: no two neighbours may tie, or their order would be arbitrary.
    EXPECT_LT(CompareCollationChars(1041, japanese[i - 1], japanese[i]), 0) << i;
  }
  // Linguistic order: "a" before "B"; and the highest entry is above every character, so a key
  // padded with it ends above any text with the same start.
  auto position = [&](char c) {
    for (int i = 0; i < 256; ++i) {
      if (japanese[i] == static_cast<uint8_t>(c)) return i;
    }
    return -1;
  };
  EXPECT_LT(position('a'), position('B'));
  const std::string padded = "abc" + std::string(4, static_cast<char>(japanese[255]));
  for (const char* text : {"abcz", "abcZ", "abc日本", "abcﾟ", "abc\U0010FFFD"}) {
    EXPECT_GT(CompareLocaleText(1041, padded, text, false), 0) << text;
  }
}

}  // namespace
}  // namespace kura
