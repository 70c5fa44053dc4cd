// TDataCursor's key-only walks (GetNextKey, GetPriorKey): which index keys hold which fields, and
// a walk over the keys beside a walk over the records of the same index, while another session
// deletes and adds records under both; the record walk of an index order, a filter set midway.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/table_creation.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

// Fields: 1 id Integer, 2 k Integer, 3 n SmallInt, 4 g LargeInt, 5 b Boolean, 6 s String,
// 7 f Float. Indexes: 0 primary (id), 1 ByK (k), 2 ByNG (n descending, g), 3 ByS (s), 4 ByB (b),
// 5 ByF (f).
class KeyReadsTest : public ::testing::Test {
 protected:
  KeyReadsTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
    const std::string path = ForwardToBackSlashes((folder_.Path() / "data").string());
    database_ = &session_.OpenDatabase("data", path);
    otherDatabase_ = &other_.OpenDatabase("data", path);
    TTableDefinition d;
    d.tableName = "t";
    const TEngineDataType types[] = {edtInteger, edtInteger, edtSmallInt, edtLargeInt,
                                     edtBoolean, edtString,  edtFloat};
    for (int16_t f = 1; f <= 7; ++f)
      d.fields.push_back(NewFieldDescriptor(f, "f" + std::to_string(f), types[f - 1]));
    d.fields[5].size = 8;
    auto index = [](const char* name, std::vector<int16_t> fields) {
      TIndexDescriptor i;
      i.name = name;
      i.keyFieldCount = static_cast<uint8_t>(fields.size());
      for (size_t n = 0; n < fields.size(); ++n) i.fieldNumbers[n] = fields[n];
      return i;
    };
    TIndexDescriptor primary = index("", {1});
    primary.unique = 1;
    TIndexDescriptor ng = index("ByNG", {3, 4});
    ng.descending = 1;
    ng.fieldDescending[0] = 1;
    d.indexes = {primary,           index("ByK", {2}), ng,
                 index("ByS", {6}), index("ByB", {5}), index("ByF", {7})};
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetExclusive(true);
    cursor.CreateTable(d, true);
    for (int32_t id = 1; id <= 300; ++id) append(cursor, id);
    database_->FreeCursor(&cursor);
  }

  // Record id: k, n and g spread over negative and positive values, every seventh one NULL (the
  // unique id never).
  static void append(TDataCursor& cursor, int32_t id) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    const int32_t k = (id * 37) % 11 - 5;
    const int16_t n = static_cast<int16_t>((id * 13) % 9 * 8000 - 32000);
    const int64_t g = (id % 5 - 2) * 5000000000LL;
    auto set = [&](int field, const void* value) {
      cursor.SetFieldValue(
          field, record.data(), false, false,
          id % 7 == field && field != 1 ? nullptr : static_cast<const uint8_t*>(value));
    };
    set(1, &id);
    set(2, &k);
    set(3, &n);
    set(4, &g);
    cursor.AppendRecord(record.data());
  }

  static int32_t idOf(TDataCursor& cursor, const std::vector<uint8_t>& record) {
    bool isNull = false;
    int32_t value = 0;
    cursor.GetFieldValue(1, record.data(), isNull, reinterpret_cast<uint8_t*>(&value));
    return value;
  }

  // Walks walker and model side by side to their end, forward or backward: the same answer and
  // the same record at every step. Answers the records walked (-1 at the first difference).
  static int walkSideBySide(TDataCursor& walker, TDataCursor& model, bool forward,
                            const std::string& label) {
    std::vector<uint8_t> record(walker.RecordSize()), modelRecord(model.RecordSize());
    for (int steps = 0;; ++steps) {
      const int result =
          forward ? walker.GetNextRecord(record.data()) : walker.GetPriorRecord(record.data());
      const int modelResult = forward ? model.GetNextRecord(modelRecord.data())
                                      : model.GetPriorRecord(modelRecord.data());
      EXPECT_EQ(result, modelResult) << label << " step " << steps;
      if (result != modelResult) return -1;
      if (result != 0) return steps;
      EXPECT_EQ(idOf(walker, record), idOf(model, modelRecord)) << label << " step " << steps;
      if (idOf(walker, record) != idOf(model, modelRecord)) return -1;
    }
  }

  kiwa_test::TempFolder folder_;
  TDataEngine engine_;
  TDataSession& session_ = engine_.CreateSession();
  TDataSession& other_ = engine_.CreateSession();
  TDataDirectory* database_ = nullptr;
  TDataDirectory* otherDatabase_ = nullptr;
};

