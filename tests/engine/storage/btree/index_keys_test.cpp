// Index keys: how they are built from records, how they compare and how partial keys are padded,
// and which index serves a list of fields.
#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/library/key_encoding.h"
#include "engine/storage/btree/btree.h"
#include "tests/engine/storage/support/index_table_fixture.h"

namespace kura::test {
namespace {

using Bytes = std::vector<uint8_t>;

class IndexKeysTest : public IndexTableTest {
 protected:
  int compare(const Bytes& a, const Bytes& b, uint32_t length = 0) const {
    return keys_->CompareKeys(a.data(), b.data(), length == 0 ? keys_->KeySize() : length);
  }
};

TEST_F(IndexKeysTest, PrimaryAndIntegerKeysHoldNullFlagValueAndRecordID) {
  CreateTable({{edtInteger, 0}});
  keys_->SetKeyLayout(0);
  Bytes id(4);
  EncodeIntegerKey(7, id.data());
  Bytes primary = {1, id[0], id[1], id[2], id[3]};
  EXPECT_EQ(KeyOf(Record(7)), primary);
  EXPECT_EQ(keys_->GetBookmarkSize(), 5);

  AddIndex({{1}});
  ASSERT_EQ(keys_->KeySize(), 9);
  Bytes null = {0, 0x80, 0, 0, 0, id[0], id[1], id[2], id[3]};
  EXPECT_EQ(KeyOf(Record(7)), null);  // a NULL keys as a zero value with flag 0

  keys_->SetKeyLayout(kPhysicalOrderSlot);
  EXPECT_EQ(keys_->GetBookmarkSize(), 4);
  EXPECT_EQ(keys_->KeySize(), 0);
}

// Keys of integer-like fields are written without the general field walk: every byte of the key
// must be what the field encoding gives (flag, value or the zero value for NULL, the RecordID),
// whatever the key buffer held before, in either direction, unique or not. A layout with a field
// of another width takes the general walk and is held to the same bytes.
TEST_F(IndexKeysTest, IntegerFieldKeysHoldEachFieldsEncodingInEveryByte) {
  struct TCase {
    std::vector<TFieldSpec> fields;
    TIndexSpec index;  // no fields: the primary index (the RecordID alone)
  };
  const std::vector<TCase> cases = {
      {{{edtInteger, 0}}, {}},
      {{{edtInteger, 0}}, {{1}}},
      {{{edtInteger, 0}}, {{1}, false, false, {1}}},
      {{{edtInteger, 0}}, {{1}, true}},
      {{{edtDate, 0}, {edtTime, 0}, {edtInteger, 0}}, {{3, 1, 2}, false, false, {1, 0, 1}}},
      {{{edtInteger, 0}, {edtDate, 0}}, {{2, 1}, true, false, {0, 1}}},
      {{{edtInteger, 0}, {edtSmallInt, 0}}, {{1, 2}, false, false, {1, 0}}},
  };
  const std::vector<int32_t> values = {
      INT32_MIN, INT32_MIN + 1, -65536,     -256,          -1,       0, 1,
      255,       256,           0x01020304, INT32_MAX - 1, INT32_MAX};
  for (size_t c = 0; c < cases.size(); ++c) {
    const TCase& test = cases[c];
    CreateTable(test.fields);
    if (test.index.fields.empty()) {
      keys_->SetKeyLayout(0);
    } else {
      AddIndex(test.index);
    }
    std::vector<int16_t> keyFields = test.index.fields;
    if (keyFields.empty()) keyFields.push_back(kRecordIDFieldNumber);
    const bool unique = test.index.fields.empty() || test.index.unique;
    for (size_t row = 0; row < values.size() * 2; ++row) {
      const uint32_t id = static_cast<uint32_t>(values[(row * 5) % values.size()]);
      Bytes record = Record(id);
      for (size_t f = 0; f < test.fields.size(); ++f) {
        const size_t pick = row + f * 7;
        if (pick % 4 == 3) continue;  // NULL
        const int32_t v = values[pick % values.size()];
        const TFieldDescriptor& d = data_->GetFieldDescriptor(static_cast<int>(f + 1));
        record[d.offset] = 1;
        if (d.physicalSize == 2) {
          EncodeFixed16(record.data() + d.offset + 1, static_cast<uint16_t>(v));
        } else {
          EncodeFixed32(record.data() + d.offset + 1, static_cast<uint32_t>(v));
        }
      }
      Bytes expected;
      for (int16_t number : keyFields) {
        const TFieldDescriptor& d = data_->GetFieldDescriptor(number);
        const bool hasValue = number < 0 || record[d.offset] != 0;
        const Bytes zero(d.physicalSize, 0);
        const uint8_t* value =
            !hasValue ? zero.data() : record.data() + d.offset + (number < 0 ? 0 : 1);
        Bytes form(d.physicalSize);
        EncodeFieldKey(d.type, value, d.physicalSize, form.data());
        expected.push_back(hasValue ? 1 : 0);
        expected.insert(expected.end(), form.begin(), form.end());
      }
      if (!unique) {
        Bytes form(4);
        EncodeFieldKey(edtInteger, record.data() + 5, 4, form.data());
        expected.insert(expected.end(), form.begin(), form.end());
      }
      ASSERT_EQ(expected.size(), keys_->KeySize()) << c;
      for (uint8_t fill : {0x00, 0xA5, 0xFF}) {
        Bytes key(keys_->KeySize(), fill);
        keys_->BuildKey(record.data(), key.data());
        EXPECT_EQ(key, expected) << "case " << c << " row " << row << " fill " << int{fill};
      }
    }
  }
}

TEST_F(IndexKeysTest, RecordIDOrdersEqualValuesAndNullsGoToTheLowEnd) {
  CreateTable({{edtInteger, 0}});
  AddIndex({{1}});
  Bytes a = Record(2), b = Record(1), low = Record(3), null = Record(4);
  SetInteger(a, 1, 5);
  SetInteger(b, 1, 5);
  SetInteger(low, 1, -100);
  EXPECT_EQ(compare(KeyOf(a), KeyOf(b), 5), 0);  // size - 4 leaves the RecordID out
  EXPECT_EQ(compare(KeyOf(a), KeyOf(b)), 1);
  EXPECT_EQ(compare(KeyOf(low), KeyOf(a)), -1);
  EXPECT_EQ(compare(KeyOf(null), KeyOf(low)), -1);
}

TEST_F(IndexKeysTest, DescendingFieldReversesValuesAndPutsNullLast) {
  CreateTable({{edtInteger, 0}, {edtInteger, 0}});
  TIndexSpec spec{{1, 2}};
  spec.descending = {1, 0};
  AddIndex(spec);
  Bytes big = Record(1), small = Record(2), null = Record(3);
  SetInteger(big, 1, 50);
  SetInteger(small, 1, -50);
  SetInteger(null, 2, -1000);
  EXPECT_EQ(compare(KeyOf(big), KeyOf(small)), -1);
  EXPECT_EQ(compare(KeyOf(null), KeyOf(small)), 1);
  // The ascending second field still orders ascending.
  Bytes x = Record(4), y = Record(5);
  SetInteger(x, 1, 1);
  SetInteger(y, 1, 1);
  SetInteger(x, 2, 1);
  SetInteger(y, 2, 2);
  EXPECT_EQ(compare(KeyOf(x), KeyOf(y)), -1);
}

// Keys with descending and ascending fields, NULLs and ties among them: every pair compares as
// its field values do (NULL lowest, reversed in a descending field, the RecordID last), over the
// whole key, without the RecordID, and over the first field alone.
TEST_F(IndexKeysTest, MixedDirectionsCompareAsTheirFields) {
  CreateTable({{edtInteger, 0}, {edtString, 3}, {edtInteger, 0}});
  TIndexSpec spec{{1, 2, 3}};
  spec.descending = {1, 0, 1};
  AddIndex(spec);
  struct TRow {
    std::optional<int32_t> a;
    std::optional<std::string> b;
    std::optional<int32_t> c;
  };
  const std::optional<int32_t> noInt;
  const std::optional<std::string> noText;
  std::vector<TRow> rows;
  for (std::optional<int32_t> a : {noInt, std::optional<int32_t>(-1), std::optional<int32_t>(2)}) {
    for (std::optional<std::string> b :
         {noText, std::optional<std::string>("a"), std::optional<std::string>("ab")}) {
      for (std::optional<int32_t> c :
           {noInt, std::optional<int32_t>(0), std::optional<int32_t>(256)}) {
        rows.push_back({a, b, c});
      }
    }
  }
  const uint32_t firstField = 5, withoutID = keys_->KeySize() - 4u;
  std::vector<Bytes> keys;
  for (size_t i = 0; i < rows.size(); ++i) {
    // RecordIDs descend against the rows, so that they decide against the order of the rows.
    Bytes record = Record(static_cast<uint32_t>(1000 - i));
    if (rows[i].a) SetInteger(record, 1, *rows[i].a);
    if (rows[i].b) SetString(record, 2, *rows[i].b);
    if (rows[i].c) SetInteger(record, 3, *rows[i].c);
    keys.push_back(KeyOf(record));
  }
  auto order = [](const auto& x, const auto& y, bool descending) {
    const int result = x == y ? 0 : (x < y ? -1 : 1);  // nullopt below every value
    return descending ? -result : result;
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < rows.size(); ++j) {
      const TRow& x = rows[i];
      const TRow& y = rows[j];
      const int first = order(x.a, y.a, true);
      int fields = first;
      if (fields == 0) fields = order(x.b, y.b, false);
      if (fields == 0) fields = order(x.c, y.c, true);
      const int whole = fields != 0 ? fields : order(1000 - i, 1000 - j, false);
      EXPECT_EQ(compare(keys[i], keys[j]), whole) << i << " " << j;
      EXPECT_EQ(compare(keys[i], keys[j], withoutID), fields) << i << " " << j;
      EXPECT_EQ(compare(keys[i], keys[j], firstField), first) << i << " " << j;
    }
  }
}

TEST_F(IndexKeysTest, StringKeysUnderLocaleZeroCompareAsBytes) {
  CreateTable({{edtString, 10}});
  AddIndex({{1}, true});
  auto key = [&](const char* text) {
    Bytes r = Record(1);
    SetString(r, 1, text);
    return KeyOf(r);
  };
  EXPECT_EQ(compare(key("B"), key("a")), -1);
  EXPECT_EQ(compare(key("ab"), key("abc")), -1);     // the terminating zero sorts first
  EXPECT_EQ(compare(key("abc"), key("abd"), 3), 0);  // flag and "ab"
}

// The order of the architecture's comparison, taken from ICU itself: Japanese collation at
// identical strength, the bytes deciding ties.
bool icuJapaneseLess(const std::string& a, const std::string& b) {
  UErrorCode status = U_ZERO_ERROR;
  static UCollator* collator = [] {
    UErrorCode s = U_ZERO_ERROR;
    UCollator* c = ucol_open("ja_JP", &s);
    ucol_setStrength(c, UCOL_IDENTICAL);
    return c;
  }();
  UCollationResult r = ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()),
                                        b.data(), static_cast<int32_t>(b.size()), &status);
  if (r != UCOL_EQUAL) return r == UCOL_LESS;
  return a < b;
}

