#include "app/core/column_widths.h"

#include <stdexcept>

namespace kiwa {

std::string LoadColumnWidths(const std::string&, const std::string&, const std::string&, int) {
  throw std::logic_error("LoadColumnWidths: not built yet");
}
void SaveColumnWidth(const std::string&, const std::string&, int, int, int) {
  throw std::logic_error("SaveColumnWidth: not built yet");
}

}  // namespace kiwa