TEST_F(KeyReadsTest, OnlyExactIntegerKeyFieldsAreHeld) {
  TDataCursor& cursor = database_->CreateCursor();
  cursor.SetTableName("t");
  cursor.OpenTable();
  struct TCase {
    int slot;
    std::vector<int16_t> fields;
    bool held;
  };
  const TCase cases[] = {
      {0, {1}, true},
      {0, {}, true},
      {0, {2}, false},
      {1, {2}, true},
      {1, {1}, false},
      {2, {3, 4}, true},
      {2, {4}, true},
      {2, {3, 5}, false},
      {3, {6}, false},
      {4, {5}, false},
      {5, {7}, false},
      {kPhysicalOrderSlot, {}, false},
      {kFullTextIndexSlot, {}, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(cursor.IndexKeyHoldsFields(c.slot, c.fields), c.held) << "slot " << c.slot;
  database_->FreeCursor(&cursor);
}

// A key walk and a record walk of the same index, step by step, forward and backward: the same
// answers, the key fields equal byte for byte (NULLs included), the rest of the key walk's buffer
// untouched. Midway another session deletes the record after the current one and adds records
// on both sides of it, which both walks then meet alike.
TEST_F(KeyReadsTest, KeyWalkMeetsWhatTheRecordWalkMeets) {
  struct TWalk {
    int slot;
    std::vector<int16_t> fields;
  };
  int32_t added = 1000;
  for (const TWalk& walk : {TWalk{0, {1}}, TWalk{1, {2}}, TWalk{2, {3, 4}}}) {
    for (bool forward : {true, false}) {
      TDataCursor& keys = database_->CreateCursor();
      TDataCursor& records = database_->CreateCursor();
      for (TDataCursor* c : {&keys, &records}) {
        c->SetTableName("t");
        c->OpenTable();
        c->SwitchToIndex(walk.slot);
        forward ? c->SetToBegin() : c->SetToEnd();
      }
      TDataCursor& writer = otherDatabase_->CreateCursor();
      writer.SetTableName("t");
      writer.OpenTable();
      std::vector<uint8_t> fromKeys(keys.RecordSize()), fromRecord(records.RecordSize());
      int steps = 0;
      for (;;) {
        std::fill(fromKeys.begin(), fromKeys.end(), 0xAA);
        const int keyResult =
            forward ? keys.GetNextKey(fromKeys.data()) : keys.GetPriorKey(fromKeys.data());
        const int recordResult = forward ? records.GetNextRecord(fromRecord.data())
                                         : records.GetPriorRecord(fromRecord.data());
        ASSERT_EQ(keyResult, recordResult) << "slot " << walk.slot << " step " << steps;
        if (recordResult != 0) break;
        ++steps;
        EXPECT_EQ(fromKeys[kRecordStatusOffset], 0);
        for (int16_t field : walk.fields) {
          const TFieldDescriptor& d = *records.FieldValues().GetTableFieldDefinition(field);
          EXPECT_EQ(0, std::memcmp(fromKeys.data() + d.offset, fromRecord.data() + d.offset,
                                   d.physicalSize + 1u))
              << "slot " << walk.slot << " field " << field << " step " << steps;
        }
        const TFieldDescriptor& text = *records.FieldValues().GetTableFieldDefinition(6);
        EXPECT_EQ(fromKeys[text.offset], 0xAA);  // a field the key does not hold: not written
        if (steps == 100) {
          // Another session deletes the record after this one and adds some.
          ASSERT_EQ(records.GetBookmark().size(), keys.GetBookmark().size());
          writer.SwitchToIndex(walk.slot);
          writer.SetToBookmark(records.GetBookmark().data());
          std::vector<uint8_t> doomed(writer.RecordSize());
          if ((forward ? writer.GetNextRecord(doomed.data())
                       : writer.GetPriorRecord(doomed.data())) == 0) {
            writer.DeleteRecord(doomed.data());
          }
          for (int i = 0; i < 3; ++i) append(writer, added++);
        }
      }
      EXPECT_GT(steps, 290) << "slot " << walk.slot;
      otherDatabase_->FreeCursor(&writer);
      database_->FreeCursor(&keys);
      database_->FreeCursor(&records);
    }
  }
}

// A record walk of the primary index, forward and backward, meets every record in key order; a
// filter set midway, on a record that passes it or one that does not (then none passes), leaves
// it the records that pass from there on, and the end.
TEST_F(KeyReadsTest, RecordWalkMeetsTheRecordsThatPassInKeyOrder) {
  struct TCase {
    const char* filter;
    bool (*passes)(int32_t id);
  };
  const TCase cases[] = {
      {"", [](int32_t) { return true; }},
      {"f1 <> 150 AND f1 <> 151", [](int32_t id) { return id != 150 && id != 151; }},
      {"f1 > 1000", [](int32_t) { return false; }},
  };
  for (const TCase& c : cases) {
    for (bool forward : {true, false}) {
      TDataCursor& cursor = database_->CreateCursor();
      cursor.SetTableName("t");
      cursor.OpenTable();
      cursor.SwitchToIndex(0);
      forward ? cursor.SetToBegin() : cursor.SetToEnd();
      std::vector<uint8_t> record(cursor.RecordSize());
      auto step = [&] {
        return forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data());
      };
      auto id = [&] {
        bool isNull = false;
        int32_t value = 0;
        cursor.GetFieldValue(1, record.data(), isNull, reinterpret_cast<uint8_t*>(&value));
        return value;
      };
      std::vector<int32_t> met, expected;
      for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(step(), 0);
        met.push_back(id());
      }
      if (*c.filter != '\0') {
        uint32_t handle = 0;
        cursor.AddFilter(nullptr, c.filter, handle, false, false, false, false, nullptr, true,
                         nullptr);
        cursor.ActivateFilter(handle);
      }
      int result = 0;
      while ((result = step()) == 0) met.push_back(id());
      EXPECT_EQ(result, forward ? KURA_EOF : KURA_BOF) << c.filter;
      for (int32_t n = 1; n <= 300; ++n) {
        const int32_t at = forward ? n : 301 - n;
        if (n <= 100 || c.passes(at)) expected.push_back(at);
      }
      EXPECT_EQ(met, expected) << c.filter << (forward ? " forward" : " backward");
      database_->FreeCursor(&cursor);
    }
  }
}

