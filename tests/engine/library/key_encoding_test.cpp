/*
 * Checks the byte form of index keys, whose point is that comparing two keys byte by byte orders
 * them as their values. Random pairs from fixed seeds are encoded and compared both ascending and
 * descending, with the plain comparison of the values as the reference, and tables of known bytes
 * pin the exact format. Further tests cover the choice of encoder by field type, the decoding of
 * integer keys, and the prefix and trailing-zero counts used for compression.
 */
#include "engine/library/key_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/library/bcd.h"
#include "engine/library/convert_error.h"
#include "engine/library/little_endian.h"

namespace kura {
namespace {

using TKey = std::array<uint8_t, 8>;

// Reduces a comparison result to -1, 0 or 1, so the random tests rely on its direction and not on
// its size.
int sign(int v) { return (v > 0) - (v < 0); }

// Compares without subtracting, so the limits of a type cannot overflow, and 0.0 and -0.0 count as
// equal.
template <typename T>
int compareValues(T a, T b) {
  return (a > b) - (a < b);
}

// Checks on random pairs that comparing the keys as bytes orders them as the values, ascending
// and descending. encode writes the key of a value; draw yields a random value.
template <typename T, typename Encode, typename Draw>
void expectOrderPreserved(const char* what, int width, Encode encode, Draw draw) {
  for (int i = 0; i < 2000; ++i) {
    const T a = draw();
    // Two random 64-bit values would hardly ever be equal, so every fifth pair is made equal on
    // purpose.
    const T b = (i % 5 == 0) ? a : draw();  // equal pairs too
    TKey ka{}, kb{};
    encode(a, ka.data());
    encode(b, kb.data());
    const int expected = compareValues(a, b);
    ASSERT_EQ(sign(CompareBytes(ka.data(), kb.data(), width, false)), expected)
        << what << " " << a << " vs " << b;
    // Descending order is the exact opposite, and equal keys stay equal.
    ASSERT_EQ(sign(CompareBytes(ka.data(), kb.data(), width, true)), -expected)
        << what << " " << a << " vs " << b;
  }
}

TEST(KeyEncoding, IntegerKeysSortAsTheirValues) {
  // The seed is fixed, so a failing pair turns up again on the next run.
  std::mt19937_64 random(20240105);
  // Mix full-range values with values near zero and the limits, where sign handling shows.
  auto drawOf = [&random]<typename T>(T) {
    // The returned function keeps a reference to random, so it must not outlive this test.
    return [&random]() -> T {
      switch (random() % 4) {
        case 0:
          return static_cast<T>(std::numeric_limits<T>::min() + static_cast<T>(random() % 3));
        case 1:
          return static_cast<T>(std::numeric_limits<T>::max() - static_cast<T>(random() % 3));
        case 2:
          // Gives -3 to 3. For Word the negative ones wrap to the top of the range, such as -3 to
          // 65533, and are valid values there.
          return static_cast<T>(static_cast<int64_t>(random() % 7) - 3);
        default:
          return static_cast<T>(random());
      }
    };
  };
  expectOrderPreserved<int16_t>(
      "SmallInt", 2, [](int16_t v, uint8_t* k) { EncodeSmallIntKey(v, k); }, drawOf(int16_t{}));
  expectOrderPreserved<uint16_t>(
      "Word", 2, [](uint16_t v, uint8_t* k) { EncodeWordKey(v, k); }, drawOf(uint16_t{}));
  expectOrderPreserved<int32_t>(
      "Integer", 4, [](int32_t v, uint8_t* k) { EncodeIntegerKey(v, k); }, drawOf(int32_t{}));
  expectOrderPreserved<int64_t>(
      "LargeInt", 8, [](int64_t v, uint8_t* k) { EncodeLargeIntKey(k, v); }, drawOf(int64_t{}));
}

TEST(KeyEncoding, FloatKeysSortAsTheirValuesWithBothZerosEqual) {
  std::mt19937_64 random(7);
  const double specials[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::lowest(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
  auto draw = [&]() {
    switch (random() % 3) {
      case 0:
        return specials[random() % std::size(specials)];
      case 1:
        // The mask clears the eleven exponent bits and 0x3FF replaces them, so the magnitude lies
        // from 1 up to but not including 2, and the sign is random.
        return std::bit_cast<double>((random() & ~(uint64_t{0x7FF} << 52)) |
                                     (uint64_t{0x3FF} << 52)) *
               ((random() & 1) ? -1 : 1);  // -2..2, dense around 1
      default: {
        double d = std::bit_cast<double>(random());
        // NaN is neither above nor below anything, so there is no order for its key to follow; 0.5
        // stands in.
        return std::isnan(d) ? 0.5 : d;
      }
    }
  };
  expectOrderPreserved<double>(
      "Float", 8, [](double v, uint8_t* k) { EncodeFloatKey(k, v); }, draw);
}

TEST(KeyEncoding, DateKeysSortAsDays) {
  // Day numbers 1 (0001-01-01) to 3652059 (9999-12-31) go through the Integer encoder.
  std::mt19937 random(99);
  std::uniform_int_distribution<int32_t> day(1, 3652059);
  expectOrderPreserved<int32_t>(
      "Date", 4,
      [](int32_t v, uint8_t* k) {
        uint8_t native[4];
        // EncodeFieldKey reads the field as it is stored, in little-endian bytes, so the day
        // number is put in that form first.
        EncodeFixed32(native, static_cast<uint32_t>(v));
        EncodeFieldKey(edtDate, native, 4, k);
      },
      [&]() { return day(random); });
}

// The exact value of a BCD as a comparable pair (sign, digits scaled to a common number of places).
int compareBcdValues(const TBcd& a, const TBcd& b) {
  auto scaled = [](const TBcd& bcd) {
    std::string text = BcdToDecimalText(bcd.data());
    const bool negative = text[0] == '-';
    if (negative) text.erase(0, 1);
    std::string whole = text.substr(0, text.find('.'));
    std::string fraction =
        text.find('.') == std::string::npos ? "" : text.substr(text.find('.') + 1);
    // Padding to a common length lines the places up: .5 and .45 become 50... and 45..., which
    // then compare correctly as text.
    fraction.resize(64, '0');
    // For a whole part of zeros alone the search finds nothing, and min turns that into erasing
    // all of it.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    // A zero gets sign 0 even if the BCD carries a minus, so -0.00 equals 0.
    const bool zero = whole.empty() && fraction.find_first_not_of('0') == std::string::npos;
    return std::make_tuple(zero ? 0 : (negative ? -1 : 1), whole, fraction);
  };
  const auto [sa, wa, fa] = scaled(a);
  const auto [sb, wb, fb] = scaled(b);
  if (sa != sb) return compareValues(sa, sb);
  if (sa == 0) return 0;
  // With leading zeros gone, a longer whole part is the larger number. Only at equal length does
  // text order match numeric order.
  const int magnitude = wa.size() != wb.size() ? compareValues(wa.size(), wb.size())
                                               : sign((wa + fa).compare(wb + fb));
  // Among negatives the larger magnitude is the smaller value, so the sign turns the result round.
  return sa * magnitude;
}

TEST(KeyEncoding, BcdKeysFollowTheValuesThroughCurrency) {
  // Random BCDs with up to 15 digits and 0..8 places: keys never invert the order of the values,
  // and are equal exactly when the values round to the same currency.
  std::mt19937_64 random(1234);
  auto draw = [&]() {
    TBcd bcd{};
    const int digits = 1 + static_cast<int>(random() % 15);
    // Byte 0 holds the number of digits; byte 1 holds the decimal places, with bit 0x80 as the
    // minus sign.
    bcd[0] = static_cast<uint8_t>(digits);
    bcd[1] = static_cast<uint8_t>(random() % 9) | ((random() & 1) ? 0x80 : 0);
    for (int i = 0; i < digits; ++i) {
      const int digit = static_cast<int>(random() % 10);
      // Two digits share a byte, the first in the high half: digits 1, 2, 3 give 12 30.
      bcd[2 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
    return bcd;
  };
  for (int i = 0; i < 2000; ++i) {
    const TBcd a = draw();
    const TBcd b = i % 5 == 0 ? a : draw();
    TKey ka{}, kb{};
    // The 34 stored bytes shrink to a key of 8.
    ASSERT_EQ(EncodeFieldKey(edtBcd, a.data(), 34, ka.data()), 8);
    EncodeFieldKey(edtBcd, b.data(), 34, kb.data());
    const int keyOrder = sign(CompareBytes(ka.data(), kb.data(), 8, false));
    const int valueOrder = compareBcdValues(a, b);
    const std::string both = BcdToDecimalText(a.data()) + " vs " + BcdToDecimalText(b.data());
    ASSERT_EQ(keyOrder, compareValues(BcdToCurrency(a.data()), BcdToCurrency(b.data()))) << both;
    // Rounding to four places may merge neighbours, as 1.00001 and 1.00002 both key as 1.0000, but
    // it must not swap them.
    ASSERT_TRUE(keyOrder == valueOrder || keyOrder == 0) << both;
    ASSERT_EQ(sign(CompareBytes(ka.data(), kb.data(), 8, true)), -keyOrder) << both;
  }
}

std::string hex(const uint8_t* bytes, int count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    (text += digits[bytes[i] >> 4]) += digits[bytes[i] & 15];
  }
  return text;
}

// Signed integers go high byte first with the top bit flipped, so -1 as a SmallInt, FF FF, becomes
// 7F FF and sorts below 0 at 80 00. A positive double flips its top bit likewise: 2.0 is 40 00...
// and keys as C0 00.... A negative one has all its bits inverted: -1.5 is BF F8 00... and keys as
// 40 07 FF.... Inverting -0.0 would give 7F FF..., so it has to be treated as 0.0.
TEST(KeyEncoding, KnownEncodings) {
  TKey key{};
  struct {
    std::function<void(uint8_t*)> encode;
    int width;
    std::string expected;
  } cases[] = {
      {[](uint8_t* k) { EncodeSmallIntKey(-32768, k); }, 2, "00 00"},
      {[](uint8_t* k) { EncodeSmallIntKey(-1, k); }, 2, "7F FF"},
      {[](uint8_t* k) { EncodeSmallIntKey(0, k); }, 2, "80 00"},
      {[](uint8_t* k) { EncodeSmallIntKey(32767, k); }, 2, "FF FF"},
      {[](uint8_t* k) { EncodeWordKey(65535, k); }, 2, "FF FF"},
      {[](uint8_t* k) { EncodeWordKey(1, k); }, 2, "00 01"},
      {[](uint8_t* k) { EncodeIntegerKey(-1, k); }, 4, "7F FF FF FF"},
      {[](uint8_t* k) { EncodeIntegerKey(0, k); }, 4, "80 00 00 00"},
      {[](uint8_t* k) { EncodeIntegerKey(1, k); }, 4, "80 00 00 01"},
      {[](uint8_t* k) { EncodeLargeIntKey(k, -2); }, 8, "7F FF FF FF FF FF FF FE"},
      {[](uint8_t* k) { EncodeCurrencyKey(k, 10000); }, 8, "80 00 00 00 00 00 27 10"},
      {[](uint8_t* k) { EncodeFloatKey(k, 0.0); }, 8, "80 00 00 00 00 00 00 00"},
      {[](uint8_t* k) { EncodeFloatKey(k, -0.0); }, 8, "80 00 00 00 00 00 00 00"},
      {[](uint8_t* k) { EncodeFloatKey(k, 2.0); }, 8, "C0 00 00 00 00 00 00 00"},
      {[](uint8_t* k) { EncodeFloatKey(k, -1.5); }, 8, "40 07 FF FF FF FF FF FF"},
  };
  for (const auto& c : cases) {
    // The filler makes a byte the encoder failed to write show up in the comparison.
    key.fill(0xAA);
    c.encode(key.data());
    EXPECT_EQ(hex(key.data(), c.width), c.expected);
  }
}

TEST(KeyEncoding, FieldKeysByType) {
  uint8_t native[34] = {};
  TKey key{};
  // Any non-zero Boolean is true and keys as 00 01.
  EncodeFixed16(native, 7);
  EXPECT_EQ(EncodeFieldKey(edtBoolean, native, 2, key.data()), 2);
  EXPECT_EQ(hex(key.data(), 2), "00 01");
  // A Timestamp keys as its double.
  EncodeDouble(native, -3.0);
  EncodeFieldKey(edtTimestamp, native, 8, key.data());
  TKey expected{};
  EncodeFloatKey(expected.data(), -3.0);
  EXPECT_EQ(key, expected);
  // A BCD of 12.34561 keys as the currency 12.3456, like a BCD of 12.3456.
  TBcd a{}, b{};
  CurrencyToBcd(4, a.data(), 123456);
  // Seven digits with five places: 1234561 reads as 12.34561, and the last half byte is padding.
  b[0] = 7;
  b[1] = 5;
  const uint8_t digits[] = {0x12, 0x34, 0x56, 0x10};
  std::copy(std::begin(digits), std::end(digits), b.begin() + 2);
  TKey ka{}, kb{};
  EncodeFieldKey(edtBcd, a.data(), 34, ka.data());
  EncodeFieldKey(edtBcd, b.data(), 34, kb.data());
  EXPECT_EQ(ka, kb);
  // Bytes are copied as they stand, the field's size of them.
  const uint8_t raw[3] = {0xFF, 0x00, 0x7F};
  std::array<uint8_t, 3> copied{};
  EXPECT_EQ(EncodeFieldKey(edtBytes, raw, 3, copied.data()), 3);
  EXPECT_EQ(hex(copied.data(), 3), "FF 00 7F");
  // A malformed BCD is refused rather than keyed as garbage.
  TBcd bad{};
  // Two digits are announced, but the first half byte is A, which is no decimal digit.
  bad[0] = 2;
  bad[2] = 0xA1;
  EXPECT_THROW(EncodeFieldKey(edtBcd, bad.data(), 34, key.data()), EConvertError);
}

TEST(KeyEncoding, CompareBytesEdges) {
  const uint8_t one[] = {0x01}, two[] = {0x02};
  const uint8_t k1[8] = {1, 2, 3, 4, 5, 6, 7, 8}, k2[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(CompareBytes(k1, k2, 8, false), 0);
  EXPECT_EQ(CompareBytes(one, two, 1, false), -1);
  EXPECT_EQ(CompareBytes(one, two, 1, true), 1);
  EXPECT_EQ(CompareBytes(two, one, 1, false), 1);
  // With no bytes to compare, the keys are equal whatever they hold.
  EXPECT_EQ(CompareBytes(one, two, 0, false), 0);
  // A null first key gives 1 in both directions; descending does not turn this result round.
  EXPECT_EQ(CompareBytes(nullptr, two, 1, false), 1);
  EXPECT_EQ(CompareBytes(nullptr, two, 1, true), 1);
  // Bytes compare unsigned: 0x80 is above 0x7F.
  const uint8_t high[] = {0x80}, low[] = {0x7F};
  EXPECT_EQ(CompareBytes(high, low, 1, false), 1);
  EXPECT_EQ(NegateInteger(-1), 1);
}

TEST(KeyEncoding, CompressionRunsStopAt254) {
  std::vector<uint8_t> a(300, 0), b(300, 0);
  // All 300 bytes agree, but the count stops at 254. The trailing-zero count below has the same
  // limit.
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 254);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 10), 10);
  EXPECT_EQ(FirstDifference(a.data(), b.data(), 300), 300);  // no limit of its own
  b[3] = 1;
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 3);
  // The pointer names the last byte and the count runs towards lower addresses.
  EXPECT_EQ(TrailingZeroCount(&a[299], 300), 254);
  EXPECT_EQ(TrailingZeroCount(&b[5], 6), 2);  // b[5], b[4] zero, b[3] not
  EXPECT_EQ(TrailingZeroCount(&b[3], 4), 0);
  std::vector<uint8_t> filled(300, 0xEE);
  ZeroFill(filled.data(), 255);
  // Filling 255 bytes clears index 254 and must leave index 255 alone.
  EXPECT_EQ(filled[254], 0);
  EXPECT_EQ(filled[255], 0xEE);
}

// The counts compare several bytes at once: every place of the first difference (first non-zero
// byte) against every count, around and across the word boundaries, gives the byte-by-byte answer.
TEST(KeyEncoding, CompressionRunsFindEveryPlace) {
  for (int count = 0; count <= 40; ++count) {
    for (int at = 0; at <= 40; ++at) {
      std::vector<uint8_t> a(41, 0x5A), b(41, 0x5A), tail(41, 0);
      // One flipped bit, in a different position from place to place, so a difference in any bit
      // of a byte has to be noticed.
      b[at] ^= static_cast<uint8_t>(1u << (at % 8));
      // Counting back from the end, the first non-zero byte comes after exactly at zeros.
      tail[40 - at] = static_cast<uint8_t>(1u << (at % 8));
      // A difference beyond the counted bytes must not matter: with count 10, a difference at 3
      // gives 3 and one at 20 gives 10. A count of 0 gives 0.
      const int expected = std::min(at, count);
      EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), count), expected) << count << " " << at;
      EXPECT_EQ(FirstDifference(a.data(), b.data(), count), expected) << count << " " << at;
      EXPECT_EQ(TrailingZeroCount(&tail[40], count), expected) << count << " " << at;
    }
  }
}

