// The engine's data types and subtypes, the size of each type's native value and the SQL name of
// each type.
//
// Native values (little-endian, coded with little_endian.h):
//   String     characters and a zero byte (a field of n characters takes n + 1 bytes)
//   Date       signed 32-bit day number (1 January of year 1 is day 1)
//   Boolean    16-bit integer, 0 false, any other value true (written as 1)
//   SmallInt   signed 16-bit;  Word unsigned 16-bit;  Integer signed 32-bit;  LargeInt signed
//   64-bit Float      IEEE 754 double BCD        34-byte packed decimal (bcd.h) Time       signed
//   32-bit milliseconds since midnight Timestamp  double: day number * 86,400,000 + milliseconds
//   since midnight Bytes, VarBytes, BLOB: raw bytes laid out by the record format.
// All routines here are pure and safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kura {

// One byte naming a value's type.
using TEngineDataType = uint8_t;

inline constexpr TEngineDataType edtNull = 0;  // expressions only
inline constexpr TEngineDataType edtString = 1;
inline constexpr TEngineDataType edtDate = 2;
inline constexpr TEngineDataType edtBlob = 3;
inline constexpr TEngineDataType edtBoolean = 4;
inline constexpr TEngineDataType edtSmallInt = 5;
inline constexpr TEngineDataType edtInteger = 6;
inline constexpr TEngineDataType edtFloat = 7;
inline constexpr TEngineDataType edtBcd = 8;
inline constexpr TEngineDataType edtBytes = 9;
inline constexpr TEngineDataType edtTime = 10;
inline constexpr TEngineDataType edtTimestamp = 11;
inline constexpr TEngineDataType edtWord = 12;
inline constexpr TEngineDataType edtVarBytes = 15;
inline constexpr TEngineDataType edtLargeInt = 18;

// Subtypes; 0 is the plain form of every type.
using TEngineSubType = uint8_t;

inline constexpr TEngineSubType estNone = 0;
inline constexpr TEngineSubType estMoney = 21;      // Float
inline constexpr TEngineSubType estMemo = 22;       // BLOB
inline constexpr TEngineSubType estGraphic = 26;    // BLOB
inline constexpr TEngineSubType estAutoInc = 29;    // Integer
inline constexpr TEngineSubType estFixedChar = 31;  // String
inline constexpr TEngineSubType estWideChar = 32;   // String
inline constexpr TEngineSubType estGuid = 50;       // String

// A currency amount: the amount times 10,000 (four decimals) as a signed 64-bit integer.
using TCurrency = int64_t;

// Day number of 30 December 1899, the zero of TDateTime.
inline constexpr int32_t ZeroDateDayNumber = 693594;
inline constexpr int32_t MSecsPerDay = 86400000;

// Characters of a GUID text in braces: "{" 8-4-4-4-12 hexadecimal digits "}".
inline constexpr int GuidTextLength = 38;

// The native width in bytes of a value of a fixed-width type (Date, Integer, Time 4; BLOB
// reference, Float, Timestamp, LargeInt 8; Boolean, SmallInt, Word 2; BCD 34); 0 for the types
// whose size comes from their definition (String, Bytes, VarBytes) and for unknown codes.
uint16_t FixedValueSize(TEngineDataType type);

// The size of the value buffer of an expression token or custom-function result of the type:
// 0 for NULL and for every unknown code. Never fails.
uint16_t ExprValueSize(TEngineDataType type, TEngineSubType subType);

// The SQL text of a field type ("VARCHAR(20)", "DECIMAL(0,2)", "AUTOINC"): size is the field
// definition's size, scale its number of decimals (only the low byte counts). Unknown codes give
// empty text. Never fails.
std::string SQLTypeName(TEngineDataType type, TEngineSubType subType, uint16_t size,
                        uint16_t scale);

}  // namespace kura
