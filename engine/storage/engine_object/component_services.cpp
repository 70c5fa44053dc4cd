/*
 * Keeps the process-wide engine pointer in an atomic, builds exceptions from an engine's error
 * context, and reads names out of custom-function blocks.
 */
#include "engine/storage/engine_object/component_services.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "engine/library/engine_error.h"
#include "engine/storage/engine_object/data_engine.h"

namespace kura {

namespace {
std::atomic<TDataEngine*> processEngine{nullptr};
}

void SetDataEngine(TDataEngine* engine) { processEngine.store(engine); }

TDataEngine& DataEngine() {
  TDataEngine* engine = processEngine.load();
  if (engine == nullptr) throw std::logic_error("no engine object has been registered");
  return *engine;
}

void RaiseEngineError(const TDataEngine& engine, uint16_t code) {
  // Works on a copy, so setting the code and clearing the session leave the engine's stored
  // context unchanged.
  TErrorContext context = engine.ErrorContext();
  context.errorCode = code;
  context.sessionId = 0;  // the exception does not carry the session
  throw EKuraEngineError(context, engine.BuildErrorMessage(code));
}

std::string CustomFunctionName(const TCustomFunctionBlock& block) {
  constexpr size_t kMaxNameLength = 128;
  // A length byte of 200 yields 128 characters, offsets 1 to 128, stopping short of the result
  // type at 129.
  const size_t length = std::min<size_t>(block[0], kMaxNameLength);
  return std::string(reinterpret_cast<const char*>(block.data() + 1), length);
}

}  // namespace kura
