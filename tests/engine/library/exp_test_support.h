// Helpers of the expression tests: parsing a text with given options and catching the engine
// error of a failed parse or check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/library/engine_error.h"
#include "engine/library/exp_parser.h"
#include "engine/library/exp_tree.h"

namespace kura {

// The filter parser of table "t".
inline TExpressionPtr ParseFilterText(std::string_view text) {
  TExpressionParser parser(nullptr);
  ConfigureForFilter(parser, "t");
  return TExpressionPtr(ParseFilter(parser, text));
}

// One expression of the text with options; what follows it is not examined.
inline TExpressionPtr ParseWithOptions(std::string_view text, uint8_t options) {
  TExpressionParser parser(nullptr);
  ConfigureForFilter(parser, "t");
  parser.SetText(text);
  parser.NextToken();
  return TExpressionPtr(parser.ParseExpression(options));
}

// The error context of what action raises, or nothing when it succeeds.
template <typename Action>
std::optional<TErrorContext> CaptureEngineError(Action action) {
  try {
    action();
  } catch (const EKuraEngineError& error) {
    return error.Context();
  }
  return std::nullopt;
}

}  // namespace kura