// Steps along an index of many leaves, by records and by keys, while cursors of the same session
// (the same pages in the same cache, which holds three index pages) delete the key next to the
// walker, add keys at the far end, change another index's key of the walker's record (the cache
// may then drop the walker's leaf without a change of its tree) or walk another index between two
// of its steps: the walker meets exactly the keys that are there when it steps, in order, and ends
// as a walk of the final keys would.
TEST_F(KeyReadsTest, StepsFollowChangesAndPageReadsOfTheSameSession) {
  engine_.Settings().MaxTableIndexBufferCount = 3;
  // Enough keys for many leaves; the keys the table holds, kept beside it.
  std::set<int32_t> ids;
  {
    TDataCursor& cursor = database_->CreateCursor();
    cursor.SetTableName("t");
    cursor.OpenTable();
    for (int32_t id = 301; id <= 2000; ++id) append(cursor, id);
    database_->FreeCursor(&cursor);
  }
  for (int32_t id = 1; id <= 2000; ++id) ids.insert(id);
  int32_t added = 10000;
  for (bool byKeys : {false, true}) {
    for (bool forward : {true, false}) {
      TDataCursor& walker = database_->CreateCursor();
      TDataCursor& writer = database_->CreateCursor();
      TDataCursor& reader = database_->CreateCursor();
      for (TDataCursor* c : {&walker, &writer, &reader}) {
        c->SetTableName("t");
        c->OpenTable();
      }
      walker.SwitchToIndex(0);
      writer.SwitchToIndex(0);
      reader.SwitchToIndex(1);
      forward ? walker.SetToBegin() : walker.SetToEnd();
      std::vector<uint8_t> record(walker.RecordSize()), other(walker.RecordSize());
      auto step = [&] {
        if (byKeys)
          return forward ? walker.GetNextKey(record.data()) : walker.GetPriorKey(record.data());
        return forward ? walker.GetNextRecord(record.data()) : walker.GetPriorRecord(record.data());
      };
      auto idOf = [&](const std::vector<uint8_t>& bytes) {
        bool isNull = false;
        int32_t value = 0;
        walker.GetFieldValue(1, bytes.data(), isNull, reinterpret_cast<uint8_t*>(&value));
        return value;
      };
      int32_t at = 0;  // the walker's id
      int steps = 0, result = 0;
      while ((result = step()) == 0) {
        const int32_t id = idOf(record);
        const auto expected =
            at == 0 ? (forward ? ids.begin() : std::prev(ids.end()))
                    : (forward ? ids.upper_bound(at) : std::prev(ids.lower_bound(at)));
        ASSERT_NE(expected, ids.end()) << "step " << steps;
        ASSERT_EQ(id, *expected) << "step " << steps << (forward ? " forward" : " backward");
        at = id;
        ++steps;
        switch (steps % 4) {
          case 1: {  // the key next to the walker's goes
            writer.SetToBookmark(walker.GetBookmark().data());
            const int next =
                forward ? writer.GetNextRecord(other.data()) : writer.GetPriorRecord(other.data());
            if (next == 0) {
              ids.erase(idOf(other));
              writer.DeleteRecord(other.data());
            }
            break;
          }
          case 2:  // a key at the far end in the walk's direction
            if (forward) {
              ids.insert(added);
              append(writer, added++);
            }
            break;
          case 3:  // the pages of another index take the cache
            reader.SetToBegin();
            for (int i = 0; i < 40 && reader.GetNextRecord(other.data()) == 0; ++i) {
            }
            break;
          default: {  // a change of another index only: the cache may drop the walker's leaf
            writer.SetToBookmark(walker.GetBookmark().data());
            ASSERT_EQ(writer.GetCurrentRecord(other.data(), false), 0);
            ASSERT_EQ(writer.GetCurrentRecord(other.data(), true), 0);
            const int32_t k = steps;
            writer.SetFieldValue(2, other.data(), false, false,
                                 reinterpret_cast<const uint8_t*>(&k));
            writer.ModifyRecord(other.data());
            break;
          }
        }
      }
      EXPECT_EQ(result, forward ? KURA_EOF : KURA_BOF);
      EXPECT_EQ(at, forward ? *ids.rbegin() : *ids.begin());
      EXPECT_GT(steps, 200);
      for (TDataCursor* c : {&walker, &writer, &reader}) database_->FreeCursor(c);
    }
  }
}

