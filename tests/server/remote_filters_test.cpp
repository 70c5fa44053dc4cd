// Filters on a local and a remote session: adding and the errors of it, the visible set in every
// index order (walks both ways, counts, record numbers), upkeep after the cursor's own writes and
// another session's, Locate through a filter, and filters applied after others.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_token.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "tests/server/both_sessions_fixture.h"
#include "tests/support/error_code_of.h"
#include "tests/support/filter_table.h"

namespace kura {
namespace {

using kiwa_test::RecordIdOf;
using kiwa_test::WalkIds;

// Compares what filtered cursors show with a model kept in memory. make() writes generated rows to
// the table "goods" and keeps them in rows_, so it has to run before openGoods() and expected();
// expected() then applies a C++ predicate to those rows and gives the RecordIDs that a filter
// should leave. Tests add filter text through add(), walk the cursor and compare the two lists.
// Tests that write afterwards compare with a fresh cursor instead, because rows_ does not follow
// changes to the table. The last test bypasses the text and hands the cursor expression trees
// built by hand.
class FiltersTest : public kiwa_test::BothSessionsTest {
 protected:
  // The rows are written through the prober's session, so the session under test meets a table
  // that somebody else filled.
  void make(size_t count, uint32_t seed = 7) {
    rows_ = kiwa_test::GenerateGoods(count, seed);
    kiwa_test::CreateGoods(prober_.OpenDatabase("data", dataFolder()), rows_);
  }
  TDataCursor& openGoods() {
    TDataCursor& cursor = open().CreateCursor();
    cursor.SetTableName("goods");
    // Eight is below the 20 to 400 rows the tests make, so a remote walk over the whole table
    // cannot be covered by one read of that size.
    cursor.SetRemoteReadSize(8);
    cursor.OpenTable();
    return cursor;
  }
  // A cursor of the prober session (always local) on goods.
  TDataCursor& localGoods() {
    TDataCursor& cursor = prober_.OpenDatabase("data", dataFolder()).CreateCursor();
    cursor.SetTableName("goods");
    cursor.OpenTable();
    return cursor;
  }
  // AddFilter hands back the handle through its reference parameter. If it throws, the exception
  // leaves before ActivateFilter is reached, so a refused filter is not activated. Callers that
  // pass activate as false test only the adding.
  static uint32_t add(TDataCursor& cursor, const std::string& text, bool activate = true,
                      bool caseInsensitive = false, bool after = false) {
    uint32_t handle = 0;
    cursor.AddFilter(nullptr, text, handle, false, caseInsensitive, false, after, nullptr, true,
                     nullptr);
    if (activate) cursor.ActivateFilter(handle);
    return handle;
  }
  // The RecordIDs of the rows that pred keeps, ascending.
  template <typename Pred>
  std::vector<uint32_t> expected(Pred pred) const {
    return kiwa_test::IdsWhere(rows_, pred);
  }
  // Takes its own copy, so the caller's walk keeps its order. A walk follows the current index
  // while expected() is ascending by RecordID; sorting makes the two comparable.
  static std::vector<uint32_t> sorted(std::vector<uint32_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::vector<kiwa_test::TGoodsRow> rows_;
};

INSTANTIATE_TEST_SUITE_P(Sessions, FiltersTest, ::testing::Values(stLocal, stRemote),
                         [](const auto& info) {
                           return info.param == stRemote ? "Remote" : "Local";
                         });

// Returns the text of the engine error that the action throws, or an empty string if it throws
// nothing. A search for words in the empty string gives npos, so a missing error fails the test
// too. Exceptions of other types pass through.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKuraEngineError& error) {
    return error.what();
  }
  return {};
}

TEST_P(FiltersTest, AddingRefusesWhatIsNoFilter) {
  make(20);
  TDataCursor& cursor = openGoods();
  uint32_t handle = 0;
  // Qty + 1 is a number and not a condition, so it is refused when added, before any activation.
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { add(cursor, "Qty + 1", false); }), KURA_INVALIDFILTER);
  EXPECT_NE(messageOf([&] {
              add(cursor, "Qty + 1", false);
            }).find("filter expression must be a boolean expression"),
            std::string::npos);
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { add(cursor, "Nothing = 1", false); }), KURA_INVALIDFILTER);
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] {
              // Neither a text nor a tree is given here. An empty text is accepted only together
              // with a tree, as the last test of this file does it.
              cursor.AddFilter(nullptr, "", handle, false, false, false, false, nullptr, true,
                               nullptr);
            }),
            KURA_INVALIDFILTER);
  std::vector<uint32_t> handles;
  // The four refused filters above took up no place: 64 still fit, and the one after them fails
  // with KURA_INTERNALLIMIT.
  for (int i = 0; i < 64; ++i) handles.push_back(add(cursor, "Qty > " + std::to_string(i), false));
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { add(cursor, "Qty > 0", false); }), KURA_INTERNALLIMIT);
  cursor.DropFilter(handles[5]);
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { cursor.GetFilter(handles[5]); }), KURA_NOSUCHFILTER);
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { cursor.ActivateFilter(handles[5]); }), KURA_NOSUCHFILTER);
  // Handle 0 means all filters of the cursor, so handles[0] is gone as well although it was not
  // named.
  cursor.DropFilter(0);
  EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { cursor.GetFilter(handles[0]); }), KURA_NOSUCHFILTER);
  // None of the filters was activated, so the count is that of the whole table.
  EXPECT_EQ(cursor.GetRecordCount(), 20u);
}

