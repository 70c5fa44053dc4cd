// Whole-tree operations on TExpToken trees: deep copy, structural equality, freeing, the SQL text
// of a tree, the first column reference, the token standing last in the source, and the code of
// an aggregate name. None of them raises an engine error; a missing tree is accepted everywhere.
//
// Thread-safety: none; a tree is used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/library/exp_token.h"

namespace kura {

// A new tree with the same shape and tokens (TExpToken::Assign of each), or nullptr for nullptr.
// Empty argument slots stay empty.
TExpToken* CopyExpression(const TExpToken* tree);

// True when both trees are missing, or both present with the same shape and equal tokens: kind,
// code, column name (ASCII case-insensitive), table name (locale case-insensitive), partial length,
// case flag, reserved byte, type, subtype, size, scale, and for constants IsNull and the value.
bool SameExpression(const TExpToken* a, const TExpToken* b);

// Frees the whole tree and sets tree to nullptr; a missing tree is left alone.
void FreeExpression(TExpToken*& tree);

// Tokens on the longest path from the root down (0 for nullptr). Walks without recursion.
int32_t ExpressionDepth(const TExpToken* tree);

// Owning handle of a tree: frees it with FreeExpression.
struct ExpressionDeleter {
  void operator()(TExpToken* tree) const { FreeExpression(tree); }
};
using TExpressionPtr = std::unique_ptr<TExpToken, ExpressionDeleter>;

// The SQL text of the tree ("Amount * 2 > 10", "x IN (1 , 2)", "CAST(x,VARCHAR(20))"); empty for
// nullptr.
std::string ExpressionToText(const TExpToken* tree);

// The first column reference in operand order, or nullptr.
TExpToken* FirstColumnToken(TExpToken* tree);

// The operator token of the tree that stands last in the source (by Line, then Column), used for
// error positions. REQUIRES: tree != nullptr.
TExpToken* LastTokenByPosition(TExpToken* tree);

// 21 SUM, 22 RUNSUM, 23 COUNT, 24 MIN, 25 MAX, 26 AVG, 27 STDDEV, 109 LIST (case-insensitive);
// 0 for every other name.
TExpTokenCode AggregateFunctionCode(std::string_view name);

}  // namespace kura
