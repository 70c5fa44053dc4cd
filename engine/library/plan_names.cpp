/*
 * Turns numeric codes into fixed names: each public function passes its own table, and the code of
 * that table's first entry, to one bounds-checked lookup.
 */
#include "engine/library/plan_names.h"

#include <array>

namespace kura {

namespace {

// The entry of names at code − first, "" outside the table.
template <size_t N>
std::string_view NameOf(const std::array<std::string_view, N>& names, int32_t first, int32_t code) {
  // The lower bound is tested first, so the subtraction cannot overflow for very negative codes.
  if (code < first || code - first >= static_cast<int32_t>(N)) return {};
  return names[static_cast<size_t>(code - first)];
}

constexpr std::array<std::string_view, 3> kOptimizationLevels = {
    "UN-OPTIMIZED", "PARTIALLY-OPTIMIZED", "OPTIMIZED"};
constexpr std::array<std::string_view, 3> kJoinTypes = {"CARTESIAN JOIN", "INNER JOIN",
                                                        "LEFT OUTER JOIN"};
constexpr std::array<std::string_view, 6> kSetOperations = {
    "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"};

}  // namespace

std::string_view OptimizationLevelName(int32_t code) {
  return NameOf(kOptimizationLevels, 0, code);
}

std::string_view JoinTypeName(int32_t code) { return NameOf(kJoinTypes, 0, code); }

// This table starts at code 1: code 6 reads index 5, and 0 or 7 gives "".
std::string_view SetOperationName(int32_t code) { return NameOf(kSetOperations, 1, code); }

}  // namespace kura
