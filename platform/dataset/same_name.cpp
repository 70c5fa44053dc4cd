/*
 * Folds only a to z by byte arithmetic, so the result is locale-independent and bytes of multibyte
 * characters must match exactly.
 */
#include "platform/dataset/same_name.h"

namespace kura {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace kura
