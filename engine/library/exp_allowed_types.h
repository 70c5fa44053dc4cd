// The allowed-type sets of the expression verifier and the texts that name them in messages.
//
// A TAllowedTypes is a pair of 256-bit sets: the data types and the subtypes a check accepts. A
// token passes when its DataType is in the type set and its SubType in the subtype set (and, when
// NULL is allowed, whenever its DataType is 0). Pure values; safe from any thread.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/library/exp_token.h"

namespace kura {

using TTypeSet = std::bitset<256>;

struct TAllowedTypes {
  TTypeSet types;
  TTypeSet subTypes;

  bool Allows(TEngineDataType type, TEngineSubType subType) const {
    return types.test(type) && subTypes.test(subType);
  }
};

// A set of the given codes.
TTypeSet TypeSet(std::initializer_list<uint8_t> codes);
TTypeSet operator+(const TTypeSet& a, std::initializer_list<uint8_t> codes);

// The named sets of the type rules.
namespace ets {
// Types.
const TTypeSet& All();       // every type but NULL
const TTypeSet& Numbers();   // SmallInt, Integer, Float, BCD, Word, LargeInt
const TTypeSet& Integers();  // SmallInt, Integer, Word, LargeInt
const TTypeSet& Empty();
const TTypeSet& StringType();         // String
const TTypeSet& StringOrBlobType();   // String, BLOB
const TTypeSet& BlobType();           // BLOB
const TTypeSet& BooleanType();        // Boolean
const TTypeSet& TimeType();           // Time
const TTypeSet& ByteTypes();          // Bytes, VarBytes
const TTypeSet& IntegersOrBoolean();  // Integers and Boolean
const TTypeSet& NumbersOrBoolean();   // Numbers and Boolean
// Subtypes.
const TTypeSet& Any();         // 0, 21, 22, 26, 29, 31, 50
const TTypeSet& Plain();       // 0
const TTypeSet& Text();        // 0, 31, 50
const TTypeSet& TextOrMemo();  // 0, 22, 31, 50
const TTypeSet& Numeric();     // 0, 21, 29
const TTypeSet& Integer();     // 0, 29
const TTypeSet& NoGraphic();   // 0, 21, 22, 29, 31, 50
const TTypeSet& Blobs();       // 0, 22, 26
const TTypeSet& Memo();        // 22
}  // namespace ets

bool IsIntegerType(TEngineDataType type);
bool IsNumberType(TEngineDataType type);
bool IsDateTimeType(TEngineDataType type);

// "NULL, FixedChar, GUID, String, Memo, or BLOB expression": NULL, then the name of every
// (type, subtype) pair the sets allow, in the engine's fixed order, the last two joined by
// ", or", then " expression".
std::string TypeListText(const TAllowedTypes& allowed);

// Names of the kinds in the set (bit n for kind n) joined with ", ", the last two with ", or":
// "column name, or constant value".
std::string KindListText(std::initializer_list<TExpTokenKind> kinds);

}  // namespace kura
