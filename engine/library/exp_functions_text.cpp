// The text functions of expressions. Counts and positions are whole UTF-8 characters; every
// produced text is terminated and bounded by MaxExpressionTextBytes.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/library/cstrings.h"
#include "engine/library/exp_convert.h"
#include "engine/library/exp_evaluation.h"
#include "engine/library/exp_operators.h"
#include "engine/library/little_endian.h"
#include "engine/library/utf8_chars.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

// An argument that was not given counts as 0, so callers for which absence means something else
// must test the pointer themselves.
int64_t IntegerArgument(const TExpToken* argument) {
  return argument == nullptr ? 0 : NumericValueAsInteger(argument->DataType, argument->Value());
}

void SetIntegerResult(TExpToken& token, int32_t n) {
  EncodeFixed32(token.Value(), static_cast<uint32_t>(n));
}

// The characters [start, start + count) of text (0-based character positions).
std::string_view CharRange(std::string_view text, int64_t start, int64_t count) {
  const size_t from = Utf8ByteOffset(text, static_cast<size_t>(start));
  // This offset is measured from the new start, so it is a byte length and not an end position.
  // For "aéb" with start 1 and count 1, from is 1 and to is 2, the two bytes of é.
  const size_t to = Utf8ByteOffset(text.substr(from), static_cast<size_t>(count));
  return text.substr(from, to);
}

void Substring(TExpToken& token, const TEvaluationContext& c) {
  TExpToken* text = token.GetArgument(0);
  TExpToken* start = token.GetArgument(1);
  TExpToken* length = token.GetArgument(2);
  EvaluateToken(text, c);
  EvaluateToken(start, c);
  EvaluateToken(length, c);
  const std::string_view value = TokenText(*text);
  // Positions count from 1, and a smaller start is moved to 1 without shortening the requested
  // length.
  const int64_t first = std::max<int64_t>(IntegerArgument(start), 1);
  // The characters left from first to the end cap the requested length. For "abcdef" with start 4
  // and length 10 that is 6 - 4 + 1 = 3, giving "def"; with start 9 it is -2, which is raised to 0
  // below.
  int64_t count = static_cast<int64_t>(Utf8CharCount(value)) - first + 1;
  if (length != nullptr) count = std::min(count, IntegerArgument(length));
  count = std::max<int64_t>(count, 0);
  // A count of 0 skips CharRange, so a start beyond the end is never used as a position.
  SetTokenText(token, count == 0 ? std::string_view() : CharRange(value, first - 1, count));
}

// The arguments are stored as search, replacement, text.
void Replace(TExpToken& token, const TEvaluationContext& c) {
  TExpToken* search = token.GetArgument(0);
  TExpToken* replacement = token.GetArgument(1);
  TExpToken* text = token.GetArgument(2);
  EvaluateToken(text, c);
  EvaluateToken(replacement, c);
  EvaluateToken(search, c);
  const std::string_view s = TokenText(*search);
  const std::string_view r = TokenText(*replacement);
  const std::string_view t = TokenText(*text);
  std::string result;
  // The final length is computed before anything is built, so a replacement that would grow far
  // past the limit never allocates its full result.
  if (StrReplacedLength(s, r, t) <= static_cast<size_t>(MaxExpressionTextBytes)) {
    StrReplaceAll(s, r, t, result);
  } else {
    // Too long a result: replace until the bound is reached; SetTokenText cuts the rest.
    size_t at = 0;
    while (result.size() <= static_cast<size_t>(MaxExpressionTextBytes)) {
      const size_t found = Utf8Find(t, s, at);
      if (found == std::string_view::npos) {
        result.append(t.substr(at));
        break;
      }
      result.append(t.substr(at, found - at)).append(r);
      // The search resumes behind the match in the source text, so a replacement that contains the
      // search text is not replaced again.
      at = found + s.size();
    }
  }
  SetTokenText(token, result);
}

void Trim(TExpToken& token, const TEvaluationContext& c) {
  // Argument 0, the character, is a constant of the parser and needs no evaluation.
  const TExpToken* character = token.GetArgument(0);
  TExpToken* text = token.GetArgument(1);
  EvaluateToken(text, c);
  // The value is copied into the token first, and the trimming then works on a further copy, which
  // leaves the operand unchanged.
  token.AssignValue(*text);
  std::string_view trimChar = character != nullptr ? TokenText(*character) : std::string_view();
  // Only the first character of the trim text counts, taken with all its UTF-8 bytes. An empty
  // text is tested first because it has no character to measure.
  trimChar = trimChar.substr(0, trimChar.empty() ? 0 : Utf8CharLength(trimChar, 0));
  std::string value(TokenText(token));
  if (token.Code == ecLeadingTrim) {
    TrimCharLeft(value.data(), trimChar);
  } else if (token.Code == ecTrailingTrim) {
    TrimCharRight(value.data(), trimChar);
  } else {
    TrimCharEnds(value.data(), trimChar);
  }
  // The trim helpers shorten the terminated text in place without changing the string's size, so
  // the new length is read from the terminator.
  value.resize(strlen(value.c_str()));
  // A text that is trimmed away completely becomes NULL: trimming "x" from both ends of "xxx"
  // leaves nothing.
  StoreTokenText(token, value, true);
}

