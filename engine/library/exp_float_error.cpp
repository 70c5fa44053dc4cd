/*
 * Sorts a computed double into finite, NaN or infinite, and throws for the latter two.
 */
#include "engine/library/exp_float_error.h"

#include <cmath>

namespace kura {

double CheckFloatResult(double x) {
  if (std::isnan(x)) throw EFloatingPointError(InvalidFloatOperationMessage);
  if (std::isinf(x)) throw EFloatingPointError(FloatOverflowMessage);
  return x;
}

}  // namespace kura
