// Field kinds: native forms, ranges and texts, written and read back through a dataset.

#include "platform/dataset/field_kinds.h"

#include <gtest/gtest.h>

#include "tests/platform/dataset/memory_dataset.h"

namespace kura {
namespace {

// Values are written through typed field setters and read back, to check each kind's range,
// rounding and text form. The fixture opens the dataset and appends a record, because fields
// accept values just in edit or insert state. Reads made before a Post therefore come from the
// pending record buffer.
class FieldKindsTest : public ::testing::Test {
 protected:
  FieldKindsTest()
      : dataSet(new testing::TMemoryDataSet(nullptr, {{"small", ftSmallint},
                                                      {"word", ftWord},
                                                      {"big", ftLargeint},
                                                      {"amount", ftFloat},
                                                      {"time", ftTime},
                                                      {"stamp", ftDateTime}})) {
    dataSet->Open();
    dataSet->Append();
  }
  TField* field(const char* name) { return dataSet->FieldByName(name); }
  TOwned<testing::TMemoryDataSet> dataSet;
};

TEST_F(FieldKindsTest, IntegerKindsKeepTheirRangeAndVariantKind) {
  field("small")->SetAsInteger(-32768);
  // The variant has the field's own 16-bit kind, not a general integer kind. -32768 is the lowest
  // value that fits, and 32768 below is one too many.
  EXPECT_EQ(field("small")->Value().VarType(), varSmallint);
  EXPECT_THROW(field("small")->SetAsInteger(32768), EConvertError);
  EXPECT_EQ(field("small")->AsInteger(), -32768);  // the refused value changed nothing
  field("word")->SetAsInteger(65535);
  EXPECT_EQ(field("word")->Value().VarType(), varWord);
  // The word kind is unsigned: it reaches 65535 but takes no negative number.
  EXPECT_THROW(field("word")->SetAsInteger(-1), EConvertError);
  field("big")->SetAsString("9000000000");
  EXPECT_EQ(field("big")->AsLargeInt(), 9000000000LL);
  // 9000000000 is above the 32-bit limit of 2147483647, so the narrow read throws instead of
  // giving a cut value.
  EXPECT_THROW(field("big")->AsInteger(), EConvertError);
  EXPECT_THROW(field("small")->SetAsString("1.5"), EConvertError);  // a text must be whole
  field("small")->SetAsFloat(2.5);                                  // a number rounds
  // 2.5 becomes 2 and not 3, so a half is not simply rounded up.
  EXPECT_EQ(field("small")->AsInteger(), 2);
}

TEST_F(FieldKindsTest, FloatsAndTimesReadAsText) {
  field("amount")->SetAsString("0.1");
  // 0.1 has no exact binary form, yet the text shows no stray digits.
  EXPECT_EQ(field("amount")->AsString(), "0.1");
  // Currency is passed as a whole number of ten-thousandths, so 15000 stands for 1.5.
  field("amount")->SetAsCurrency(15000);
  EXPECT_EQ(field("amount")->AsFloat(), 1.5);
  // Midnight is stored as zero but is not null, since the record keeps a separate not-null byte.
  field("time")->SetAsString("0:00");
  EXPECT_EQ(field("time")->AsString(), "0:00:00");
  field("time")->SetAsDateTime(45356.75);  // a date and time: the time of day is kept
  // The fraction .75 is three quarters of a day, or 18 hours.
  EXPECT_EQ(field("time")->AsString(), "18:00:00");
  field("stamp")->SetAsString("2024/03/05 09:30:15");
  EXPECT_EQ(field("stamp")->AsString(), "2024/03/05 9:30:15");
  field("stamp")->SetAsString("2024/03/05");
  // A stamp at midnight reads as the date alone, without a time part.
  EXPECT_EQ(field("stamp")->AsString(), "2024/03/05");
  // 2024 is a leap year, but February still ends on the 29th. The refused text leaves the earlier
  // stamp in place, as the last check shows.
  EXPECT_THROW(field("stamp")->SetAsString("2024/02/30"), EConvertError);
  dataSet->Post();
  EXPECT_EQ(field("time")->AsString(), "18:00:00");
  EXPECT_EQ(field("stamp")->AsDateTime(), 45356);
}

}  // namespace
}  // namespace kura
