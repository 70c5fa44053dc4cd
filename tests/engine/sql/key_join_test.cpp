// Joins on the whole key of a unique index of their target find the target's row by one key
// search per driver row. Each query runs twice: as it is, and with its plan wanted, which keeps
// every join on its filter; the rows (in their order) must be the same, and the search must be
// taken exactly where the condition names a whole unique key and nothing else narrows the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "tests/engine/sql/result_rows.h"
#include "tests/engine/sql/sql_fixture.h"

namespace kura {
namespace {

using kiwa_test::SqlTest;

TIndexDescriptor uniqueIndex(const std::string& name, std::vector<int16_t> fields) {
  TIndexDescriptor index;
  index.name = name;
  index.unique = 1;
  index.keyFieldCount = static_cast<uint8_t>(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) index.fieldNumbers[i] = fields[i];
  return index;
}

class KeyJoinTest : public SqlTest {
 protected:
  KeyJoinTest() {
    // a: the driver (k, n); keys repeat, some are NULL, some have no partner, one (70000) does
    // not fit a SmallInt.
    makeTable("a", {"k", "n"});
    addRows("a", {{3, 0},
                  {5, 1},
                  {-1, 2},
                  {3, 3},
                  {12, 4},
                  {0, 5},
                  {7, 6},
                  {-1, 7},
                  {9, 8},
                  {2, 9},
                  {5, 10},
                  {8, 11},
                  {70000, 12},
                  {4, 13}});
    std::vector<std::vector<int32_t>> keyed;
    for (int k = 0; k < 40; ++k)
      if (k % 6 != 4) keyed.push_back({k, k % 7, 100 + k});
    // p: unique primary index on k.
    define("p", {edtInteger, edtInteger, edtInteger}, {uniqueIndex("", {1})});
    addRows("p", keyed);
    // u: unique secondary index on k, one row with a NULL k.
    define("u", {edtInteger, edtInteger, edtInteger},
           {DefaultPrimaryIndex(), uniqueIndex("ByK", {1})});
    keyed.push_back({-1, 6, 99});
    addRows("u", keyed);
    // m: unique primary index on (k, v).
    define("m", {edtInteger, edtInteger, edtInteger}, {uniqueIndex("", {1, 2})});
    addRows("m", keyed);
    // d: a non-unique index on k, whose keys repeat.
    TIndexDescriptor byK;
    byK.name = "ByK";
    byK.keyFieldCount = 1;
    byK.fieldNumbers[0] = 1;
    define("d", {edtInteger, edtInteger, edtInteger}, {DefaultPrimaryIndex(), byK});
    addRows("d", keyed);
    addRows("d", {{3, 1, 200}, {5, 2, 201}});
    // s: unique primary index on a SmallInt k.
    define("s", {edtSmallInt, edtInteger, edtInteger}, {uniqueIndex("", {1})});
    addRows("s", keyed);
  }

  // Table name (k, v, w) of the given types and indexes.
  void define(const std::string& name, const std::vector<TEngineDataType>& types,
              std::vector<TIndexDescriptor> indexes) {
    TTableDefinition definition;
    definition.tableName = name;
    const char* names[] = {"k", "v", "w"};
    for (size_t i = 0; i < types.size(); ++i)
      definition.fields.push_back(
          NewFieldDescriptor(static_cast<int16_t>(i + 1), names[i], types[i]));
    definition.indexes = std::move(indexes);
    makeTable(definition);
  }

  struct TRun {
    std::vector<std::string> rows;
    std::vector<std::string> searched;  // the targets found by key search
    // Per target found by key search, "name:" and for each key term 'c' when its value is copied,
    // 'e' when it is evaluated.
    std::vector<std::string> copies;
  };

  TRun run(const std::string& text, bool planWanted) {
    TQueryStatement& statement = newStatement();
    TRun result;
    try {
      statement.Prepare(text);
      TDataCursor* cursor = nullptr;
      std::string plan;
      statement.Execute(cursor, 0, nullptr, nullptr, planWanted, plan);
      result.rows = ResultRows(cursor);
    } catch (const EKuraEngineError& error) {
      ADD_FAILURE() << text << ": " << error.MessageText();
      return result;
    }
    for (const auto& table : statement.Query->SourceTables)
      for (const auto& join : table->Joins)
        if (!join->KeyTerms.empty()) {
          result.searched.push_back(join->Target->CorrelationName);
          std::string copies = join->Target->CorrelationName + ":";
          for (const TKeyCopy& copy : join->KeyCopies) copies += copy.source != nullptr ? 'c' : 'e';
          result.copies.push_back(copies);
        }
    std::sort(result.searched.begin(), result.searched.end());
    std::sort(result.copies.begin(), result.copies.end());
    return result;
  }