TEST_F(IndexKeysTest, JapaneseIndexOrdersWordsAsTheLocaleComparison) {
  CreateTable({{edtString, 40}}, 1041);
  AddIndex({{1}});
  std::vector<std::string> words = {"さくら", "サクラ", "ｻｸﾗ",  "かき", "がき",       "カキ",
                                    "あい",   "愛",     "アイ", "東京", "とうきょう", "abc",
                                    "ABC",    "Ａｂｃ", "",     "ー",   "ゃ",         "や"};
  std::vector<Bytes> keys;
  for (size_t i = 0; i < words.size(); ++i) {
    Bytes r = Record(static_cast<uint32_t>(i + 1));
    SetString(r, 1, words[i]);
    keys.push_back(KeyOf(r));
  }
  std::vector<size_t> byKeys(words.size()), byIcu(words.size());
  for (size_t i = 0; i < words.size(); ++i) byKeys[i] = byIcu[i] = i;
  std::sort(byKeys.begin(), byKeys.end(),
            [&](size_t a, size_t b) { return compare(keys[a], keys[b]) < 0; });
  std::sort(byIcu.begin(), byIcu.end(),
            [&](size_t a, size_t b) { return icuJapaneseLess(words[a], words[b]); });
  // The empty text is a value, not NULL: it sorts with the values.
  std::vector<std::string> orderKeys, orderIcu;
  for (size_t i : byKeys) orderKeys.push_back(words[i]);
  for (size_t i : byIcu) orderIcu.push_back(words[i]);
  EXPECT_EQ(orderKeys, orderIcu);
  EXPECT_NE(compare(keys[0], keys[1]), 0);  // さくら and サクラ are different keys
}

