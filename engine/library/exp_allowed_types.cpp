/*
 * Builds the bit sets that say which type and subtype codes a check accepts, and turns such sets
 * into message text. One helper makes a set from a code list, and the named sets are
 * function-local statics filled on first call and then shared by reference. The text functions
 * walk a fixed table in order, keep the names whose bits are set and join them. A code added to a
 * set therefore shows up in messages only if the table has a row for it.
 */
#include "engine/library/exp_allowed_types.h"

namespace kura {

TTypeSet TypeSet(std::initializer_list<uint8_t> codes) {
  TTypeSet set;
  // A code is one byte and the set has 256 bits, so set() cannot go out of range; a repeated code
  // just sets the same bit again.
  for (uint8_t code : codes) set.set(code);
  return set;
}

TTypeSet operator+(const TTypeSet& a, std::initializer_list<uint8_t> codes) {
  return a | TypeSet(codes);
}

namespace ets {
const TTypeSet& All() {
  // Code 0 (NULL) is left out, so a check that accepts NULL has to do so apart from this set.
  static const TTypeSet set =
      TypeSet({edtString, edtDate, edtBlob, edtBoolean, edtSmallInt, edtInteger, edtFloat, edtBcd,
               edtBytes, edtTime, edtTimestamp, edtWord, edtVarBytes, edtLargeInt});
  return set;
}
const TTypeSet& Numbers() {
  static const TTypeSet set =
      TypeSet({edtSmallInt, edtInteger, edtFloat, edtBcd, edtWord, edtLargeInt});
  return set;
}
const TTypeSet& Integers() {
  static const TTypeSet set = TypeSet({edtSmallInt, edtInteger, edtWord, edtLargeInt});
  return set;
}
const TTypeSet& Empty() {
  static const TTypeSet set;
  return set;
}
// The sets below are asked for at every assignment and comparison a statement checks: built once.
const TTypeSet& StringType() {
  static const TTypeSet set = TypeSet({edtString});
  return set;
}
const TTypeSet& StringOrBlobType() {
  static const TTypeSet set = TypeSet({edtString, edtBlob});
  return set;
}
const TTypeSet& BlobType() {
  static const TTypeSet set = TypeSet({edtBlob});
  return set;
}
const TTypeSet& BooleanType() {
  static const TTypeSet set = TypeSet({edtBoolean});
  return set;
}
const TTypeSet& TimeType() {
  static const TTypeSet set = TypeSet({edtTime});
  return set;
}
const TTypeSet& ByteTypes() {
  static const TTypeSet set = TypeSet({edtBytes, edtVarBytes});
  return set;
}
const TTypeSet& IntegersOrBoolean() {
  // Calling Integers() here builds that set first if needed, so the result does not depend on
  // which set is asked for first.
  static const TTypeSet set = Integers() | TypeSet({edtBoolean});
  return set;
}
const TTypeSet& NumbersOrBoolean() {
  static const TTypeSet set = Numbers() | TypeSet({edtBoolean});
  return set;
}
const TTypeSet& Any() {
  // The subtype sets write their codes as numbers: 21 money, 22 memo, 26 graphic, 29
  // auto-increment, 31 fixed char, 50 GUID. Code 32, wide char, is in none of them.
  static const TTypeSet set = TypeSet({0, 21, 22, 26, 29, 31, 50});
  return set;
}
const TTypeSet& Plain() {
  static const TTypeSet set = TypeSet({0});
  return set;
}
const TTypeSet& Text() {
  static const TTypeSet set = TypeSet({0, 31, 50});
  return set;
}
const TTypeSet& TextOrMemo() {
  static const TTypeSet set = TypeSet({0, 22, 31, 50});
  return set;
}
const TTypeSet& Numeric() {
  static const TTypeSet set = TypeSet({0, 21, 29});
  return set;
}
const TTypeSet& Integer() {
  static const TTypeSet set = TypeSet({0, 29});
  return set;
}
const TTypeSet& NoGraphic() {
  static const TTypeSet set = TypeSet({0, 21, 22, 29, 31, 50});
  return set;
}
const TTypeSet& Blobs() {
  static const TTypeSet set = TypeSet({0, 22, 26});
  return set;
}
const TTypeSet& Memo() {
  static const TTypeSet set = TypeSet({22});
  return set;
}
}  // namespace ets

// Boolean is not an integer type here although it is stored as a 16-bit integer; callers that
// accept it test for it separately.
bool IsIntegerType(TEngineDataType type) { return ets::Integers().test(type); }
bool IsNumberType(TEngineDataType type) { return ets::Numbers().test(type); }
bool IsDateTimeType(TEngineDataType type) {
  return type == edtDate || type == edtTime || type == edtTimestamp;
}

namespace {

// Joins names with ", " and puts "or" before the last when there are two or more.
std::string JoinWithOr(const std::string& head, const std::vector<std::string>& names) {
  std::string text = head;
  for (size_t i = 0; i < names.size(); ++i) {
    // The head does not count as a name: "NULL" with one name gives "NULL, Date", with two "NULL,
    // Date, or Time". An empty head adds no leading comma, and an empty list returns the head
    // alone.
    if (!text.empty()) text += i + 1 == names.size() && names.size() >= 2 ? ", or " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::string TypeListText(const TAllowedTypes& allowed) {
  struct Name {
    TEngineDataType type;
    int subType;  // -1: named whenever the type is allowed
    const char* name;
  };
  // Row order is the order of names in the message. Type and subtype are tested independently, so
  // String and BLOB with subtypes 0, 22, 31 and 50 give FixedChar, GUID, String, Memo and BLOB,
  // while Graphic is dropped because bit 26 is clear.
  static constexpr Name names[] = {
      {edtString, estFixedChar, "FixedChar"},
      {edtString, estGuid, "GUID"},
      {edtString, 0, "String"},
      {edtBytes, -1, "Bytes"},
      {edtVarBytes, -1, "VarBytes"},
      {edtBoolean, -1, "Boolean"},
      {edtSmallInt, -1, "SmallInt"},
      {edtWord, -1, "Word"},
      {edtInteger, estAutoInc, "AutoInc"},
      {edtInteger, 0, "Integer"},
      {edtLargeInt, -1, "LargeInt"},
      {edtFloat, estMoney, "Currency"},
      {edtFloat, 0, "Float"},
      {edtBcd, -1, "BCD"},
      {edtDate, -1, "Date"},
      {edtTime, -1, "Time"},
      {edtTimestamp, -1, "Timestamp"},
      {edtBlob, estMemo, "Memo"},
      {edtBlob, estGraphic, "Graphic"},
      {edtBlob, 0, "BLOB"},
  };
  std::vector<std::string> allowedNames;
  for (const Name& name : names) {
    if (!allowed.types.test(name.type)) continue;
    // The sign test must come first: -1 cast to size_t would be a huge index, and bitset::test
    // throws on one out of range.
    if (name.subType >= 0 && !allowed.subTypes.test(static_cast<size_t>(name.subType))) continue;
    allowedNames.push_back(name.name);
  }
  return JoinWithOr("NULL", allowedNames) + " expression";
}

std::string KindListText(std::initializer_list<TExpTokenKind> kinds) {
  static constexpr const char* kindNames[] = {nullptr,
                                              "unary operator",
                                              "binary operator",
                                              "compare operator",
                                              "extended binary operator",
                                              "column name",
                                              "constant value",
                                              nullptr,
                                              "function name"};
  // Going through a set removes duplicates and puts the names in order of kind number, whatever
  // order the caller lists them in.
  TTypeSet set = TypeSet(kinds);
  std::vector<std::string> names;
  // Kinds 0 and 7 have no name and are left out of the text; the bound 8 is the last index of
  // kindNames and must grow with it.
  for (size_t kind = 1; kind <= 8; ++kind)
    if (set.test(kind) && kindNames[kind] != nullptr) names.push_back(kindNames[kind]);
  return JoinWithOr("", names);
}

}  // namespace kura
