/*
 * Maps table format versions to their display names, checking the range before indexing the array.
 */
#include "engine/storage/engine_object/engine_settings.h"

#include <array>

namespace kura {

namespace {
// Indexed by version number: 3 gives "1.08".
constexpr std::array<const char*, kCurrentTableVersion + 1> kVersionNames = {
    "1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
}

bool IsKnownTableVersion(int version) { return version >= 0 && version <= kCurrentTableVersion; }

std::string TableVersionName(int version) {
  return IsKnownTableVersion(version) ? kVersionNames[version] : "";
}

}  // namespace kura
