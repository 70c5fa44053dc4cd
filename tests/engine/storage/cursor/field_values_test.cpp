// Field values in a record buffer, field definition lookups and computed fields.
#include "engine/storage/cursor/field_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/record_field_rules.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/table_creation.h"
#include "engine/storage/tables/table_file_settings.h"
#include "tests/engine/storage/support/raised_error.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

using test::RaisedError;

enum Field { kName = 1, kCode, kUpper, kLower, kFlag, kCount, kNote };

class FieldValuesTest : public ::testing::Test {
 protected:
  FieldValuesTest() {
    std::filesystem::create_directories(temp_.DriveC() / "db");
    engine_.Startup("kura.lck");
    auto field = [](const char* name, TEngineDataType type, uint16_t size = 0) {
      TFieldDescriptor d;
      d.name = name;
      d.type = type;
      d.size = size;
      return d;
    };
    TTableDefinition definition;
    definition.tableName = "plan";
    definition.fields = {field("Name", edtString, 10),  field("Code", edtString, 6),
                         field("Upper", edtString, 10), field("Lower", edtString, 10),
                         field("Flag", edtBoolean),     field("Count", edtInteger),
                         field("Note", edtBlob)};
    for (size_t i = 0; i < definition.fields.size(); ++i) {
      definition.fields[i].number = static_cast<int16_t>(i + 1);
    }
    definition.fields[kCode - 1].subType = estFixedChar;
    definition.fields[kUpper - 1].charCase = kCaseUpper;
    definition.fields[kLower - 1].charCase = kCaseLower;
    definition.fields[kNote - 1].subType = estMemo;
    TTableLocation location{"c:\\db", "Plans", false};
    CreateTable(engine_, location, definition);
    data_ = std::make_unique<TDataFile>(engine_.FileServices(), "c:\\db\\plan.dat", false, nullptr,
                                        TableFileSettingsOf(engine_));
    data_->Open();
    values_ = std::make_unique<TFieldValues>(*data_, TDefinitionNames{"plan", "Plans"}, "c:\\db\\");
    record_.assign(values_->CursorRecordSize(), 0);
    EncodeFixed32(record_.data() + 5, 42);  // RecordID
  }

  void setText(int field, const std::string& text) {
    std::vector<uint8_t> value(text.begin(), text.end());
    value.push_back(0);
    values_->SetFieldValue(field, record_.data(), false, false, value.data());
  }
  // The stored text and whether the field is null.
  std::pair<std::string, bool> text(int field) {
    bool isNull = true;
    std::vector<uint8_t> value(values_->GetFieldDefinition(field).physicalSize);
    values_->GetFieldValue(field, record_.data(), isNull, value.data());
    return {std::string(reinterpret_cast<char*>(value.data())), isNull};
  }

  kiwa_test::TempFolder temp_;
  TDataEngine engine_;
  std::unique_ptr<TDataFile> data_;
  std::unique_ptr<TFieldValues> values_;
  std::vector<uint8_t> record_;
};

TEST_F(FieldValuesTest, TextsAreStoredByTheFieldsRules) {
  struct Case {
    int field;
    std::string input;
    std::string stored;
    bool isNull;
  };
  const Case cases[] = {
      {kName, "", "", true},
      {kName, "   ", "", true},
      {kName, "ab  ", "ab", false},
      {kName, "  ab", "  ab", false},
      {kCode, "ab  ", "ab  ", false},  // fixed CHAR keeps its blanks
      {kName, "abcdefghijkl", "abcdefghij", false},
      {kName, "あいうえ", "あいう", false},  // 12 bytes cut to 9, not inside え
      {kName, "abcdefghi ", "abcdefghi", false},
      {kUpper, "Mixed case", "MIXED CASE", false},
      {kLower, "MiXeD", "mixed", false},
  };
  for (const Case& c : cases) {
    setText(kName, "old value");  // a longer text before must not shine through
    setText(c.field, c.input);
    EXPECT_EQ(text(c.field), std::make_pair(c.stored, c.isNull)) << c.input;
  }
}

