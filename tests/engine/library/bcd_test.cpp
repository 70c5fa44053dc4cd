#include "engine/library/bcd.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/library/convert_error.h"

namespace kura {
namespace {

TBcd bcdOf(int decimals, TCurrency currency) {
  TBcd bcd;
  bcd.fill(0xEE);
  CurrencyToBcd(decimals, bcd.data(), currency);
  return bcd;
}

TEST(Bcd, LayoutOfCurrencyToBcd) {
  const TBcd bcd = bcdOf(2, -123456);  // -12.3456 with 2 decimals: -12.35
  EXPECT_EQ(bcd[0], 32);
  EXPECT_EQ(bcd[1], 0x80 | 2);
  // 32 digit nibbles right-aligned: ...0001235, then zero nibbles.
  EXPECT_EQ(bcd[2 + 14], 0x12);
  EXPECT_EQ(bcd[2 + 15], 0x35);
  for (int i = 2; i < 2 + 14; ++i) EXPECT_EQ(bcd[i], 0) << i;
  for (size_t i = 2 + 16; i < BcdSize; ++i) EXPECT_EQ(bcd[i], 0) << i;
  EXPECT_EQ(BcdToDecimalText(bcd.data()), "-12.35");
  // Zero has no sign.
  EXPECT_EQ(bcdOf(0, -1)[1], 0);
}

TEST(Bcd, RoundsToTheDecimalsWithTiesToEven) {
  struct {
    int decimals;
    TCurrency currency;
    const char* text;
    TCurrency back;
  } cases[] = {
      {4, 123456, "12.3456", 123456}, {2, 123450, "12.34", 123400},  // tie, 4 is even
      {2, 123550, "12.36", 123600},                                  // tie, 5 is odd
      {2, 123451, "12.35", 123500},   {0, 25000, "2", 20000},
      {0, -35000, "-4", -40000},      {6, 123456, "12.345600", 123456},
  };
  for (const auto& c : cases) {
    const TBcd bcd = bcdOf(c.decimals, c.currency);
    EXPECT_EQ(BcdToDecimalText(bcd.data()), c.text);
    EXPECT_EQ(BcdToCurrency(bcd.data()), c.back) << c.text;
  }
  // Rounded up in magnitude, the most negative currency no longer fits on the way back.
  const TBcd lowest = bcdOf(0, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(BcdToDecimalText(lowest.data()), "-922337203685478");
  EXPECT_THROW(BcdToCurrency(lowest.data()), EConvertError);
}

TEST(Bcd, ReadsForeignPrecisionsAndPlaces) {
  // precision, places/sign byte, digit bytes -> currency
  struct {
    uint8_t precision;
    uint8_t signAndPlaces;
    std::vector<uint8_t> digits;
    TCurrency expected;
  } cases[] = {
      {0, 0x85, {0x99}, 0},                      // precision 0 is zero whatever follows
      {7, 5, {0x12, 0x34, 0x56, 0x10}, 123456},  // 12.34561 -> 12.3456
      {7, 5, {0x12, 0x34, 0x56, 0x50}, 123456},  // 12.34565 tie -> even 12.3456
      {7, 5, {0x12, 0x34, 0x57, 0x50}, 123458},  // 12.34575 tie -> even 12.3458
      {7, 5, {0x12, 0x34, 0x56, 0x60}, 123457},
      {2, 0x80 | 4, {0x12}, -12},  // -0.0012
      {1, 6, {0x50}, 0},           // 0.000005 -> 0 (tie to even)
      {1, 5, {0x60}, 1},           // 0.00006 -> 0.0001
      {3, 0, {0x12, 0x30}, 1230000},
      {64, 60, std::vector<uint8_t>(32, 0x11), 11111111},  // 1111.111... -> 1111.1111
  };
  for (const auto& c : cases) {
    TBcd bcd{};
    bcd[0] = c.precision;
    bcd[1] = c.signAndPlaces;
    std::copy(c.digits.begin(), c.digits.end(), bcd.begin() + 2);
    EXPECT_EQ(BcdToCurrency(bcd.data()), c.expected) << BcdToDecimalText(bcd.data());
  }
}

TEST(Bcd, MalformedOrOversizedValuesAreRefused) {
  TBcd bcd{};
  bcd[0] = 2;
  bcd[2] = 0x1A;  // nibble 10
  EXPECT_THROW(BcdToCurrency(bcd.data()), EConvertError);
  bcd[2] = 0x12;
  bcd[0] = 65;
  EXPECT_THROW(BcdToCurrency(bcd.data()), EConvertError);
  // 25 nines: far beyond the currency range.
  bcd = {};
  bcd[0] = 25;
  for (int i = 2; i < 15; ++i) bcd[i] = 0x99;
  try {
    BcdToCurrency(bcd.data());
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "'" + std::string(25, '9') + "' is not a valid BCD value");
  }
  // 15 digits with 24 decimals need 35 digits: refused rather than cut.
  TBcd out{};
  EXPECT_THROW(CurrencyToBcd(24, out.data(), 123456789012345), EConvertError);
  EXPECT_NO_THROW(CurrencyToBcd(17, out.data(), std::numeric_limits<int64_t>::max()));
  EXPECT_EQ(BcdToCurrency(out.data()), std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace kura