TEST_P(FiltersTest, VisibleSetInEveryIndexOrder) {
  make(400);
  TDataCursor& cursor = openGoods();
  add(cursor, "Qty > 10 AND Name <> 'b'");
  // A row without a Qty fails the comparison, but one without a Name passes Name <> 'b': an empty
  // optional differs from "b". The predicate has to treat missing values as the engine does, or
  // the two sets differ.
  const std::vector<uint32_t> visible = expected([](const kiwa_test::TGoodsRow& r) {
    return r.qty && *r.qty > 10 && r.name != std::optional<std::string>("b");
  });
  // This cursor gets no filter. Its walk supplies the complete order of each index, from which the
  // expected order is cut.
  TDataCursor& plain = localGoods();
  for (const char* index : {"", "ByName", "ByNameCI", "ByQty", "ByPrice", "ByDay", "ByAt"}) {
    SCOPED_TRACE(index);
    cursor.SetIndexName(index);
    plain.SetIndexName(index);
    EXPECT_EQ(cursor.GetRecordCount(), visible.size());
    // Index order restricted to the visible records.
    std::vector<uint32_t> order;
    for (uint32_t id : WalkIds(plain)) {
      // binary_search needs sorted input, which holds because expected() returns ascending
      // RecordIDs.
      if (std::binary_search(visible.begin(), visible.end(), id)) order.push_back(id);
    }
    const std::vector<uint32_t> forward = WalkIds(cursor);
    // The walk from the end gives the same records in reverse, so it is turned round before the
    // comparison. A record skipped or met twice in one direction only shows up here.
    std::vector<uint32_t> backward = WalkIds(cursor, true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, order);
    EXPECT_EQ(backward, forward);
    std::vector<uint8_t> record(cursor.RecordSize());
    // Record numbers start at 1 and count visible records only: number 17 must be the record at
    // forward[16]. The last value checks the end of the set.
    for (uint32_t k : {1u, 2u, 17u, static_cast<uint32_t>(forward.size())}) {
      ASSERT_TRUE(cursor.SetToRecordNumber(k));
      EXPECT_EQ(cursor.GetRecordNumber(), k);
      ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
      EXPECT_EQ(RecordIdOf(record), forward[k - 1]);
    }
  }
}

