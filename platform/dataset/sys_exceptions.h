// The framework's exception classes: one base for every error the framework, the engine and the
// application raise, and the few kinds that callers tell apart.
//
// Exception carries a message that a handler may read and rewrite (the application wraps engine
// messages in its own text). EAbort is the silent abort: a user declined to go on, and nothing is
// reported. EDatabaseError is the dataset framework's error; the engine's EKuraEngineError derives
// from it. EConvertError is the conversion error of values and texts (Variant conversions, number
// and date readers). EInOutError is a failed file operation with its system error number.
//
// All classes are immutable once thrown apart from the message; safe to copy between threads.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kura {

class TComponent;

// Base of every framework exception.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message), message_(message) {}

  const std::string& Message() const { return message_; }
  // Replaces the message (what() answers the new one).
  void SetMessage(const std::string& message) {
    message_ = message;
    static_cast<std::runtime_error&>(*this) = std::runtime_error(message);
  }

 private:
  std::string message_;
};

// The silent abort: ends an operation without an error report.
class EAbort : public Exception {
 public:
  EAbort();
  explicit EAbort(const std::string& message) : Exception(message) {}
};

// A value or text that cannot be converted to the type asked for.
class EConvertError : public Exception {
 public:
  explicit EConvertError(const std::string& message) : Exception(message) {}
};

// A failed file read or write. ErrorCode is the system error number (errno).
class EInOutError : public Exception {
 public:
  EInOutError(const std::string& message, int errorCode)
      : Exception(message), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// Reading past the end of a stream, a failed stream write, a negative stream position.
class EStreamError : public Exception {
 public:
  explicit EStreamError(const std::string& message) : Exception(message) {}
};

// An object that is not of the class an operation needs (the type-cast error).
class EInvalidCast : public Exception {
 public:
  EInvalidCast();
};

// An index outside a list (string lists, collections, component lists).
class EListError : public Exception {
 public:
  explicit EListError(const std::string& message) : Exception(message) {}
};

// The dataset framework's error: states, lookups, definitions, misuse of a component.
class EDatabaseError : public Exception {
 public:
  explicit EDatabaseError(const std::string& message) : Exception(message) {}
};

// Raises EDatabaseError with message; when component is given and has a name, the message reads
// "Name: message".
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);

// Raises EDatabaseError with format's "%s" markers replaced by the arguments in order.
[[noreturn]] void DatabaseErrorFmt(std::string_view format,
                                   std::initializer_list<std::string_view> args,
                                   const TComponent* component = nullptr);

// Raises EInOutError for the system error number, with a Japanese text naming what failed and
// the file name when one is given.
[[noreturn]] void RaiseInOutError(int errorCode, const std::string& fileName = std::string());

// format with its "%s" markers replaced by the arguments in order; markers without an argument
// stay as they are, and "%d" counts as a marker too.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace kura
