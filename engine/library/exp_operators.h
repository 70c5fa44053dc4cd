// Operator evaluation: the values of unary, binary, string-equality and comparison tokens of an
// expression tree, computed from their already evaluated operand tokens. The verifier has set
// every result token's type, subtype, size and scale; these routines only fill the value buffer
// and IsNull.
//
// NULL rules (two-valued): NULL = NULL is TRUE and NULL <> NULL FALSE; a NULL against a value
// makes "=" FALSE and "<>" TRUE; ">=" and "<=" of two NULLs are TRUE, ">" and "<" FALSE, and every
// ordering against one NULL is FALSE. Arithmetic on a NULL operand, and division or MOD by zero,
// gives NULL. Integer arithmetic wraps in 32 or 64 bits; Float results that are not finite raise
// EFloatingPointError; a BCD result outside the currency range raises it as well.
//
// Texts are compared with CompareLocaleText under the evaluation context's locale (0 = bytes);
// trailing blanks count. A Boolean result is always stored as the 16-bit value 0 or 1.
//
// Thread-safety: none beyond the tokens'; each routine touches only the tokens it is given.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/library/exp_token.h"

namespace kura {

// NOT (9), unary minus (15) and plus (16); other codes leave result untouched.
void EvaluateUnaryOperator(TExpTokenCode code, const TExpToken& operand, TExpToken& result);

// The comparisons (3..8), AND (10), OR (11), "+" (17, also "||" of two texts), "-" (18), "*"
// (19), "/" (20) and MOD (72). Type pairs the verifier never admits leave result untouched. For
// "+" of two texts, result's Size is at least the joined length + 1 (the evaluator sets it), or
// it is grown here.
void EvaluateBinaryOperator(TExpTokenCode code, const TExpToken& left, const TExpToken& right,
                            TExpToken& result, uint32_t locale);

// "=" (3) or "<>" (4) of two texts made by filter preparation: with partialLength > 0 only the
// first partialLength characters of the right text (and as many bytes of the left) count, so "="
// is a prefix test; caseInsensitive compares without case.
void EvaluateStringEquality(TExpTokenCode code, int32_t partialLength, bool caseInsensitive,
                            const TExpToken& left, const TExpToken& right, TExpToken& result,
                            uint32_t locale);

// The text held in a token's value buffer: the bytes up to the first zero inside Size.
std::string_view TokenText(const TExpToken& token);
// True for String values and memo BLOBs.
bool IsTextToken(const TExpToken& token);
// Stores b as a Boolean value 0 or 1.
void SetBooleanValue(TExpToken& token, bool b);
// The 16-bit value at the start of the buffer (the Boolean reading of conditions).
int16_t Int16Value(const TExpToken& token);
// Writes text and a terminating zero into token, growing its size when the text needs more room;
// an empty text makes the token NULL when emptyIsNull.
void StoreTokenText(TExpToken& token, std::string_view text, bool emptyIsNull);

// Longest text an expression produces (bytes); longer results of "+", REPEAT and REPLACE are cut
// at a character boundary.
inline constexpr int64_t MaxExpressionTextBytes = 16 * 1024 * 1024;

}  // namespace kura
