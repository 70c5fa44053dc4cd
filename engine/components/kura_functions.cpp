/*
 * Keeps the definitions of custom functions editable while the engine is stopped and packs them
 * into fixed-size blocks for its start. Setters and Assign methods pass through CheckEngineStopped
 * before they store anything, so a refused change leaves the old value in place. The accessors of
 * a function first go through resolved(), which leads from a duplicate name to the first item of
 * that name. BuildDescriptors reads through the same accessors, so the blocks carry the resolved
 * values.
 */
#include "engine/components/kura_functions.h"

#include "engine/components/kura_engine.h"
#include "engine/components/kura_field_types.h"
#include "platform/dataset/sys_exceptions.h"
#include "platform/os_locale.h"

namespace kura {

// A missing instance counts as stopped, so definitions can be edited before the engine component
// exists.
void CheckEngineStopped() {
  if (EngineInstance != nullptr && EngineInstance->GetActive()) {
    DatabaseError("Cannot perform this operation when the engine is active");
  }
}

// ---- TKuraFunctionParam(s) ----

void TKuraFunctionParam::SetDataType(TFieldType type) {
  // Storing the present value again is accepted even while the engine runs, because this test
  // comes before the guard.
  if (type == dataType_) return;
  CheckEngineStopped();
  dataType_ = type;
  Changed(false);
}

void TKuraFunctionParam::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TKuraFunctionParam*>(&source);
  if (other == nullptr) return TCollectionItem::Assign(source);
  CheckEngineStopped();
  dataType_ = other->dataType_;
  Changed(false);
}

void TKuraFunctionParams::Assign(const TPersistent& source) {
  CheckEngineStopped();
  TCollection::Assign(source);
}

// ---- TKuraFunction ----

TKuraFunction::TKuraFunction() : params_(std::make_unique<TKuraFunctionParams>(this)) {}

// Works on name_ and FindFunction, never on Name(), which calls this method and would recurse
// without end. With items "Area" and "AREA" the second resolves to the first; an unnamed item, or
// one outside a TKuraFunctions, resolves to itself.
const TKuraFunction& TKuraFunction::resolved() const {
  auto* list = dynamic_cast<const TKuraFunctions*>(Collection());
  if (list == nullptr || name_.empty()) return *this;
  const TKuraFunction* first = list->FindFunction(name_);
  return first == nullptr ? *this : *first;
}

TKuraFunction& TKuraFunction::resolved() {
  // The cast only takes away the const added for the shared lookup; this overload is called on a
  // non-const item, and FindFunction hands out non-const pointers.
  return const_cast<TKuraFunction&>(static_cast<const TKuraFunction*>(this)->resolved());
}

const std::string& TKuraFunction::Name() const { return resolved().name_; }

void TKuraFunction::SetName(const std::string& name) {
  TKuraFunction& target = resolved();
  if (name == target.name_) return;
  CheckEngineStopped();
  // The new name goes into the resolved item, which for a later duplicate is the first item and
  // not this one.
  target.name_ = name;
  target.Changed(false);
}

TFieldType TKuraFunction::ResultType() const { return resolved().resultType_; }

void TKuraFunction::SetResultType(TFieldType type) {
  TKuraFunction& target = resolved();
  if (type == target.resultType_) return;
  CheckEngineStopped();
  target.resultType_ = type;
  target.Changed(false);
}

TKuraFunctionParams& TKuraFunction::Params() { return *resolved().params_; }
const TKuraFunctionParams& TKuraFunction::Params() const { return *resolved().params_; }

void TKuraFunction::SetParams(const TKuraFunctionParams& params) {
  CheckEngineStopped();
  resolved().params_->Assign(params);
}

void TKuraFunction::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TKuraFunction*>(&source);
  if (other == nullptr) return TCollectionItem::Assign(source);
  CheckEngineStopped();
  // The source is read through its accessor, so a duplicate gives the result type of the first
  // item of its name, but the field written is this item's own, not the resolved one.
  resultType_ = other->ResultType();
  name_ = other->Name();
  params_->Assign(other->Params());
  Changed(false);
}

std::string TKuraFunction::DisplayName() const { return Name().empty() ? ClassName() : Name(); }

// ---- TKuraFunctions ----

TKuraFunction* TKuraFunctions::FindFunction(std::string_view name) const {
  for (size_t i = 0; i < Count(); ++i) {
    // The item's own name: resolution itself looks names up here.
    auto* item = static_cast<TKuraFunction*>(TCollection::Items(i));
    // Unnamed items are passed over, so looking for an empty name finds nothing.
    if (!item->name_.empty() && SameTextCompare(item->name_, name) == 0) return item;
  }
  return nullptr;
}

TKuraFunction* TKuraFunctions::FunctionByName(std::string_view name) const {
  TKuraFunction* function = FindFunction(name);
  if (function == nullptr) DatabaseErrorFmt("Function '%s' not found", {name});
  return function;
}

void TKuraFunctions::Assign(const TPersistent& source) {
  CheckEngineStopped();
  TCollection::Assign(source);
}

// Gives one block per item, duplicates included; a duplicate repeats the content of the first item
// of its name.
std::vector<TCustomFunctionBlock> TKuraFunctions::BuildDescriptors() const {
  std::vector<TCustomFunctionBlock> blocks;
  blocks.reserve(Count());
  for (size_t i = 0; i < Count(); ++i) {
    const TKuraFunction& function = *Items(i);
    const std::string& name = function.Name();
    // The name has bytes 1 to 128 of the block, with its length in byte 0 and the result type from
    // byte 129 on. A longer name would run into the type bytes.
    if (name.size() > kMaxCustomFunctionName) {
      DatabaseErrorFmt("The function name '%s' is longer than 128 bytes", {name});
    }
    const TKuraFunctionParams& params = function.Params();
    if (params.Count() > kMaxCustomFunctionParams) {
      DatabaseErrorFmt("The function '%s' has more than 64 parameters", {name});
    }
    const TEngineFieldType result = EngineTypeFromFieldType(function.ResultType());
    // Also catches a result type that was never set, since ftUnknown has no engine type.
    if (result.type == 0) DatabaseErrorFmt("No function result type for function '%s'", {name});
    // Zero-filled, so the bytes after a short name and the pairs of unused parameters are 0.
    TCustomFunctionBlock block{};
    block[0] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), block.begin() + 1);
    block[129] = result.type;
    block[130] = result.subType;
    block[131] = static_cast<uint8_t>(params.Count());
    for (size_t p = 0; p < params.Count(); ++p) {
      const TEngineFieldType type = EngineTypeFromFieldType(params.Items(p)->DataType());
      if (type.type == 0) {
        DatabaseErrorFmt("Function parameter data type missing for function '%s'", {name});
      }
      // Each parameter takes two bytes from 132 on. The last one allowed, p = 63, fills bytes 258
      // and 259, the end of the 260-byte block, so raising the parameter limit needs a larger
      // block.
      block[132 + 2 * p] = type.type;
      block[133 + 2 * p] = type.subType;
    }
    blocks.push_back(block);
  }
  return blocks;
}

}  // namespace kura
