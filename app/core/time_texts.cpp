// Times of day typed as text and their hhnn integers.
#include <string>

#include "app/core/comma_lists.h"
#include "app/core/date_helpers.h"
#include "app/core/string_helpers.h"

namespace kiwa {
namespace {

bool AllAsciiDigits(const std::string& text) { return IsAllDigits(text); }

// The digits 0-9 of text ("" when none).
std::string AsciiDigits(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

bool InRange(int32_t hours, int32_t minutes) {
  return hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59;
}

// Hours and minutes of an hhnn number padded with "0" to 4 and cut to its last 4.
void SplitHhnn(int32_t n, int32_t& hours, int32_t& minutes) {
  // 930 becomes "0930" and gives 9 and 30; 5 becomes "0005" and gives 0 and 5.
  std::string padded = PadNumber(n, "0", 4);
  hours = StrToInt(padded.substr(0, 2));
  minutes = StrToInt(padded.substr(2, 2));
}

}  // namespace

std::string TimeIntToText(const std::string& text) {
  if (text.empty()) return "";
  int32_t n = DigitsToInt(text);
  // Longer numbers are refused before SplitHhnn, which looks only at the last four digits and
  // would read 12345 as 23:45.
  if (n < 0 || std::to_string(n).size() > 4) return "";
  int32_t hours, minutes;
  SplitHhnn(n, hours, minutes);
  if (hours >= 24 || minutes >= 60) return "";
  // The minutes are padded with a blank, so 905 gives "9時 5分".
  return std::to_string(hours) + "時" + PadNumber(minutes, " ", 2) + "分";
}

bool IsHhnnValid(const std::string& text) {
  int32_t n = DigitsToInt(text);
  if (n < 0) return false;
  int32_t hours, minutes;
  SplitHhnn(n, hours, minutes);
  return hours <= 23 && minutes <= 59;
}

bool IsTimeTextValid(const std::string& text) {
  // Up to four digits are read as hhnn: "930" passes and "2460" fails. Five or more digits without
  // a separator reach the final false.
  if (AllAsciiDigits(text) && text.size() <= 4) {
    int32_t hours, minutes;
    SplitHhnn(DigitsToInt(text), hours, minutes);
    return hours < 24 && minutes < 60;
  }
  if (text.find(':') != std::string::npos) {
    return InRange(DigitsToInt(GetSepItem(text, ":", 1)), DigitsToInt(GetSepItem(text, ":", 2)));
  }
  size_t hourMark = text.find("時");
  size_t minuteMark = text.find("分");
  if (hourMark != std::string::npos && minuteMark != std::string::npos) {
    size_t afterHour = hourMark + std::string("時").size();
    // The comparison also keeps the unsigned subtraction from wrapping when 分 stands before 時.
    std::string minutesText =
        minuteMark > afterHour ? text.substr(afterHour, minuteMark - afterHour) : "";
    return InRange(DigitsToInt(text.substr(0, hourMark)), DigitsToInt(minutesText));
  }
  return false;
}

// No range is checked here: "25:70" gives 2570, so the text has to pass IsTimeTextValid first if
// it must be a real time. The result 0 stands for midnight as well as for text in none of the
// known forms.
int32_t TimeTextToInt(const std::string& text) {
  if (text.empty()) return 0;
  if (AllAsciiDigits(text) && text.size() <= 4) return DigitsToInt(text);
  if (text.find(':') != std::string::npos) {
    // The minutes are brought to two digits before joining, so "9:5" gives 905 and not 95.
    return DigitsToInt(GetSepItem(text, ":", 1) +
                       RightChars("00" + AsciiDigits(GetSepItem(text, ":", 2)), 2));
  }
  size_t hourMark = text.find("時");
  if (hourMark != std::string::npos) {
    // 分 is optional here, unlike in IsTimeTextValid: "9時" gives 900 and "9時5分" gives 905.
    std::string minutes = AsciiDigits(text.substr(hourMark + std::string("時").size()));
    return DigitsToInt(text.substr(0, hourMark) + RightChars("00" + minutes, 2));
  }
  return 0;
}

}  // namespace kiwa
