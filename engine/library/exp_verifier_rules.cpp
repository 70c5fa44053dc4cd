// The operand rules of the verifier: which right operand each left operand admits, which values
// each assignment target and CAST target admits, and the sizes of data-type tokens.
#include "engine/library/exp_allowed_types.h"
#include "engine/library/exp_verifier.h"

namespace kura {

namespace {

using Codes = std::initializer_list<uint8_t>;

// Dates and timestamps are accepted for each other in comparisons and assignments, while a time
// has its own rule. The set is built on first use and then shared.
const TTypeSet& DateOrTimestamp() {
  static const TTypeSet set = TypeSet({edtDate, edtTimestamp});
  return set;
}

// Only a BLOB with the memo subtype counts as text. Other BLOBs fall under stricter rules, so
// callers test for a memo before they test for edtBlob alone.
bool IsMemo(const TExpToken* token) {
  return token->DataType == edtBlob && token->SubType == estMemo;
}

}  // namespace

// Checks the left operand against the types the operator admits, then uses the left type to select
// the set for the right operand. The rules are therefore not symmetric. A left type that matches
// no branch, such as edtNull, leaves the right operand unchecked. The result type is worked out
// elsewhere.
void TExpressionVerifier::CheckBinaryOperands(TExpTokenCode code, const TExpToken* left,
                                              const TExpToken* right, bool n) const {
  const TEngineDataType l = left->DataType;
  // The right operand of a string or memo left operand, for "=", the orderings and "+".
  auto checkTextRight = [&] {
    // A string is tested against the string subtypes alone. Anything else goes to the wider set,
    // which lets a memo through and refuses, for example, a number.
    if (right->DataType == edtString)
      CheckOperandType(right, ets::StringType(), ets::Text(), n);
    else
      CheckOperandType(right, ets::StringOrBlobType(), ets::TextOrMemo(), n);
  };
  // The right operand of a date, time, text or BLOB left operand, the same for "=" and the
  // orderings; false for every other left operand.
  auto checkComparableRight = [&] {
    if (l == edtDate || l == edtTimestamp) {
      CheckOperandType(right, DateOrTimestamp(), ets::Plain(), n);
    } else if (l == edtTime) {
      CheckOperandType(right, ets::TimeType(), ets::Plain(), n);
    } else if (l == edtString || IsMemo(left)) {
      checkTextRight();
    } else if (l == edtBlob) {
      // The empty sets name no type at all, so a BLOB that is not a memo has no typed partner to
      // be compared with.
      CheckOperandType(right, ets::Empty(), ets::Empty(), n);
    } else {
      // Tells the caller that no check was made, so it goes on to its own rules for numbers,
      // booleans and bytes.
      return false;
    }
    return true;
  };
  switch (code) {
    case ecEqual:
    case ecNotEqual:
      CheckOperandType(left, ets::All(), ets::Any(), n);
      if (checkComparableRight()) return;
      // Booleans and integers may be compared with each other in either order. Floats and BCD do
      // not mix with booleans: an integer on the left admits a boolean on the right, a float does
      // not.
      if (l == edtBoolean) {
        CheckOperandType(right, ets::IntegersOrBoolean(), ets::Integer(), n);
      } else if (IsIntegerType(l)) {
        CheckOperandType(right, ets::NumbersOrBoolean(), ets::Numeric(), n);
      } else if (l == edtFloat || l == edtBcd) {
        CheckOperandType(right, ets::Numbers(), ets::Numeric(), n);
      } else if (l == edtBytes || l == edtVarBytes) {
        CheckOperandType(right, ets::ByteTypes(), ets::Plain(), n);
      }
      return;
    case ecGreater:
    case ecLess:
    case ecGreaterEqual:
    case ecLessEqual: {
      // Booleans can be tested for equality but have no order, so they are masked out of the full
      // set here.
      static const TTypeSet allButBoolean = ets::All() & ~ets::BooleanType();
      CheckOperandType(left, allButBoolean, ets::NoGraphic(), n);
      if (checkComparableRight()) return;
      if (IsNumberType(l)) {
        CheckOperandType(right, ets::Numbers(), ets::Numeric(), n);
      }
      return;
    }
    case ecAnd:
    case ecOr:
      CheckOperandType(left, ets::BooleanType(), ets::Plain(), n);
      // A NULL on the left gives no type to match against, so the right operand is not checked.
      // Multiply, divide and MOD below do the same.
      if (l != edtNull) CheckOperandType(right, ets::BooleanType(), ets::Plain(), n);
      return;
    case ecAdd:
      CheckOperandType(left,
                       ets::Numbers() + Codes{edtString, edtDate, edtBlob, edtTime, edtTimestamp},
                       ets::NoGraphic(), n);
      if (IsDateTimeType(l)) {
        // A date, time or timestamp can only be moved by a whole number, so a fraction on the
        // right is refused.
        CheckOperandType(right, ets::Integers(), ets::Integer(), n);
      } else if (l == edtString || IsMemo(left)) {
        checkTextRight();
      } else if (l == edtBlob) {
        CheckOperandType(right, ets::Empty(), ets::Empty(), n);
      } else if (IsIntegerType(l)) {
        // Allows the sum to be written the other way round: 1 + a date passes just as a date + 1
        // does. A float on the left does not get this, so 1.5 + a date is refused.
        CheckOperandType(right, ets::Numbers() + Codes{edtDate, edtTime, edtTimestamp},
                         ets::Numeric(), n);
      } else if (l == edtFloat || l == edtBcd) {
        CheckOperandType(right, ets::Numbers(), ets::Numeric(), n);
      }
      return;
    case ecSubtract:
      CheckOperandType(left, ets::Numbers() + Codes{edtDate, edtTime, edtTimestamp}, ets::Numeric(),
                       n);
      // Order matters for subtraction. A timestamp admits a date, time or timestamp on its right,
      // but a date admits only another date or an integer, so timestamp - date passes and date -
      // timestamp does not. A number never admits a date or time on its right.
      if (l == edtDate) {
        CheckOperandType(right, ets::Integers() + Codes{edtDate}, ets::Integer(), n);
      } else if (IsNumberType(l)) {
        CheckOperandType(right, ets::Numbers(), ets::Numeric(), n);
      } else if (l == edtTime) {
        CheckOperandType(right, ets::Integers() + Codes{edtTime}, ets::Integer(), n);
      } else if (l == edtTimestamp) {
        CheckOperandType(right, ets::Integers() + Codes{edtDate, edtTime, edtTimestamp},
                         ets::Integer(), n);
      }
      return;
    case ecMultiply:
    case ecDivide:
      CheckOperandType(left, ets::Numbers(), ets::Numeric(), n);
      if (l != edtNull) CheckOperandType(right, ets::Numbers(), ets::Numeric(), n);
      return;
    case ecMod:
      CheckOperandType(left, ets::Integers(), ets::Integer(), n);
      if (l != edtNull) CheckOperandType(right, ets::Integers(), ets::Integer(), n);
      return;
    default:
      return;
  }
}

// Selects the values allowed by the type of the target. Besides real assignments it serves the
// alternatives of IF, COALESCE and the like, and custom-function arguments, where target and value
// are just two tokens that must fit. A target of type edtNull meets no branch, so it puts no rule
// on the value.
void TExpressionVerifier::CheckAssignable(const TExpToken* target, const TExpToken* value,
                                          bool n) const {
  CheckOperandType(target, ets::All(), ets::Any(), n);
  const TEngineDataType t = target->DataType;
  if (t == edtString) {
    if (value->DataType == edtString)
      CheckOperandType(value, ets::StringType(), ets::Text(), n);
    else
      CheckOperandType(value, ets::StringOrBlobType(), ets::TextOrMemo(), n);
  } else if (t == edtDate || t == edtTimestamp) {
    // A date target also takes a timestamp and the reverse, but neither takes a bare time.
    CheckOperandType(value, DateOrTimestamp(), ets::Plain(), n);
  } else if (IsMemo(target)) {
    // The memo test has to stand before the plain edtBlob test, which would match memos as well
    // and then refuse strings.
    if (value->DataType == edtString)
      CheckOperandType(value, ets::StringType(), ets::Text(), n);
    else
      CheckOperandType(value, ets::BlobType(), ets::Memo(), n);
  } else if (t == edtBlob) {
    CheckOperandType(value, ets::BlobType(), ets::Blobs(), n);
  } else if (t == edtBoolean) {
    CheckOperandType(value, ets::IntegersOrBoolean(), ets::Integer(), n);
  } else if (IsIntegerType(t)) {
    // Integer targets admit floats and BCD too, as well as booleans. Float and BCD targets admit
    // numbers but no booleans.
    CheckOperandType(value, ets::NumbersOrBoolean(), ets::Numeric(), n);
  } else if (t == edtFloat || t == edtBcd) {
    CheckOperandType(value, ets::Numbers(), ets::Numeric(), n);
  } else if (t == edtBytes || t == edtVarBytes) {
    CheckOperandType(value, ets::ByteTypes(), ets::Plain(), n);
  } else if (t == edtTime) {
    CheckOperandType(value, ets::TimeType(), ets::Plain(), n);
  }
}

void TExpressionVerifier::CheckCastOperand(const TExpToken* value, const TExpToken* cast,
                                           bool n) const {
  // WIDECHAR (subtype 32) is a valid target, though no operand set holds its subtype.
  CheckOperandType(cast, ets::All(), ets::Any() + Codes{estWideChar}, n);
  // Only date, time, timestamp, boolean and number targets restrict their source. String, byte and
  // BLOB targets match no branch, so any operand passes. A date cannot be made from a time nor a
  // time from a date, while a timestamp accepts both.
  const TEngineDataType t = cast->DataType;
  const TTypeSet plainOrFixed = TypeSet({0, 31});
  if (t == edtDate) {
    CheckOperandType(value, TypeSet({edtString, edtDate, edtBytes, edtTimestamp, edtVarBytes}),
                     plainOrFixed, n);
  } else if (t == edtBoolean || IsNumberType(t)) {
    CheckOperandType(value, ets::Numbers() + Codes{edtString, edtBoolean, edtBytes, edtVarBytes},
                     TypeSet({0, 21, 29, 31}), n);
  } else if (t == edtTime) {
    CheckOperandType(value, TypeSet({edtString, edtBytes, edtTime, edtTimestamp, edtVarBytes}),
                     plainOrFixed, n);
  } else if (t == edtTimestamp) {
    CheckOperandType(value,
                     TypeSet({edtString, edtDate, edtBytes, edtTime, edtTimestamp, edtVarBytes}),
                     plainOrFixed, n);
  }
}

// Derives Size, and Scale for BCD, from the type of the token and its arguments: 0 is the operand,
// 1 the length and 2 the scale, each possibly absent. For a CAST the operand must already be
// verified, because its Size is read here.
void TExpressionVerifier::VerifyTypeSize(TExpToken* token) const {
  static const std::string lengthMessage =
      "Length argument must be greater than 0 and less than or equal to 512";
  TExpToken* operand = token->GetArgument(0);
  TExpToken* length = token->GetArgument(1);
  TExpToken* scale = token->GetArgument(2);
  // Used when no length is given: the size of the operand being cast, or 10 when there is no
  // operand.
  const int32_t unsizedText = operand != nullptr ? operand->Size : 10;
  switch (token->DataType) {
    case edtString:
      // A GUID has a fixed text length, so a length argument is ignored. The added 1 is the
      // terminator.
      if (token->SubType == estGuid) {
        token->SetSize(GuidTextLength + 1);
      } else if (length != nullptr) {
        CheckIntegerOperand(length, false);
        const int64_t characters = ExpIntegerValue(*length);
        // The limit applies to bytes, but the stored size counts characters plus a terminator.
        // With the limit of 512 named in the message, 256 wide characters pass as 512 bytes and
        // get size 257, while 257 fail as 514 bytes.
        const int64_t bytes = token->SubType == estWideChar ? 2 * characters : characters;
        if (bytes < 1 || bytes > MaxStringFieldLength) ErrorAtExpression(token, lengthMessage);
        token->SetSize(static_cast<int32_t>(characters) + 1);
      } else {
        token->SetSize(unsizedText);
      }
      return;
    case edtDate:
    case edtTime:
    case edtInteger:
      token->SetSize(4);
      return;
    case edtBlob:
      // Without an operand the token keeps the size it already has.
      if (operand != nullptr) token->SetSize(operand->Size);
      return;
    case edtBoolean:
    case edtSmallInt:
    case edtWord:
      token->SetSize(2);
      return;
    case edtFloat:
    case edtTimestamp:
    case edtLargeInt:
      token->SetSize(8);
      return;
    case edtBcd:
      token->SetSize(34);
      // The storage size is 34 whatever the length says. The length only has to be present for the
      // scale to be read; otherwise the token keeps its current Scale.
      if (length != nullptr && scale != nullptr) {
        CheckIntegerOperand(scale, false);
        const auto value = static_cast<uint8_t>(ExpIntegerValue(*scale));
        if (value > 4)
          ErrorAtExpression(scale,
                            "Scale argument must be an integer less than or equal to 4 but "
                            "greater than or equal to 0");
        token->Scale = value;
      }
      return;
    case edtBytes:
    case edtVarBytes: {
      // Byte values have no terminator, so a length of 16 gives size 16 where a string would get
      // 17. The range check below also covers a size taken over from the operand.
      int64_t size = unsizedText;
      if (length != nullptr) {
        CheckIntegerOperand(length, false);
        size = ExpIntegerValue(*length);
      }
      if (size < 1 || size > MaxStringFieldLength) ErrorAtExpression(token, lengthMessage);
      token->SetSize(static_cast<int32_t>(size));
      return;
    }
    default:
      return;
  }
}

}  // namespace kura