TEST_F(FieldValuesTest, OtherTypesNullsAndBlobReferences) {
  uint8_t flag[2] = {5, 0};
  values_->SetFieldValue(kFlag, record_.data(), false, false, flag);
  bool isNull = true;
  uint8_t out[8] = {};
  values_->GetFieldValue(kFlag, record_.data(), isNull, out);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(DecodeFixed16(out), 1);

  uint8_t count[4];
  EncodeFixed32(count, 1234);
  values_->SetFieldValue(kCount, record_.data(), false, false, count);
  values_->SetFieldValue(kCount, record_.data(), false, false, nullptr);
  values_->GetFieldValue(kCount, record_.data(), isNull, out);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(DecodeFixed32(out), 0u);

  // An open BLOB handle (negative) takes its null flag from blobIsNull; a block reference leaves
  // the flag; null keeps the reference bytes.
  const TFieldDescriptor& note = values_->GetFieldDefinition(kNote);
  uint8_t handle[4];
  EncodeFixed32(handle, static_cast<uint32_t>(-3));
  values_->SetFieldValue(kNote, record_.data(), false, false, handle);
  EXPECT_EQ(record_[note.offset], 1);
  values_->SetFieldValue(kNote, record_.data(), true, false, handle);
  EXPECT_EQ(record_[note.offset], 0);
  uint8_t block[4];
  EncodeFixed32(block, 17);
  values_->SetFieldValue(kNote, record_.data(), false, false, block);
  EXPECT_EQ(record_[note.offset], 0);
  EncodeFixed32(record_.data() + note.offset + 5, 99);  // BlobId
  record_[note.offset] = 1;
  values_->SetFieldValue(kNote, record_.data(), false, false, nullptr);
  EXPECT_EQ(record_[note.offset], 0);
  std::memset(out, 0xEE, sizeof out);
  values_->GetFieldValue(kNote, record_.data(), isNull, out);
  EXPECT_EQ(DecodeFixed32(out), 17u);
  EXPECT_EQ(out[4], 0xEE);  // only the 4-byte reference is handed out
  EXPECT_EQ(DecodeFixed32(record_.data() + note.offset + 5), 99u);
}

TEST_F(FieldValuesTest, PseudoFieldsAreNeverNullAndNotWritten) {
  bool isNull = true;
  uint8_t out[16] = {};
  values_->GetTableFieldValue(kRecordIDFieldNumber, record_.data(), isNull, out);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(DecodeFixed32(out), 42u);
  uint8_t other[4];
  EncodeFixed32(other, 7);
  values_->SetTableFieldValue(kRecordIDFieldNumber, record_.data(), false, other);
  EXPECT_EQ(DecodeFixed32(record_.data() + 5), 42u);
  values_->SetFieldsByNumber(true);
  values_->GetFieldValue(kCount, record_.data(), isNull, out);
  EXPECT_TRUE(isNull);
}

TEST_F(FieldValuesTest, DefinitionLookups) {
  TErrorContext error = RaisedError([&] { values_->GetFieldDefinitionByPosition(0); });
  EXPECT_EQ(error.errorCode, KURA_OUTOFRANGE);
  EXPECT_EQ(error.fieldName, "0");
  EXPECT_EQ(error.tableName, "plan");
  EXPECT_EQ(error.databaseName, "Plans");
  EXPECT_EQ(RaisedError([&] { values_->GetFieldDefinition(8); }).errorCode, KURA_OUTOFRANGE);
  EXPECT_EQ(RaisedError([&] { values_->FindFieldDefinition("Nope"); }).fieldName, "Nope");
  EXPECT_EQ(values_->FindFieldDefinition("COUNT").number, kCount);
  EXPECT_TRUE(values_->FieldNameExists("note"));
  EXPECT_FALSE(values_->FieldNameExists("RecordID"));
  EXPECT_EQ(values_->FindTableFieldNumber("recordhash"), -2);
  EXPECT_EQ(values_->FindTableFieldNumber("flag"), kFlag);
  EXPECT_EQ(values_->FindTableFieldNumber("nope"), 0);
  EXPECT_EQ(values_->FindTableField("RECORDID")->offset, 5);
  EXPECT_EQ(values_->FindTableField("nope"), nullptr);
  EXPECT_EQ(values_->GetTableFieldDefinition(99), nullptr);
  EXPECT_EQ(RaisedError([&] {
              bool isNull = false;
              values_->GetTableFieldValue(99, record_.data(), isNull, nullptr);
            }).errorCode,
            KURA_OUTOFRANGE);
  EXPECT_EQ(values_->GetFieldDefinition(kName).sourceName, "plan.Name");
  EXPECT_EQ(values_->GetFieldDefinition(kName).sourceDirectory, "c:\\db\\");
  EXPECT_EQ(values_->IndexPageDataSize(), 4096u - 13);
  EXPECT_EQ(values_->BlobBlockDataSize(), 1024u - 18);
}

