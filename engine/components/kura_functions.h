// Custom function definitions: TKuraFunction (name, result type, parameter types in
// TKuraFunctionParams) in TKuraFunctions, the Functions collection of the engine component. When
// the engine starts, BuildDescriptors turns them into the engine's 260-byte definitions; the
// engine component's OnCustomFunction evaluates the calls.
//
// Resolution: an item with a name in a collection reads and writes through the first item of that
// name (case ignored), so two definitions of one name act as one.
//
// Changes are refused while the engine runs ("Cannot perform this operation when the engine is
// active"). Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/engine_object/component_services.h"
#include "platform/dataset/collection.h"
#include "platform/dataset/db_types.h"

namespace kura {

class TKuraFunctionParam : public TCollectionItem {
 public:
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type);
  void Assign(const TPersistent& source) override;
  std::string ClassName() const override { return "TKuraFunctionParam"; }

 private:
  TFieldType dataType_ = ftUnknown;
};

class TKuraFunctionParams : public TCollection {
 public:
  explicit TKuraFunctionParams(TPersistent* owner = nullptr) : TCollection(owner) {}
  TKuraFunctionParam* Items(size_t index) const {
    return static_cast<TKuraFunctionParam*>(TCollection::Items(index));
  }
  TKuraFunctionParam* Add() { return static_cast<TKuraFunctionParam*>(TCollection::Add()); }
  void Assign(const TPersistent& source) override;

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override {
    return std::make_unique<TKuraFunctionParam>();
  }
};

class TKuraFunction : public TCollectionItem {
 public:
  TKuraFunction();

  const std::string& Name() const;
  void SetName(const std::string& name);
  TFieldType ResultType() const;
  void SetResultType(TFieldType type);
  TKuraFunctionParams& Params();
  const TKuraFunctionParams& Params() const;
  // Copies params.
  void SetParams(const TKuraFunctionParams& params);

  // From a TKuraFunction: result type, name and parameters.
  void Assign(const TPersistent& source) override;
  std::string DisplayName() const override;
  std::string ClassName() const override { return "TKuraFunction"; }

 private:
  friend class TKuraFunctions;
  TKuraFunction& resolved();
  const TKuraFunction& resolved() const;

  std::string name_;
  TFieldType resultType_ = ftUnknown;
  std::unique_ptr<TKuraFunctionParams> params_;
};

// The most parameters a custom function may declare.
inline constexpr size_t kMaxCustomFunctionParams = 64;
// The longest custom function name (bytes).
inline constexpr size_t kMaxCustomFunctionName = 128;

class TKuraFunctions : public TCollection {
 public:
  explicit TKuraFunctions(TPersistent* owner = nullptr) : TCollection(owner) {}

  TKuraFunction* Items(size_t index) const {
    return static_cast<TKuraFunction*>(TCollection::Items(index));
  }
  TKuraFunction* Add() { return static_cast<TKuraFunction*>(TCollection::Add()); }
  // The first function of that name (case ignored), or nullptr.
  TKuraFunction* FindFunction(std::string_view name) const;
  // The same; none raises "Function '%s' not found".
  TKuraFunction* FunctionByName(std::string_view name) const;
  void Assign(const TPersistent& source) override;

  // One engine definition per function, in order. A result or parameter type without an engine
  // type, more than kMaxCustomFunctionParams parameters or a name longer than
  // kMaxCustomFunctionName bytes raise a database error naming the function.
  std::vector<TCustomFunctionBlock> BuildDescriptors() const;

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override {
    return std::make_unique<TKuraFunction>();
  }
};

// Raises "Cannot perform this operation when the engine is active" when the process's engine
// runs.
void CheckEngineStopped();

}  // namespace kura
