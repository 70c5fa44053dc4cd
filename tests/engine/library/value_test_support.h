// Helpers of the value tests: TDateTime values computed independently of the library (with the
// standard calendar) and the message of a conversion error.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "engine/library/convert_error.h"
#include "engine/library/tdatetime.h"

namespace kura::testing {

// The TDateTime of a date: days since 1970-01-01 plus the 25,569 days from 30 December 1899.
inline TDateTime DateOf(int year, unsigned month, unsigned day) {
  namespace chr = std::chrono;
  const chr::sys_days days{chr::year{year} / chr::month{month} / chr::day{day}};
  return static_cast<double>(days.time_since_epoch().count() + 25569);
}

inline TDateTime TimeOf(int hours, int minutes, int seconds, int milliseconds) {
  return (((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds) / 86400000.0;
}

// The message of the EConvertError that action raises, or "no error".
inline std::string ConvertMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace kura::testing
