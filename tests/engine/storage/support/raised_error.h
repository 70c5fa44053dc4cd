// The error context of the engine error that a piece of test code raises.
#pragma once

#include <functional>

#include "engine/library/engine_error.h"

namespace kura::test {

// Runs f and returns the context of the EKuraEngineError it raised; an empty context (code 0)
// when it raised nothing.
inline TErrorContext RaisedError(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKuraEngineError& e) {
    return e.Context();
  }
  return TErrorContext();
}

}  // namespace kura::test
