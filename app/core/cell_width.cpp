#include "app/core/cell_width.h"

#include <stdexcept>

#include "app/core/string_helpers.h"

namespace kiwa {

bool CellWidthEditing = false;

std::string CellWidthDialogParams(const std::string& header, int width) {
  return "[設定]\r\nformcaption=" + header +
         "のセル幅変更\r\nlabelcaption=セル幅\r\ntype=数値\r\nime=off\r\ntext=" +
         std::to_string(width) + "\r\nmax=" + std::to_string(kMaxCellWidth) +
         "\r\nmin=" + std::to_string(kMinCellWidth) + "\r\nkeypress=1234567890";
}

int AnsweredCellWidth(const std::string& answer) {
  // Only digits make a width; anything else, or a number too long to convert, gives none.
  if (answer.empty() || answer.size() > 4) return 0;
  for (char c : answer) {
    if (c < '0' || c > '9') return 0;
  }
  const int width = std::stoi(answer);
  return width >= kMinCellWidth && width <= kMaxCellWidth ? width : 0;
}

}  // namespace kiwa