TEST_P(FiltersTest, RangesAndFiltersNarrowTogether) {
  make(300);
  TDataCursor& cursor = openGoods();
  cursor.SetIndexName("ByQty");
  std::vector<uint8_t> low(cursor.RecordSize()), high(cursor.RecordSize());
  cursor.InitRecord(low.data());
  cursor.InitRecord(high.data());
  kiwa_test::TGoodsRow bound;
  // The two bound records carry 0 and 20 in Qty, the leading field of the index ByQty.
  bound.qty = 0;
  kiwa_test::PutGoodsRow(cursor, low.data(), bound);
  bound.qty = 20;
  kiwa_test::PutGoodsRow(cursor, high.data(), bound);
  // One key field counts on either side and both ends belong to the range: rows with Qty 0 or 20
  // stay in, rows without a Qty fall out.
  cursor.SetRange(false, low.data(), 1, high.data(), 1);
  add(cursor, "Flag = TRUE");
  const std::vector<uint32_t> visible = expected([](const kiwa_test::TGoodsRow& r) {
    return r.flag == true && r.qty && *r.qty >= 0 && *r.qty <= 20;
  });
  EXPECT_EQ(cursor.GetRecordCount(), visible.size());
  const std::vector<uint32_t> forward = WalkIds(cursor);
  EXPECT_EQ(sorted(forward), visible);
  std::vector<uint32_t> backward = WalkIds(cursor, true);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);
  // A bookmark of a visible record leads back to it.
  ASSERT_TRUE(cursor.SetToRecordNumber(3));
  // The bookmark is taken on the third visible record. After the jump to the end it must lead back
  // to number 3, still counted within both the range and the filter.
  const std::vector<uint8_t> mark = cursor.GetBookmark();
  cursor.SetToEnd();
  EXPECT_TRUE(cursor.SetToBookmark(mark.data()));
  EXPECT_EQ(cursor.GetRecordNumber(), 3u);
  // Only the range goes away. The filter stays active, so the count rises to the rows with Flag
  // set and not to all 300.
  cursor.ResetRange();
  EXPECT_EQ(cursor.GetRecordCount(), expected([](auto& r) { return r.flag == true; }).size());
}

TEST_P(FiltersTest, DeactivatingAndDroppingShowTheWholeTableAgain) {
  make(100);
  TDataCursor& cursor = openGoods();
  const uint32_t a = add(cursor, "Qty >= 0");
  const uint32_t b = add(cursor, "Flag = TRUE");
  EXPECT_EQ(cursor.GetRecordCount(),
            expected([](auto& r) { return r.qty && *r.qty >= 0 && r.flag == true; }).size());
  // A deactivated filter stops hiding records but keeps its handle and can be activated again.
  cursor.DeactivateFilter(b);
  EXPECT_EQ(cursor.GetRecordCount(), expected([](auto& r) { return r.qty && *r.qty >= 0; }).size());
  EXPECT_EQ(sorted(WalkIds(cursor)), expected([](auto& r) { return r.qty && *r.qty >= 0; }));
  // With a dropped and b inactive no filter is at work, so all 100 rows are back even though b
  // still exists.
  cursor.DropFilter(a);
  EXPECT_EQ(cursor.GetRecordCount(), 100u);
  EXPECT_EQ(WalkIds(cursor).size(), 100u);
  // Handle 0 activates whatever filters the cursor still has. Only b is left, so the rows with
  // Flag set remain.
  cursor.ActivateFilter(0);
  EXPECT_EQ(sorted(WalkIds(cursor)), expected([](auto& r) { return r.flag == true; }));
  // No record passes: an empty visible set.
  cursor.DropFilter(0);
  add(cursor, "Qty > 1000");
  EXPECT_EQ(cursor.GetRecordCount(), 0u);
  EXPECT_TRUE(WalkIds(cursor).empty());
  // An empty visible set puts the cursor at both ends at once.
  EXPECT_TRUE(cursor.Bof() && cursor.Eof());
}