// Only the integer types' keys give their stored value back; decoding a key gives the field's
// native bytes exactly, extremes and zero included.
TEST(KeyEncoding, ExactKeysDecodeToTheStoredValue) {
  // Each of these types can lose something in its key: any non-zero Boolean keys as 1, both float
  // zeros share one key, and a BCD is rounded to four places.
  EXPECT_FALSE(KeyFormIsExact(edtBoolean));
  EXPECT_FALSE(KeyFormIsExact(edtFloat));
  EXPECT_FALSE(KeyFormIsExact(edtBcd));
  EXPECT_FALSE(KeyFormIsExact(edtString));
  struct TCase {
    TEngineDataType type;
    uint16_t width;
    int64_t value;
  };
  const TCase cases[] = {
      {edtSmallInt, 2, -32768}, {edtSmallInt, 2, 0},         {edtSmallInt, 2, 32767},
      {edtWord, 2, 0},          {edtWord, 2, 65535},         {edtInteger, 4, INT32_MIN},
      {edtInteger, 4, -1},      {edtInteger, 4, INT32_MAX},  {edtDate, 4, 738000},
      {edtTime, 4, 86399999},   {edtLargeInt, 8, INT64_MIN}, {edtLargeInt, 8, -2},
      {edtLargeInt, 8, 0},      {edtLargeInt, 8, INT64_MAX},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(KeyFormIsExact(c.type));
    uint8_t native[8] = {}, decoded[8] = {};
    // The width picks the writer of the stored form. The casts keep the low bits, so -32768 is
    // stored as 00 80.
    if (c.width == 2) EncodeFixed16(native, static_cast<uint16_t>(c.value));
    if (c.width == 4) EncodeFixed32(native, static_cast<uint32_t>(c.value));
    if (c.width == 8) EncodeFixed64(native, static_cast<uint64_t>(c.value));
    TKey key{};
    ASSERT_EQ(EncodeFieldKey(c.type, native, c.width, key.data()), c.width);
    // Decoding must undo both the flipped sign and the byte order, which the comparison with the
    // original stored bytes then proves.
    DecodeExactFieldKey(c.type, key.data(), c.width, decoded);
    EXPECT_EQ(std::memcmp(native, decoded, c.width), 0)
        << "type " << c.type << " value " << c.value;
  }
}

}  // namespace
}  // namespace kura
