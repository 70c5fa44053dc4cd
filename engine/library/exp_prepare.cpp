/*
 * Turns a parsed expression into a second tree that is cheaper to evaluate for many records.
 * Prepare walks the source and copies it token by token, while operands without a column are
 * evaluated once and replaced by constants, converted to the type they are compared with where no
 * value is lost. Comparisons and LIKE whose pattern is literal text followed by wildcards become
 * prefix comparisons. The source tree stays with the caller, but folding evaluates inside its
 * tokens, so it must be writable and not in use elsewhere meanwhile.
 */
#include "engine/library/exp_prepare.h"

#include <cstring>
#include <string>

#include "engine/library/exp_convert.h"
#include "engine/library/exp_operators.h"
#include "engine/library/exp_tree.h"
#include "engine/library/utf8_chars.h"

namespace kura {

namespace {

// The literal prefix of a pattern of literal characters followed by a run of wildcards, with its
// escapes resolved; false when the pattern has another shape or contains otherWildcard unescaped.
bool SplitPrefixPattern(std::string_view text, char wildcard, char otherWildcard,
                        std::string_view escape, std::string& prefix) {
  // With '%' as the wildcard, "ab%%" gives "ab" and true, "%" gives an empty prefix and true, and
  // "ab" and "a%b" give false. After false, prefix may hold a partly collected text and must not
  // be used.
  prefix.clear();
  size_t at = 0;
  bool inWildcardRun = false;
  while (at < text.size()) {
    const size_t length = Utf8CharLength(text, at);
    const std::string_view ch = text.substr(at, length);
    // Tested before the wildcards, so an escaped wildcard counts as a literal: with "!" as the
    // escape, "a!%%" gives the prefix "a%". An escape with nothing after it, or one after the
    // wildcards have begun, spoils the shape.
    if (!escape.empty() && ch == escape) {
      if (inWildcardRun || at + length >= text.size()) return false;
      const size_t next = Utf8CharLength(text, at + length);
      prefix.append(text.substr(at + length, next));
      at += length + next;
      continue;
    }
    if (ch.size() == 1 && ch[0] == wildcard) {
      inWildcardRun = true;
    } else if (inWildcardRun || (otherWildcard != 0 && ch.size() == 1 && ch[0] == otherWildcard)) {
      return false;
    } else {
      prefix.append(ch);
    }
    at += length;
  }
  // Text without a final wildcard is an ordinary literal, not a prefix pattern.
  return inWildcardRun;
}

// Holds the settings of one preparation. The callback is kept by reference, so it must outlive the
// object.
class TPreparation {
 public:
  TPreparation(THandleObject* context, const TColumnValueFunc& callback, uint32_t locale,
               bool caseInsensitive, bool noPartialCompare)
      : context_(context),
        callback_(callback),
        locale_(locale),
        caseInsensitive_(caseInsensitive),
        noPartialCompare_(noPartialCompare) {}

  // The result belongs to the caller and shares no child with t. A column-free unary token is
  // folded here, but a binary token reached directly is copied and only its operands are folded:
  // in "a + 2 * 3" the right side becomes the constant 6 through PrepareOrFold. Null input and
  // token kinds not listed give nullptr.
  TExpressionPtr Prepare(TExpToken* t) {
    if (t == nullptr) return nullptr;
    switch (t->Kind) {
      case tkUnary: {
        if (!ContainsColumn(t->Left)) return Fold(t, t);
        TExpressionPtr copy = Copy(t);
        SetLeft(*copy, Prepare(t->Left));
        return copy;
      }
      case tkBinary:
      case tkCompare:
        // The range test relies on the comparison codes from ecEqual to ecLessEqual being
        // consecutive.
        if (t->Code >= ecEqual && t->Code <= ecLessEqual) return PrepareComparison(t);
        {
          TExpressionPtr copy = Copy(t);
          SetLeft(*copy, PrepareOrFold(t->Left, t->Left));
          SetRight(*copy, PrepareOrFold(t->Right, t->Right));
          return copy;
        }
      case tkExtended:
        return PrepareExtended(t);
      case tkColumn:
      case tkConstant:
        return Copy(t);
      case tkFunction: {
        TExpressionPtr copy = Copy(t);
        for (int32_t i = 0; i < t->ArgumentCount(); ++i) {
          TExpToken* argument = t->GetArgument(i);
          // The WHEN and THEN lists of CASE are structure, not values: their entries are folded.
          const bool list = argument != nullptr && argument->Kind == tkFunction &&
                            (argument->Code == ecCaseWhen || argument->Code == ecCaseThen);
          SetArgument(*copy, i, list ? Prepare(argument) : PrepareOrFold(argument, argument));
        }
        return copy;
      }
      default:
        return nullptr;
    }
  }

