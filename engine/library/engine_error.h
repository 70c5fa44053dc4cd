// The engine's one exception class and the hook through which the engine library raises it.
//
// Every failure of the engine travels as an EKuraEngineError carrying the engine error code and the
// error context (names and numbers that describe the failure). The storage engine owns the error
// table and the message texts; the library, which sits below it, raises through an IEngineErrorSink
// that the storage engine registers at start-up. Without a registered sink (library tests), the
// error is raised with a plain text naming its code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dataset/sys_exceptions.h"

namespace kura {

// The names and numbers that describe one failure; what a caller does not know stays empty or 0.
struct TErrorContext {
  uint16_t errorCode = 0;
  int32_t osErrorCode = 0;      // captured system error, mapped to an engine code
  int32_t socketErrorCode = 0;  // captured socket error number of the remote client
  std::string serverName;
  std::string userName;
  std::string databaseName;
  std::string tableName;
  std::string fieldName;
  std::string indexName;
  std::string message;
  std::string procedureName;
  std::string eventName;
  int32_t line = 0;
  int32_t column = 0;
  int32_t sessionId = 0;
};

// The exception of every engine error, a database error of the dataset framework. what() is
// "Kura Engine Error # <code> <message text>".
class EKuraEngineError : public EDatabaseError {
 public:
  // context.errorCode is the error code; messageText the formatted message of that code.
  EKuraEngineError(const TErrorContext& context, const std::string& messageText);

  uint16_t ErrorCode() const { return context_.errorCode; }
  const TErrorContext& Context() const { return context_; }
  // The formatted message of the code, without the "Kura Engine Error # n" prefix.
  const std::string& MessageText() const { return messageText_; }

 private:
  TErrorContext context_;
  std::string messageText_;
};

// Implemented by the storage engine: stores the context, formats the message and throws.
class IEngineErrorSink {
 public:
  virtual ~IEngineErrorSink() = default;
  [[noreturn]] virtual void RaiseError(const TErrorContext& context) = 0;
};

// Registers the sink (nullptr removes it). Not thread-safe against concurrent raising: register
// at start-up before the engine is used.
void RegisterEngineErrorSink(IEngineErrorSink* sink);

// Removes sink if it is the registered one; leaves another registered sink in place.
void UnregisterEngineErrorSink(IEngineErrorSink* sink);

// Raises the engine error context.errorCode with its context. Never returns.
[[noreturn]] void EngineRaiseError(const TErrorContext& context);
[[noreturn]] void EngineRaiseError(uint16_t code);

}  // namespace kura
