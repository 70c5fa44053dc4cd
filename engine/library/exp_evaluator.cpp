/*
 * Walks an expression tree recursively for one record and leaves each visited token holding its
 * own value, which its parent then reads. EvaluateToken dispatches on the token kind: operators
 * evaluate their operands and combine them, while functions are offered to one family after
 * another. Because results live in the tokens, a tree carries one evaluation at a time, and a
 * skipped branch keeps what it held before. Conditions are two-valued: tests read the 16-bit
 * Boolean without looking at IsNull, and SetNullValue zeroes the bytes, so a NULL made by it
 * counts as FALSE.
 */
#include "engine/library/exp_evaluator.h"

#include <algorithm>
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_convert.h"
#include "engine/library/exp_evaluation.h"
#include "engine/library/exp_operators.h"
#include "engine/library/expression_services.h"
#include "engine/library/pattern_match.h"
#include "engine/library/utf8_chars.h"

namespace kura {

namespace {

void NormalizeBooleanResult(TExpToken& token) {
  if (token.DataType == edtBoolean) SetBooleanValue(token, Int16Value(token) != 0);
}

// IsNull is cleared before the call, so the callback has to set it for a NULL column. Both the
// pointer and the function behind it are tested, since either can be empty.
void EvaluateColumn(TExpToken& token, const TEvaluationContext& c) {
  token.IsNull = false;
  if (c.callback == nullptr || !*c.callback) {
    TErrorContext error;
    error.errorCode = KURA_SQLPARSE;
    error.message = "Internal error: Column \"" + token.ColumnName + "\" specified illegally";
    EngineRaiseError(error);
  }
  (*c.callback)(c.context, c.record, &token);
}

void EvaluateBinary(TExpToken& token, const TEvaluationContext& c) {
  TExpToken* left = token.Left;
  TExpToken* right = token.Right;
  EvaluateToken(left, c);
  if (token.Code == ecAnd || token.Code == ecOr) {
    // Short circuit: a FALSE left side of AND, or a TRUE one of OR, decides alone.
    const bool leftTrue = Int16Value(*left) != 0;
    if (leftTrue == (token.Code == ecOr)) {
      // The right token is not evaluated here and still holds its value from an earlier record, if
      // it had one.
      SetBooleanValue(token, leftTrue);
      return;
    }
  }
  EvaluateToken(right, c);
  if (token.Code == ecAdd && IsTextToken(*left) && IsTextToken(*right)) {
    // Both sizes count a terminator and the result needs only one, hence the - 1: sizes 6 and 4
    // give 9, for 8 bytes of text. The sum is formed in 64 bits so that it cannot overflow before
    // the cap applies.
    const int64_t size = std::min<int64_t>(static_cast<int64_t>(left->Size) + right->Size - 1,
                                           MaxExpressionTextBytes + 1);
    token.SetSize(static_cast<int32_t>(std::max<int64_t>(size, 1)));
    token.Scale = 0;
  }
  EvaluateBinaryOperator(token.Code, *left, *right, token, c.locale);
}

void EvaluateStringCompare(TExpToken& token, const TEvaluationContext& c) {
  EvaluateToken(token.Left, c);
  EvaluateToken(token.Right, c);
  // The left side's type alone selects the comparison; PartialLength and CaseInsensitive play no
  // part in the other branch.
  if (token.Left->DataType == edtString || token.Left->DataType == edtBlob) {
    EvaluateStringEquality(token.Code, token.PartialLength, token.CaseInsensitive, *token.Left,
                           *token.Right, token, c.locale);
  } else {
    EvaluateBinaryOperator(token.Code, *token.Left, *token.Right, token, c.locale);
  }
}

bool EvaluateLike(TExpToken& token, const TEvaluationContext& c) {
  TExpToken* value = token.GetArgument(0);
  TExpToken* pattern = token.GetArgument(1);
  EvaluateToken(value, c);
  EvaluateToken(pattern, c);
  std::string_view escape;
  // The escape token is read as it stands, without being evaluated, and only its first UTF-8
  // character counts.
  if (const TExpToken* e = token.GetArgument(2); e != nullptr) {
    const std::string_view text = TokenText(*e);
    escape = text.substr(0, text.empty() ? 0 : Utf8CharLength(text, 0));
  }
  // A NULL on either side answers false, so LIKE gives FALSE and NOT LIKE, which negates this
  // answer, gives TRUE.
  if (value->IsNull || pattern->IsNull) return false;
  return MatchLikePattern(c.locale, TokenText(*value), TokenText(*pattern), escape);
}

bool EvaluateInList(TExpToken& token, const TEvaluationContext& c) {
  TExpToken* value = token.GetArgument(0);
  EvaluateToken(value, c);
  for (int32_t i = 1; i < token.ArgumentCount(); ++i) {
    TExpToken* item = token.GetArgument(i);
    if (item == nullptr) continue;
    EvaluateToken(item, c);
    // The token itself serves as scratch for each comparison; EvaluateExtended overwrites it with
    // the final outcome. The first match ends the loop, so later items are not evaluated.
    EvaluateBinaryOperator(ecEqual, *value, *item, token, c.locale);
    if (Int16Value(token) != 0) return true;
  }
  return false;
}

bool EvaluateInSubQuery(TExpToken& token, const TEvaluationContext& c) {
  TExpToken* value = token.GetArgument(0);
  const TExpToken* subQuery = token.GetArgument(1);
  EvaluateToken(value, c);
  ISqlExpressionServices* sql = SqlExpressionServices();
  IExpressionCursorServices* cursors = ExpressionCursorServices();
  if (sql == nullptr || cursors == nullptr || subQuery == nullptr) return false;
  // The value is applied to the subquery as a filter, and membership means that at least one
  // record is left in the result.
  THandleObject* result = sql->ApplySubQueryFilter(subQuery->Query, *value);
  return result != nullptr && cursors->GetRecordCount(result) != 0;
}

bool EvaluateBetween(TExpToken& token, const TEvaluationContext& c) {
  TExpToken* value = token.GetArgument(0);
  TExpToken* low = token.GetArgument(1);
  TExpToken* high = token.GetArgument(2);
  EvaluateToken(value, c);
  EvaluateToken(low, c);
  EvaluateToken(high, c);
  // The token holds each comparison in turn. For 6 BETWEEN 5 AND 1 the first test passes and the
  // second fails, so bounds given in reverse order are not swapped.
  EvaluateBinaryOperator(ecGreaterEqual, *value, *low, token, c.locale);
  if (Int16Value(token) == 0) return false;
  EvaluateBinaryOperator(ecLessEqual, *value, *high, token, c.locale);
  return Int16Value(token) != 0;
}

void EvaluateExtended(TExpToken& token, const TEvaluationContext& c) {
  bool outcome = false;
  switch (token.Code) {
    case ecLike:
      outcome = EvaluateLike(token, c);
      break;
    case ecNotLike:
      outcome = !EvaluateLike(token, c);
      break;
    case ecInList:
      outcome = EvaluateInList(token, c);
      break;
    case ecNotInList:
      outcome = !EvaluateInList(token, c);
      break;
    case ecInSubQuery:
      outcome = EvaluateInSubQuery(token, c);
      break;
    case ecNotInSubQuery:
      outcome = !EvaluateInSubQuery(token, c);
      break;
    case ecBetween:
      outcome = EvaluateBetween(token, c);
      break;
    case ecNotBetween:
      outcome = !EvaluateBetween(token, c);
      break;
    default:
      return;
  }
  SetBooleanValue(token, outcome);
}

void EvaluateAggregate(TExpToken& token, const TEvaluationContext& c) {
  TExpToken* argument = token.GetArgument(0);
  if (argument == nullptr) return;
  EvaluateToken(argument, c);
  // The token receives the argument's value for this record only; nothing is accumulated here.
  token.AssignValue(*argument);
  if (token.Code == ecList) EvaluateToken(token.GetArgument(1), c);
}

void EvaluateConditional(TExpToken& token, const TEvaluationContext& c) {
  // Evaluates just the chosen argument and converts it to the token's type, so the branch not
  // taken costs nothing and cannot raise an error.
  auto cast = [&](int32_t n) {
    TExpToken* chosen = token.GetArgument(n);
    if (chosen == nullptr) return;
    EvaluateToken(chosen, c);
    EvaluateCast(token, *chosen);
  };
  switch (token.Code) {
    case ecCast:
      cast(0);
      break;
    case ecIf: {
      TExpToken* condition = token.GetArgument(0);
      EvaluateToken(condition, c);
      cast(Int16Value(*condition) != 0 ? 1 : 2);
      break;
    }
    case ecIfNull: {
      TExpToken* value = token.GetArgument(0);
      EvaluateToken(value, c);
      // Argument 1 is the result for a NULL value and argument 2 the result otherwise; the tested
      // value is not itself returned.
      cast(value->IsNull ? 1 : 2);
      break;
    }
    case ecCoalesce:
      for (TExpToken* argument : token.Args) {
        if (argument == nullptr) continue;
        EvaluateToken(argument, c);
        if (!argument->IsNull) {
          EvaluateCast(token, *argument);
          return;
        }
      }
      SetNullValue(token);
      break;
    case ecNullIf: {
      TExpToken* a = token.GetArgument(0);
      TExpToken* b = token.GetArgument(1);
      TExpToken* scratch = token.GetArgument(2);
      EvaluateToken(a, c);
      EvaluateToken(b, c);
      if (scratch == nullptr) return;
      // The comparison goes into the third argument, a scratch token, because writing it into the
      // token would disturb the result's own value.
      EvaluateBinaryOperator(ecEqual, *a, *b, *scratch, c.locale);
      if (Int16Value(*scratch) != 0) {
        SetNullValue(token);
      } else {
        token.AssignValue(*a);
      }
      break;
    }
    case ecCase: {
      TExpToken* conditions = token.GetArgument(0);
      TExpToken* values = token.GetArgument(1);
      if (conditions == nullptr || values == nullptr) return;
      int32_t i = 0;
      for (; i < conditions->ArgumentCount(); ++i) {
        TExpToken* condition = conditions->GetArgument(i);
        EvaluateToken(condition, c);
        if (condition != nullptr && Int16Value(*condition) != 0) break;
      }
      // Conditions and values pair up by index. When no condition holds, i equals the condition
      // count and picks the extra last value: with 2 conditions and 3 values that is index 2. If
      // there is no such value the result is NULL.
      TExpToken* chosen = values->GetArgument(i);
      if (chosen == nullptr) {
        SetNullValue(token);
        return;
      }
      EvaluateToken(chosen, c);
      EvaluateCast(token, *chosen);
      break;
    }
    // Reached only when the walk meets these tokens directly; ecCase goes through their arguments
    // itself, which is how it evaluates no more than it needs.
    case ecCaseWhen:
    case ecCaseThen:
      for (TExpToken* argument : token.Args) EvaluateToken(argument, c);
      break;
    default:
      break;
  }
}

void EvaluateFunction(TExpToken& token, const TEvaluationContext& c) {
  token.IsNull = false;
  const TExpTokenCode code = token.Code;
  // The range test depends on the aggregate codes staying contiguous from ecSum to ecStdDev;
  // ecList lies outside it and is named separately.
  if ((code >= ecSum && code <= ecStdDev) || code == ecList) {
    EvaluateAggregate(token, c);
  } else if (code == ecCast || code == ecIf || code == ecIfNull || code == ecCoalesce ||
             code == ecNullIf || code == ecCase || code == ecCaseWhen || code == ecCaseThen) {
    EvaluateConditional(token, c);
  } else if (code == ecCustomFunction) {
    EvaluateCustomCall(token, c);
  } else if (!EvaluateTextFunction(token, c) && !EvaluateNumericFunction(token, c) &&
             !EvaluateDateFunction(token, c)) {
    // Last in the chain, with its answer ignored: a code that no family knows raises no error
    // here.
    EvaluateTableFunction(token, c);
  }
}

}  // namespace

void SetNullValue(TExpToken& token) {
  token.IsNull = true;
  // Size may differ from the allocated bytes, so the smaller one bounds the fill, and a negative
  // size clears nothing.
  const auto n = static_cast<size_t>(std::max(0, std::min(token.Size, token.DataSize())));
  if (n > 0) std::memset(token.Value(), 0, n);
}

void SetTokenText(TExpToken& token, std::string_view text) {
  const auto length = std::min<int64_t>(static_cast<int64_t>(text.size()), MaxExpressionTextBytes);
  // One byte more than the text, for the terminator; the size is set first so that the store works
  // with the new length.
  token.SetSize(static_cast<int32_t>(length) + 1);
  StoreTokenText(token, text, true);
}

void EvaluateToken(TExpToken* token, const TEvaluationContext& c) {
  if (token == nullptr) return;
  token->Truncated = false;
  switch (token->Kind) {
    case tkUnary:
      token->IsNull = false;
      EvaluateToken(token->Left, c);
      EvaluateUnaryOperator(token->Code, *token->Left, *token);
      break;
    case tkBinary:
      token->IsNull = false;
      EvaluateBinary(*token, c);
      break;
    case tkCompare:
      token->IsNull = false;
      EvaluateStringCompare(*token, c);
      break;
    case tkExtended:
      token->IsNull = false;
      EvaluateExtended(*token, c);
      break;
    case tkColumn:
      EvaluateColumn(*token, c);
      // A column returns before the Boolean normalization below, so its value stays exactly as the
      // callback delivered it.
      return;
    case tkFunction:
      EvaluateFunction(*token, c);
      break;
    default:
      return;
  }
  // Computed Booleans are reduced to the two standard values here, whatever non-zero number an
  // operator or function stored.
  NormalizeBooleanResult(*token);
}

void EvaluateExpression(TExpToken* token, const uint8_t* record, THandleObject* context,
                        const TColumnValueFunc& callback, uint32_t locale) {
  EvaluateToken(token, MakeEvaluationContext(record, context, callback, locale));
}

}  // namespace kura