// Under a locale only the String fields of a key leave byte order: keys without one compare as
// bytes, keys with one by the locale, whatever field comes first.
TEST_F(IndexKeysTest, UnderALocaleOnlyKeysWithAStringFieldLeaveByteOrder) {
  CreateTable({{edtInteger, 0}, {edtString, 10}}, 1041);
  Bytes voiced = Record(1), plain = Record(2), low = Record(3);
  SetInteger(voiced, 1, 5);
  SetString(voiced, 2, "が");
  SetInteger(plain, 1, 5);
  SetString(plain, 2, "カ");  // bytes after が, the locale puts it before
  SetInteger(low, 1, -3);
  SetString(low, 2, "ん");
  struct TCase {
    std::vector<int16_t> fields;
    bool plainBytes;
    int voicedToPlain;  // compare(voiced, plain) without the RecordID
    int lowToVoiced;
  };
  const TCase cases[] = {
      {{1}, true, 0, -1}, {{1, 2}, false, 1, -1}, {{2}, false, 1, 1}, {{2, 1}, false, 1, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fields));
    TIndexSpec spec{c.fields};
    spec.name = "By" + std::to_string(c.fields.size()) + std::to_string(c.fields[0]);
    AddIndex(spec);
    EXPECT_EQ(keys_->Layout().plainBytes, c.plainBytes);
    const uint32_t withoutID = keys_->KeySize() - 4u;
    EXPECT_EQ(compare(KeyOf(voiced), KeyOf(plain), withoutID), c.voicedToPlain);
    EXPECT_EQ(compare(KeyOf(plain), KeyOf(voiced), withoutID), -c.voicedToPlain);
    EXPECT_EQ(compare(KeyOf(low), KeyOf(voiced)), c.lowToVoiced);
  }
  keys_->SetKeyLayout(0);  // the primary index: the RecordID alone
  EXPECT_TRUE(keys_->Layout().plainBytes);
  EXPECT_EQ(compare(KeyOf(voiced), KeyOf(plain)), -1);
}

