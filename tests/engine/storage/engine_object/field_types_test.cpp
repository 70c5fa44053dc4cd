/*
 * Checks how a field's type decides its stored size, its index key and the default texts it
 * accepts. Sizes come first, because a key's length is worked out from the stored size and not
 * from the declared one. The key tests then compare the written bytes, since keys are ordered byte
 * by byte. The last test is a table of texts that pass or fail for each type.
 */
#include "engine/storage/engine_object/field_types.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/library/bcd.h"
#include "engine/library/key_encoding.h"

namespace kura {
namespace {

TEST(FieldTypes, PhysicalAndKeySizes) {
  struct Case {
    TEngineDataType type;
    TEngineSubType subType;
    uint32_t declared;
    uint32_t physical;
    uint16_t key;
  };
  // A string of 10 needs 10 + 1 = 11 bytes, a wide one 2 * 10 + 1 = 21. Types of fixed size ignore
  // the declared length, as edtBcd does with 4 declared and 34 stored. The unknown type 99 keeps
  // the declared length.
  const Case cases[] = {
      {edtString, estNone, 10, 11, 11},      {edtString, estWideChar, 10, 21, 21},
      {edtDate, estNone, 0, 4, 4},           {edtTime, estNone, 0, 4, 4},
      {edtInteger, estAutoInc, 0, 4, 4},     {edtBlob, estMemo, 0, 8, 8},
      {edtFloat, estNone, 0, 8, 8},          {edtTimestamp, estNone, 0, 8, 8},
      {edtLargeInt, estNone, 0, 8, 8},       {edtBoolean, estNone, 0, 2, 2},
      {edtSmallInt, estNone, 0, 2, 2},       {edtWord, estNone, 0, 2, 2},
      {edtBcd, estNone, 4, 34, 8},           {edtBytes, estNone, 16, 16, 16},
      {edtVarBytes, estNone, 100, 100, 100}, {99, estNone, 7, 7, 7},
  };
  for (const Case& c : cases) {
    const uint32_t physical = PhysicalFieldSize(c.type, c.subType, c.declared);
    EXPECT_EQ(physical, c.physical) << int(c.type);
    EXPECT_EQ(KeyFieldSize(c.type, static_cast<uint16_t>(physical)), c.key) << int(c.type);
  }
}

TEST(FieldTypes, StringKeysStopAtTheTerminatorAndUpperCase) {
  std::array<uint8_t, 11> value{};
  // The z bytes after the terminator stand for leftovers in the field. They must not reach the
  // key, or equal strings would get different keys.
  std::memcpy(value.data(), "abc\0zzzzzz", 10);
  std::array<uint8_t, 11> key;
  // Filled with a value other than zero, so that a byte WriteFieldKey fails to write is noticed.
  key.fill(0xEE);
  WriteFieldKey(edtString, 11, value.data(), key.data(), 0, true);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key.data()), 4), std::string("ABC\0", 4));
  for (size_t i = 4; i < key.size(); ++i) EXPECT_EQ(key[i], 0) << i;

  // A value without a terminator inside the field is cut and terminated.
  std::array<uint8_t, 4> full = {'x', 'y', 'z', 'w'};
  std::array<uint8_t, 4> cut;
  WriteFieldKey(edtString, 4, full.data(), cut.data(), 0, false);
  EXPECT_EQ(cut, (std::array<uint8_t, 4>{'x', 'y', 'z', 0}));

  // Under a locale the key keeps its byte length.
  std::array<uint8_t, 8> text{};
  // The text takes 7 bytes because ß needs two in UTF-8; the eighth stays zero from text{} and
  // ends it. In the key ß remains as it is while the other letters are raised.
  std::memcpy(text.data(), "straße", 7);
  std::array<uint8_t, 8> upper;
  WriteFieldKey(edtString, 8, text.data(), upper.data(), 0x0407, true);
  EXPECT_STREQ(reinterpret_cast<char*>(upper.data()), "STRAßE");
}

TEST(FieldTypes, OtherKeysUseTheOrderPreservingEncodings) {
  uint8_t bcd[34];
  // The same amount goes two ways, as a 34-byte BCD through WriteFieldKey and directly through
  // EncodeCurrencyKey, and both must give the same 8 bytes.
  CurrencyToBcd(2, bcd, -12345000);
  uint8_t key[8];
  WriteFieldKey(edtBcd, 34, bcd, key, 0, false);
  uint8_t expected[8];
  EncodeCurrencyKey(expected, -12345000);
  EXPECT_EQ(std::memcmp(key, expected, 8), 0);

  const uint8_t integer[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // -1, little-endian
  WriteFieldKey(edtInteger, 4, integer, key, 0, true);
  // The bytes are turned to big-endian and the sign bit is flipped, so -1 becomes 7F FF FF FF and
  // sorts below 0, which becomes 80 00 00 00. The upper-case flag has no effect on numbers.
  EXPECT_EQ(std::vector<uint8_t>(key, key + 4), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
}

TEST(FieldTypes, DefaultTexts) {
  struct Case {
    TEngineDataType type;
    const char* text;
    bool valid;
  };
  // Numbers are tried at the edge of their range: -32768 fits a SmallInt, 32768 is one too many. A
  // Timestamp also takes a date or a time alone, but a Date takes no time. Empty text passes even
  // for edtBlob, which refuses "x".
  const Case cases[] = {
      {edtDate, "current_date", true},
      {edtDate, "CURRENT_TIME", false},
      {edtDate, "2024-02-29", true},
      {edtDate, "2023-02-29", false},
      {edtDate, "12:00", false},
      {edtTime, "Current_Time", true},
      {edtTime, "CURRENT_DATE", false},
      {edtTime, "23:59:59.5", true},
      {edtTimestamp, "current_date", true},
      {edtTimestamp, "CURRENT_TIME", true},
      {edtTimestamp, "CURRENT_TIMESTAMP", true},
      {edtTimestamp, "2024-01-02 03:04", true},
      {edtTimestamp, "2024-01-02", true},
      {edtTimestamp, "03:04", true},
      {edtTimestamp, "tomorrow", false},
      {edtBlob, "x", false},
      {edtBlob, "", true},
      {edtBoolean, "fAlSe", true},
      {edtBoolean, "yes", false},
      {edtSmallInt, "-32768", true},
      {edtSmallInt, "32768", false},
      {edtWord, "65535", true},
      {edtWord, "-1", false},
      {edtInteger, "2147483648", false},
      {edtLargeInt, "9223372036854775807", true},
      {edtFloat, "1.5", true},
      {edtFloat, "1,5", false},
      {edtBcd, "12.34", true},
      {edtBcd, "abc", false},
      {edtString, "anything", true},
      {edtBytes, "\x01", true},
      {edtVarBytes, "x", true},
      {edtInteger, "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidDefaultText(c.text, c.type), c.valid) << int(c.type) << " " << c.text;
  }
}

}  // namespace
}  // namespace kura
