// Name comparison of the SQL engine: correlation, column and result names compare without regard
// to letter case by the system's name comparison.
#pragma once

#include <string_view>

#include "platform/os_locale.h"

namespace kura {

inline bool SameSqlName(std::string_view a, std::string_view b) {
  return SameTextCompare(a, b) == 0;
}

}  // namespace kura
