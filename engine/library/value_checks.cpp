/*
 * Decides whether a text would be accepted as a value by reading it and discarding the result. The
 * integer checks use readers that report failure in their answer; the others run a raising reader
 * inside reads, which turns EConvertError into false. A check therefore accepts exactly what its
 * reader accepts, within the stated range for the narrow integers.
 */
#include "engine/library/value_checks.h"

#include <cstdint>

#include "engine/library/convert_error.h"
#include "engine/library/date_format.h"
#include "engine/library/format_settings.h"
#include "engine/library/number_text.h"
#include "engine/library/value_text.h"

namespace kura {

namespace {

bool int32InRange(std::string_view text, int32_t low, int32_t high) {
  int32_t value = 0;
  // The range is tested only after a successful read: 65536 reads as an integer but exceeds the
  // upper bound of IsWordText.
  return TryReadInt32Text(text, value) && value >= low && value <= high;
}

// True when reading the text raises no conversion error.
template <typename Reader>
bool reads(Reader reader) {
  try {
    reader();
    return true;
  } catch (const EConvertError&) {
    // Exceptions of other types pass through to the caller.
    return false;
  }
}

}  // namespace

bool IsWordText(std::string_view text) { return int32InRange(text, 0, 65535); }

bool IsSmallIntText(std::string_view text) { return int32InRange(text, -32768, 32767); }

bool IsIntegerText(std::string_view text) {
  int32_t value = 0;
  return TryReadInt32Text(text, value);
}

bool IsLargeIntText(std::string_view text) {
  int64_t value = 0;
  return TryReadInt64Text(text, value);
}

bool IsBooleanText(std::string_view text) {
  // The value read is ignored, so "False" is a valid text too.
  return reads([&] { EngineTextToBoolean(text); });
}

bool IsFloatText(std::string_view text) {
  return reads([&] { EngineTextToFloat(text); });
}

bool IsCurrencyText(std::string_view text) {
  return reads([&] { EngineTextToCurrency(text); });
}

bool IsEngineDateText(std::string_view text) {
  return reads([&] { EngineTextToDate(text); });
}

bool IsEngineTimeText(std::string_view text) {
  return reads([&] { EngineTextToTime(text); });
}

bool IsEngineTimestampText(std::string_view text) {
  // A date alone or a time alone passes as well, since the reader takes either.
  return reads([&] { EngineTextToDateTime(text); });
}

bool IsDateText(std::string_view text) {
  return reads([&] { StrToDateFmt(text, SystemShortDateFormat); });
}

bool IsDateTimeText(std::string_view text) {
  return reads([&] { StrToDateTimeFmt(text, SystemShortDateFormat, SystemShortTimeFormat); });
}

bool IsTimeText(std::string_view text) {
  return reads([&] { StrToTimeFmt(text, SystemShortTimeFormat); });
}

}  // namespace kura