 private:
  // Clears the links so that the copy does not claim the children of the source. Args keeps its
  // length, filled with nulls, so that arguments can be set by index.
  static TExpressionPtr Copy(const TExpToken* t) {
    TExpressionPtr copy(new TExpToken());
    copy->Assign(*t);
    copy->Left = nullptr;
    copy->Right = nullptr;
    copy->Parent = nullptr;
    copy->Args.assign(t->Args.size(), nullptr);
    return copy;
  }
  // Takes over the child and sets its Parent, as do the two setters that follow; a null child is
  // allowed.
  static void SetLeft(TExpToken& parent, TExpressionPtr child) {
    if (child) child->Parent = &parent;
    parent.Left = child.release();
  }
  static void SetRight(TExpToken& parent, TExpressionPtr child) {
    if (child) child->Parent = &parent;
    parent.Right = child.release();
  }
  static void SetArgument(TExpToken& parent, int32_t n, TExpressionPtr child) {
    if (child) child->Parent = &parent;
    parent.SetArgument(n, child.release());
  }

  // Passes no record, which is why expression must not contain a column. The model supplies the
  // type the constant should take.
  TExpressionPtr Fold(const TExpToken* model, TExpToken* expression) {
    return TExpressionPtr(
        EvaluateToConstant(model, expression, nullptr, context_, callback_, locale_));
  }
  TExpressionPtr PrepareOrFold(TExpToken* x, const TExpToken* model) {
    if (x == nullptr) return nullptr;
    return ContainsColumn(x) ? Prepare(x) : Fold(model, x);
  }

  // Holds for UPPER(column) against UPPER(...), but not for UPPER against LOWER: only the same
  // function on both sides means that case is to be ignored.
  static bool SameCaseFunction(const TExpToken* column, const TExpToken* other) {
    return IsUpperLowerOfColumn(column) && IsUpperLowerCall(other) && column->Code == other->Code;
  }

  // Turns token into "TRUE = TRUE" (or "<>"): every row or none.
  static void MakeConstantCompare(TExpToken& token) {
    // The operator in token.Code is kept, and it decides between every row and none. The old
    // operands and arguments are freed, so pointers to them are invalid afterwards.
    token.PartialLength = 0;
    FreeExpression(token.Left);
    FreeExpression(token.Right);
    for (TExpToken*& argument : token.Args) FreeExpression(argument);
    token.Args.clear();
    TExpressionPtr operands[2];
    for (TExpressionPtr& value : operands) {
      value.reset(new TExpToken());
      value->Kind = tkConstant;
      value->Text = "TRUE";
      value->DataType = edtBoolean;
      value->SetSize(2);
      SetBooleanValue(*value, true);
    }
    MakeBinaryToken(token, token.Code, operands[0].release(), operands[1].release());
  }

  // Cuts the constant's text to prefix and makes token a prefix equality of its characters.
  static void MakePrefixCompare(TExpToken& token, TExpToken& constant, const std::string& prefix) {
    token.Kind = tkCompare;
    // Counts characters, not bytes: a prefix of one two-byte letter has length 1.
    token.PartialLength = static_cast<int32_t>(Utf8CharCount(prefix));
    constant.SetStringValue(prefix);
  }