TEST_F(IndexKeysTest, CaseInsensitiveIndexStoresUpperCaseAndFindsEitherCase) {
  for (uint32_t locale : {0u, 1041u}) {
    SCOPED_TRACE(locale);
    CreateTable({{edtString, 10}}, locale);
    TIndexSpec spec{{1}, true, true};
    AddIndex(spec);
    Bytes upper = Record(1), lower = Record(2);
    SetString(upper, 1, "ABC");
    SetString(lower, 1, "abc");
    Bytes key = KeyOf(upper);
    EXPECT_EQ(std::memcmp(key.data() + 1, "ABC", 4), 0);
    TBTree tree(*index_, *keys_);
    tree.InsertKey(key.data(), 1);
    EXPECT_TRUE(tree.SearchKey(KeyOf(lower).data()));
    SetString(lower, 1, "abd");
    EXPECT_FALSE(tree.SearchKey(KeyOf(lower).data()));
    keys_.reset();
    index_.reset();
    data_.reset();
    std::filesystem::remove_all(temp_.DriveC());
    std::filesystem::create_directories(temp_.DriveC());
  }
}

TEST_F(IndexKeysTest, PaddedPartialKeysBracketEveryKeyWithThatPrefix) {
  CreateTable({{edtInteger, 0}, {edtString, 6}}, 1041);
  TIndexSpec spec{{1, 2}};
  spec.descending = {0, 1};
  AddIndex(spec);
  Bytes inside = Record(9), below = Record(1), above = Record(2);
  SetInteger(inside, 1, 3);
  SetString(inside, 2, "zz");
  SetInteger(below, 1, 2);
  SetInteger(above, 1, 4);
  Bytes low = KeyOf(inside), high = KeyOf(inside);
  keys_->PadKeyLow(low.data(), 5);  // only the first field is significant
  keys_->PadKeyHigh(high.data(), 5);
  Bytes nullString = Record(3);
  SetInteger(nullString, 1, 3);
  for (const Bytes& key : {KeyOf(inside), KeyOf(nullString)}) {
    EXPECT_LE(compare(low, key), 0);
    EXPECT_GE(compare(high, key), 0);
  }
  EXPECT_LT(compare(KeyOf(below), low), 0);
  EXPECT_GT(compare(KeyOf(above), high), 0);
}

