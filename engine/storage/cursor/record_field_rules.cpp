// Default and bound values of fields, and the comparison that checks a value against a bound.
#include "engine/storage/cursor/record_field_rules.h"

#include <cstring>
#include <string>

#include "engine/library/bcd.h"
#include "engine/library/convert_error.h"
#include "engine/library/datetime_values.h"
#include "engine/library/engine_types.h"
#include "engine/library/little_endian.h"
#include "engine/library/number_text.h"
#include "engine/library/utf8_chars.h"
#include "engine/library/value_text.h"
#include "platform/os_identity.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

bool isKeyword(std::string_view text, std::string_view keyword) {
  return SameTextCompare(text, keyword) == 0;
}

int64_t integerOfText(std::string_view text) {
  int64_t value = 0;
  if (!TryReadInt64Text(text, value)) RaiseConvertError(InvalidIntegerMessage, text);
  return value;
}

// Compares instead of subtracting, because a difference of two 64-bit values can overflow.
template <typename T>
int compareValues(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Widens each integer form to 64 bits with its own signedness, so one comparison serves them all:
// the bytes FF FF give -1 for a SmallInt but 65535 for a Word.
int64_t signedOf(const TFieldDescriptor& field, const uint8_t* value) {
  switch (field.type) {
    case edtSmallInt:
    case edtBoolean:
      return static_cast<int16_t>(DecodeFixed16(value));
    case edtWord:
      return DecodeFixed16(value);
    case edtLargeInt:
      return static_cast<int64_t>(DecodeFixed64(value));
    default:  // Integer, Date, Time
      return static_cast<int32_t>(DecodeFixed32(value));
  }
}

}  // namespace

bool IsAutoIncField(const TFieldDescriptor& field) {
  return field.type == edtInteger && field.subType == estAutoInc;
}

std::vector<uint8_t> StoredValueOfText(const TFieldDescriptor& field, std::string_view text,
                                       bool keywords, TDateTime now) {
  // Starting from zeros supplies the String's terminator and padding, and is the whole result for
  // types that take no value from a text.
  std::vector<uint8_t> value(field.physicalSize, 0);
  uint8_t* out = value.data();
  switch (field.type) {
    case edtString: {
      std::string stored =
          keywords && isKeyword(text, "CURRENT_GUID") ? NewGUIDString() : std::string(text);
      // As a stored text: whole characters, and a terminating zero inside the value, which the
      // readers of the value look for (a damaged definition can give a text longer than the field).
      const size_t room = value.empty() ? 0 : value.size() - 1;
      // Only whole characters are copied: with room for 20 bytes, a text whose 20th byte begins a
      // two-byte character is stored as 19 bytes.
      if (room > 0) std::memcpy(out, stored.data(), Utf8CutLength(stored, room));
      break;
    }
    case edtDate: {
      // Both branches yield a full date-time, and the conversion below keeps only its day number,
      // so the time of day in now does not matter.
      TDateTime date = keywords && isKeyword(text, "CURRENT_DATE") ? now : EngineTextToDate(text);
      EncodeFixed32(out, static_cast<uint32_t>(DateTimeToDateValue(date)));
      break;
    }
    case edtTime: {
      TDateTime time = keywords && isKeyword(text, "CURRENT_TIME") ? now : EngineTextToTime(text);
      EncodeFixed32(out, static_cast<uint32_t>(DateTimeToTimeValue(time)));
      break;
    }
    case edtTimestamp: {
      TDateTime stamp;
      if (keywords && isKeyword(text, "CURRENT_TIMESTAMP")) {
        stamp = now;
      } else if (keywords && isKeyword(text, "CURRENT_DATE")) {
        // Passing now through the stored date form drops its time of day, leaving the start of the
        // current day.
        stamp = DateValueToDateTime(DateTimeToDateValue(now));
      } else if (keywords && isKeyword(text, "CURRENT_TIME")) {
        // The same round trip through the stored time form drops today's date and keeps the time
        // to the millisecond.
        stamp = TimeValueToDateTime(DateTimeToTimeValue(now));
      } else {
        stamp = EngineTextToDateTime(text);
      }
      EncodeDouble(out, DateTimeToTimestampValue(stamp));
      break;
    }
    case edtBoolean:
      EncodeFixed16(out, EngineTextToBoolean(text) ? 1 : 0);
      break;
    case edtSmallInt:
    case edtWord:
      // The cast keeps the two's complement bits: -1 for a SmallInt is stored as FF FF, which
      // signedOf reads back as -1.
      EncodeFixed16(out, static_cast<uint16_t>(integerOfText(text)));
      break;
    case edtInteger:
      EncodeFixed32(out, static_cast<uint32_t>(integerOfText(text)));
      break;
    case edtLargeInt:
      EncodeFixed64(out, static_cast<uint64_t>(integerOfText(text)));
      break;
    case edtFloat:
      EncodeDouble(out, EngineTextToFloat(text));
      break;
    case edtBcd:
      // The text passes through the currency type, the same type CompareStoredValues decodes to,
      // and the field's own scale goes into the encoding.
      CurrencyToBcd(field.physicalScale, out, EngineTextToCurrency(text));
      break;
    default:  // Bytes, VarBytes, BLOB: no value from a text
      break;
  }
  return value;
}

// Both values must be in the stored form of this same field, without the null flag. Nulls are not
// recognised here, so a caller has to deal with them first.
int CompareStoredValues(const TFieldDescriptor& field, uint32_t locale, const uint8_t* a,
                        const uint8_t* b) {
  switch (field.type) {
    case edtString: {
      auto textOf = [&](const uint8_t* value) {
        const char* chars = reinterpret_cast<const char*>(value);
        // The scan stops at the first zero or at the physical size, so padding after the text
        // takes no part in the comparison and an unterminated value stays within its field.
        return std::string_view(chars, strnlen(chars, field.physicalSize));
      };
      return CompareLocaleText(locale, textOf(a), textOf(b), false);
    }
    case edtDate:
    case edtTime:
    case edtSmallInt:
    case edtInteger:
    case edtWord:
    case edtLargeInt:
    case edtBoolean:
      // Dates and times are compared as their stored day numbers and milliseconds, which need no
      // conversion to be in order.
      return compareValues(signedOf(field, a), signedOf(field, b));
    case edtTimestamp:
    case edtFloat:
      return compareValues(DecodeDouble(a), DecodeDouble(b));
    case edtBcd:
      // Decoding first makes the comparison one of amounts, not of BCD bytes.
      return compareValues(BcdToCurrency(a), BcdToCurrency(b));
    default:
      // For Bytes, VarBytes and BLOB fields the result 0 means that no order exists, not that the
      // contents are the same.
      return 0;
  }
}

}  // namespace kura
