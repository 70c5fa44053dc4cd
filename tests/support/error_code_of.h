// Runs an action that may raise an engine error and tells which code it raised, so that a table
// of cases can compare codes (0 for an action that did not raise).
#pragma once

#include <cstdint>
#include <functional>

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

}  // namespace kiwa_test