  // text as it is, checked against text with its plan wanted: no key search there, the same rows,
  // and some.
  TRun runAgainstFilter(const std::string& text) {
    TRun keyed = run(text, false);
    const TRun filtered = run(text, true);
    EXPECT_TRUE(filtered.searched.empty());
    EXPECT_EQ(keyed.rows, filtered.rows);
    EXPECT_FALSE(keyed.rows.empty());
    return keyed;
  }
};

// Each key value that is a column stored as the key column is (same integer type and width) is
// copied into the key record, NULL included; one of another width is evaluated and converted.
TEST_F(KeyJoinTest, KeySearchGivesTheRowsOfTheJoinFilterWhereAWholeUniqueKeyIsNamed) {
  struct TCase {
    std::string text;
    std::vector<std::string> copies;  // as TRun::copies; empty: no key search
  };
  const TCase cases[] = {
      // A whole unique key: primary, secondary (whose NULL key the NULL keys of a meet), compound,
      // SmallInt (70000 fits none).
      {"SELECT a.n, p.w FROM a, p WHERE a.k = p.k ORDER BY a.n", {"p:c"}},
      {"SELECT a.n, p.v, p.w FROM a LEFT OUTER JOIN p ON p.k = a.k", {"p:c"}},
      {"SELECT a.n, u.w FROM a LEFT OUTER JOIN u ON a.k = u.k ORDER BY a.n", {"u:c"}},
      {"SELECT a.n, m.w FROM a LEFT OUTER JOIN m ON a.k = m.k AND a.n = m.v", {"m:cc"}},
      {"SELECT a.n, s.w FROM a LEFT OUTER JOIN s ON a.k = s.k", {"s:e"}},
      // SmallInt values: for a SmallInt key, an Integer key, one field of a compound key.
      {"SELECT x.v, y.w FROM s x, s y WHERE x.k = y.k AND x.v = y.v", {"y:c"}},
      {"SELECT s.w, p.v FROM s LEFT OUTER JOIN p ON s.k = p.k", {"p:e"}},
      {"SELECT s.w, m.v FROM s LEFT OUTER JOIN m ON s.k = m.k AND s.v = m.v", {"m:ec"}},
      // More than the key in the condition: checked on the row found.
      {"SELECT a.n, p.w FROM a LEFT OUTER JOIN p ON a.k = p.k AND a.n > p.v", {"p:c"}},
      // Two joins from one table, and a chain whose NULL row searches on (with a NULL key).
      {"SELECT a.n, p.w, u.w FROM a, p, u WHERE a.k = p.k AND a.n = u.k", {"p:c", "u:c"}},
      {"SELECT a.n, p.w, u.w FROM a LEFT OUTER JOIN p ON a.k = p.k LEFT OUTER JOIN u "
       "ON p.v = u.k",
       {"p:c", "u:c"}},
      // Not a whole unique key, or the target narrowed by its own condition: the filter serves.
      {"SELECT a.n, m.w FROM a LEFT OUTER JOIN m ON a.k = m.k", {}},
      {"SELECT a.n, d.w FROM a LEFT OUTER JOIN d ON a.k = d.k", {}},
      {"SELECT a.n, p.w FROM a, p WHERE a.k = p.k AND p.v > 2", {}},
      {"SELECT a.n, p.w FROM a, p WHERE a.k = p.k + 1", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(runAgainstFilter(c.text).copies, c.copies);
  }
}

// The row walk reads a target found by key the same way forwards and backwards, and a table with
// two joins starts the second target over for each row of the first.
TEST_F(KeyJoinTest, KeySearchedTargetsWalkBothWays) {
  TQueryStatement& statement = newStatement();
  statement.Prepare(
      "SELECT a.n, p.w, u.w FROM a LEFT OUTER JOIN p ON a.k = p.k, u, d "
      "WHERE a.n = u.k AND a.k = d.k");
  TDataCursor* cursor = nullptr;
  std::string plan;
  statement.Execute(cursor, 0, nullptr, nullptr, false, plan);
  TDataQuery& query = *statement.Query;
  auto combination = [&query] {
    std::string text;
    for (const auto& table : query.SourceTables) {
      for (int field = 1; field <= 2; ++field) {
        bool isNull = false;
        uint8_t value[8] = {};
        table->Cursor->FieldValues().GetTableFieldValue(field, table->Record(), isNull, value);
        text += isNull ? "-," : std::to_string(DecodeFixed32(value)) + ",";
      }
    }
    return text;
  };
  std::vector<std::string> forwards, backwards;
  for (bool ready = query.First(); ready; ready = query.Next()) forwards.push_back(combination());
  for (bool ready = query.Last(); ready; ready = query.Prior()) backwards.push_back(combination());
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(forwards.size(), ResultRows(cursor).size());
  EXPECT_EQ(forwards, backwards);
}

// A target of many index leaves searched with keys that rise one by one, rise in jumps, fall, go
// back far, repeat, miss, and lie below or above every key: a search that starts from the leaf
// the last one found must end where a descent from the root ends.
class LeafSearchTest : public KeyJoinTest {
 protected:
  LeafSearchTest() {
    define("big", {edtInteger, edtInteger, edtInteger}, {uniqueIndex("", {1})});
    std::vector<std::vector<int32_t>> rows;
    for (int32_t i = 0; i < kBig; ++i) {
      rows.push_back({3 * i, i % 5, i});
      keys_.insert(3 * i);
    }
    addRows("big", rows);
    for (int32_t k = 0; k <= 900; k += 3) probes_.push_back(k);  // one by one over leaves
    for (int32_t k : {901, 902, 904, 1000, 1030, 1300, 4000, 8997, 9000, 9600})  // misses, jumps
      probes_.push_back(k);
    for (int32_t k : {8000, 7999, 7997, 7000, 10, 0, 5, 5, 6, 6, 2400, 2397, 2403, 1})
      probes_.push_back(k);
    std::vector<std::vector<int32_t>> probeRows;
    for (size_t n = 0; n < probes_.size(); ++n)
      probeRows.push_back({probes_[n], static_cast<int32_t>(n)});
    makeTable("probe", {"k", "n"});
    addRows("probe", probeRows);
  }

  static constexpr int32_t kBig = 3000;
  std::set<int32_t> keys_;
  std::vector<int32_t> probes_;
};

TEST_F(LeafSearchTest, KeySearchesFromTheLastLeafFindTheRowsOfTheJoinFilter) {
  for (const std::string text :
       {"SELECT probe.n, big.w FROM probe LEFT OUTER JOIN big ON probe.k = big.k",
        "SELECT probe.n, big.w FROM probe, big WHERE big.k = probe.k ORDER BY probe.n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(runAgainstFilter(text).searched, std::vector<std::string>{"big"});
  }
}

// The record number after a search is the key's rank however the search went, also after the
// cursor's own insertion moved the keys after the new one a slot on.
TEST_F(LeafSearchTest, NearestKeyAndItsRecordNumberMatchADescent) {
  TDataCursor& cursor = database_->CreateCursor();
  cursor.SetTableName("big");
  cursor.OpenTable();
  std::vector<uint8_t> values(cursor.RecordSize(), 0);
  auto seek = [&](int32_t k) {
    SCOPED_TRACE(k);
    cursor.InitRecord(values.data());
    uint8_t bytes[4];
    EncodeFixed32(bytes, static_cast<uint32_t>(k));
    cursor.SetFieldValue(1, values.data(), false, false, bytes);
    cursor.FindNearest(values.data());
    const auto at = keys_.lower_bound(k);
    const int32_t expected = at == keys_.end() ? *keys_.rbegin() : *at;
    const auto rank = static_cast<uint32_t>(std::distance(keys_.begin(), keys_.find(expected)));
    bool isNull = false;
    uint8_t key[4] = {};
    cursor.GetFieldValue(1, cursor.CurrentRecord().data(), isNull, key);
    EXPECT_EQ(static_cast<int32_t>(DecodeFixed32(key)), expected);
    EXPECT_EQ(cursor.GetRecordNumber(), rank + 1);
  };
  for (int32_t k : probes_) seek(k);
  for (int32_t k : {301, 304, 2}) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    uint8_t bytes[4];
    EncodeFixed32(bytes, static_cast<uint32_t>(k));
    cursor.SetFieldValue(1, record.data(), false, false, bytes);
    cursor.AppendRecord(record.data());
    keys_.insert(k);
    for (int32_t probe : {k - 1, k, k + 1, k + 3, 600, k - 3}) seek(probe);
  }
  database_->FreeCursor(&cursor);
}

}  // namespace
}  // namespace kura
