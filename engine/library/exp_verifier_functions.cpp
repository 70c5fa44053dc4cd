// The verifier's rules for function tokens: the checks of each function's arguments and the type,
// subtype, size and scale of its result.
#include <algorithm>
#include <limits>

#include "engine/library/exp_result_types.h"
#include "engine/library/exp_tree.h"
#include "engine/library/exp_verifier.h"
#include "engine/library/expression_services.h"

namespace kura {

namespace {

// Clears subtype and scale as well, so nothing from an earlier verification stays on the token. A
// case that needs a subtype, such as LIST, must set it after this call.
void SetResult(TExpToken* token, TEngineDataType type, int32_t size) {
  token->DataType = type;
  token->SubType = estNone;
  token->SetSize(size);
  token->Scale = 0;
}

void ResultFrom(TExpToken* token, const TExpToken* argument) {
  token->DataType = argument->DataType;
  token->SubType = argument->SubType;
  token->SetSize(argument->Size);
  token->Scale = argument->Scale;
}

// A text result: as the argument, except that a BLOB argument gives a memo.
void TextResultFrom(TExpToken* token, const TExpToken* argument) {
  ResultFrom(token, argument);
  if (argument->DataType == edtBlob) token->SubType = estMemo;
  token->Scale = 0;
}

// SUM, RUNSUM and AVG widen small integers.
void SumResult(TExpToken* token, const TExpToken* argument) {
  // Moves small integers one step up: SmallInt or Word gives a 4-byte Integer, and Integer gives
  // an 8-byte LargeInt. A NULL argument has no type to copy, so it is declared as a float. Other
  // types, such as BCD, keep their own type, size and scale.
  switch (argument->DataType) {
    case edtNull:
      SetResult(token, edtFloat, 8);
      return;
    case edtSmallInt:
    case edtWord:
      SetResult(token, edtInteger, 4);
      return;
    case edtInteger:
      SetResult(token, edtLargeInt, 8);
      return;
    default:
      ResultFrom(token, argument);
  }
}

bool IsConstantArgument(const TExpToken* token) { return token->Kind == tkConstant; }

}  // namespace

// Works bottom-up: the arguments are verified first, because the checks and the result below read
// the DataType, SubType and Size that this leaves on them. The switch then checks the operands of
// the one function and declares its result on the token.
void TExpressionVerifier::VerifyFunction(TExpToken* token, bool n, bool b) {
  const TExpTokenCode code = token->Code;
  // Every argument is verified before the checks of its function.
  // (The third argument of NULLIF is the scratch token of an earlier verification.)
  for (int32_t i = 0; i < token->ArgumentCount(); ++i)
    if (TExpToken* argument = token->GetArgument(i);
        argument != nullptr && !(code == ecNullIf && i == 2))
      VerifyToken(argument, token, n, b);
  auto arg = [&](int32_t i) { return Argument(token, i); };
  // Hands back the bare argument slot, which may be null, so each use below tests it first.
  // Required arguments go through arg, whose result is used without such a test.
  auto optional = [&](int32_t i) { return token->GetArgument(i); };
  switch (code) {
    case ecSum:
    case ecRunSum:
      CheckNumericOperand(arg(0), n);
      SumResult(token, arg(0));
      return;
    case ecAvg:
      CheckNumericOrDateTimeOperand(arg(0), n);
      // The average shares the widening of SUM, so AVG over an Integer is declared as LargeInt and
      // not as a float. Date and time arguments reach the default branch there and keep their
      // type.
      SumResult(token, arg(0));
      return;
    case ecCount:
      // The argument is neither checked nor required here, since its type has no bearing on a
      // count.
      SetResult(token, edtInteger, 4);
      return;
    case ecMin:
    case ecMax:
      CheckScalarOperand(arg(0), n);
      if (arg(0)->DataType == edtNull) {
        SetResult(token, edtFloat, 8);
      } else {
        ResultFrom(token, arg(0));
        // The smallest or largest value of an auto-increment column is an ordinary number, so the
        // result must not carry the column's special subtype.
        if (token->SubType == estAutoInc) token->SubType = estNone;
      }
      return;
    case ecStdDev:
      CheckNumericOperand(arg(0), n);
      SetResult(token, edtFloat, 8);
      return;
    case ecList:
      CheckStringOrMemoOperand(arg(0), n);
      if (optional(1) != nullptr) CheckStringOrMemoOperand(optional(1), n);
      SetResult(token, edtBlob, 8);
      // Has to follow SetResult, which resets the subtype to estNone.
      token->SubType = estMemo;
      return;
    case ecUpper:
    case ecLower:
      CheckStringOrMemoOperand(arg(0), n);
      TextResultFrom(token, arg(0));
      return;
    case ecSubstring:
      CheckStringOrMemoOperand(arg(0), n);
      CheckIntegerOperand(arg(1), n);
      if (optional(2) != nullptr) CheckIntegerOperand(optional(2), n);
      TextResultFrom(token, arg(0));
      return;
    case ecReplace:
      for (int32_t i = 0; i < 3; ++i) CheckStringOrMemoOperand(arg(i), n);
      // The result takes its type and size from the third argument; the first two are only checked
      // as text.
      TextResultFrom(token, arg(2));
      return;
    case ecPosition:
    case ecOccurs:
    case ecLength:
      CheckStringOrMemoOperand(arg(0), n);
      if (code != ecLength) CheckStringOrMemoOperand(arg(1), n);
      SetResult(token, edtInteger, 4);
      return;
    case ecLeadingTrim:
    case ecTrailingTrim:
    case ecBothTrim:
      CheckStringOrMemoOperand(arg(0), n);
      CheckStringOrMemoOperand(arg(1), n);
      // The text being trimmed is the second argument, so the result follows that one and not the
      // first.
      TextResultFrom(token, arg(1));
      return;
    case ecLeft:
    case ecRight:
      CheckStringOrMemoOperand(arg(0), n);
      CheckIntegerOperand(arg(1), n);
      TextResultFrom(token, arg(0));
      return;
    case ecRepeat: {
      CheckStringOrMemoOperand(arg(0), n);
      CheckIntegerOperand(arg(1), n);
      TextResultFrom(token, arg(0));
      // Only a constant count is known at this point. For any other count the result keeps the
      // size of the text argument.
      if (IsConstantArgument(arg(1))) {
        // A negative count repeats nothing; a size past the value range cannot be held.
        const int64_t count = std::max<int64_t>(ExpIntegerValue(*arg(1)), 0);
        // Size includes one place for the terminator, which must not be repeated. A text of size
        // 11 repeated 3 times gives 10 * 3 + 1 = 31; a count of 0 or below gives size 1.
        const int64_t unit = std::max(arg(0)->Size - 1, 0);
        // Dividing the limit avoids forming a product that could overflow. The count > 0 test also
        // keeps the division from dividing by zero, and the 1 taken off the limit leaves room for
        // the terminator.
        if (count > 0 && unit > (std::numeric_limits<int32_t>::max() - 1) / count)
          ErrorAtExpression(token, "Result of " + token->Text + " is too long");
        token->SetSize(static_cast<int32_t>(unit * count + 1));
      }
      return;
    }
    case ecConcat:
      CheckStringOrMemoOperand(arg(0), n);
      CheckStringOrMemoOperand(arg(1), n);
      // Concatenation follows the result rules of "+", so both spellings agree on type and
      // subtype.
      token->DataType = BinaryResultType(ecAdd, arg(0)->DataType, arg(1)->DataType);
      token->SubType = BinaryResultSubType(ecAdd, arg(0)->DataType, arg(0)->SubType,
                                           arg(1)->DataType, arg(1)->SubType);
      // Both sizes count a terminator and the result needs one: sizes 11 and 6 give 16.
      token->SetSize(arg(0)->Size + arg(1)->Size - 1);
      token->Scale = 0;
      return;
    case ecCast:
      // A NULL constant skips the operand rules, but the size of the target type is still worked
      // out below.
      if (!(arg(0)->Kind == tkConstant && arg(0)->IsNull)) CheckCastOperand(arg(0), token, n);
      VerifyTypeSize(token);
      MakeBooleanCompare(token, b);
      return;
    case ecAbs:
      CheckNumericOperand(arg(0), n);
      ResultFrom(token, arg(0));
      return;
    case ecRound:
    case ecTruncate:
      CheckNumericOperand(arg(0), n);
      if (optional(1) != nullptr) CheckIntegerOperand(optional(1), n);
      ResultFrom(token, arg(0));
      return;
    case ecMod: {
      CheckIntegerOperand(arg(0), n);
      CheckIntegerOperand(arg(1), n);
      const TEngineDataType type = BinaryResultType(ecMod, arg(0)->DataType, arg(1)->DataType);
      // The size must match the chosen type: 8 for LargeInt, 4 for Integer and 2 for the small
      // integer types.
      SetResult(token, type, type == edtLargeInt ? 8 : type == edtInteger ? 4 : 2);
      return;
    }
    case ecAtan2:
    case ecPower:
      CheckNumericOperand(arg(0), n);
      CheckNumericOperand(arg(1), n);
      SetResult(token, edtFloat, 8);
      return;
    case ecCeiling:
    case ecFloor:
      CheckNumericOperand(arg(0), n);
      // Declared as LargeInt for every numeric argument, floats and BCD included, with the scale
      // reset to 0.
      SetResult(token, edtLargeInt, 8);
      return;
    case ecPi:
      SetResult(token, edtFloat, 8);
      return;
    case ecRand:
      if (optional(0) != nullptr) CheckIntegerOperand(optional(0), n);
      SetResult(token, edtFloat, 8);
      return;
    case ecSign:
      CheckNumericOperand(arg(0), n);
      SetResult(token, edtInteger, 4);
      return;
    case ecIf:
      CheckIntegerOrBooleanOperand(arg(0), n);
      // Argument 0 is the condition, so the alternatives that must agree with each other start at
      // 1.
      VerifyAlternatives(token, "IF", 1, n, b);
      return;
    case ecCoalesce:
      VerifyAlternatives(token, "COALESCE", 0, n, b);
      return;
    case ecIfNull:
      // The tested argument 0 is not one of the alternatives, so its type need not fit theirs and
      // does not shape the result.
      VerifyAlternatives(token, "IFNULL", 1, n, b);
      return;
    case ecNullIf: {
      VerifyAlternatives(token, "NULLIF", 0, n, b);
      TExpToken* scratch = token->GetArgument(2);
      // Verification may run again on the same token, so the scratch token of the previous run is
      // released before a new one takes its slot. Until SetArgument the slot still holds the old
      // pointer, so nothing may walk the arguments in between.
      FreeExpression(scratch);
      scratch = new TExpToken;
      scratch->DataType = edtBoolean;
      scratch->SetSize(2);
      scratch->Parent = token;
      token->SetArgument(2, scratch);
      return;
    }
    case ecTextSearch:
    case ecTextOccurs:
      CheckStringOrMemoOperand(arg(0), n);
      CheckStringOrMemoOperand(arg(1), n);
      // The full-text services work on a field number and column name, so the second argument has
      // to be a column and not just any text.
      CheckColumnName(arg(1));
      if (code == ecTextSearch) {
        SetResult(token, edtBoolean, 2);
        MakeBooleanCompare(token, b);
      } else {
        SetResult(token, edtInteger, 4);
      }
      return;
    case ecLastAutoInc:
    case ecIdentCurrent:
      CheckStringOrMemoOperand(arg(0), n);
      CheckConstant(arg(0));
      // Created once and then kept, so verifying again does not add a second source table to the
      // query. The table name is read here, which is why the argument must be a constant. The
      // query owns the table; without SQL services or a query context the pointer stays null.
      if (token->SourceTable == nullptr)
        if (ISqlExpressionServices* services = SqlExpressionServices())
          token->SourceTable = services->CreateSourceTable(ColumnContext, arg(0)->StringValue());
      SetResult(token, edtInteger, 4);
      return;
    case ecCustomFunction: {
      TCustomFunctionInfo info;
      // The result type is not set here; this case only checks arguments against the declared
      // parameters. An unknown name skips the checks.
      if (FindCustomFunction(token->Text, info)) {
        for (size_t i = 0; i < info.parameters.size(); ++i) {
          TExpToken* value = arg(static_cast<int32_t>(i));
          // CheckAssignable compares two tokens, so a temporary one stands in for the declared
          // parameter. It borrows the argument's text and position so that an error raised on it
          // points at the call.
          TExpToken target;
          target.DataType = info.parameters[i].dataType;
          target.SubType = info.parameters[i].subType;
          target.Text = value->Text;
          target.Line = value->Line;
          target.Column = value->Column;
          CheckAssignable(&target, value, n);
        }
      }
      MakeBooleanCompare(token, b);
      return;
    }
    case ecCurrentDate:
    case ecCurrentTime:
    case ecCurrentTimestamp:
    case ecCurrentGuid:
      return;
    case ecCase:
      arg(0);  // the conditions must be there as well
      // Argument 1 holds the values, and the loop at the top has already verified it, so its
      // result type can simply be copied.
      ResultFrom(token, arg(1));
      return;
    case ecCaseWhen:
      for (int32_t i = 0; i < token->ArgumentCount(); ++i) CheckIntegerOrBooleanOperand(arg(i), n);
      return;
    case ecCaseThen:
      VerifyAlternatives(token, "CASE..THEN", 0, n, b);
      return;
    default:
      // These range tests rely on the order of the enumerators in TExpTokenCode. A code inserted
      // inside a range is silently treated like its neighbours.
      if (code >= ecExtractYear && code <= ecExtractMSecond) {
        TExpToken* value = arg(0);
        // A text constant is tried as a date, then a time, then a timestamp, stopping at the first
        // conversion that succeeds. The error is raised only when all three fail. This must come
        // before CheckDateTimeOperand, which looks at the type of the value.
        if (value->Kind == tkConstant && value->DataType == edtString && !value->IsNull &&
            !ConvertConstantToDateTime(value, edtDate) &&
            !ConvertConstantToDateTime(value, edtTime) &&
            !ConvertConstantToDateTime(value, edtTimestamp))
          ErrorExpectedType(value, TypeSet({edtDate, edtTime, edtTimestamp}), ets::Plain());
        CheckDateTimeOperand(value, n);
        SetResult(token, edtInteger, 4);
      } else if (code >= ecYearsFromMSecs && code <= ecMSecsFromMSecs) {
        CheckNumericOperand(arg(0), n);
        SetResult(token, edtInteger, 4);
      } else if ((code >= ecAcos && code <= ecAtan) || (code >= ecCos && code <= ecExp) ||
                 code == ecLog || code == ecLog10 || code == ecRadians ||
                 (code >= ecSin && code <= ecTan)) {
        CheckNumericOperand(arg(0), n);
        SetResult(token, edtFloat, 8);
      } else {
        ErrorExpectedKind(token, {tkFunction});
      }
  }
}

// Gives a group of alternative values one common result. It requires a non-NULL value among them,
// checks each neighbouring pair for compatible types, then copies the shape of one argument to the
// token. Arguments before first are ignored.
void TExpressionVerifier::VerifyAlternatives(TExpToken* token, const std::string& name,
                                             int32_t first, bool n, bool b) {
  TExpToken* start = Argument(token, first);
  bool anyValue = false;
  for (int32_t i = first; i < token->ArgumentCount(); ++i) {
    const TExpToken* argument = Argument(token, i);
    if (!(argument->Kind == tkConstant && argument->IsNull)) anyValue = true;
  }
  if (!anyValue)
    ErrorAtExpression(
        start, "At least one of the " + name + " expression arguments must be a non-NULL value");
  for (int32_t i = first; i + 1 < token->ArgumentCount(); ++i) {
    TExpToken* a = Argument(token, i);
    TExpToken* c = Argument(token, i + 1);
    // The constant may stand on either side of the pair, so both directions are tried. This has to
    // precede CheckAssignable, which refuses text beside a date.
    CoerceDateTimeConstant(a, c);
    CoerceDateTimeConstant(c, a);
    CheckAssignable(a, c, n);
  }
  const TExpToken* result = start;
  for (int32_t i = first; i < token->ArgumentCount(); ++i) {
    const TExpToken* argument = Argument(token, i);
    // The choice is kept as a whole argument, so type, subtype, size and scale come from the same
    // one. Text sizes 11, 21 and 16 select the second; on a tie the earlier argument stays.
    if (argument->Size > result->Size || argument->Scale > result->Scale) result = argument;
  }
  ResultFrom(token, result);
  MakeBooleanCompare(token, b);
}

}  // namespace kura
