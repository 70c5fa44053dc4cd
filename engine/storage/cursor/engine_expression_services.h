// TEngineExpressionServices: what the expression engine asks of the storage engine (custom
// function definitions and calls, and the table data extension), answered from one TDataEngine. The
// engine makes and registers its instance with the expression engine in Startup, defined here.
//
// Thread-safety: reads the engine's custom-function list, which changes only at Startup and
// Shutdown; safe to call from any thread in between.
#pragma once

#include <string>
#include <string_view>

#include "engine/library/expression_services.h"

namespace kura {

class TDataEngine;

class TEngineExpressionServices final : public IExpressionEngineServices {
 public:
  explicit TEngineExpressionServices(const TDataEngine& engine) : engine_(engine) {}

  // The engine's definition of the function named name (case-insensitive): its result type and
  // subtype and the (type, subtype) of each parameter, the definition block kept for the
  // evaluator. False when the engine has no such function.
  bool FindCustomFunction(std::string_view name, TCustomFunctionInfo& info) const override;
  // Whether the engine has any custom function.
  bool HasCustomFunctions() const override;
  std::string TableDataExtension() const override;
  // Describes each argument by a 768-byte field descriptor (wire form) and calls the engine's
  // custom-function hook (TDataEngine::CallCustomFunction); the hook's errors pass to the caller.
  void CallCustomFunction(const std::string& upperName,
                          const std::vector<TCustomArgumentField>& fields,
                          const std::vector<uint8_t>& parameters, TEngineDataType resultType,
                          TEngineSubType resultSubType,
                          std::optional<std::vector<uint8_t>>& result) const override;

 private:
  const TDataEngine& engine_;
};

}  // namespace kura