// Cursors of one table opened one after another share the list laid out for the first of them,
// so a change through one must reach neither the others nor the cursors opened later, and a
// change of the table's fields, name or folder must reach the cursors opened after it.
TEST_F(FieldValuesTest, CursorsOfATableShareTheirFieldListUntilOneChangesIt) {
  auto open = [&](const char* table, const char* folder) {
    return std::make_unique<TFieldValues>(*data_, TDefinitionNames{table, "Plans"}, folder);
  };
  auto names = [](const TFieldValues& values) {
    std::string list;
    for (const TFieldDescriptor& d : values.CursorFields()) list += d.sourceName + " ";
    return list;
  };
  const std::string all = names(*values_);
  EXPECT_EQ(all, "plan.Name plan.Code plan.Upper plan.Lower plan.Flag plan.Count plan.Note ");
  auto second = open("plan", "c:\\db\\");
  auto third = open("plan", "c:\\db\\");
  EXPECT_EQ(&second->CursorFields(), &third->CursorFields());

  // A list of its own for one cursor, and the table's layout taken again by another.
  std::vector<TFieldDescriptor> fields = data_->FieldDescriptors();
  fields.resize(2);
  TFieldDescriptor twice = NewFieldDescriptor(3, "Twice", edtInteger);
  twice.computed = 1;
  fields.push_back(twice);
  third->SetCursorFields(fields);
  EXPECT_EQ(names(*third), "plan.Name plan.Code plan.Twice ");
  EXPECT_EQ(third->CursorRecordSize(), third->GetRecordSize() + 5);
  second->LayoutCursorFields();
  EXPECT_EQ(names(*second), all);
  EXPECT_EQ(names(*open("plan", "c:\\db\\")), all);
  EXPECT_FALSE(open("plan", "c:\\db\\")->HasComputedFields());

  // Another name or folder lays the list out for them.
  auto renamed = open("plan2", "c:\\other\\");
  EXPECT_EQ(renamed->GetFieldDefinition(kCount).sourceName, "plan2.Count");
  EXPECT_EQ(renamed->GetFieldDefinition(kCount).sourceDirectory, "c:\\other\\");
  EXPECT_EQ(open("plan", "c:\\db\\")->GetFieldDefinition(kCount).sourceDirectory, "c:\\db\\");

  // A field renamed in the table: cursors open already keep what they had, later ones see it.
  TFieldDescriptor title = data_->FieldDescriptors()[kName - 1];
  title.name = "Title";
  values_->UpdateTableFieldDefinition(kName, title);
  EXPECT_EQ(second->GetFieldDefinition(kName).name, "Name");
  EXPECT_EQ(open("plan", "c:\\db\\")->GetFieldDefinition(kName).sourceName, "plan.Title");
}

// Descriptors adopted under a mark keep it through lookups that only read, so the next adoption
// under that mark and the cursors opened after it may take them as they are; any change clears
// the mark, and adopting under it again then brings back the adopted fields, not the changed ones.
TEST_F(FieldValuesTest, ReadingLookupsKeepTheAdoptedMarkAndAChangeDropsIt) {
  const std::vector<TFieldDescriptor> adopted = data_->FieldDescriptors();
  const TDataHeader header = data_->Header();
  constexpr uint64_t kMark = 77;
  data_->AdoptReadBack(header, adopted, kMark);
  for (int n : {int{kName}, int{kNote}, -1, -2})
    EXPECT_NE(values_->GetTableFieldDefinition(n), nullptr);
  EXPECT_EQ(values_->GetTableFieldDefinition(99), nullptr);
  bool isNull = true;
  values_->GetTableFieldValue(kCount, record_.data(), isNull, nullptr);
  EXPECT_EQ(data_->AdoptedFieldsMark(), kMark);

  auto open = [&] {
    return std::make_unique<TFieldValues>(*data_, TDefinitionNames{"plan", "Plans"}, "c:\\db\\");
  };
  TFieldDescriptor title = adopted[kName - 1];
  title.name = "Title";
  values_->UpdateTableFieldDefinition(kName, title);
  EXPECT_EQ(data_->AdoptedFieldsMark(), 0u);
  EXPECT_EQ(open()->GetFieldDefinition(kName).name, "Title");
  data_->AdoptReadBack(header, adopted, kMark);
  EXPECT_EQ(data_->FieldDescriptors(), adopted);
  EXPECT_EQ(open()->GetFieldDefinition(kName).name, "Name");

  // A writable lookup may change what it hands out: it clears the mark too.
  data_->GetFieldDescriptor(kCode);
  EXPECT_EQ(data_->AdoptedFieldsMark(), 0u);
  data_->AdoptReadBack(header, adopted, kMark);
  ASSERT_NE(values_->FindTableField("Code"), nullptr);
  EXPECT_EQ(data_->AdoptedFieldsMark(), 0u);
}

