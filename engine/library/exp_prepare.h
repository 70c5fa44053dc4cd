// Filter preparation: the prepared copy of a verified expression tree, in which every subtree
// without a column is computed once into a constant, constants compared with a column take the
// column's type where that loses nothing, string equality with a trailing "*" becomes a prefix
// comparison and LIKE with a pure prefix pattern ("ab%") the same prefix comparison (kind 3
// tokens with PartialLength), so that filters match them against indexes and evaluate them
// quickly. Also the small tree edits of the optimisers and the tree predicates.
//
// Deliberate differences between a prepared and an unprepared tree: "=" and "<>" against a
// String constant ending in "*" compare a prefix (unless noPartialCompare), a text of "*" only
// holds for every row ("=") or none ("<>"), caseInsensitive compares texts without case, and
// CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP and RAND outside a column's subtree keep the value
// they had at preparation. Everything else selects the same rows.
//
// Thread-safety: none; a tree is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/library/exp_evaluator.h"
#include "engine/library/exp_token.h"

namespace kura {

// The prepared copy of token, owned by the caller (free with FreeExpression); nullptr for a token
// of a kind it does not know. Errors of folding (evaluation errors) pass to the caller, and no
// partial tree is left behind.
TExpToken* PrepareFilterExpression(TExpToken* token, THandleObject* context,
                                   const TColumnValueFunc& callback, uint32_t locale,
                                   bool caseInsensitive, bool noPartialCompare);

// A new constant token holding the value of expression, in model's type when the value converts
// to it without loss; otherwise (a value beyond model's range, a fraction for an integer model, a
// timestamp for a Date model, a pair without a rule) in its own type, so that the comparison
// against the model's column keeps its meaning.
TExpToken* EvaluateToConstant(const TExpToken* model, TExpToken* expression, const uint8_t* record,
                              THandleObject* context, const TColumnValueFunc& callback,
                              uint32_t locale);
// The same value given to constant (its value, type and size; nothing else of it changes), for a
// constant computed again and again. model may be constant itself: its type before counts.
void EvaluateIntoConstant(TExpToken& constant, const TExpToken* model, TExpToken* expression,
                          const uint8_t* record, THandleObject* context,
                          const TColumnValueFunc& callback, uint32_t locale);

// True when text is literal characters followed by a non-empty run of the wildcard at its end
// (a text of wildcards only included). The escape character (empty for none) makes the character
// after it literal, so an escaped final wildcard ("ab!%" with "!") is not a prefix pattern.
bool IsPrefixLikePattern(std::string_view text, char wildcard, std::string_view escape);

// ">" <-> "<", ">=" <-> "<="; other codes unchanged.
void MirrorCompareOperator(TExpToken* token);
// Exchanges Left and Right; answers token.
TExpToken* SwapOperands(TExpToken* token);
// MirrorCompareOperator, then SwapOperands: 5 < x becomes x > 5.
void MirrorComparison(TExpToken* token);
// Exchanges two subtrees between their parents' operand slots. REQUIRES: different parents.
void ExchangeTokens(TExpToken* a, TExpToken* b);
// slot := expression when empty, else a new AND of the slot's tree and expression.
void AndExpressions(TExpToken*& slot, TExpToken* expression);

// Tree predicates.
bool ContainsNotOperator(const TExpToken* token);
bool ContainsColumn(const TExpToken* token);
bool ContainsColumnOutsideAggregate(const TExpToken* token);
bool ContainsConstant(const TExpToken* token);
bool ContainsTextSearch(const TExpToken* token);
bool ContainsAggregate(const TExpToken* token);
// A function token UPPER (31) or LOWER (32).
bool IsUpperLowerCall(const TExpToken* token);
// The same with exactly one argument, a column token.
bool IsUpperLowerOfColumn(const TExpToken* token);

}  // namespace kura