  // Equality has its own wildcard, "*", without an escape: Name = 'Sm*' becomes a comparison of
  // the first 2 characters with 'Sm'. The right side is folded with the left as its model, so a
  // literal takes the type of the column where it can.
  TExpressionPtr PrepareComparison(TExpToken* t) {
    TExpressionPtr copy = Copy(t);
    if (SameCaseFunction(t->Left, t->Right)) copy->CaseInsensitive = true;
    TExpressionPtr preparedLeft = Prepare(t->Left);
    TExpressionPtr preparedRight = PrepareOrFold(t->Right, t->Left);
    MakeBinaryToken(*copy, copy->Code, preparedLeft.release(), preparedRight.release());
    TExpToken* right = copy->Right;
    // Wildcards and the case setting concern text constants under "=" and "<>" only; other
    // comparisons are finished here.
    if (right == nullptr || right->Kind != tkConstant || right->DataType != edtString ||
        right->IsNull || (t->Code != ecEqual && t->Code != ecNotEqual)) {
      return copy;
    }
    std::string prefix;
    const bool isPrefix = SplitPrefixPattern(TokenText(*right), '*', 0, {}, prefix);
    if (!caseInsensitive_ && !isPrefix) return copy;
    copy->Kind = tkCompare;
    copy->CaseInsensitive = caseInsensitive_;
    copy->PartialLength = 0;
    // With noPartialCompare_ set, the constant keeps its "*" and is compared as a whole.
    if (isPrefix && !noPartialCompare_) {
      if (prefix.empty()) {
        // Frees the token that right points to, so right must not be used after this call.
        MakeConstantCompare(*copy);
      } else {
        MakePrefixCompare(*copy, *right, prefix);
      }
    }
    return copy;
  }

  TExpressionPtr PrepareExtended(TExpToken* t) {
    TExpressionPtr copy = Copy(t);
    copy->Args.clear();
    TExpToken* value = t->GetArgument(0);
    switch (t->Code) {
      case ecLike:
      case ecNotLike: {
        if (SameCaseFunction(value, t->GetArgument(1))) copy->CaseInsensitive = true;
        SetArgument(*copy, 0, Prepare(value));
        SetArgument(*copy, 1, PrepareOrFold(t->GetArgument(1), value));
        if (t->GetArgument(2) != nullptr) SetArgument(*copy, 2, Prepare(t->GetArgument(2)));
        return PrefixLike(std::move(copy));
      }
      case ecInSubQuery:
      case ecNotInSubQuery:
        for (int32_t i = 0; i < t->ArgumentCount(); ++i) {
          SetArgument(*copy, i, Prepare(t->GetArgument(i)));
        }
        return copy;
      default: {
        // Every further argument must use the same case function as the column: one plain literal
        // in the list is enough to leave the flag alone.
        bool sameCase = IsUpperLowerOfColumn(value);
        for (int32_t i = 1; i < t->ArgumentCount(); ++i) {
          sameCase = sameCase && SameCaseFunction(value, t->GetArgument(i));
        }
        if (sameCase || t->ArgumentCount() <= 1) copy->CaseInsensitive = true;
        SetArgument(*copy, 0, Prepare(value));
        for (int32_t i = 1; i < t->ArgumentCount(); ++i) {
          SetArgument(*copy, i, PrepareOrFold(t->GetArgument(i), value));
        }
        return copy;
      }
    }
  }

  // LIKE with a pattern of literal characters and a final run of "%" (no "_") becomes a prefix
  // equality; a pattern of "%" only stays LIKE, because LIKE is FALSE for a NULL value while an
  // equality of two constants would hold for it.
  static TExpressionPtr PrefixLike(TExpressionPtr like) {
    // LIKE 'ab%' becomes ecEqual with PartialLength 2 and the constant 'ab'; NOT LIKE becomes
    // ecNotEqual.
    TExpToken* pattern = like->GetArgument(1);
    const TExpToken* escapeToken = like->GetArgument(2);
    if (pattern == nullptr || pattern->Kind != tkConstant || pattern->DataType != edtString ||
        pattern->IsNull) {
      return like;
    }
    std::string_view escape = escapeToken != nullptr ? TokenText(*escapeToken) : std::string_view();
    // Only the first character of the escape text counts, and it may be several bytes long.
    escape = escape.substr(0, escape.empty() ? 0 : Utf8CharLength(escape, 0));
    std::string prefix;
    if (!SplitPrefixPattern(TokenText(*pattern), '%', '_', escape, prefix) || prefix.empty()) {
      return like;
    }
    like->Code = like->Code == ecLike ? ecEqual : ecNotEqual;
    // The value and the pattern move from Args to Left and Right without a copy. The escape has no
    // place in a comparison and is freed; Args is then cleared so that no token has two owners.
    like->Left = like->Args[0];
    like->Right = pattern;
    TExpToken* escapeArgument = like->ArgumentCount() > 2 ? like->Args[2] : nullptr;
    FreeExpression(escapeArgument);
    like->Args.clear();
    MakePrefixCompare(*like, *pattern, prefix);
    return like;
  }

