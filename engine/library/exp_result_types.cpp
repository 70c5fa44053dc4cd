/*
 * Derives an operator's result type and subtype from its operands' types and subtypes alone,
 * looking at no values and keeping no state. The binary functions ask a helper that tries one
 * operand order, and ask it again with an exchange when the answer is edtNull or estNone. Those
 * two values thus mean "no rule", and callers must expect them.
 */
#include "engine/library/exp_result_types.h"

#include "engine/library/exp_allowed_types.h"

namespace kura {

TEngineDataType UnaryResultType(TExpTokenCode code, TEngineDataType operand) {
  if (code == ecNot) return edtBoolean;
  if (code == ecNegate || code == ecPlusSign) return operand;
  return edtNull;
}

TEngineSubType UnaryResultSubType(TExpTokenCode code, TEngineSubType operand) {
  return code == ecNegate || code == ecPlusSign ? operand : estNone;
}

namespace {

bool IsShortInteger(TEngineDataType type) {
  return type == edtSmallInt || type == edtInteger || type == edtWord;
}

// Arithmetic of two numbers for "+", "-" and "*".
TEngineDataType NumberResult(TEngineDataType l, TEngineDataType r) {
  // The wider type wins, in the order short integer, LargeInt, Bcd, Float: SmallInt * LargeInt
  // gives LargeInt, Bcd + Float gives Float.
  if (IsShortInteger(l)) {
    if (IsShortInteger(r)) return edtInteger;
    if (r == edtFloat) return edtFloat;
    if (r == edtBcd) return edtBcd;
    if (r == edtLargeInt) return edtLargeInt;
  } else if (l == edtLargeInt) {
    if (IsIntegerType(r)) return edtLargeInt;
    if (r == edtFloat) return edtFloat;
    if (r == edtBcd) return edtBcd;
  } else if (l == edtFloat) {
    if (IsNumberType(r)) return edtFloat;
  } else if (l == edtBcd) {
    // Float is tested before the general number test, which would otherwise answer Bcd for it.
    if (r == edtFloat) return edtFloat;
    if (IsNumberType(r)) return edtBcd;
  }
  return edtNull;
}

TEngineDataType AddResult(TEngineDataType l, TEngineDataType r) {
  if (l == edtString && r == edtString) return edtString;
  if (l == edtString && r == edtBlob) return edtBlob;
  if (l == edtBlob && (r == edtString || r == edtBlob)) return edtBlob;
  if (IsDateTimeType(l) && IsIntegerType(r)) return l;
  if (IsIntegerType(l) && IsDateTimeType(r)) return r;
  return NumberResult(l, r);
}

TEngineDataType SubtractResult(TEngineDataType l, TEngineDataType r) {
  if (l == edtDate && r == edtDate) return edtInteger;
  if ((l == edtDate || l == edtTime || l == edtTimestamp) && IsIntegerType(r)) return l;
  if (l == edtTime && r == edtTime) return edtInteger;
  // Timestamp minus an integer has already returned Timestamp above. Date - Timestamp also ends
  // here, once BinaryResultType has exchanged the operands, and gives Float.
  if (l == edtTimestamp && IsDateTimeType(r)) return edtFloat;
  return NumberResult(l, r);
}

TEngineDataType DivideResult(TEngineDataType l, TEngineDataType r) {
  // Two integers divide to Float, so 1 / 2 can keep its fraction.
  if (IsIntegerType(l) && (IsIntegerType(r) || r == edtFloat)) return edtFloat;
  if (IsIntegerType(l) && r == edtBcd) return edtBcd;
  if (l == edtFloat && IsNumberType(r)) return edtFloat;
  if (l == edtBcd && r == edtFloat) return edtFloat;
  if (l == edtBcd && IsNumberType(r)) return edtBcd;
  return edtNull;
}

TEngineDataType ModResult(TEngineDataType l, TEngineDataType r) {
  if (IsShortInteger(l) && IsShortInteger(r)) return edtInteger;
  // At least one side is LargeInt here, because two short integers returned above.
  if (IsIntegerType(l) && IsIntegerType(r)) return edtLargeInt;
  return edtNull;
}

TEngineDataType BinaryResultOnce(TExpTokenCode code, TEngineDataType l, TEngineDataType r) {
  switch (code) {
    case ecEqual:
    case ecNotEqual:
    case ecGreater:
    case ecLess:
    case ecGreaterEqual:
    case ecLessEqual:
    case ecAnd:
    case ecOr:
      // The operand types are not looked at, so Boolean here does not show that the pair can be
      // compared.
      return edtBoolean;
    case ecAdd:
      return AddResult(l, r);
    case ecSubtract:
      return SubtractResult(l, r);
    case ecMultiply:
      return NumberResult(l, r);
    case ecDivide:
      return DivideResult(l, r);
    case ecMod:
      return ModResult(l, r);
    default:
      return edtNull;
  }
}

TEngineSubType BinarySubTypeOnce(TExpTokenCode code, TEngineDataType l, TEngineSubType sl,
                                 TEngineDataType r, TEngineSubType sr) {
  const bool moneyWithNumber = sl == estMoney && IsNumberType(r);
  switch (code) {
    case ecAdd:
      if ((l == edtString && r == edtBlob) || l == edtBlob) return estMemo;
      // A "+" without a BLOB follows the same money rule as "*".
      [[fallthrough]];
    case ecMultiply:
      return (sl == estNone && sr == estMoney) || moneyWithNumber ? estMoney : estNone;
    case ecSubtract:
    case ecDivide:
      return moneyWithNumber ? estMoney : estNone;
    default:
      return estNone;
  }
}

}  // namespace

TEngineDataType BinaryResultType(TExpTokenCode code, TEngineDataType left, TEngineDataType right) {
  const TEngineDataType result = BinaryResultOnce(code, left, right);
  // The order as given takes precedence; a rule added for one order also answers the reverse order
  // unless that has its own.
  return result != edtNull ? result : BinaryResultOnce(code, right, left);
}

TEngineSubType BinaryResultSubType(TExpTokenCode code, TEngineDataType left,
                                   TEngineSubType leftSubType, TEngineDataType right,
                                   TEngineSubType rightSubType) {
  const TEngineSubType result = BinarySubTypeOnce(code, left, leftSubType, right, rightSubType);
  // Only the subtypes change places. For Integer - money Float, the first pass sees no left
  // subtype and gives estNone; the second sees money on the left and a number type on the right,
  // and gives estMoney.
  return result != estNone ? result
                           : BinarySubTypeOnce(code, left, rightSubType, right, leftSubType);
}

}  // namespace kura
