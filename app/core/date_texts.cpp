// Dates typed as text: the desktop's date reading, free date texts and date groups.
#include <string>
#include <vector>

#include "app/core/app_errors.h"
#include "app/core/clock.h"
#include "app/core/comma_lists.h"
#include "app/core/date_helpers.h"
#include "app/core/era_calendar.h"
#include "app/core/string_helpers.h"
#include "app/core/text_lines.h"
#include "platform/dataset/date_time.h"

namespace kiwa {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// yyyymmdd when the parts name a real date, else 0.
int32_t CheckedDate(int64_t year, int64_t month, int64_t day) {
  kura::TDateTime ignored;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 ||
      !kura::TryEncodeDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                           ignored)) {
    return 0;
  }
  return static_cast<int32_t>(year * 10000 + month * 100 + day);
}

// This year on the application's clock.
int64_t CurrentYear() { return ClockToday() / 10000; }

// Reads "y/m/d" or "m/d" as the desktop's short date conversion does under the Japanese locale
// (year, month, day order; "/" between the parts; blanks around them allowed). 0 when it is no
// date.
int32_t ReadShortDate(const std::string& text) {
  std::vector<int64_t> numbers;
  std::vector<size_t> digitCounts;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  for (;;) {
    skipBlanks();
    size_t start = i;
    int64_t value = 0;
    while (i < text.size() && IsDigit(text[i]) && i - start < 9)
      value = value * 10 + (text[i++] - '0');
    if (i == start || (i < text.size() && IsDigit(text[i]))) return 0;
    numbers.push_back(value);
    digitCounts.push_back(i - start);
    skipBlanks();
    if (i == text.size()) break;
    if (text[i] != '/' || numbers.size() == 3) return 0;
    ++i;
  }
  int64_t year, month, day;
  if (numbers.size() == 3) {
    year = numbers[0];
    month = numbers[1];
    day = numbers[2];
    if (digitCounts[0] <= 2) {
      // Two-digit years fall in the hundred years that start 50 years before this year.
      int64_t threshold = CurrentYear() - 50;
      year += threshold / 100 * 100;
      if (year < threshold) year += 100;
    }
  } else if (numbers.size() == 2) {
    year = CurrentYear();
    month = numbers[0];
    day = numbers[1];
  } else {
    return 0;
  }
  return CheckedDate(year, month, day);
}

// The era names a date text may begin with (the eras of era_calendar.h).
constexpr const char* kEraNames[] = {"明治", "大正", "昭和", "平成", "令和"};

// Reads a date written with an era name: the name, then era year, month and day as three groups of
// digits between other characters (平成5年3月5日, 平成 5/3/5; 元年 is year 1). 0 when it is no
// date.
int32_t ReadEraDate(const std::string& text) {
  std::string rest = text;
  size_t first = rest.find_first_not_of(' ');
  rest = first == std::string::npos ? "" : rest.substr(first);
  const TEra* era = nullptr;
  for (const char* name : kEraNames) {
    if (rest.rfind(name, 0) == 0) {
      era = EraByName(name);
      rest = rest.substr(std::string(name).size());
      break;
    }
  }
  if (era == nullptr) return 0;
  rest = ReplaceAll(rest, "元", "1");
  std::vector<int64_t> numbers;
  size_t i = 0;
  while (i < rest.size()) {
    if (!IsDigit(rest[i])) {
      ++i;
      continue;
    }
    int64_t value = 0;
    size_t start = i;
    while (i < rest.size() && IsDigit(rest[i])) {
      if (i - start >= 6) return 0;
      value = value * 10 + (rest[i++] - '0');
    }
    numbers.push_back(value);
  }
  if (numbers.size() != 3 || numbers[0] < 1) return 0;
  return CheckedDate(era->startYear + numbers[0] - 1, numbers[1], numbers[2]);
}

}  // namespace

int32_t DateTextToInt(const std::string& text) {
  if (text.empty()) return 0;
  std::string converted = text;
  if (converted.find("年") != std::string::npos) {
    converted = ReplaceAll(converted, "年", "/");
    converted = ReplaceAll(converted, "月", "/");
    converted = ReplaceAll(converted, "日", "");
  }
  return ReadShortDate(converted);
}

int32_t TextToDateIntFree(const std::string& text) {
  try {
    if (IsAllDigits(text)) {
      if (text.size() <= 4) {
        int32_t n = DigitsToInt(text);
        if (n <= 100 || n >= 1232) return 0;
        // Month and day of this year; a pair that names no day (230, 1199) is no date.
        return CheckedDate(CurrentYear(), n / 100, n % 100);
      }
      return ParseDateGroups(text);
    }
    for (const char* era : kEraNames) {
      if (text.find(era) != std::string::npos) return ReadEraDate(text);
    }
    return ParseDateGroups(text);
  } catch (const EConvertError&) {
    return 0;
  }
}

int32_t ParseDateGroups(const std::string& text) {
  try {
    int32_t year = 0, month = 0, day = 0;
    int group = 0;
    bool separatorMet = false;
    std::string buffer;
    for (std::string_view c : Utf8Chars(text)) {
      if (c.size() == 1 && (IsDigit(c[0]) || c[0] == ' ')) {
        buffer += c;
        if (group >= 2) day = DigitsToInt(buffer);
        continue;
      }
      separatorMet = true;
      if (CharCount(buffer) > 4) return 0;
      int32_t value = StrToInt(buffer);  // an empty buffer is a conversion error
      buffer.clear();
      if (group == 0) {
        year = value;
      } else if (group == 1) {
        month = value;
      } else {
        day = value;
        break;
      }
      ++group;
    }
    if (!separatorMet && buffer.size() == 8) {
      year = StrToInt(buffer.substr(0, 4));
      month = StrToInt(buffer.substr(4, 2));
      day = StrToInt(buffer.substr(6, 2));
    }
    if (year <= 1800 || month < 1 || month > 12) return 0;
    return CheckedDate(year, month, day);
  } catch (const EConvertError&) {
    return 0;
  }
}

}  // namespace kiwa
