// The text of a double as the framework and the engine write it, independent of the locale.
#pragma once

#include <string>

namespace kura {

// x in general form with "." as decimal separator: up to `digits` significant digits (15 for a
// double, 7 for a single), fixed notation unless the decimal exponent is below -4 or at least
// `digits`, then "1.5E-7" / "1E20" style (no "+", no leading zeros in the exponent). Infinities
// and NaN give "INF", "-INF" and "NAN".
std::string FloatToText(double x, int digits = 15);

}  // namespace kura
