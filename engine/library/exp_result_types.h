// The result types and subtypes of the expression operators, as the verifier assigns them. Pure
// functions; safe from any thread.
#pragma once

#include "engine/library/engine_types.h"
#include "engine/library/exp_token.h"

namespace kura {

// NOT gives Boolean; unary "-" and "+" the operand's type; other codes 0.
TEngineDataType UnaryResultType(TExpTokenCode code, TEngineDataType operand);
// The operand's subtype for "-" and "+", else 0.
TEngineSubType UnaryResultSubType(TExpTokenCode code, TEngineSubType operand);

// The type of left code right (comparisons, AND and OR give Boolean; "+" of two strings String,
// Date + integer Date, integer / integer Float, ...); 0 when the pair has no rule. Each rule is
// tried with the operands as given and then exchanged.
TEngineDataType BinaryResultType(TExpTokenCode code, TEngineDataType left, TEngineDataType right);

// Memo for "+" with a BLOB (or String + BLOB); money for "+" and "*" with one money operand and
// a number, and for "-" and "/" with a money left operand and a number; else 0. Tried with the
// subtypes as given and then exchanged (the types stay).
TEngineSubType BinaryResultSubType(TExpTokenCode code, TEngineDataType left,
                                   TEngineSubType leftSubType, TEngineDataType right,
                                   TEngineSubType rightSubType);

}  // namespace kura
