// Field and index definitions of a dataset: TFieldDef in TFieldDefs (what the dataset's fields
// are made from) and TIndexDef in TIndexDefs.
//
// Both lists belong to their dataset; Update refreshes them from it when they are marked not
// updated. Lookups ignore ASCII letter case and raise the framework's database error, naming the
// dataset, when nothing is found. Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/dataset/collection.h"
#include "platform/dataset/db_types.h"

namespace kura {

class TComponent;
class TField;

class TFieldDef : public TNamedItem {
 public:
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int fieldNo);
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType dataType);
  int32_t Size() const { return size_; }
  void SetSize(int32_t size);
  int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t precision);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes attributes);
  bool Required() const { return attributes_.Contains(faRequired); }
  void SetRequired(bool required);
  bool InternalCalcField() const { return internalCalcField_; }
  void SetInternalCalcField(bool value);

  // The dataset of the list this definition belongs to, or nullptr.
  TDataSet* DataSet() const;

  // Makes the field of this definition for the dataset, owned by owner (the dataset when
  // nullptr). Raises the framework's database error for a type without a field class.
  TField* CreateField(TComponent* owner = nullptr);

  void Assign(const TPersistent& source) override;
  std::string ClassName() const override { return "TFieldDef"; }

 private:
  int fieldNo_ = 0;
  TFieldType dataType_ = ftUnknown;
  int32_t size_ = 0;
  int32_t precision_ = 0;
  TFieldAttributes attributes_;
  bool internalCalcField_ = false;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TDataSet* dataSet);

  TFieldDef* Items(size_t index) const {
    return static_cast<TFieldDef*>(TCollection::Items(index));
  }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  // Adds a definition (field number = its position + 1). An empty name raises "項目名がありません".
  TFieldDef* Add(const std::string& name, TFieldType dataType, int32_t size = 0,
                 bool required = false);
  // The definition of that name; none raises "項目 '%s' が見つかりません".
  TFieldDef* Find(std::string_view name) const;
  // Refreshes the list from the dataset when it is not marked updated.
  void Update();

 protected:
  using TDefCollection::Update;
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TFieldDef>(); }
};

class TIndexDef : public TNamedItem {
 public:
  const std::string& Fields() const { return fields_; }
  void SetFields(const std::string& fields);
  const std::string& DescFields() const { return descFields_; }
  void SetDescFields(const std::string& fields);
  const std::string& CaseInsFields() const { return caseInsFields_; }
  void SetCaseInsFields(const std::string& fields);
  const std::string& Expression() const { return expression_; }
  void SetExpression(const std::string& expression);
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions options);

  void Assign(const TPersistent& source) override;
  std::string ClassName() const override { return "TIndexDef"; }

 private:
  std::string fields_;
  std::string descFields_;
  std::string caseInsFields_;
  std::string expression_;
  TIndexOptions options_;
};

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(TDataSet* dataSet);

  TIndexDef* Items(size_t index) const {
    return static_cast<TIndexDef*>(TCollection::Items(index));
  }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
  TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
  // The definition of that name; none raises "インデックス '%s' が見つかりません".
  TIndexDef* Find(std::string_view name) const;
  // The first index whose fields are exactly fields, else the first whose fields begin with them
  // followed by ";" (ASCII case ignored); with caseInsensitive only case-insensitive indexes
  // count; expression indexes never. nullptr when none.
  TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive) const;
  // The same; none raises "項目 '%s' のインデックスを持っていません".
  TIndexDef* FindIndexForFields(std::string_view fields) const;
  // Refreshes the list from the dataset when it is not marked updated.
  void Update();

 protected:
  using TDefCollection::Update;
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TIndexDef>(); }
};

}  // namespace kura
