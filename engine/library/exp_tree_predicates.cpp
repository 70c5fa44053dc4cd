// The tree edits of the optimisers and the tree predicates.

#include "engine/library/exp_prepare.h"

namespace kura {

namespace {

// LIST is tested apart because its code, 109, lies outside the unbroken run from SUM to STDDEV, 21
// to 27.
bool IsAggregateCode(TExpTokenCode code) {
  return (code >= ecSum && code <= ecStdDev) || code == ecList;
}

// Which operands a walk descends into.
struct TWalk {
  bool unaryOperand = true;
  bool compareOperands = true;
  bool aggregateArguments = true;
};

// Whether match holds for token or a token under it that walk reaches. The match is a template
// argument, not a std::function: these walks run over every tree of every statement.
template <typename Match>
bool AnyToken(const TExpToken* token, TWalk walk, const Match& match) {
  if (token == nullptr) return false;
  // The token itself is matched before its kind is looked at, so a cleared walk flag hides only
  // what lies below a token, not the token. ContainsNotOperator relies on this to see a NOT whose
  // operand it does not enter.
  if (match(*token)) return true;
  switch (token->Kind) {
    case tkUnary:
      return walk.unaryOperand && AnyToken(token->Left, walk, match);
    case tkCompare:
      if (!walk.compareOperands) return false;
      [[fallthrough]];
    case tkBinary:
      return AnyToken(token->Left, walk, match) || AnyToken(token->Right, walk, match);
    case tkFunction:
      if (!walk.aggregateArguments && IsAggregateCode(token->Code)) return false;
      [[fallthrough]];
    case tkExtended:
      // Empty argument slots need no test here, because the recursive call answers false for
      // nullptr.
      for (const TExpToken* argument : token->Args) {
        if (AnyToken(argument, walk, match)) return true;
      }
      return false;
    default:
      return false;
  }
}

bool HasKind(const TExpToken* token, TExpTokenKind kind, TWalk walk) {
  return AnyToken(token, walk, [kind](const TExpToken& t) { return t.Kind == kind; });
}

bool HasKind(const TExpToken* token, TExpTokenKind kind) { return HasKind(token, kind, TWalk{}); }

// The child must hang on Left or Right of parent: whatever is not found on Left is taken to be on
// Right.
TExpToken*& SlotOf(TExpToken* parent, TExpToken* child) {
  return parent->Left == child ? parent->Left : parent->Right;
}

}  // namespace

// On its own this changes what the comparison means; it has to go with SwapOperands, as in
// MirrorComparison, where 5 < Amount becomes Amount > 5. Codes without a direction, such as
// equality, stay as they are.
void MirrorCompareOperator(TExpToken* token) {
  // The operator's text follows its code, so that the tree's SQL text stays right.
  switch (token->Code) {
    case ecGreater:
      token->Code = ecLess;
      token->Text = "<";
      break;
    case ecLess:
      token->Code = ecGreater;
      token->Text = ">";
      break;
    case ecGreaterEqual:
      token->Code = ecLessEqual;
      token->Text = "<=";
      break;
    case ecLessEqual:
      token->Code = ecGreaterEqual;
      token->Text = ">=";
      break;
    default:
      break;
  }
}

TExpToken* SwapOperands(TExpToken* token) {
  // Both operands keep the same parent, so their Parent links need no change.
  std::swap(token->Left, token->Right);
  return token;
}

void MirrorComparison(TExpToken* token) {
  MirrorCompareOperator(token);
  SwapOperands(token);
}

void ExchangeTokens(TExpToken* a, TExpToken* b) {
  TExpToken* p = a->Parent;
  TExpToken* q = b->Parent;
  // For tokens under different parents, each takes the other's slot and brings its own subtree
  // along. A token without a parent is a root, and a pointer the caller holds to it is not
  // updated.
  if (p != nullptr) SlotOf(p, a) = b;
  b->Parent = p;
  if (q != nullptr) SlotOf(q, b) = a;
  a->Parent = q;
}

void AndExpressions(TExpToken*& slot, TExpToken* expression) {
  if (slot == nullptr) {
    slot = expression;
    return;
  }
  // The conditions gathered so far become the left operand, so adding a, b and c in turn gives (a
  // AND b) AND c.
  slot = NewBooleanBinaryToken(ecAnd, slot, expression, "AND");
}

bool ContainsNotOperator(const TExpToken* token) {
  TWalk walk;
  // The walk stops at every unary operator, so a NOT below a minus sign is not found.
  walk.unaryOperand = false;
  return AnyToken(token, walk,
                  [](const TExpToken& t) { return t.Kind == tkUnary && t.Code == ecNot; });
}

bool ContainsColumn(const TExpToken* token) { return HasKind(token, tkColumn); }

bool ContainsColumnOutsideAggregate(const TExpToken* token) {
  TWalk walk;
  // SUM(Amount) + 1 answers false, SUM(Amount) + Price answers true.
  walk.aggregateArguments = false;
  return HasKind(token, tkColumn, walk);
}

bool ContainsConstant(const TExpToken* token) { return HasKind(token, tkConstant); }

bool ContainsTextSearch(const TExpToken* token) {
  const TWalk walk;
  return AnyToken(token, walk, [](const TExpToken& t) {
    return t.Kind == tkFunction && t.Code == ecTextSearch;
  });
}

bool ContainsAggregate(const TExpToken* token) {
  TWalk walk;
  // An aggregate below a tkCompare token does not count, while one below a tkBinary token does.
  walk.compareOperands = false;
  return AnyToken(token, walk, [](const TExpToken& t) {
    return t.Kind == tkFunction && IsAggregateCode(t.Code);
  });
}

bool IsUpperLowerCall(const TExpToken* token) {
  return token != nullptr && token->Kind == tkFunction &&
         (token->Code == ecUpper || token->Code == ecLower);
}

bool IsUpperLowerOfColumn(const TExpToken* token) {
  // IsUpperLowerCall comes first because it also rejects nullptr, which the argument tests could
  // not take.
  return IsUpperLowerCall(token) && token->ArgumentCount() == 1 &&
         token->GetArgument(0) != nullptr && token->GetArgument(0)->Kind == tkColumn;
}

}  // namespace kura
