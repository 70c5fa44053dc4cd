/*
 * Raises the value readers' conversion error; only format is searched, so "%s" inside text stays
 * literal.
 */
#include "engine/library/convert_error.h"

namespace kura {

void RaiseConvertError(std::string_view format, std::string_view text) {
  std::string message(format);
  if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, text);
  throw EConvertError(message);
}

}  // namespace kura
