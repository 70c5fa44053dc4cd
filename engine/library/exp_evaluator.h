// EvaluateExpression: the value of a verified expression tree for the current row. The walk is
// depth first; every token's value stays in its own buffer with its IsNull flag, and the root
// holds the value of the whole expression. Column tokens get their values from the caller's
// column callback; the operators are those of exp_operators.h, the custom functions those of
// exp_custom_call.h.
//
// Only the needed operand of AND and OR, and only the chosen branch of IF, IFNULL, CASE and
// COALESCE, is evaluated: the column callback is not called for the others.
//
// Errors: a column token without a callback raises KURA_SQLPARSE ("Internal error: Column "x"
// specified illegally"); floating-point failures raise EFloatingPointError except in ACOS,
// ASIN, COT, EXP, LOG and LOG10, which give NULL; errors of the SQL engine (IN sub-queries)
// pass through. A failed CAST gives NULL, never an error.
//
// Thread-safety: none; a tree is evaluated by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/library/exp_token.h"

namespace kura {

class THandleObject;

// Fills the column token's value buffer, Size and IsNull for the current row.
using TColumnValueFunc =
    std::function<void(THandleObject* context, const uint8_t* record, TExpToken* token)>;

// Evaluates the tree rooted at token. record and context are only handed to the callback (and
// context to custom functions); locale governs text comparison, LIKE, UPPER and LOWER (0 = bytes).
// callback may be empty when the tree holds no column.
void EvaluateExpression(TExpToken* token, const uint8_t* record, THandleObject* context,
                        const TColumnValueFunc& callback, uint32_t locale);

// EXTRACT (codes 51..60) of operand into result, an Integer: YEAR, MONTH, WEEK (ISO), DAY,
// DAYOFWEEK (ISO, Monday 1), DAYOFYEAR, HOUR, MINUTE, SECOND, MSECOND. A part the operand's type
// does not carry is 0; a NULL operand gives NULL.
void EvaluateExtract(const TExpToken& operand, TExpToken& result);

// Copies or converts source's value into destination's type, size and scale (CAST, and the value
// chosen by IF, IFNULL, COALESCE and CASE). A value that does not convert makes destination NULL.
// A String destination is cut to Size - 1 bytes at a character boundary and terminated.
void EvaluateCast(TExpToken& destination, const TExpToken& source);

}  // namespace kura
