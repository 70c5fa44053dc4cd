// Computed fields of a cursor: expressions over the table fields, evaluated into the record when a
// stored field is set.
#include "engine/storage/cursor/computed_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_tables.h"

namespace kura {
namespace {

// A cursor on "plan" (Title String(10), Count Integer).
class CursorComputedFieldsTest : public ::testing::Test {
 protected:
  CursorComputedFieldsTest() {
    std::filesystem::create_directories(folder_.Path() / "data");
    engine_.Startup("kura.lck");
    TDataDirectory& database =
        session_.OpenDatabase("data", ForwardToBackSlashes((folder_.Path() / "data").string()));
    database.CloseTable(database.CreateTable("plan", kiwa_test::SmallTableParams()));
    cursor_ = &database.CreateCursor();
    cursor_->SetTableName("plan");
    cursor_->OpenTable();
  }
  // The cursor's fields plus one computed field of type and size over text.
  void addComputed(const std::string& name, TEngineDataType type, uint16_t size,
                   const std::string& text) {
    std::vector<TFieldDescriptor> fields = cursor_->CursorFields();
    TFieldDescriptor field;
    field.number = static_cast<int16_t>(fields.size() + 1);
    field.name = name;
    field.type = type;
    field.size = size;
    field.computed = 1;
    ComputePhysicalSize(field);
    field.expression = cursor_->ComputedFields().AddExpression(cursor_->FieldValues(), field, text);
    fields.push_back(field);
    cursor_->SetCursorFields(fields);
  }
  uint8_t* record() { return cursor_->CurrentRecord().data(); }
  void setCount(int32_t n) {
    uint8_t value[4];
    EncodeFixed32(value, static_cast<uint32_t>(n));
    cursor_->SetFieldValue(2, record(), false, false, value);
  }
  void setTitle(const char* text) {
    cursor_->SetFieldValue(1, record(), false, false, reinterpret_cast<const uint8_t*>(text));
  }
  // Field n of the current record; isNull set from its flag.
  std::vector<uint8_t> valueOf(int n, bool& isNull) {
    std::vector<uint8_t> value(cursor_->CursorFields()[n - 1].physicalSize + 1u, 0);
    cursor_->GetFieldValue(n, record(), isNull, value.data());
    return value;
  }
  TErrorContext raised(const std::string& text, TEngineDataType type = edtInteger) {
    try {
      addComputed("Bad", type, 0, text);
    } catch (const EKuraEngineError& error) {
      return error.Context();
    }
    ADD_FAILURE() << "no error for " << text;
    return {};
  }

  kiwa_test::TempFolder folder_;
  TDataEngine engine_;
  TDataSession& session_ = engine_.CreateSession();
  TDataCursor* cursor_ = nullptr;
};

TEST_F(CursorComputedFieldsTest, NumberAndTextExpressionsFollowTheirSourceFields) {
  addComputed("Double", edtInteger, 0, "\"Count\" * 2");
  addComputed("Label", edtString, 20, "Title || '!'");
  ASSERT_TRUE(cursor_->HasComputedFields());
  EXPECT_EQ(cursor_->RecordSize(), cursor_->Table()->DataFile()->Header().recordSize + 5u + 22u);

  setCount(21);
  setTitle("plan");
  bool isNull = true;
  EXPECT_EQ(static_cast<int32_t>(DecodeFixed32(valueOf(3, isNull).data())), 42);
  EXPECT_FALSE(isNull);
  std::vector<uint8_t> label = valueOf(4, isNull);
  EXPECT_FALSE(isNull);
  EXPECT_STREQ(reinterpret_cast<const char*>(label.data()), "plan!");

  // A null source makes the result null; a value again brings it back.
  cursor_->SetFieldValue(2, record(), false, false, nullptr);
  valueOf(3, isNull);
  EXPECT_TRUE(isNull);
  setCount(-4);
  EXPECT_EQ(static_cast<int32_t>(DecodeFixed32(valueOf(3, isNull).data())), -8);

  // The computed field itself cannot be set by a caller.
  uint8_t seven[4];
  EncodeFixed32(seven, 7);
  cursor_->SetFieldValue(3, record(), false, false, seven);
  EXPECT_EQ(static_cast<int32_t>(DecodeFixed32(valueOf(3, isNull).data())), -8);
}

TEST_F(CursorComputedFieldsTest, InvalidExpressionsAreRefusedNamingTheField) {
  struct Case {
    const char* text;
    TEngineDataType type;
  } cases[] = {
      {"\"Count\" *", edtInteger},  // does not parse
      {"Amount * 2", edtInteger},   // no such column
      {"Title * 2", edtInteger},    // a text is no number
      {"\"Count\"", edtBlob},       // a BLOB cannot be computed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TErrorContext error = raised(c.text, c.type);
    EXPECT_EQ(error.errorCode, KURA_SQLPARSE);
    EXPECT_EQ(error.tableName, "plan");
    EXPECT_NE(error.message.find("computed field Bad"), std::string::npos) << error.message;
  }
  EXPECT_FALSE(cursor_->HasComputedFields());
  EXPECT_EQ(cursor_->ComputedFields().Count(), 0u);
}

}  // namespace
}  // namespace kura