TEST_F(IndexKeysTest, IndexForFieldsHeedsCaseOnlyForStrings) {
  CreateTable({{edtString, 10}, {edtInteger, 0}});
  TIndexSpec sensitive{{1, 2}};
  sensitive.name = "Sensitive";
  TIndexSpec insensitive{{1}, false, true};
  insensitive.name = "Insensitive";
  TIndexSpec number{{2}, false, true};
  number.name = "Number";
  AddIndex(sensitive);
  AddIndex(insensitive);
  AddIndex(number);
  struct Case {
    int16_t field;
    bool caseInsensitive;
    bool found;
    int slot;
  };
  const Case cases[] = {{1, false, true, 1},
                        {1, true, true, 2},
                        {2, false, true, 3},
                        {2, true, true, 3},
                        {-2, false, false, 0}};
  for (const Case& c : cases) {
    int slot = -1;
    EXPECT_EQ(keys_->FindIndexForFields(1, &c.field, slot, false, c.caseInsensitive), c.found)
        << c.field << c.caseInsensitive;
    if (c.found) {
      EXPECT_EQ(slot, c.slot) << c.field << c.caseInsensitive;
    }
  }
  int16_t both[] = {1, 2};
  int slot = -1;
  EXPECT_TRUE(keys_->FindIndexForFields(2, both, slot, false, false));
  EXPECT_EQ(slot, 1);
  EXPECT_FALSE(keys_->IndexMatchesFields(index_->GetIndexDescriptor(2),
                                         index_->GetIndexDescriptor(1), false, false));
  EXPECT_TRUE(keys_->IndexNameExists("NUMBER"));
}

TEST_F(IndexKeysTest, KeyFieldThatNamesNoFieldIsCorruption) {
  CreateTable({{edtInteger, 0}});
  TIndexDescriptor d = DefaultPrimaryIndex();
  d.fieldNumbers[0] = 5;
  index_->GetIndexDescriptor(0) = d;
  EXPECT_EQ(RaisedCode([&] { keys_->SetKeyLayout(0); }), KURA_INDEXCORRUPT);
}

}  // namespace
}  // namespace kura::test
