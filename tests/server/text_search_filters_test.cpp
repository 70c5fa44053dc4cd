// TEXTSEARCH in filters on a local and a remote session: answered from the full-text index, with
// prefixes and stop words, it must select what evaluation record by record selects; and callback
// filters, which a remote cursor's client answers through the callback channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/tables/data_header.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/filter_table.h"
#include "tests/support/record_table.h"

namespace kura {
namespace {

using kiwa_test::WalkIds;

// Builds a table with full-text indexed titles and an unindexed number, fills it with repeatable
// records, and compares what filters select on the session under test with what a local session
// selects. The table is created locally and released first; after that, cursors from either
// session open it by name. Text filters are added, activated, walked and dropped one at a time, so
// each result stands alone. The callback test instead leaves its first filter active, because the
// later steps depend on it.
TTableDefinition textsDefinition() {
  TTableDefinition d;
  d.tableName = "texts";
  d.indexPageSize = 1024;
  d.fields = {NewFieldDescriptor(1, "Title", edtString, 40),
              NewFieldDescriptor(2, "Hits", edtInteger)};
  d.indexes = {TIndexDescriptor()};
  // Field number 1 is Title, as numbered in the field list above.
  d.fullTextIndex.fieldNumbers[0] = 1;
  d.textIndex.hasStopWords = true;
  d.textIndex.stopWords = {"the", "a", "of"};
  return d;
}

class TextSearchFiltersTest : public kiwa_test::BothSessionsTest {
 protected:
  // Has to run before any openIn, which opens the table by name and does not create it.
  void make(size_t count) {
    TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
    TDataCursor& cursor = local.CreateCursor();
    TTableDefinition definition = textsDefinition();
    cursor.SetExclusive(true);
    cursor.CreateTable(definition, true);
    static const char* vocabulary[] = {"data", "database", "Base",  "bases", "the",   "a",
                                       "of",   "theory",   "alpha", "DATA",  "omega", "thin"};
    // The fixed seed gives the same titles on every run with one standard library. Distributions
    // may differ between libraries, so the tests assert no exact number of title matches.
    std::mt19937 random(5);
    std::vector<uint8_t> record(cursor.RecordSize());
    for (size_t i = 0; i < count; ++i) {
      cursor.InitRecord(record.data());
      std::string title;
      // Draws zero to four words, repeats allowed. The longest title is four times "database" with
      // three spaces, 35 characters, which fits the field's 40.
      for (int w = std::uniform_int_distribution<int>(0, 4)(random); w > 0; --w) {
        title += std::string(title.empty() ? "" : " ") +
                 vocabulary[std::uniform_int_distribution<int>(0, 11)(random)];
      }
      // With no words drawn, Title stays as InitRecord left it, so the filters also meet records
      // without a title.
      if (!title.empty()) kiwa_test::SetText(cursor, record, 1, title);
      // Hits cycles through 0 to 6; record 9, counted from zero, gets 2.
      kiwa_test::SetInteger(cursor, record, 2, static_cast<int32_t>(i % 7));
      cursor.AppendRecord(record.data(), false);
    }
    // The exclusive cursor is given up before the tests open the table through others.
    local.FreeCursor(&cursor);
  }
  TDataCursor& openIn(TDataDirectory& database) {
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetTableName("texts");
    cursor.SetRemoteReadSize(200);
    cursor.OpenTable();
    return cursor;
  }
  // Returns the ids sorted, so results compare as sets whatever order the cursor walks in. The
  // walk must also agree with FilteredCount.
  static std::vector<uint32_t> select(TDataCursor& cursor, const std::string& text,
                                      uint8_t* level = nullptr) {
    uint32_t handle = 0;
    cursor.AddFilter(nullptr, text, handle, false, false, false, false, nullptr, true, nullptr);
    if (level != nullptr) *level = cursor.GetFilter(handle).OptimizeLevel;
    cursor.ActivateFilter(handle);
    std::vector<uint32_t> ids = WalkIds(cursor);
    EXPECT_EQ(cursor.FilteredCount(), ids.size());
    // The level has to be read before this, as the handle is given up here; dropping also keeps
    // this filter out of the next call.
    cursor.DropFilter(handle);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, TextSearchFiltersTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           // The name becomes a suffix of the test name, so it must be unique and
                           // purely alphanumeric.
                           return info.param == stRemote ? "Remote" : "Local";
                         });

TEST_P(TextSearchFiltersTest, IndexAndEvaluationSelectTheSameRecords) {
  make(400);
  TDataDirectory& local = prober_.OpenDatabase("data", dataFolder());
  TDataCursor& tested = openIn(open());
  TDataCursor& indexed = openIn(local);
  TDataCursor& evaluated = openIn(local);
  // Makes this cursor the reference: it judges records without the index.
  evaluated.SetFilterIndexUse(false);
  struct TCase {
    const char* filter;
    bool fromIndex;  // the local indexed cursor answers it from the full-text index
  };
  const TCase cases[] = {
      {"TEXTSEARCH('data* base', Title)", true},
      {"TEXTSEARCH('data', Title)", true},
      {"TEXTSEARCH('DATA', Title) = FALSE", true},
      {"TEXTSEARCH('bas*', Title) <> TRUE", true},
      {"NOT TEXTSEARCH('omega', Title)", true},
      {"TEXTSEARCH('the of', Title)", true},  // stop words only: every record
      {"TEXTSEARCH('th*', Title)", true},     // a prefix of a stop word: evaluated
      {"TEXTSEARCH('a*b*', Title)", true},    // a wildcard inside: nothing
      {"TEXTSEARCH('alpha', Title) AND Hits > 3", true},
      {"TEXTSEARCH('theory', Title) OR Hits = 2", false},  // Hits leads no index
      {"TEXTSEARCH('base', Title) AND NOT (Hits = 3)", true},
      {"TEXTSEARCH('base', Title) IN (TRUE)", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.filter);
    uint8_t level = 0;
    const std::vector<uint32_t> expected = select(evaluated, c.filter);
    EXPECT_EQ(select(indexed, c.filter, &level), expected);
    EXPECT_EQ(select(tested, c.filter), expected);
    // Only the true cases are checked; a false entry does not demand kOptimizeNone.
    if (c.fromIndex) {
      EXPECT_NE(level, kOptimizeNone);
    }
  }
  // Records whose title holds a word starting with DATA and the word BASE.
  const std::vector<uint32_t> both = select(indexed, "TEXTSEARCH('data* base', Title)");
  // Two empty or two complete results would also compare equal, so this shows the filter really
  // divides the 400 records.
  EXPECT_FALSE(both.empty());
  EXPECT_LT(both.size(), 400u);
}

// A callback filter that passes records whose Count is even, counting its calls.
struct TEvenCounts {
  TDataCursor* cursor = nullptr;
  int calls = 0;
  // Reads field 2, Hits. A null counts as 1, which is odd, so such a record is rejected.
  static uint32_t countOf(TDataCursor& cursor, const uint8_t* record) {
    bool isNull = false;
    uint8_t value[4] = {};
    cursor.GetFieldValue(2, record, isNull, value);
    return isNull ? 1 : DecodeFixed32(value);
  }
  // Static, so the object arrives through owner, the pointer given first to AddFilter; its cursor
  // must be set before activation.
  static bool Test(void* owner, uint32_t size, const uint8_t* record, uint32_t n) {
    auto* self = static_cast<TEvenCounts*>(owner);
    ++self->calls;
    EXPECT_GE(n, 1u);
    EXPECT_GT(size, 25u);
    return countOf(*self->cursor, record) % 2 == 0;
  }
};

TEST_P(TextSearchFiltersTest, CallbackFiltersDecideEachRecord) {
  make(60);
  TDataCursor& cursor = openIn(open());
  TEvenCounts even;
  even.cursor = &cursor;
  uint32_t handle = 0;
  cursor.AddFilter(&even, "", handle, false, false, false, false, &TEvenCounts::Test, false,
                   nullptr);
  cursor.ActivateFilter(handle);
  EXPECT_TRUE(cursor.HasActiveCallbackFilter());
  // Checked before any record is fetched: activation alone has asked once for each of the 60
  // records.
  EXPECT_EQ(even.calls, 60);
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.SetToBegin();
  size_t seen = 0;
  while (cursor.GetNextRecord(record.data()) == 0) {
    ++seen;
    EXPECT_EQ(TEvenCounts::countOf(cursor, record.data()) % 2, 0u);
  }
  // Of 60 records, Hits 0 and 2 occur nine times each, 4 and 6 eight times each, so 34 pass.
  EXPECT_EQ(seen, cursor.FilteredCount());
  EXPECT_GT(seen, 0u);
  // A filter applied after it sees only what the callback left.
  uint32_t second = 0;
  cursor.AddFilter(nullptr, "Hits > 2", second, false, false, false, true, nullptr, true, nullptr);
  cursor.ActivateFilter(second);
  std::vector<uint32_t> ids = WalkIds(cursor);
  // Only 4 and 6 are both even and above 2, leaving 16 records.
  EXPECT_EQ(ids.size(), cursor.FilteredCount());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    const uint32_t count = TEvenCounts::countOf(cursor, record.data());
    EXPECT_TRUE(count % 2 == 0 && count > 2) << count;
  }
  // A remote cursor refuses a second callback filter instead of sharing the first one's answers.
  uint32_t third = 0;
  const uint16_t code = kiwa_test::ErrorCodeOf([&] {
    cursor.AddFilter(&even, "", third, false, false, false, false, &TEvenCounts::Test, false,
                     nullptr);
  });
  // ErrorCodeOf gives 0 when nothing is raised, so the local session must accept the second
  // callback filter while the first is still active.
  EXPECT_EQ(code, GetParam() == stRemote ? KURA_INVALIDFILTER : 0);
}

}  // namespace
}  // namespace kura
