// The names that plan texts print for optimisation levels, join types and set operations.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kura {

// 0 "UN-OPTIMIZED", 1 "PARTIALLY-OPTIMIZED", 2 "OPTIMIZED"; any other code "".
std::string_view OptimizationLevelName(int32_t code);

// 0 "CARTESIAN JOIN", 1 "INNER JOIN", 2 "LEFT OUTER JOIN"; any other code "".
std::string_view JoinTypeName(int32_t code);

// 1 "UNION", 2 "UNION ALL", 3 "INTERSECT", 4 "INTERSECT ALL", 5 "EXCEPT", 6 "EXCEPT ALL";
// any other code "".
std::string_view SetOperationName(int32_t code);

}  // namespace kura
