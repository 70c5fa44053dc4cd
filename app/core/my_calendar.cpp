/*
 * Cuts the guide lines off the stored calendar text and returns the entries below the marker line.
 */
#include "app/core/my_calendar.h"

#include "app/core/mm_table.h"
#include "app/core/text_lines.h"

namespace kiwa {

std::string FUYOBUBUNcUT(const std::string& text) {
  const std::vector<std::string> lines = SplitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(kMyCalendarMarker) != std::string::npos) return JoinLines(lines, i + 1);
  }
  return "";
}

std::string StoredMyCalendarText() {
  std::string memo;
  // The answer can be ignored: without a row memo is empty, which yields "".
  MmReadMemo("SELECT * FROM mm_t WHERE syu='カレンダー'", memo);
  return FUYOBUBUNcUT(memo);
}

}  // namespace kiwa
