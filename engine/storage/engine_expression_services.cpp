/*
 * Answers the expression engine's questions from the data engine: what a custom function returns
 * and takes, and which extension table files carry. A lookup finds the definition block by name
 * and decodes its fixed byte offsets into typed fields.
 */
#include "engine/storage/engine_expression_services.h"

#include <algorithm>

#include "engine/storage/component_services.h"
#include "engine/storage/data_engine.h"

namespace kura {

namespace {
// Offsets in a custom-function definition block.
constexpr size_t kResultTypeOffset = 129;
constexpr size_t kResultSubTypeOffset = 130;
constexpr size_t kParameterCountOffset = 131;
constexpr size_t kParametersOffset = 132;
constexpr size_t kMaxParameters = 64;
}  // namespace

bool TEngineExpressionServices::FindCustomFunction(std::string_view name,
                                                   TCustomFunctionInfo& info) const {
  const TCustomFunctionBlock* block = engine_.FindCustomFunction(name);
  // An unknown name leaves info as the caller passed it.
  if (block == nullptr) return false;
  const TCustomFunctionBlock& b = *block;
  info.resultType = static_cast<TEngineDataType>(b[kResultTypeOffset]);
  info.resultSubType = static_cast<TEngineSubType>(b[kResultSubTypeOffset]);
  // Capping at 64 keeps the reads inside the block: 132 + 2 * 64 = 260, its full size.
  const size_t count = std::min<size_t>(b[kParameterCountOffset], kMaxParameters);
  info.parameters.clear();
  for (size_t i = 0; i < count; ++i) {
    TCustomFunctionInfo::Parameter parameter;
    parameter.dataType = static_cast<TEngineDataType>(b[kParametersOffset + 2 * i]);
    parameter.subType = static_cast<TEngineSubType>(b[kParametersOffset + 2 * i + 1]);
    info.parameters.push_back(parameter);
  }
  // Points into the engine's own list, so it dangles once that list is reloaded or cleared.
  info.definition = block;
  return true;
}

std::string TEngineExpressionServices::TableDataExtension() const {
  return engine_.Settings().TableDataExtension;
}

}  // namespace kura
