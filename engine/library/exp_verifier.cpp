/*
 * Types an expression tree from the leaves up. Verify hands the root to VerifyToken, which links
 * each token to its parent, verifies the operands, checks them and only then derives the token's
 * own type from theirs. The flags n (NULL operands pass) and b (bare conditions are rewritten)
 * travel down unchanged. Constants beside dates are converted between the operands' verification
 * and their check, so the check sees the final types. The operand checks end in CheckOperandType,
 * and failures leave through the Error methods, which do not return. A column resolver has to be
 * set before Verify, or columns keep the type they came with.
 */
#include "engine/library/exp_verifier.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/library/exp_result_types.h"
#include "engine/library/exp_tree.h"
#include "engine/library/little_endian.h"
#include "engine/library/value_buffers.h"

namespace kura {

namespace {}  // namespace

int64_t ExpIntegerValue(const TExpToken& token) {
  // A value buffer shorter than its type needs yields 0 instead of being read past its end. The
  // type also decides the sign: the bytes FF FF are -1 as SmallInt and 65535 as Word.
  const auto need = [&](int32_t n) { return token.DataSize() >= n; };
  switch (token.DataType) {
    case edtBoolean:
    case edtSmallInt:
      return need(2) ? static_cast<int16_t>(DecodeFixed16(token.Value())) : 0;
    case edtWord:
      return need(2) ? DecodeFixed16(token.Value()) : 0;
    case edtInteger:
      return need(4) ? static_cast<int32_t>(DecodeFixed32(token.Value())) : 0;
    case edtLargeInt:
      return need(8) ? static_cast<int64_t>(DecodeFixed64(token.Value())) : 0;
    default:
      return 0;
  }
}

namespace {

bool IsBooleanCondition(TEngineDataType type) { return type == edtBoolean || IsIntegerType(type); }

// The size of a result of the type; -1 keeps the token's size (variable-width types).
int32_t SizeOfResultType(TEngineDataType type) {
  const uint16_t fixed = FixedValueSize(type);
  return fixed != 0 ? fixed : -1;
}

}  // namespace

bool ConvertConstantToDateTime(TExpToken* constant, TEngineDataType type) {
  // The conversion writes over its buffer even when it fails, so it runs on a copy of the text.
  const std::string text = constant->StringValue();
  // The buffer must hold the result as well as the text with a closing zero. A text of 4
  // characters would need only 5 bytes, but a timestamp takes 8, hence the minimum.
  std::vector<uint8_t> scratch(std::max<size_t>(text.size() + 1, 8), 0);
  std::memcpy(scratch.data(), text.data(), text.size());
  if (!EngineTextToDateTimeValue(scratch.data(), scratch.size(), type)) return false;
  const int32_t size = type == edtTimestamp ? 8 : 4;
  constant->DataType = type;
  constant->SubType = estNone;
  constant->SetSize(size);
  // The value buffer must have room for the result before the copy below, so it is enlarged when
  // SetSize has left it too short.
  if (constant->DataSize() < size) constant->SetDataSize(size);
  std::memcpy(constant->Value(), scratch.data(), static_cast<size_t>(size));
  constant->Scale = 0;
  return true;
}

void TExpressionVerifier::SetColumnCallback(THandleObject* context, TColumnResolveFunc resolver) {
  // The context is kept only to be passed back as the first argument of each resolver call.
  ColumnContext = context;
  ColumnCallback = std::move(resolver);
}

void TExpressionVerifier::Verify(TExpToken* tree, bool nullAllowed, bool makeBooleanCompares) {
  if (tree != nullptr) VerifyToken(tree, nullptr, nullAllowed, makeBooleanCompares);
}

TExpToken* TExpressionVerifier::Required(TExpToken* token, TExpToken* operand) const {
  // A missing operand has no position of its own, so the error is placed at the token that lacks
  // it. As ErrorExpected does not return, callers may use the result without a null test.
  if (operand == nullptr) ErrorExpected(token, "expression");
  return operand;
}

TExpToken* TExpressionVerifier::Argument(TExpToken* token, int32_t n) const {
  return Required(token, token->GetArgument(n));
}

void TExpressionVerifier::VerifyToken(TExpToken* token, TExpToken* parent, bool n, bool b) {
  // The link must be set before the switch, because MakeBooleanCompare reads Parent to decide
  // whether a leaf stands as a condition.
  token->Parent = parent;
  switch (token->Kind) {
    case tkUnary: {
      TExpToken* operand = Required(token, token->Left);
      // The operand may be rewritten in place into an "=" token here, so its type is read only
      // after this call. The pointer stays good, since the rewrite keeps the same object.
      VerifyToken(operand, token, n, b);
      CheckUnaryOperand(token->Code, operand, n);
      token->DataType = UnaryResultType(token->Code, operand->DataType);
      token->SubType = UnaryResultSubType(token->Code, operand->SubType);
      token->SetSize(operand->Size);
      token->Scale = operand->Scale;
      return;
    }
    case tkBinary:
      VerifyBinary(token, n, b);
      return;
    case tkExtended:
      VerifyExtended(token, n, b);
      return;
    case tkColumn:
      // The column "*" names no single field and is not resolved. Resolving comes before
      // MakeBooleanCompare, which depends on the column's type.
      if (token->ColumnName != "*" && ColumnCallback && !ColumnCallback(ColumnContext, token))
        ErrorExpectedKind(token, {tkColumn});
      MakeBooleanCompare(token, b);
      return;
    case tkConstant:
      MakeBooleanCompare(token, b);
      return;
    case tkFunction:
      VerifyFunction(token, n, b);
      return;
    case tkCompare:
    case tkOpaque:
      // These tokens keep the type they already carry, and nothing below them is visited.
      return;
    default:
      // Only a stream can carry another kind.
      ErrorExpectedKind(
          token, {tkUnary, tkBinary, tkCompare, tkExtended, tkColumn, tkConstant, tkFunction});
  }
}

void TExpressionVerifier::VerifyBinary(TExpToken* token, bool n, bool b) {
  TExpToken* left = Required(token, token->Left);
  TExpToken* right = Required(token, token->Right);
  VerifyToken(left, token, n, b);
  VerifyToken(right, token, n, b);
  // Either side may be the constant, so both directions are tried; a call that finds nothing to
  // convert does nothing. This has to follow the verification of both operands, since a column's
  // type is known only then, and precede the check, which would otherwise see a date beside a
  // string.
  CoerceDateTimeConstant(left, right);
  CoerceDateTimeConstant(right, left);
  CheckBinaryOperands(token->Code, left, right, n);
  token->DataType = BinaryResultType(token->Code, left->DataType, right->DataType);
  token->SubType = BinaryResultSubType(token->Code, left->DataType, left->SubType, right->DataType,
                                       right->SubType);
  const auto isText = [](const TExpToken* t) {
    return t->DataType == edtString || t->DataType == edtBlob;
  };
  token->Scale = 0;
  if (token->Code == ecAdd && isText(left) && isText(right)) {
    // The joined text takes one less than the sum of both sizes: 21 and 11 give 31.
    token->SetSize(left->Size + right->Size - 1);
  } else if (token->DataType == edtString) {
    token->SetSize(std::max(left->Size, right->Size) & 0xFFFF);
  } else if (token->DataType == edtBcd) {
    token->SetSize(34);
    // The larger scale keeps the decimals of both operands: scales 2 and 4 give 4.
    token->Scale = std::max(left->Scale, right->Scale);
  } else if (SizeOfResultType(token->DataType) >= 0) {
    token->SetSize(SizeOfResultType(token->DataType));
  }
}

void TExpressionVerifier::VerifyExtended(TExpToken* token, bool n, bool b) {
  TExpToken* value = Argument(token, 0);
  switch (token->Code) {
    case ecLike:
    case ecNotLike:
      for (int32_t i = 0; i < 3; ++i) {
        // The escape character (argument 2) is optional.
        TExpToken* argument = i < 2 ? Argument(token, i) : token->GetArgument(i);
        if (argument == nullptr) continue;
        VerifyToken(argument, token, n, b);
        CheckStringOrMemoOperand(argument, n);
      }
      break;
    case ecInList:
    case ecBetween:
    case ecNotBetween:
    case ecNotInList:
      VerifyToken(value, token, n, b);
      // The last argument the operator cannot do without is demanded up front: the upper bound of
      // BETWEEN, or the first item of an IN list. Without this an empty list would skip the loop
      // below and pass unchecked.
      Argument(token, token->Code == ecBetween || token->Code == ecNotBetween ? 2 : 1);
      for (int32_t i = 1; i < token->ArgumentCount(); ++i) {
        TExpToken* item = Argument(token, i);
        VerifyToken(item, token, n, b);
        // Each item is treated as if it stood in value = item. If value is a string constant and
        // an item is a date, value itself is converted and counts as a date for the items after
        // it.
        CoerceDateTimeConstant(value, item);
        CoerceDateTimeConstant(item, value);
        CheckBinaryOperands(ecEqual, value, item, n);
      }
      break;
    case ecInSubQuery:
    case ecNotInSubQuery: {
      TExpToken* subQuery = Argument(token, 1);
      VerifyToken(value, token, n, b);
      VerifyToken(subQuery, token, n, b);
      CoerceDateTimeConstant(value, subQuery);
      CoerceDateTimeConstant(subQuery, value);
      CheckBinaryOperands(ecEqual, value, subQuery, n);
      break;
    }
    default:
      ErrorExpectedKind(token, {tkExtended});
  }
  // Whatever the operand types, these operators yield a two-byte Boolean, the same layout as the
  // TRUE constant built in MakeBooleanCompare.
  token->DataType = edtBoolean;
  token->SubType = estNone;
  token->SetSize(2);
  token->Scale = 0;
}

void TExpressionVerifier::MakeBooleanCompare(TExpToken* token, bool b) const {
  if (!b || !IsBooleanCondition(token->DataType)) return;
  const TExpToken* parent = token->Parent;
  // Only a root or a direct operand of NOT, AND or OR is a condition in itself. In Flag AND Amount
  // > 5, Flag becomes Flag = TRUE, while Amount is left alone because its parent is the ">" token.
  if (parent != nullptr &&
      !(parent->Code == ecNot || parent->Code == ecAnd || parent->Code == ecOr))
    return;
  // The content moves to a new token and the old object becomes the "=", so pointers to it, from
  // the parent or from the caller of Verify, remain valid.
  auto* copy = new TExpToken;
  copy->Assign(*token);
  copy->CustomFunction = token->CustomFunction;
  // The position goes along so that a later error on the operand still points at its place in the
  // source.
  copy->Line = token->Line;
  copy->Column = token->Column;
  // The copy's arguments must point up to the copy, because token gives up its own argument list
  // below.
  for (TExpToken* argument : copy->Args)
    if (argument != nullptr) argument->Parent = copy;
  // VerifyToken does not visit the two new operands, so the constant needs its type, size and
  // value in full here.
  auto* isTrue = new TExpToken;
  isTrue->Kind = tkConstant;
  isTrue->Text = "TRUE";
  isTrue->DataType = edtBoolean;
  isTrue->SetSize(2);
  EncodeFixed16(isTrue->Value(), 1);
  isTrue->Line = token->Line;
  isTrue->Column = token->Column;
  token->Text = "=";
  // The "=" token must not go on looking like a column or a custom function, so everything that
  // described the old content is reset.
  token->ColumnName.clear();
  token->TableName.clear();
  token->FieldNo = 0;
  token->SourceTable = nullptr;
  token->CustomFunction = nullptr;
  token->IsNull = false;
  token->DataType = edtBoolean;
  token->SubType = estNone;
  token->SetSize(2);
  token->Scale = 0;
  token->Args.clear();
  MakeBinaryToken(*token, ecEqual, copy, isTrue);
}

void TExpressionVerifier::CoerceDateTimeConstant(const TExpToken* model, TExpToken* other) const {
  // The model must already be typed. Anything but a String constant beside a date, time or
  // timestamp is left as it is.
  if (!IsDateTimeType(model->DataType)) return;
  if (other->Kind != tkConstant || other->DataType != edtString) return;
  if (!ConvertConstantToDateTime(other, model->DataType))
    ErrorExpectedType(other, TypeSet({edtDate, edtTime, edtTimestamp}), ets::Plain());
  other->DataType = model->DataType;
  // A model with a known size passes it on, replacing the size set by the conversion.
  if (model->Size > 0) other->SetSize(model->Size);
  other->Scale = model->Scale;
}

void TExpressionVerifier::CheckOperandType(const TExpToken* token, const TTypeSet& types,
                                           const TTypeSet& subTypes, bool nullAllowed) const {
  // NULL is let through before the sets are consulted; when it is not allowed, it must be in types
  // like any other type.
  if (nullAllowed && token->DataType == edtNull) return;
  // Type and subtype are tested separately, and both must be allowed.
  if (types.test(token->DataType) && subTypes.test(token->SubType)) return;
  ErrorExpectedType(token, types, subTypes);
}

void TExpressionVerifier::CheckStringOrMemoOperand(const TExpToken* token, bool n) const {
  // The token's own type selects the set it is checked against, and so the wording of the error: a
  // number, being no string, is reported against the memo types.
  if (token->DataType == edtString)
    CheckOperandType(token, ets::StringType(), ets::Text(), n);
  else
    CheckOperandType(token, ets::BlobType(), ets::Memo(), n);
}

void TExpressionVerifier::CheckBlobOperand(const TExpToken* token, bool n) const {
  CheckOperandType(token, ets::BlobType(), ets::Blobs(), n);
}

void TExpressionVerifier::CheckScalarOperand(const TExpToken* token, bool n) const {
  CheckOperandType(
      token,
      ets::Numbers() + std::initializer_list<uint8_t>{edtString, edtDate, edtTime, edtTimestamp},
      TypeSet({0, 21, 29, 31, 50}), n);
}

void TExpressionVerifier::CheckIntegerOrBooleanOperand(const TExpToken* token, bool n) const {
  CheckOperandType(token, ets::IntegersOrBoolean(), ets::Integer(), n);
}

void TExpressionVerifier::CheckNumericOperand(const TExpToken* token, bool n) const {
  CheckOperandType(token, ets::Numbers(), ets::Numeric(), n);
}

void TExpressionVerifier::CheckNumericOrDateTimeOperand(const TExpToken* token, bool n) const {
  CheckOperandType(token,
                   ets::Numbers() + std::initializer_list<uint8_t>{edtDate, edtTime, edtTimestamp},
                   ets::Numeric(), n);
}

void TExpressionVerifier::CheckIntegerOperand(const TExpToken* token, bool n) const {
  CheckOperandType(token, ets::Integers(), ets::Integer(), n);
}

void TExpressionVerifier::CheckDateTimeOperand(const TExpToken* token, bool n) const {
  CheckOperandType(token, TypeSet({edtDate, edtTime, edtTimestamp}), ets::Plain(), n);
}

void TExpressionVerifier::CheckUnaryOperand(TExpTokenCode code, const TExpToken* operand,
                                            bool n) const {
  // NOT takes nothing but a Boolean. An integer column under NOT passes only when Verify was asked
  // for Boolean comparisons, because it has then already become column = TRUE. Operators other
  // than these three are not checked here.
  if (code == ecNot)
    CheckOperandType(operand, TypeSet({edtBoolean}), ets::Plain(), n);
  else if (code == ecNegate || code == ecPlusSign)
    CheckNumericOperand(operand, n);
}

void TExpressionVerifier::CheckColumnName(const TExpToken* token) const {
  // This test and the two after it look only at Kind, so they also work on a tree that has not
  // been typed yet.
  if (token->Kind != tkColumn) ErrorExpectedKind(token, {tkColumn});
}

void TExpressionVerifier::CheckConstant(const TExpToken* token) const {
  if (token->Kind != tkConstant) ErrorExpectedKind(token, {tkConstant});
}

void TExpressionVerifier::CheckColumnOrConstant(const TExpToken* token) const {
  if (token->Kind != tkColumn && token->Kind != tkConstant)
    ErrorExpectedKind(token, {tkColumn, tkConstant});
}

void TExpressionVerifier::ErrorExpectedType(const TExpToken* token, const TTypeSet& types,
                                            const TTypeSet& subTypes) const {
  ErrorAt(token->Line, token->Column,
          "Expected " + TypeListText({types, subTypes}) + " but instead found " + token->Text);
}

void TExpressionVerifier::ErrorExpected(const TExpToken* token, const std::string& what) const {
  ErrorAt(token->Line, token->Column, "Expected " + what + " but instead found " + token->Text);
}

void TExpressionVerifier::ErrorExpectedKind(const TExpToken* token,
                                            std::initializer_list<TExpTokenKind> kinds) const {
  ErrorExpected(token, KindListText(kinds));
}

void TExpressionVerifier::ErrorAtExpression(TExpToken* token, const std::string& message) const {
  // The tree must not be nullptr, as LastTokenByPosition requires one. The message is passed on as
  // given, without the "Expected" wording of the other errors.
  const TExpToken* last = LastTokenByPosition(token);
  ErrorAt(last->Line, last->Column, message);
}

}  // namespace kura