void CaseMap(TExpToken& token, const TEvaluationContext& c) {
  TExpToken* text = token.GetArgument(0);
  EvaluateToken(text, c);
  // The mapping below overwrites its buffer, so it must run on the token's copy and not on the
  // operand, whose value would otherwise change.
  token.AssignValue(*text);
  auto* chars = reinterpret_cast<char*>(token.Value());
  const auto length = TokenText(token).size();
  if (token.Code == ecUpper) {
    UpperCaseLocale(c.locale, chars, length);
  } else {
    LowerCaseLocale(c.locale, chars, length);
  }
}

void LeftRightRepeat(TExpToken& token, const TEvaluationContext& c) {
  TExpToken* text = token.GetArgument(0);
  TExpToken* count = token.GetArgument(1);
  EvaluateToken(text, c);
  EvaluateToken(count, c);
  const std::string_view value = TokenText(*text);
  // A negative count is treated as 0 and gives an empty text.
  const int64_t n = std::max<int64_t>(IntegerArgument(count), 0);
  std::string result;
  if (token.Code == ecLeft) {
    StrLeftCopy(value, static_cast<int32_t>(n), result);
  } else if (token.Code == ecRight) {
    // The test for an empty value also protects the division below from a zero divisor.
    StrRightCopy(value, static_cast<int32_t>(n), result);
  } else if (n > 0 && !value.empty()) {
    // The repeat count is bounded so that the result stays inside the text limit.
    const int64_t fit = MaxExpressionTextBytes / static_cast<int64_t>(value.size());
    // At least one copy is kept even if the value alone exceeds the limit; SetTokenText then does
    // the cutting. If the limit were 100 bytes, a 30-byte value would be repeated at most 3 times.
    StrRepeat(value, static_cast<int32_t>(std::min(n, std::max<int64_t>(fit, 1))), result);
  }
  SetTokenText(token, result);
}

}  // namespace

// Each branch evaluates its own operands before reading them. A false answer means that the code
// is not a text function and nothing was evaluated.
bool EvaluateTextFunction(TExpToken& token, const TEvaluationContext& c) {
  switch (token.Code) {
    case ecUpper:
    case ecLower:
      CaseMap(token, c);
      return true;
    case ecSubstring:
      Substring(token, c);
      return true;
    case ecReplace:
      Replace(token, c);
      return true;
    case ecPosition:
    case ecOccurs: {
      TExpToken* search = token.GetArgument(0);
      TExpToken* text = token.GetArgument(1);
      EvaluateToken(search, c);
      EvaluateToken(text, c);
      int32_t n = 0;
      // A NULL text gives 0 and not NULL, as it does for LENGTH below.
      if (!text->IsNull) {
        n = token.Code == ecPosition ? StrSubPos(TokenText(*search), TokenText(*text))
                                     : StrCountOccurrences(TokenText(*search), TokenText(*text));
      }
      SetIntegerResult(token, n);
      return true;
    }
    case ecLeadingTrim:
    case ecTrailingTrim:
    case ecBothTrim:
      Trim(token, c);
      return true;
    case ecLength: {
      TExpToken* text = token.GetArgument(0);
      EvaluateToken(text, c);
      SetIntegerResult(token,
                       text->IsNull ? 0 : static_cast<int32_t>(Utf8CharCount(TokenText(*text))));
      return true;
    }
    case ecLeft:
    case ecRight:
    case ecRepeat:
      LeftRightRepeat(token, c);
      return true;
    case ecConcat: {
      TExpToken* a = token.GetArgument(0);
      TExpToken* b = token.GetArgument(1);
      EvaluateToken(a, c);
      EvaluateToken(b, c);
      // Each Size includes a terminator, and the joined text needs only one: sizes 11 and 6 give
      // 16, which is 10 + 5 bytes and the terminator. The sum is formed in 64 bits so that it
      // cannot overflow before it is capped.
      const int64_t size = std::min<int64_t>(static_cast<int64_t>(a->Size) + b->Size - 1,
                                             MaxExpressionTextBytes + 1);
      token.SetSize(static_cast<int32_t>(std::max<int64_t>(size, 1)));
      token.Scale = 0;
      EvaluateBinaryOperator(ecAdd, *a, *b, token, c.locale);
      // The operator may set IsNull but does not clear it, so CONCAT clears the flag last and its
      // result is never NULL, even with a NULL operand.
      token.IsNull = false;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kura