// A walk started over from an edge without reading the record there (StartWalk) beside the same
// walk started by SetToBegin / SetToEnd, both by cursors that stood in the middle of the primary
// index: when another session deletes the first records of the walk and adds some before the
// first read, both meet the same records in the same order.
TEST_F(KeyReadsTest, WalkStartedOverAtAnEdgeMeetsWhatSetToBeginMeets) {
  struct TCase {
    int slot;
    const char* filter;
  };
  const TCase cases[] = {
      {kPhysicalOrderSlot, ""},
      {0, ""},
      {1, ""},
      {0, "f1 > 40 AND f1 < 260"},
      {kPhysicalOrderSlot, "f1 > 40 AND f1 < 260"},
      {1, "f1 > 40 AND f1 < 260"},
  };
  int32_t added = 5000;
  auto open = [&](TDataDirectory& database) -> TDataCursor& {
    TDataCursor& cursor = database.CreateCursor();
    cursor.SetTableName("t");
    cursor.OpenTable();
    return cursor;
  };
  auto addFilter = [](TDataCursor& cursor, const char* text) {
    uint32_t handle = 0;
    cursor.AddFilter(nullptr, text, handle, false, false, false, false, nullptr, true, nullptr);
    return handle;
  };
  for (const TCase& c : cases) {
    for (bool forward : {true, false}) {
      const std::string label = std::string(c.filter) + " slot " + std::to_string(c.slot) +
                                (forward ? " forward" : " backward");
      const auto place =
          forward ? TDataCursor::TFilterPlace::Begin : TDataCursor::TFilterPlace::End;
      TDataCursor& walker = open(*database_);
      TDataCursor& model = open(*database_);
      std::vector<uint8_t> record(walker.RecordSize());
      // In the middle of the primary index, the record buffer holding a record there.
      for (TDataCursor* cursor : {&walker, &model}) {
        cursor->SwitchToIndex(0);
        cursor->SetToBegin();
        for (int i = 0; i < 150; ++i) ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
      }
      const bool filtered = *c.filter != '\0';
      walker.SwitchToIndex(c.slot);
      if (filtered) walker.ActivateFilter(addFilter(walker, c.filter));
      walker.StartWalk(!forward);
      EXPECT_EQ(walker.CurrentIndex(), c.slot) << label;
      model.SwitchToIndex(c.slot);
      if (filtered) model.ActivateFilter(addFilter(model, c.filter), place);
      forward ? model.SetToBegin() : model.SetToEnd();
      // Another session takes the first two records of the walk away and adds three.
      TDataCursor& writer = open(*otherDatabase_);
      writer.SwitchToIndex(c.slot);
      if (filtered) writer.ActivateFilter(addFilter(writer, c.filter));
      forward ? writer.SetToBegin() : writer.SetToEnd();
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(
            forward ? writer.GetNextRecord(record.data()) : writer.GetPriorRecord(record.data()),
            0);
        writer.DeleteRecord(record.data());
      }
      for (int i = 0; i < 3; ++i) append(writer, added++);
      otherDatabase_->FreeCursor(&writer);
      EXPECT_GT(walkSideBySide(walker, model, forward, label), 150) << label;
      EXPECT_EQ(walker.GetRecordCount(), model.GetRecordCount()) << label;
      database_->FreeCursor(&model);
      database_->FreeCursor(&walker);
    }
  }
}