TEST_P(FiltersTest, OwnWritesKeepTheVisibleSet) {
  make(200);
  TDataCursor& cursor = openGoods();
  cursor.SetIndexName("ByQty");
  // Both cursors get this same text, so a difference between them can only come from the upkeep of
  // the first one's set.
  const std::string text = "Qty BETWEEN 0 AND 20";
  add(cursor, text);
  std::vector<uint8_t> record(cursor.RecordSize());
  // Modify the first visible record out of the set, append one into it, delete another.
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), 0);
  uint8_t qty[4];
  // 99 lies outside 0 to 20, so the modified record must leave the visible set. It also changes
  // its place in ByQty, the order the cursor is in.
  EncodeFixed32(qty, 99);
  cursor.SetFieldValue(2, record.data(), false, false, qty);
  cursor.ModifyRecord(record.data());
  cursor.InitRecord(record.data());
  // 5 lies inside the bounds, so the appended record must join the set.
  EncodeFixed32(qty, 5);
  cursor.SetFieldValue(2, record.data(), false, false, qty);
  cursor.AppendRecord(record.data());
  // The position is set anew and the record read again, so that the buffer given to DeleteRecord
  // holds the record to be deleted.
  cursor.SetToRecordNumber(3);
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
  cursor.DeleteRecord(record.data());
  // A fresh cursor with the same filter sees the same records, in the same order.
  TDataCursor& fresh = openGoods();
  fresh.SetIndexName("ByQty");
  add(fresh, text);
  EXPECT_EQ(cursor.GetRecordCount(), fresh.GetRecordCount());
  EXPECT_EQ(WalkIds(cursor), WalkIds(fresh));
  // The set kept by the first cursor has to hold in another order too, not just in the one that
  // was current during the writes.
  cursor.SetIndexName("");
  fresh.SetIndexName("");
  EXPECT_EQ(WalkIds(cursor), WalkIds(fresh));
}

TEST_P(FiltersTest, AnotherSessionsChangesReachTheBitmaps) {
  make(150);
  TDataCursor& cursor = openGoods();
  cursor.SetIndexName("ByName");
  add(cursor, "Qty < 0 OR Flag = FALSE");
  // Taken before the other session writes; the expected count below is derived from it.
  const size_t before = cursor.GetRecordCount();
  // Another session appends three passing records and deletes the first visible one.
  TDataCursor& writer = localGoods();
  std::vector<uint8_t> record(writer.RecordSize());
  for (int i = 0; i < 3; ++i) {
    writer.InitRecord(record.data());
    kiwa_test::TGoodsRow row;
    row.name = "new" + std::to_string(i);
    // A negative Qty satisfies the first half of the OR, so these rows pass whatever their Flag
    // is.
    row.qty = -1;
    kiwa_test::PutGoodsRow(writer, record.data(), row);
    writer.AppendRecord(record.data());
  }
  std::vector<uint8_t> first(cursor.RecordSize());
  // The record to delete is the first visible one in ByName order, read through the filtered
  // cursor and then passed on by its RecordID.
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(first.data()), 0);
  std::vector<uint8_t> values(writer.RecordSize(), 0);
  EncodeFixed32(values.data() + kRecordIDOffset, RecordIdOf(first));
  // The values hold nothing but a RecordID, so the lookup has to run in the order keyed by it. It
  // fills the record buffer that DeleteRecord is given next.
  writer.SetIndexName("");
  ASSERT_TRUE(writer.LookupRecord(values.data(), record.data()));
  writer.DeleteRecord(record.data());
  // The cursor takes in the other session's changes here, before its walk is compared with that of
  // a new cursor.
  cursor.Refresh();
  TDataCursor& fresh = openGoods();
  fresh.SetIndexName("ByName");
  add(fresh, "Qty < 0 OR Flag = FALSE");
  // Three passing rows came and one visible row went: before + 3 - 1.
  EXPECT_EQ(fresh.GetRecordCount(), before + 2);
  EXPECT_EQ(WalkIds(cursor), WalkIds(fresh));
  EXPECT_EQ(cursor.GetRecordCount(), fresh.GetRecordCount());
}

TEST_P(FiltersTest, LocateFindsThroughAFilterWhenNoIndexServes) {
  make(120);
  TDataCursor& cursor = openGoods();
  // Big and Tm lead no index.
  size_t target = 0;
  while (!rows_[target].big || !rows_[target].tm) ++target;
  std::vector<uint8_t> values(cursor.RecordSize(), 0), out(cursor.RecordSize(), 0);
  cursor.InitRecord(values.data());
  kiwa_test::TGoodsRow row;
  row.big = rows_[target].big;
  row.tm = rows_[target].tm;
  kiwa_test::PutGoodsRow(cursor, values.data(), row);
  // Every field of values is NULL but Big and Tm.
  const int16_t fields[] = {7, 9};
  cursor.SetToBegin();
  ASSERT_TRUE(cursor.Locate(2, fields, out.data(), 0, false, values.data()));
  const std::vector<uint32_t> matches =
      expected([&](const kiwa_test::TGoodsRow& r) { return r.big == row.big && r.tm == row.tm; });
  // Several rows may share both values. The search begins at the start of the table, so it must
  // return the match with the lowest RecordID.
  EXPECT_EQ(RecordIdOf(out), matches.front());
  EXPECT_EQ(cursor.GetRecordCount(), 120u);  // the Locate filter is gone again
  // Not found: the cursor stays where it stood.
  cursor.SetToRecordNumber(5);
  // The position is noted first because a failed Locate must not move the cursor, even though it
  // had to search through the records.
  const uint32_t here = cursor.GetRecordNumber();
  row.big = 1;  // no generated Big is 1
  kiwa_test::PutGoodsRow(cursor, values.data(), row);
  EXPECT_FALSE(cursor.Locate(2, fields, out.data(), 0, false, values.data()));
  EXPECT_EQ(cursor.GetRecordNumber(), here);
}

