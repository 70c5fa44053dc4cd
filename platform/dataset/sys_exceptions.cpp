/*
 * Builds the framework's error texts and throws them. FormatText fills the markers of a text, and
 * the raising functions pass their finished message to an exception constructor, so none of them
 * returns to its caller.
 */
#include "platform/dataset/sys_exceptions.h"

#include <cerrno>

#include "platform/dataset/component.h"
#include "platform/dataset/framework_texts.h"

namespace kura {

EAbort::EAbort() : Exception(std::string(SOperationAborted)) {}

EInvalidCast::EInvalidCast() : Exception(std::string(SInvalidTypeCast)) {}

// Scans once, left to right, and never rescans an inserted argument, so a "%s" inside an argument
// stays literal. Arguments beyond the last marker are dropped.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string result;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() &&
        (format[i + 1] == 's' || format[i + 1] == 'd') && next != args.end()) {
      result.append(*next++);
      ++i;
    } else {
      result.push_back(format[i]);
    }
  }
  return result;
}

void DatabaseError(const std::string& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty()) {
    throw EDatabaseError(component->Name() + ": " + message);
  }
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> args,
                      const TComponent* component) {
  // Formatting comes before the name prefix, so a "%s" in a component's name is not taken for a
  // marker.
  DatabaseError(FormatText(format, args), component);
}

void RaiseInOutError(int errorCode, const std::string& fileName) {
  std::string text;
  switch (errorCode) {
    case ENOENT:
    case ENOTDIR:
      text = SFileNotFound;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      text = SFileAccessDenied;
      break;
    default:
      // Other codes show their number in the text.
      text = FormatText(SInOutError, {std::to_string(errorCode)});
      break;
  }
  if (!fileName.empty()) text += " (" + fileName + ")";
  throw EInOutError(text, errorCode);
}

}  // namespace kura
