/*
 * Raises engine errors through the registered sink, or directly as an EKuraEngineError when there
 * is none; the sink pointer is the only shared state and is not owned here.
 */
#include "engine/library/engine_error.h"

#include <atomic>

namespace kura {

namespace {
std::atomic<IEngineErrorSink*> registeredSink{nullptr};
}

EKuraEngineError::EKuraEngineError(const TErrorContext& context, const std::string& messageText)
    : EDatabaseError("Kura Engine Error # " + std::to_string(context.errorCode) + " " +
                     messageText),
      context_(context),
      messageText_(messageText) {}

void RegisterEngineErrorSink(IEngineErrorSink* sink) { registeredSink.store(sink); }

void UnregisterEngineErrorSink(IEngineErrorSink* sink) {
  // On a mismatch the exchange overwrites only the local parameter sink.
  registeredSink.compare_exchange_strong(sink, nullptr);
}

void EngineRaiseError(const TErrorContext& context) {
  // RaiseError does not return, so the lines below run only without a sink.
  if (IEngineErrorSink* sink = registeredSink.load()) sink->RaiseError(context);
  std::string text = "Engine error " + std::to_string(context.errorCode);
  if (!context.message.empty()) text += ": " + context.message;
  throw EKuraEngineError(context, text);
}

void EngineRaiseError(uint16_t code) {
  TErrorContext context;
  context.errorCode = code;
  EngineRaiseError(context);
}

}  // namespace kura
