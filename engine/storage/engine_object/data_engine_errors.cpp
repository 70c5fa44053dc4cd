// The error context of TDataEngine and the raising of engine errors.
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/engine_object/engine_errors.h"
#include "platform/os_errors.h"

namespace kura {

void TDataEngine::RaiseError(const TErrorContext& details) {
  // The lock is held from storing the context until the exception has copied it, so the exception
  // carries its own error's context even when two threads fail at once.
  std::lock_guard guard(errorLock_);
  SetErrorContext(details);
  RaiseEngineError(*this, errorContext_.errorCode);
}

void TDataEngine::RaiseError(uint16_t code, const std::string& tableName) {
  TErrorContext details;
  details.errorCode = code;
  details.tableName = tableName;
  RaiseError(details);
}

std::string TDataEngine::BuildErrorMessage(uint16_t code) const {
  std::lock_guard guard(errorLock_);
  return FormatErrorMessage(code, errorContext_);
}

int32_t TDataEngine::CaptureOSError() {
  int32_t code = LastOSErrorCode();
  pendingOSError_.store(code);
  return code;
}

void TDataEngine::CaptureSocketError(int32_t socketError) {
  pendingSocketError_.store(socketError);
}

void TDataEngine::SetErrorContext(const TErrorContext& details) {
  std::lock_guard guard(errorLock_);
  errorContext_ = details;
  if (int32_t pending = pendingOSError_.exchange(0); pending != 0) {
    errorContext_.osErrorCode = pending;
  }
  if (int32_t pending = pendingSocketError_.exchange(0); pending != 0) {
    errorContext_.socketErrorCode = pending;
  }
}

void TDataEngine::ClearErrorContext() {
  std::lock_guard guard(errorLock_);
  errorContext_ = TErrorContext();
}

TErrorContext TDataEngine::ErrorContext() const {
  std::lock_guard guard(errorLock_);
  return errorContext_;
}

}  // namespace kura
