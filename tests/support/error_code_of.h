// Runs an action that may raise and tells which engine error code or which message it raised, so
// that a table of cases can compare them.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "engine/library/engine_error.h"

namespace kiwa_test {

// The code of the engine error action raises; 0 when it returns normally.
inline uint16_t ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const kura::EKuraEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// The message of the exception action raises; "" when it returns normally.
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

}  // namespace kiwa_test
