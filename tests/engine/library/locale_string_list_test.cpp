/*
 * Checks a sorted string list that ignores case, filling small lists through Add and reading them
 * back by position and by lookup. Two of the tests repeat their steps under locale 0 and Japanese,
 * so both orderings must give the same answers. Lookups report through an index argument that
 * carries meaning on a miss as well as on a hit.
 */
#include "engine/library/locale_string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os_locale.h"

namespace kura {
namespace {

constexpr uint32_t kJapanese = 1041;

std::vector<std::string> itemsOf(const TLocaleStringList& list) {
  std::vector<std::string> items;
  for (size_t i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
  return items;
}

// Items go in unsorted and come out sorted. The second Add of the same word passes no object, so
// the check on Objects(0) shows that a duplicate leaves both the stored text and its object alone.
TEST(LocaleStringListTest, KeepsOrderAndIgnoresCaseDuplicates) {
  for (uint32_t locale : {0u, kJapanese}) {
    SCOPED_TRACE(locale);
    TLocaleStringList list;
    list.SetLocale(locale);
    int object = 0;
    for (const char* text : {"delta", "Alpha", "charlie", "bravo"}) list.Add(text, &object);
    EXPECT_EQ(list.Add("ALPHA"), 0u);  // equal case-insensitively: unchanged
    EXPECT_EQ(itemsOf(list), (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta"}));
    EXPECT_EQ(list.Objects(0), &object);
    size_t index = 99;
    EXPECT_TRUE(list.Find("CHARLIE", index));
    EXPECT_EQ(index, 2u);
    // A miss sets the index to the insertion point: "c" belongs before "charlie" at 2, and "zulu"
    // belongs after the last item at 4, the item count.
    EXPECT_FALSE(list.Find("c", index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(list.Find("zulu", index));
    EXPECT_EQ(index, 4u);
  }
}

TEST(LocaleStringListTest, JapaneseOrderKeepsKanaFormsApart) {
  TLocaleStringList list;
  list.SetLocale(kJapanese);
  std::vector<std::string> words = {"ｶ", "カ", "が", "か", "あ"};
  for (const std::string& word : words) list.Add(word);
  // The full count shows that no two kana forms were merged as duplicates. The loop then needs
  // strictly ascending neighbours.
  ASSERT_EQ(list.Count(), words.size());
  for (size_t i = 1; i < list.Count(); ++i) {
    EXPECT_LT(CompareLocaleText(kJapanese, list.Strings(i - 1), list.Strings(i), true), 0);
  }
  EXPECT_EQ(list.Strings(0), "あ");
}

TEST(LocaleStringListTest, MasksAndPrefixes) {
  for (uint32_t locale : {0u, kJapanese}) {
    SCOPED_TRACE(locale);
    TLocaleStringList list;
    list.SetLocale(locale);
    list.Add("ABC*");
    list.Add("予定*");
    size_t index = 0;
    EXPECT_TRUE(list.FindMask("abcdef", index));
    EXPECT_EQ(list.Strings(index), "ABC*");
    // Find compares the star literally, so a text that fits the mask is still not an exact hit.
    EXPECT_FALSE(list.Find("abcdef", index));
    EXPECT_TRUE(list.FindMask("予定表", index));
    EXPECT_EQ(list.Strings(index), "予定*");
    EXPECT_FALSE(list.FindMask("ab", index));

    TLocaleStringList star;
    star.Add("*");
    EXPECT_TRUE(star.FindMask("anything", index));

    TLocaleStringList words;
    words.SetLocale(locale);
    for (const char* text : {"apple", "apricot", "banana", "berry"}) words.Add(text);
    index = 0;
    EXPECT_TRUE(words.FindPrefix("BE", index, 2));
    EXPECT_EQ(index, 3u);
    index = 1;
    EXPECT_TRUE(words.FindPrefix("ap", index, 2));
    EXPECT_EQ(index, 1u);  // the search starts at the index passed in
  }
}

// Equality ignores case but needs the same number of items. A null list differs from a filled one
// and equals another null.
TEST(LocaleStringListTest, ListsEqual) {
  TLocaleStringList first, second, third;
  first.Add("ab");
  first.Add("cd");
  second.Add("AB");
  second.Add("CD");
  third.Add("ab");
  EXPECT_TRUE(LocaleListsEqual(0, &first, &second));
  EXPECT_TRUE(LocaleListsEqual(kJapanese, &first, &second));
  EXPECT_FALSE(LocaleListsEqual(0, &first, &third));
  EXPECT_FALSE(LocaleListsEqual(0, &first, nullptr));
  EXPECT_TRUE(LocaleListsEqual(0, nullptr, nullptr));
}

}  // namespace
}  // namespace kura
