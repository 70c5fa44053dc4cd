// Custom-function calls of expressions: the evaluator's side of calling a function that the
// application defines. The arguments are evaluated, packed into a parameter record described by
// one field per argument, and handed to the custom-function call of the registered engine
// services; the returned bytes become the token's value.
//
// Parameter record: per argument its has-value byte (0 for NULL and for a String that is empty
// once its trailing blanks are removed, fixed CHAR values keep their blanks), then the value in
// its storage form. A String longer than 512 characters and a BLOB travel as a memo reference of
// 8 bytes: the 32-bit byte length and the 32-bit offset in the record where the bytes follow,
// after every argument slot.
//
// Thread-safety: none; a tree is evaluated by one thread at a time.
#pragma once

#include <cstdint>

#include "engine/library/exp_evaluator.h"

namespace kura {

// Evaluates a custom-function token (code 98). The definition is looked up once by the token's
// Text and cached in its CustomFunction field. Errors while evaluating the arguments pass to the
// caller; errors of the call itself make the token NULL, as does a call without result.
void EvaluateCustomFunction(TExpToken* token, const uint8_t* record, THandleObject* context,
                            const TColumnValueFunc& callback, uint32_t locale);

// Longest argument field name handed to the hook (bytes).
inline constexpr size_t MaxCustomArgumentNameLength = 60;

}  // namespace kura
