// EFloatingPointError: the failure of a floating-point computation of the evaluator (an invalid
// operation such as the square root of a negative number, a division by zero, an overflow).
// The processor does not trap on these, so the evaluator checks every result it computes with
// CheckFloatResult and raises this error itself. Callers (filters, statements) report it.
#pragma once

#include <stdexcept>
#include <string>

namespace kura {

class EFloatingPointError : public std::runtime_error {
 public:
  explicit EFloatingPointError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* InvalidFloatOperationMessage = "Invalid floating point operation";
inline constexpr const char* FloatOverflowMessage = "Floating point overflow";

// Answers x when it is a finite number; raises EFloatingPointError with "Invalid floating point
// operation" for a NaN and "Floating point overflow" for an infinity.
double CheckFloatResult(double x);

}  // namespace kura
