// Numbers as engine text and back: the integer reader, the general float and currency texts with
// "." (or a caller's separator) as decimal separator, and the older packed decimal form of
// upgraded tables.
//
// Readers raise EConvertError (convert_error.h) with the offending text in the message. All
// routines are pure and safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/engine_types.h"

namespace kura {

// Reads a decimal integer with an optional sign ("+" or "-") and nothing else (no blanks, no
// hexadecimal). Return false, result untouched, on any other text or a value outside the type.
bool TryReadInt32Text(std::string_view text, int32_t& result);
bool TryReadInt64Text(std::string_view text, int64_t& result);

// The general float text: the shortest form with at most 15 significant digits, scientific
// ("1.5E20", "1E-7") outside 1E-5 .. 1E15; "." as decimal separator.
std::string FloatToEngineText(double value);

// Reads a float written with "." as decimal separator: optional blanks around, an optional sign,
// digits with at most one ".", an optional exponent ("E" or "e", optional sign, digits).
// Raises EConvertError "'%s' is not a valid floating point value" otherwise or on overflow.
double EngineTextToFloat(std::string_view text);

// The currency text: at most 4 decimals, no trailing zeros ("12.5", "-0.0001", "3").
std::string CurrencyToEngineText(TCurrency value);

// Reads a currency amount (same syntax as EngineTextToFloat), rounded exactly to whole
// ten-thousandths with ties to even. Raises EConvertError "'%s' is not a valid currency value"
// on a bad text or an amount outside the currency range.
TCurrency EngineTextToCurrency(std::string_view text);

// The same texts with separator in place of ".": the readers first turn every occurrence of
// separator into ".", the writers turn "." into separator.
double StrToFloatSep(std::string_view text, char separator);
TCurrency StrToCurrSep(std::string_view text, char separator);
std::string FloatToStrSep(char separator, double value);
std::string CurrToStrSep(char separator, TCurrency value);

// Decodes the older packed decimal: the last decimal digit of n gives the number of decimals of
// the digits before it (1252 is 1.25, 30 is 3, 7 is 0, -1252 is -1.25). Raises EConvertError
// when the amount lies outside the currency range.
TCurrency Int64ToCurrency(int64_t n);

}  // namespace kura