TEST_P(FiltersTest, FiltersAppliedAfterOthersSeeOnlyWhatTheOthersLeave) {
  make(120);
  TDataCursor& cursor = openGoods();
  // The last argument marks this filter as applied after others, and it is added first on purpose
  // of the mix: the result must still be the rows that pass both.
  add(cursor, "Small > 0", true, false, true);
  add(cursor, "Flag = TRUE");
  EXPECT_EQ(sorted(WalkIds(cursor)),
            expected([](auto& r) { return r.flag == true && r.small && *r.small > 0; }));
}

TEST_P(FiltersTest, CaseInsensitiveAndPrefixFilters) {
  make(300);
  TDataCursor& cursor = openGoods();
  // The star at the end makes this a comparison of the beginning, and the fourth argument ignores
  // case: "Ab" and "ABC" pass, "a" is too short. The predicate below therefore raises two letters
  // to upper case before comparing.
  add(cursor, "Name = 'ab*'", true, true);
  EXPECT_EQ(sorted(WalkIds(cursor)), expected([](auto& r) {
              if (!r.name || r.name->size() < 2) return false;
              std::string p = r.name->substr(0, 2);
              for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
              return p == "AB";
            }));
  if (GetParam() == stLocal) {
    // This is the cursor's first filter and its handle is 1. Only the local session is asked how
    // far an index could answer it.
    EXPECT_EQ(cursor.GetFilter(1).OptimizeLevel, kOptimizeFull);
  }
}

// A NULL constant ordered against a text takes the text's type: an empty text, which every text
// with a value follows. The index on the text answers it as the records do, alone and in an AND
// or OR, in physical and in index order.
TEST_P(FiltersTest, ATextOrderedAgainstNullComparesWithAnEmptyText) {
  make(200);
  TDataCursor& cursor = openGoods();
  auto named = [](const kiwa_test::TGoodsRow& r) { return r.name.has_value(); };
  auto many = [](const kiwa_test::TGoodsRow& r) { return r.qty && *r.qty > 10; };
  struct TCase {
    std::string filter;
    std::function<bool(const kiwa_test::TGoodsRow&)> keeps;
  };
  // A row without a Name equals the NULL constant, so it passes >= and <= but neither > nor <.
  // That makes >= true for every row and < for none, and the combined filters reduce to what is
  // left of them: Qty > 10 AND Name >= NULL keeps exactly the rows with Qty above 10.
  const std::vector<TCase> cases{
      {"Name > NULL", named},
      {"Name >= NULL", [](auto&) { return true; }},
      {"Name < NULL", [](auto&) { return false; }},
      {"Name <= NULL", [&](auto& r) { return !named(r); }},
      {"Name > NULL AND Qty > 10", [&](auto& r) { return named(r) && many(r); }},
      {"Qty > 10 AND Name >= NULL", many},
      {"Name >= NULL OR Qty > 10", [](auto&) { return true; }},
  };
  // Some rows must lack a Name. Otherwise Name > NULL and Name >= NULL would keep the same rows
  // and the cases could not tell them apart.
  ASSERT_NE(expected(named).size(), rows_.size());
  for (const TCase& c : cases) {
    for (const char* index : {"", "ByName"}) {
      SCOPED_TRACE(c.filter + " in order " + index);
      cursor.SetIndexName(index);
      const uint32_t handle = add(cursor, c.filter);
      // The index on Name answers a term of its own.
      if (GetParam() == stLocal && c.filter.find(" AND ") == std::string::npos &&
          c.filter.find(" OR ") == std::string::npos) {
        EXPECT_EQ(cursor.GetFilter(handle).OptimizeLevel, kOptimizeFull);
      }
      const std::vector<uint32_t> ids = expected(c.keeps);
      EXPECT_EQ(sorted(WalkIds(cursor)), ids);
      EXPECT_EQ(cursor.GetRecordCount(), ids.size());
      // Dropped before the next round, since filters left active would narrow the following case.
      cursor.DropFilter(handle);
    }
  }
}