// Descriptors read from the file and checked carry a mark of their own, new at every check, so
// the list the cursors share is taken without a comparison only while the file object still holds
// what it read then: descriptors another writer changed on disk and the object read again after
// reopening, with its cache of the old list kept, reach the cursors opened after.
TEST_F(FieldValuesTest, CheckedDescriptorsCarryAMarkOfTheirOwnNewAtEveryRead) {
  auto open = [&] {
    return std::make_unique<TFieldValues>(*data_, TDefinitionNames{"plan", "Plans"}, "c:\\db\\");
  };
  ASSERT_TRUE(data_->VerifyHeader());
  const uint64_t first = data_->AdoptedFieldsMark();
  EXPECT_NE(first, 0u);
  // Two opens after the first: the list is shared under the mark.
  auto second = open();
  auto third = open();
  EXPECT_EQ(&second->CursorFields(), &third->CursorFields());
  EXPECT_EQ(data_->AdoptedFieldsMark(), first);

  // Another writer renames a field on disk; this object reads the descriptors again.
  data_->Close();
  {
    TDataFile writer(engine_.FileServices(), "c:\\db\\plan.dat", false, nullptr,
                     TableFileSettingsOf(engine_));
    writer.Open();
    TFieldDescriptor title = writer.FieldDescriptors()[kName - 1];
    title.name = "Title";
    writer.UpdateFieldDescriptor(kName, title);
    ASSERT_TRUE(writer.WriteFieldDescriptors());
    writer.Close();
  }
  data_->Open();
  ASSERT_TRUE(data_->VerifyHeader());
  EXPECT_NE(data_->AdoptedFieldsMark(), 0u);
  EXPECT_NE(data_->AdoptedFieldsMark(), first);
  EXPECT_EQ(open()->GetFieldDefinition(kName).sourceName, "plan.Title");
  EXPECT_EQ(second->GetFieldDefinition(kName).name, "Name");
}

// Cursor fields: the table's fields plus Twice = 2 * Count, computed.
class ComputedFieldsTest : public FieldValuesTest {
 protected:
  ComputedFieldsTest() {
    std::vector<TFieldDescriptor> fields = data_->FieldDescriptors();
    TFieldDescriptor twice;
    twice.number = 8;
    twice.name = "Twice";
    twice.type = edtInteger;
    twice.computed = 1;
    twice.expression = 1;
    fields.push_back(twice);
    values_->SetCursorFields(fields);
    record_.resize(values_->CursorRecordSize());
    values_->SetComputedFieldEvaluator([this](TFieldValues& values, const TFieldDescriptor&,
                                              const uint8_t* record, TExpToken& result) {
      ++evaluations_;
      TExpToken column;
      column.FieldNo = kCount;
      values.ResolveColumn(column, record);
      result.IsNull = column.IsNull;
      EncodeFixed32(result.Value(), 2 * DecodeFixed32(column.Value()));
    });
  }
  int32_t twice(bool& isNull) {
    uint8_t out[4];
    values_->GetFieldValue(8, record_.data(), isNull, out);
    return static_cast<int32_t>(DecodeFixed32(out));
  }

  int evaluations_ = 0;
};

