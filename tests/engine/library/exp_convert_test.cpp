/*
 * Exercises the two ways a value changes its engine type. ConvertFieldValue works in place in one
 * buffer and answers false when the value does not fit, while ConvertTokenValue writes to a
 * separate output, saturates at the limits of the target type and reports that through a flag. The
 * local helper Convert prepares the buffer for the first, and Text and Int read the result back
 * from it.
 */
#include "engine/library/exp_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/library/exp_float_error.h"
#include "exp_eval_test_support.h"

namespace kura {
namespace {

// Converts value (a token of the source type) to the destination type through a work buffer.
struct Converted {
  bool ok;
  std::vector<uint8_t> bytes;
};
Converted Convert(const TExpToken& value, TEngineDataType type, int32_t size, uint8_t scale = 0) {
  // The buffer must hold the larger of source and result, since both occupy the same bytes. The
  // 0xAA fill keeps bytes that the conversion never wrote from passing as zeros or as a
  // terminator.
  std::vector<uint8_t> buffer(std::max<size_t>(value.Size, size) + 64, 0xAA);
  std::memcpy(buffer.data(), value.Value(), static_cast<size_t>(value.Size));
  const bool ok = ConvertFieldValue(value.DataType, value.Size, value.Scale, type, size, scale,
                                    buffer.data(), buffer.size());
  return {ok, buffer};
}
// Reads up to the first zero byte, so it depends on the conversion having written a terminator.
std::string Text(const Converted& c) { return reinterpret_cast<const char*>(c.bytes.data()); }
int64_t Int(const Converted& c, TEngineDataType type) {
  return IntegerValueOf(type, c.bytes.data());
}

// The limits are those of the target type: 70000 is above the SmallInt maximum of 32767, -1 is
// below the Word minimum of 0, and 2147483648 is one past the largest Integer.
TEST(ExpConvertTest, TextToNumbersRefusesWhatDoesNotFit) {
  struct Case {
    const char* text;
    TEngineDataType type;
    bool ok;
    int64_t value;
  } cases[] = {
      {"abc", edtInteger, false, 0},        {"12", edtSmallInt, true, 12},
      {"70000", edtSmallInt, false, 0},     {"-1", edtWord, false, 0},
      {"65535", edtWord, true, 65535},      {"9000000000", edtLargeInt, true, 9000000000},
      {"true", edtBoolean, true, 1},        {"yes", edtBoolean, false, 0},
      {"2147483648", edtInteger, false, 0},
  };
  for (const Case& c : cases) {
    const Converted r = Convert(*TextValue(c.text, 21), c.type, 8);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    // Checked for refused texts too: a failed conversion has to leave 0 in the result, not the
    // source characters that stood in the buffer.
    EXPECT_EQ(Int(r, c.type), c.value) << c.text;
  }
}

TEST(ExpConvertTest, NarrowingNumbersFailsInsteadOfWrapping) {
  EXPECT_FALSE(Convert(*IntValue(edtInteger, 70000), edtSmallInt, 2).ok);
  EXPECT_FALSE(Convert(*IntValue(edtSmallInt, -1), edtWord, 2).ok);
  EXPECT_FALSE(Convert(*FloatValue(1e10), edtInteger, 4).ok);
  EXPECT_FALSE(Convert(*FloatValue(1e30), edtLargeInt, 8).ok);
  // Currency amounts count ten-thousandths, so 400000000 is 40000, which is too large for a
  // SmallInt.
  EXPECT_FALSE(Convert(*BcdValue(400000000, 4), edtSmallInt, 2).ok);
  EXPECT_FALSE(Convert(*IntValue(edtLargeInt, INT64_MAX), edtBcd, 34).ok);
  const Converted small = Convert(*IntValue(edtInteger, -300), edtSmallInt, 2);
  EXPECT_TRUE(small.ok);
  EXPECT_EQ(Int(small, edtSmallInt), -300);
  // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2.
  EXPECT_EQ(Int(Convert(*FloatValue(2.9), edtInteger, 4), edtInteger), 2);
  EXPECT_EQ(Int(Convert(*FloatValue(-2.9), edtInteger, 4), edtInteger), -2);
}

TEST(ExpConvertTest, ValuesToText) {
  EXPECT_EQ(Text(Convert(*IntValue(edtBoolean, 1), edtString, 10)), "True");
  EXPECT_EQ(Text(Convert(*IntValue(edtInteger, -5), edtString, 10)), "-5");
  EXPECT_EQ(Text(Convert(*DateValue(987, 3, 4), edtString, 11)), "0987-03-04");
  // The scale sets the number of decimals: 125000 is 12.5 and is written with two places as 12.50.
  EXPECT_EQ(Text(Convert(*BcdValue(125000, 2), edtString, 10)), "12.50");
  EXPECT_EQ(Text(Convert(*BcdValue(-5, 4), edtString, 10)), "-0.0005");
  // No decimals: no point and no fraction digits.
  EXPECT_EQ(Text(Convert(*BcdValue(120000, 0), edtString, 10)), "12");
  EXPECT_EQ(Text(Convert(*BcdValue(-70000, 0), edtString, 10)), "-7");
  // Size 5 leaves room for four characters and the terminator.
  EXPECT_EQ(Text(Convert(*TextValue("abcdefghij", 11), edtString, 5)), "abcd");
  auto time = MakeValue(edtTime, 4);
  // A Time counts milliseconds since midnight: 785 minutes times 60000 is 47100000, or 13:05.
  EncodeFixed32(time->Value(), (13 * 60 + 5) * 60000);
  EXPECT_EQ(Text(Convert(*time, edtString, 10)), "13:05");
}

TEST(ExpConvertTest, TokenValuesSaturateAndSaySo) {
  struct Case {
    TEngineDataType from;
    int64_t value;
    TEngineDataType to;
    int64_t expected;
    bool truncated;
  } cases[] = {
      {edtInteger, 40000, edtSmallInt, 32767, true}, {edtInteger, -1, edtWord, 0, true},
      {edtSmallInt, -1, edtWord, 0, true},           {edtLargeInt, 5, edtSmallInt, 5, false},
      {edtWord, 65535, edtInteger, 65535, false},    {edtSmallInt, -7, edtLargeInt, -7, false},
  };
  for (const Case& c : cases) {
    // 34 bytes hold a BCD, the largest fixed-size value these tests use.
    uint8_t out[34] = {};
    bool truncated = false;
    // Saturating still counts as success, so the return value alone does not tell that the value
    // was changed; the flag does.
    ASSERT_TRUE(
        ConvertTokenValue(c.from, IntValue(c.from, c.value)->Value(), c.to, 0, out, truncated));
    EXPECT_EQ(IntegerValueOf(c.to, out), c.expected) << c.value;
    EXPECT_EQ(truncated, c.truncated) << c.value;
  }
  uint8_t out[34] = {};
  bool truncated = false;
  ConvertTokenValue(edtFloat, FloatValue(1e10)->Value(), edtInteger, 0, out, truncated);
  EXPECT_EQ(IntegerValueOf(edtInteger, out), 2147483647);
  EXPECT_TRUE(truncated);
  // 1e10 saturates, but 1e30 is beyond even a 64-bit integer and raises.
  EXPECT_THROW(
      ConvertTokenValue(edtFloat, FloatValue(1e30)->Value(), edtInteger, 0, out, truncated),
      EFloatingPointError);
  // Text is not accepted as a source here, not even when it holds a valid number.
  EXPECT_FALSE(
      ConvertTokenValue(edtString, TextValue("1", 4)->Value(), edtInteger, 0, out, truncated));
}

TEST(ExpConvertTest, Helpers) {
  EXPECT_EQ(NormalizeBoolean(static_cast<int16_t>(0xFFFF)), 1);
  EXPECT_EQ(NormalizeBoolean(0), 0);
  // A Float is not read as an integer: the answer is 0, not 3.
  EXPECT_EQ(NumericValueAsInteger(edtFloat, FloatValue(3.0)->Value()), 0);
  EXPECT_EQ(NumericValueAsInteger(edtWord, IntValue(edtWord, 65535)->Value()), 65535);
  EXPECT_DOUBLE_EQ(static_cast<double>(NumericValueAsFloat(edtBcd, BcdValue(12500, 4)->Value())),
                   1.25);
  EXPECT_EQ(CompareSign(-9), -1);
  EXPECT_EQ(CompareSign(0), 0);
}

}  // namespace
}  // namespace kura
