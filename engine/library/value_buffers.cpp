/*
 * Converts field values between text and their native binary form inside one caller-owned buffer,
 * so the result overwrites the input. Each public function ignores types outside its group,
 * returning true with the buffer untouched, and checks the buffer's size before decoding or
 * encoding. The two date readers share textToDateTimeValue and differ only in the parser they
 * pass. A failed conversion to text leaves an empty text; a failed parse leaves a zero value; both
 * return false.
 */
#include "engine/library/value_buffers.h"

#include <cstring>
#include <functional>
#include <string>

#include "engine/library/bcd.h"
#include "engine/library/convert_error.h"
#include "engine/library/date_format.h"
#include "engine/library/datetime_values.h"
#include "engine/library/little_endian.h"
#include "engine/library/number_text.h"
#include "engine/library/value_text.h"

namespace kura {

namespace {

bool isDateTimeType(TEngineDataType type) {
  return type == edtDate || type == edtTime || type == edtTimestamp;
}

// The scan stops at bufferSize, so a text that fills the buffer without a terminator is still read
// within bounds. The view points into the buffer and is valid only until the buffer is
// overwritten.
std::string_view bufferText(const uint8_t* buffer, size_t bufferSize) {
  const char* text = reinterpret_cast<const char*>(buffer);
  return std::string_view(text, strnlen(text, bufferSize));
}

// Writes text and its terminator; false (nothing written) when they do not fit.
bool writeText(uint8_t* buffer, size_t bufferSize, const std::string& text) {
  if (text.size() + 1 > bufferSize) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// Returns false in every case, so callers can return it directly as their failure result or chain
// it after writeText with ||.
bool writeEmptyText(uint8_t* buffer, size_t bufferSize) {
  if (bufferSize > 0) buffer[0] = 0;
  return false;
}

// Writes the native Date, Time or Timestamp value of a TDateTime.
void writeDateTimeValue(uint8_t* buffer, TEngineDataType type, TDateTime value) {
  // Date and Time are stored as 32-bit integers, while Timestamp is stored as a double; the
  // decoding in DateTimeValueToFormatText must match.
  if (type == edtDate)
    EncodeFixed32(buffer, static_cast<uint32_t>(DateTimeToDateValue(value)));
  else if (type == edtTime)
    EncodeFixed32(buffer, static_cast<uint32_t>(DateTimeToTimeValue(value)));
  else
    EncodeDouble(buffer, DateTimeToTimestampValue(value));
}

// Reads the buffer's text with reader and writes the value; on a bad text the zero TDateTime.
bool textToDateTimeValue(uint8_t* buffer, size_t bufferSize, TEngineDataType type,
                         const std::function<TDateTime(std::string_view)>& reader) {
  if (!isDateTimeType(type)) return true;
  // A short text may sit in a buffer too small for the binary value. This exit leaves the text as
  // it was, unlike a failed parse, which replaces it with zero.
  if (bufferSize < ExprValueSize(type, estNone)) return false;
  TDateTime value = 0;
  bool valid = true;
  try {
    // The reader must finish before writeDateTimeValue runs, since the text it parses lies in the
    // bytes about to be overwritten. Only EConvertError counts as bad text; other exceptions reach
    // the caller.
    value = reader(bufferText(buffer, bufferSize));
  } catch (const EConvertError&) {
    valid = false;
  }
  writeDateTimeValue(buffer, type, valid ? value : 0.0);
  return valid;
}

}  // namespace

bool EngineTextToDateTimeValue(uint8_t* buffer, size_t bufferSize, TEngineDataType type) {
  // Types other than the three date types never reach this lambda, so the last return handles
  // Timestamp alone.
  return textToDateTimeValue(buffer, bufferSize, type, [type](std::string_view text) {
    if (type == edtDate) return EngineTextToDate(text);
    if (type == edtTime) return EngineTextToTime(text);
    return EngineTextToDateTime(text);
  });
}

bool FormatTextToDateTimeValue(uint8_t* buffer, size_t bufferSize, TEngineDataType type,
                               std::string_view dateFormat, std::string_view timeFormat) {
  return textToDateTimeValue(buffer, bufferSize, type, [&](std::string_view text) {
    if (type == edtDate) return StrToDateFmt(text, dateFormat);
    if (type == edtTime) return StrToTimeFmt(text, timeFormat);
    return StrToDateTimeFmt(text, dateFormat, timeFormat);
  });
}

bool DateTimeValueToFormatText(uint8_t* buffer, size_t bufferSize, TEngineDataType type,
                               std::string_view dateFormat, std::string_view timeFormat) {
  if (!isDateTimeType(type)) return true;
  if (bufferSize < ExprValueSize(type, estNone)) return writeEmptyText(buffer, bufferSize);
  // The text is built in a separate string, so the value is fully decoded before its bytes are
  // replaced.
  std::string text;
  try {
    if (type == edtDate) {
      const auto dayNumber = static_cast<int32_t>(DecodeFixed32(buffer));
      text = FormatDateTimeFmt(dateFormat, DateValueToDateTime(dayNumber));
    } else if (type == edtTime) {
      // The time of day on 1 January of year 1 (day number 1).
      const auto milliseconds = static_cast<int32_t>(DecodeFixed32(buffer));
      text =
          FormatDateTimeFmt(timeFormat, DateValueToDateTime(1) + TimeValueToDateTime(milliseconds));
    } else {
      const TDateTime value = TimestampValueToDateTime(DecodeDouble(buffer));
      text = FormatDateTimeFmt(dateFormat, value) + " " + FormatDateTimeFmt(timeFormat, value);
    }
  } catch (const EConvertError&) {
    return writeEmptyText(buffer, bufferSize);
  }
  // The text can need more room than the value did: a date written as ten characters takes 11
  // bytes with its terminator. When it does not fit, the buffer gets an empty text, not a
  // shortened one.
  return writeText(buffer, bufferSize, text) || writeEmptyText(buffer, bufferSize);
}

bool TextToNumberValue(uint8_t* buffer, size_t bufferSize, TEngineDataType type, int decimals,
                       char separator) {
  if (type != edtFloat && type != edtBcd) return true;
  if (bufferSize < ExprValueSize(type, estNone)) return false;
  const std::string_view text = bufferText(buffer, bufferSize);
  try {
    if (type == edtFloat) {
      EncodeDouble(buffer, StrToFloatSep(text, separator));
    } else {
      // Read before writing: the text and the BCD share the buffer.
      const TCurrency value = StrToCurrSep(text, separator);
      // Only the BCD form uses decimals; the Float branch ignores it.
      CurrencyToBcd(decimals, buffer, value);
    }
    return true;
  } catch (const EConvertError&) {
    // The buffer still holds the rejected text here, so a zero in the native form replaces it and
    // later readers find a decodable number.
    if (type == edtFloat)
      EncodeDouble(buffer, 0.0);
    else
      CurrencyToBcd(decimals, buffer, 0);
    return false;
  }
}

bool NumberValueToText(uint8_t* buffer, size_t bufferSize, TEngineDataType type, char separator) {
  if (type != edtFloat && type != edtBcd) return true;
  if (bufferSize < ExprValueSize(type, estNone)) return writeEmptyText(buffer, bufferSize);
  std::string text;
  try {
    // Both branches only read the buffer. BCD goes through TCurrency, the same intermediate type
    // that TextToNumberValue uses in the other direction.
    text = type == edtFloat ? FloatToStrSep(separator, DecodeDouble(buffer))
                            : CurrToStrSep(separator, BcdToCurrency(buffer));
  } catch (const EConvertError&) {
    return writeEmptyText(buffer, bufferSize);
  }
  return writeText(buffer, bufferSize, text) || writeEmptyText(buffer, bufferSize);
}

}  // namespace kura
