/*
 * Answers the expression engine's questions about custom functions by decoding the definition
 * blocks the data engine holds, and passes calls back to that engine with the arguments described
 * as encoded field descriptors. A lookup fills in the result type and parameter list; a call then
 * builds temporary descriptors that live only until it returns. The engine's start is here too: it
 * resets the locale list, loads the custom functions and registers the services before it marks
 * the engine active.
 */
#include "engine/storage/cursor/engine_expression_services.h"

#include <algorithm>

#include "engine/storage/cursor/cursor_expression_services.h"
#include "engine/storage/engine_object/component_services.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/field_descriptor.h"

namespace kura {

namespace {
// Offsets in a custom-function definition block.
constexpr size_t kResultTypeOffset = 129;
constexpr size_t kResultSubTypeOffset = 130;
constexpr size_t kParameterCountOffset = 131;
// Each parameter takes two bytes, type then subtype: parameter 2 (counting from 0) sits at 136 and
// 137.
constexpr size_t kParametersOffset = 132;
constexpr size_t kMaxParameters = 64;
// Entries of the descriptor array handed to the hook.
constexpr size_t kDescriptorSlots = 1024;
}  // namespace

// On false, info is left as it was, so callers must test the result before reading it.
bool TEngineExpressionServices::FindCustomFunction(std::string_view name,
                                                   TCustomFunctionInfo& info) const {
  const TCustomFunctionBlock* block = engine_.FindCustomFunction(name);
  if (block == nullptr) return false;
  const TCustomFunctionBlock& b = *block;
  info.resultType = static_cast<TEngineDataType>(b[kResultTypeOffset]);
  info.resultSubType = static_cast<TEngineSubType>(b[kResultSubTypeOffset]);
  // The count is one byte and could say up to 255; with the cap at 64 the last byte read is 132 +
  // 2 * 63 + 1 = 259.
  const size_t count = std::min<size_t>(b[kParameterCountOffset], kMaxParameters);
  info.parameters.clear();
  for (size_t i = 0; i < count; ++i) {
    TCustomFunctionInfo::Parameter parameter;
    parameter.dataType = static_cast<TEngineDataType>(b[kParametersOffset + 2 * i]);
    parameter.subType = static_cast<TEngineSubType>(b[kParametersOffset + 2 * i + 1]);
    info.parameters.push_back(parameter);
  }
  // Points at the engine's own block, not a copy, so it is valid only as long as that block is.
  info.definition = block;
  return true;
}

bool TEngineExpressionServices::HasCustomFunctions() const {
  return !engine_.CustomFunctions().empty();
}

std::string TEngineExpressionServices::TableDataExtension() const {
  return engine_.Settings().TableDataExtension;
}

void TEngineExpressionServices::CallCustomFunction(
    const std::string& upperName, const std::vector<TCustomArgumentField>& fields,
    const std::vector<uint8_t>& parameters, TEngineDataType resultType,
    TEngineSubType resultSubType, std::optional<std::vector<uint8_t>>& result) const {
  // One slot stays free, so a null entry always follows the last descriptor; fields beyond 1023
  // are not passed.
  const size_t count = std::min(fields.size(), kDescriptorSlots - 1);
  // Owns the bytes that descriptors points into; it is sized once here because growing it later
  // could leave those pointers dangling.
  std::vector<std::vector<uint8_t>> encoded(count, std::vector<uint8_t>(kFieldDescriptorSize, 0));
  std::vector<const uint8_t*> descriptors(kDescriptorSlots, nullptr);
  for (size_t i = 0; i < count; ++i) {
    const TCustomArgumentField& field = fields[i];
    TFieldDescriptor descriptor;
    descriptor.number = field.number;
    descriptor.name = field.name;
    descriptor.type = field.type;
    descriptor.subType = field.subType;
    descriptor.size = static_cast<uint16_t>(field.size);
    descriptor.physicalSize = static_cast<uint16_t>(field.size);
    descriptor.decimals = field.scale;
    descriptor.physicalScale = field.scale;
    descriptor.offset = static_cast<uint16_t>(field.offset);
    EncodeFieldDescriptor(descriptor, TDescriptorForm::Wire, encoded[i].data());
    descriptors[i] = encoded[i].data();
  }
  engine_.CallCustomFunction(result, upperName, static_cast<int>(count), descriptors.data(),
                             kDescriptorSlots - 1, parameters.data(), resultType, resultSubType);
}

// ---- The engine's start ----
// Defined here, above the cursor, because it registers both the engine's and the cursor's
// services with the expression engine.

void TDataEngine::Startup(const std::string& lockFileName) {
  {
    // The list is built afresh on first use (Locales).
    auto guard = locales_.Lock();
    // The list and its flags change under one lock, so no other holder of it sees an emptied list
    // still marked as built.
    locales_.FreeAll();
    localesBuilt_ = false;
    localesWanted_ = true;
  }
  settings_.LockFileName = lockFileName;
  layout_ = ComputeLockLayout(settings_.LargeFileSupport);
  LoadCustomFunctions();
  RegisterEngineErrorSink(this);
  // A repeated start keeps the existing object, so a pointer registered earlier stays valid.
  if (expressionServices_ == nullptr) {
    expressionServices_ = std::make_unique<TEngineExpressionServices>(*this);
  }
  RegisterExpressionEngineServices(expressionServices_.get());
  RegisterExpressionCursorServices(&TCursorExpressionServices::Instance());
  // Set last: if a step above throws, this start has not marked the engine active.
  active_.store(true);
}

}  // namespace kura