// Trees the client sends unchecked: the server fixes every column from its own table and refuses
// what does not fit it.
TEST_P(FiltersTest, ServerChecksEveryTreeItReceives) {
  if (GetParam() != stRemote) GTEST_SKIP() << "only a server receives trees";
  make(50);
  TDataCursor& cursor = openGoods();
  // Number, type and size are free to disagree with the table, which lets a test send a column
  // that lies about itself.
  auto column = [](const char* name, int16_t fieldNo, TEngineDataType type, int32_t size) {
    auto* t = new TExpToken();
    t->Kind = tkColumn;
    t->ColumnName = name;
    t->FieldNo = fieldNo;
    t->DataType = type;
    t->SetSize(size);
    return t;
  };
  // SetDataSize gets at least 1 while Size keeps the size asked for. The value is written only if
  // its four bytes fit, so integer(5, 1) yields a constant that claims one byte and carries no
  // encoded 5.
  auto integer = [](int32_t value, int32_t size) {
    auto* t = new TExpToken();
    t->Kind = tkConstant;
    t->DataType = edtInteger;
    t->SetDataSize(std::max(size, 1));
    t->Size = size;
    if (size >= 4) EncodeFixed32(t->Value(), static_cast<uint32_t>(value));
    return t;
  };
  auto equal = [](TExpToken* left, TExpToken* right) {
    auto* t = new TExpToken();
    t->Kind = tkBinary;
    t->Code = ecEqual;
    t->DataType = edtBoolean;
    t->SetSize(2);
    t->Left = left;
    t->Right = right;
    return t;
  };
  // The text is empty, so the tree alone is the filter. A result of 0 means it was accepted and
  // handle is set.
  auto send = [&](TExpToken* tree, uint32_t& handle) {
    return kiwa_test::ErrorCodeOf([&] {
      cursor.AddFilter(nullptr, "", handle, false, false, false, false, nullptr, true, tree);
    });
  };
  uint32_t handle = 0;
  // A column whose number, type and size lie: the server takes them from its table.
  ASSERT_EQ(send(equal(column("Qty", 999, edtString, 5000), integer(5, 4)), handle), 0);
  cursor.ActivateFilter(handle);
  // The filter works as Qty = 5 despite field number 999 and a string type: the name alone found
  // the column.
  EXPECT_EQ(cursor.GetRecordCount(), expected([](auto& r) { return r.qty == 5; }).size());
  cursor.DropFilter(handle);
  EXPECT_EQ(send(equal(column("Qty", 2, edtInteger, 4), integer(5, 1)), handle),
            KURA_INVALIDFILTER);  // an Integer of one byte
  // The reverse case: number, type and size are right for Qty, but the name is unknown, and that
  // is enough to refuse the tree.
  EXPECT_EQ(send(equal(column("Nothing", 2, edtInteger, 4), integer(5, 4)), handle),
            KURA_INVALIDFILTER);
  EXPECT_EQ(send(equal(column("*", 2, edtInteger, 4), integer(5, 4)), handle), KURA_INVALIDFILTER);
  // Built as a comparison first so that the node keeps its Boolean type; changing only the code
  // makes the claim false.
  TExpToken* sum = equal(column("Qty", 2, edtInteger, 4), integer(1, 4));
  sum->Code = ecAdd;  // Qty + 1 claiming to be Boolean
  EXPECT_EQ(send(sum, handle), KURA_INVALIDFILTER);
  // None of the four refused trees has left a filter at work, and the accepted one was dropped.
  EXPECT_EQ(cursor.GetRecordCount(), 50u);
}

}  // namespace
}  // namespace kura
