// Small string and number conversions used all over the application.
//
// Texts are UTF-8. Where a helper counts characters, a Japanese character is one character;
// where it counts bytes, a cut never splits a character (it moves to the character's start).
// Pure functions; thread-safe. Only DigitsToInt and the Variant readers raise (EConvertError,
// app_errors.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/dataset/variant.h"

namespace kiwa {

// "1" or "0".
std::string BoolToDigit(bool flag);

// "true" or "false", for SQL texts.
std::string BoolToWord(bool flag);

// text as an SQL text literal: between single quotes, every "'" inside doubled ("O'Neil" gives
// "'O''Neil'"). Every text placed into a statement as a literal goes through here, so that a
// quote in a computer name, a data-set name or a key can neither break nor change the statement.
std::string QuotedText(const std::string& text);

// " ﾁｪｯｸ " or " ﾁｪｯｸ　ﾅｼ " (half-width katakana, which the screen reader reads by sound).
std::string CheckMarkText(bool flag);

// The last n bytes of text (the whole text when n is larger; "" for n <= 0).
std::string RightChars(const std::string& text, int n);

// text repeated n times; "" for n <= 0.
std::string RepeatText(const std::string& text, int n);

// RightChars(fill repeated n times + the decimal number, n): 5, " ", 2 gives " 5"; 930, "0", 4
// gives "0930"; 12345, "0", 4 gives "2345".
std::string PadNumber(int64_t number, const std::string& fill, int n);

// count > 0: count characters from character number start (start <= 0 counts as 1; fewer when the
// text ends first). count == 0: the bytes from byte position start (1-based) to the end. count < 0:
// "".
std::string MbcsCopy(const std::string& text, int start, int count);

// The number of characters, counted as UTF-16 units (the length of the text as a wide string).
int CharCount(const std::string& text);

// True when every byte is 0-9 (also for an empty text).
bool IsAllDigits(const std::string& text);

// 0 for an empty text; otherwise the characters 0-9 and "-" are kept and read as one integer (0
// when none is kept): "9時30分" gives 930. Throws EConvertError when the kept characters are no
// integer (a lone "-", a "-" between digits) or lie outside the 32-bit range.
int32_t DigitsToInt(const std::string& text);

// The digits 0-9 of text; "0" when there are none.
std::string DigitsOnly(const std::string& text);

// text, or defaultText when text is empty.
std::string IfEmptyStr(const std::string& text, const std::string& defaultText);

// value, or defaultValue when value is 0.
int64_t IfZeroInt(int64_t value, int64_t defaultValue);

// value as text; defaultText when value is Null. Throws EConvertError when value has no text form.
std::string VariantText(const kura::Variant& value, const std::string& defaultText);

// value as an integer; defaultValue when value is Null. Throws EConvertError when value does not
// convert.
int32_t VariantInt(const kura::Variant& value, int32_t defaultValue);

// value turned into text and read as a boolean ("True", "False" in any letter case, or a number,
// non-zero being true); defaultValue when value is Null. Throws EConvertError for any other text.
bool VariantBool(const kura::Variant& value, bool defaultValue);

// Reads text as a decimal 32-bit integer: optional leading blanks, an optional sign, digits,
// nothing after. Throws EConvertError otherwise (also for an empty text).
int32_t StrToInt(const std::string& text);

}  // namespace kiwa