TEST_F(ComputedFieldsTest, SettingAFieldEvaluatesTheComputedOnes) {
  EXPECT_TRUE(values_->HasComputedFields());
  EXPECT_EQ(values_->CursorRecordSize(), values_->GetRecordSize() + 5);
  EXPECT_EQ(values_->GetFieldDefinition(8).offset, values_->GetRecordSize());
  EXPECT_EQ(values_->FindTableFieldDefinition("Twice"), nullptr);
  EXPECT_EQ(values_->FindTableFieldDefinition("count")->number, kCount);

  uint8_t count[4];
  EncodeFixed32(count, 21);
  values_->SetFieldValue(kCount, record_.data(), false, false, count);
  bool isNull = true;
  EXPECT_EQ(twice(isNull), 42);
  EXPECT_FALSE(isNull);
  values_->SetFieldValue(kCount, record_.data(), false, false, nullptr);
  twice(isNull);
  EXPECT_TRUE(isNull);

  // A computed field is written only when allowed, and writing it evaluates nothing.
  const int before = evaluations_;
  EncodeFixed32(count, 5);
  values_->SetFieldValue(8, record_.data(), false, false, count);
  twice(isNull);
  EXPECT_TRUE(isNull);
  values_->SetFieldValue(8, record_.data(), false, true, count);
  EXPECT_EQ(twice(isNull), 5);
  EXPECT_EQ(evaluations_, before);
}

TEST_F(ComputedFieldsTest, ColumnsReadWhileTheGuardIsSetDoNotRecurse) {
  setText(kName, "abc");
  TExpToken name;
  name.FieldNo = kName;
  values_->ResolveColumn(name, record_.data());
  EXPECT_EQ(name.Size, 4);
  EXPECT_EQ(name.StringValue(), "abc");
  EXPECT_FALSE(name.IsNull);

  TExpToken note;
  note.FieldNo = kNote;
  values_->ResolveColumn(note, record_.data());
  EXPECT_TRUE(note.IsNull);
  EXPECT_EQ(note.Size, 1);  // an empty memo text

  // Reading the BLOB runs with the guard set: an evaluation asked for meanwhile is skipped.
  const TFieldDescriptor& d = values_->GetFieldDefinition(kNote);
  record_[d.offset] = 1;
  values_->SetBlobContentReader([this](const TFieldDescriptor&, const uint8_t*) {
    EXPECT_TRUE(values_->EvaluationGuard());
    values_->EvaluateComputedFields(record_.data());
    return std::vector<uint8_t>{'m', 'e', 'm', 'o'};
  });
  const int before = evaluations_;
  values_->ResolveColumn(note, record_.data());
  EXPECT_EQ(evaluations_, before);
  EXPECT_FALSE(values_->EvaluationGuard());
  EXPECT_EQ(note.Size, 5);
  EXPECT_EQ(note.StringValue(), "memo");
}

TEST_F(ComputedFieldsTest, ARefusedFieldListLeavesTheOldOne) {
  std::vector<TFieldDescriptor> fields = values_->CursorFields();
  fields[0].name = "1bad";
  EXPECT_EQ(RaisedError([&] { values_->SetCursorFields(fields); }).errorCode,
            KURA_INVALIDFIELDNAME);
  EXPECT_EQ(values_->CursorFields().size(), 8u);
  EXPECT_EQ(values_->GetFieldDefinition(1).name, "Name");
}

TEST(StoredValueOfTextTest, ATextLongerThanItsFieldIsCutToWholeCharactersBeforeAZero) {
  // A definition whose default text does not fit its field (a damaged one) must still give a
  // stored text: its readers look for the terminating zero within the value.
  for (const char* text : {"2024-05-01", "\xE3\x81\x82\xE3\x81\x84"}) {
    SCOPED_TRACE(text);
    TFieldDescriptor field = NewFieldDescriptor(1, "Day", edtString, 4);
    ComputePhysicalSize(field);
    const std::vector<uint8_t> value = StoredValueOfText(field, text, false, 0);
    ASSERT_EQ(value.size(), field.physicalSize);
    EXPECT_EQ(value.back(), 0);
    const std::string stored(reinterpret_cast<const char*>(value.data()));
    EXPECT_EQ(stored, std::string(text).substr(0, stored.size()));
    EXPECT_LE(stored.size(), value.size() - 1);
  }
}

}  // namespace
}  // namespace kura