  THandleObject* context_;
  const TColumnValueFunc& callback_;
  uint32_t locale_;
  bool caseInsensitive_;
  bool noPartialCompare_;
};

}  // namespace

// Passes no second wildcard, so unlike PrefixLike it treats "_" as a literal, and it accepts a
// pattern of wildcards alone.
bool IsPrefixLikePattern(std::string_view text, char wildcard, std::string_view escape) {
  std::string prefix;
  return SplitPrefixPattern(text, wildcard, 0, escape, prefix);
}

// The caller owns the result, which carries the source text of expression.
TExpToken* EvaluateToConstant(const TExpToken* model, TExpToken* expression, const uint8_t* record,
                              THandleObject* context, const TColumnValueFunc& callback,
                              uint32_t locale) {
  TExpressionPtr constant(new TExpToken());
  constant->Kind = tkConstant;
  EvaluateIntoConstant(*constant, model, expression, record, context, callback, locale);
  constant->Text = expression->Text;
  return constant.release();
}

void EvaluateIntoConstant(TExpToken& constant, const TExpToken* model, TExpToken* expression,
                          const uint8_t* record, THandleObject* context,
                          const TColumnValueFunc& callback, uint32_t locale) {
  // Taken before the constant changes: the model may be the constant itself.
  const TEngineDataType modelType = model->DataType;
  const TEngineSubType modelSubType = model->SubType;
  const auto modelScale = model->Scale;
  const auto modelSize = model->Size;
  // The result is left in the expression token itself and copied from there.
  EvaluateExpression(expression, record, context, callback, locale);
  constant.AssignValue(*expression);
  // Text is never converted to the type of the model, and a value already of that type needs no
  // work.
  if (constant.DataType == edtString || constant.DataType == modelType) return;
  if (constant.IsNull) {
    // A NULL takes the model's type with an empty value: ordered against a text it is the empty
    // text, as a NULL text is.
    constant.DataType = modelType;
    constant.SubType = modelSubType;
    constant.Scale = modelScale;
    constant.SetSize(modelSize);
    if (constant.DataSize() > 0)
      std::memset(constant.Value(), 0, static_cast<size_t>(constant.DataSize()));
    return;
  }
  // The value in the model's type; kept only when it stands for the same value.
  TExpToken converted;
  // Against an integer model, 2.0 becomes the integer 2, while 2.5 has no equal integer and stays
  // as it was evaluated.
  converted.Kind = tkConstant;
  converted.DataType = modelType;
  converted.SubType = modelSubType;
  converted.Scale = modelScale;
  converted.SetSize(modelSize);
  bool truncated = false;
  if (!ConvertTokenValue(constant.DataType, constant.Value(), modelType, modelScale,
                         converted.Value(), truncated) ||
      truncated) {
    return;
  }
  TExpToken same;
  same.DataType = edtBoolean;
  // Catches conversions that succeed without reporting truncation but still change the value.
  EvaluateBinaryOperator(ecEqual, constant, converted, same, locale);
  if (Int16Value(same) == 0) return;
  constant.AssignValue(converted);
  constant.IsNull = false;
}

// The caller owns the returned tree and still owns token; a null token gives nullptr.
TExpToken* PrepareFilterExpression(TExpToken* token, THandleObject* context,
                                   const TColumnValueFunc& callback, uint32_t locale,
                                   bool caseInsensitive, bool noPartialCompare) {
  TPreparation preparation(context, callback, locale, caseInsensitive, noPartialCompare);
  return preparation.Prepare(token).release();
}

}  // namespace kura