// A filter activated on another index (ActivateFilterOnIndex) beside the switch and the
// activation one after the other, from a cursor in the middle of its index with a range set, on a
// table with deleted records, for a filter answered from keys alone and one that tests records:
// both walk the same records from the same edge, count the same, and drop the range; an unknown
// index fails and leaves the cursor on its own index and range.
TEST_F(KeyReadsTest, FilterActivatedOnAnotherIndexWalksAsSwitchThenActivation) {
  TDataCursor& eraser = database_->CreateCursor();
  eraser.SetTableName("t");
  eraser.OpenTable();
  std::vector<uint8_t> record(eraser.RecordSize());
  eraser.SwitchToIndex(kPhysicalOrderSlot);
  eraser.SetToBegin();
  for (int n = 1; eraser.GetNextRecord(record.data()) == 0; ++n)
    if (n % 4 == 0) eraser.DeleteRecord(record.data());
  database_->FreeCursor(&eraser);
  // On ByK from k = -3 to 3, some records in.
  auto prepare = [&](TDataCursor& cursor, const char* filter) {
    cursor.SetTableName("t");
    cursor.OpenTable();
    cursor.SwitchToIndex(1);
    std::vector<uint8_t> low(cursor.RecordSize()), high(cursor.RecordSize());
    const int32_t k[2] = {-3, 3};
    cursor.SetFieldValue(2, low.data(), false, false, reinterpret_cast<const uint8_t*>(&k[0]));
    cursor.SetFieldValue(2, high.data(), false, false, reinterpret_cast<const uint8_t*>(&k[1]));
    cursor.SetRange(false, low.data(), 1, high.data(), 1);
    cursor.SetToBegin();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(cursor.GetNextRecord(record.data()), 0);
    uint32_t handle = 0;
    cursor.AddFilter(nullptr, filter, handle, false, false, false, false, nullptr, true, nullptr);
    return handle;
  };
  const char* const filters[] = {"f1 > 40 AND f1 < 260", "f1 > 40 AND f2 + 1 > 0"};
  for (const char* filter : filters) {
    for (int slot : {kPhysicalOrderSlot, 0, 2, 1}) {
      for (auto place : {TDataCursor::TFilterPlace::Begin, TDataCursor::TFilterPlace::End}) {
        const bool forward = place == TDataCursor::TFilterPlace::Begin;
        const std::string label =
            std::string(filter) + " slot " + std::to_string(slot) + (forward ? " begin" : " end");
        TDataCursor& walker = database_->CreateCursor();
        TDataCursor& model = database_->CreateCursor();
        walker.ActivateFilterOnIndex(prepare(walker, filter), slot, place);
        const uint32_t modelHandle = prepare(model, filter);
        model.SwitchToIndex(slot);
        model.ActivateFilter(modelHandle, place);
        EXPECT_EQ(walker.CurrentIndex(), slot) << label;
        EXPECT_EQ(walker.RangeActive(), slot == 1) << label;
        EXPECT_EQ(walker.GetRecordCount(), model.GetRecordCount()) << label;
        EXPECT_GT(walkSideBySide(walker, model, forward, label), 50) << label;
        database_->FreeCursor(&model);
        database_->FreeCursor(&walker);
      }
    }
  }
  TDataCursor& cursor = database_->CreateCursor();
  const uint32_t handle = prepare(cursor, filters[0]);
  EXPECT_THROW(cursor.ActivateFilterOnIndex(handle, 17, TDataCursor::TFilterPlace::Begin),
               EKuraEngineError);
  EXPECT_EQ(cursor.CurrentIndex(), 1);
  EXPECT_TRUE(cursor.RangeActive());
  database_->FreeCursor(&cursor);
}

}  // namespace
}  // namespace kura
