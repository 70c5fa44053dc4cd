// Field and index definitions with the engine's own attributes: TKuraFieldDef in TKuraFieldDefs
// (default, minimum and maximum values, description, character case, BLOB compression) and
// TKuraIndexDef in TKuraIndexDefs (descending fields, index compression, key statistics).
//
// Both lists belong to their table component (their dataset), whose name their errors carry
// (the size error names none). Every change of an item marks the list changed. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/storage/tables/index_header.h"  // TIndexCompression
#include "platform/dataset/collection.h"
#include "platform/dataset/db_types.h"

namespace kura {

enum TFieldCharCase : uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

class TKuraFieldDef : public TNamedItem {
 public:
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int value);
  TFieldType DataType() const { return dataType_; }
  // Stores the type and sets Size to the type's default size, unchecked.
  void SetDataType(TFieldType value);
  int32_t Size() const { return size_; }
  // Stores the size; then, for a known type and a size other than 0, raises
  // "項目の大きさが不正です" when it does not suit the type (the stored size stays).
  void SetSize(int32_t value);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes value);
  bool Required() const { return attributes_.Contains(faRequired); }
  void SetRequired(bool value);
  const std::string& DefaultValue() const { return defaultValue_; }
  void SetDefaultValue(const std::string& value);
  const std::string& MinValue() const { return minValue_; }
  void SetMinValue(const std::string& value);
  const std::string& MaxValue() const { return maxValue_; }
  void SetMaxValue(const std::string& value);
  const std::string& Description() const { return description_; }
  void SetDescription(const std::string& value);
  TFieldCharCase CharCase() const { return charCase_; }
  void SetCharCase(TFieldCharCase value);
  uint8_t Compression() const { return compression_; }
  void SetCompression(uint8_t value);

  // From a framework TFieldDef: number, name, type, size and attributes (the engine attributes
  // stay). From a TKuraFieldDef: everything. Anything else: refused by the framework.
  void Assign(const TPersistent& source) override;
  std::string ClassName() const override { return "TKuraFieldDef"; }

 protected:
  // To a framework TFieldDef: number, name, type, size, precision 0, attributes, not an internal
  // calculated field.
  void AssignTo(TPersistent& dest) const override;

 private:
  int fieldNo_ = 0;
  int32_t size_ = 0;
  TFieldType dataType_ = ftUnknown;
  TFieldAttributes attributes_;
  std::string defaultValue_, minValue_, maxValue_, description_;
  TFieldCharCase charCase_ = fcNoChange;
  uint8_t compression_ = 0;
};

class TKuraFieldDefs : public TDefCollection {
 public:
  explicit TKuraFieldDefs(TDataSet* dataSet);

  TKuraFieldDef* Items(size_t index) const {
    return static_cast<TKuraFieldDef*>(TCollection::Items(index));
  }
  TKuraFieldDef* AddFieldDef() { return static_cast<TKuraFieldDef*>(TCollection::Add()); }
  // Adds a definition with the values in this order: number, name, type, size (checked),
  // required, the four texts, character case, compression. An empty name raises
  // "項目名がありません"; when a step raises, the new definition is removed again.
  TKuraFieldDef* Add(int fieldNo, const std::string& name, TFieldType dataType, int32_t size = 0,
                     bool required = false, const std::string& defaultValue = "",
                     const std::string& minValue = "", const std::string& maxValue = "",
                     const std::string& description = "", TFieldCharCase charCase = fcNoChange,
                     uint8_t compression = 0);
  // The definition of that name (case ignored); none raises "項目 '%s' が見つかりません".
  TKuraFieldDef* Find(std::string_view name) const;
  // Refreshes the list from its dataset (its field definitions read without opening).
  void Update() const;

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override {
    return std::make_unique<TKuraFieldDef>();
  }
};

class TKuraIndexDef : public TNamedItem {
 public:
  // Empty for an expression index.
  std::string Fields() const;
  // Removes ixExpression when the text differs or the index is an expression index.
  void SetFields(const std::string& value);
  const std::string& DescFields() const { return descFields_; }
  // A changed, non-empty text adds ixDescending.
  void SetDescFields(const std::string& value);
  TIndexOptions Options() const { return options_; }
  // A changed set with ixDescending and no descending fields makes Fields the descending fields.
  void SetOptions(TIndexOptions value);
  TIndexCompression Compression() const { return compression_; }
  void SetCompression(TIndexCompression value);
  bool NoKeyStatistics() const { return noKeyStatistics_; }
  void SetNoKeyStatistics(bool value);

  // The name, or "<Primary>" for an unnamed primary index.
  std::string DisplayName() const override;
  // From a framework TIndexDef: name, fields, descending fields and options, with no compression
  // and key statistics kept up. From a TKuraIndexDef: everything.
  void Assign(const TPersistent& source) override;
  std::string ClassName() const override { return "TKuraIndexDef"; }

 protected:
  void AssignTo(TPersistent& dest) const override;

 private:
  std::string fields_;
  std::string descFields_;
  TIndexOptions options_;
  TIndexCompression compression_ = icNone;
  bool noKeyStatistics_ = false;
};

class TKuraIndexDefs : public TDefCollection {
 public:
  explicit TKuraIndexDefs(TDataSet* dataSet);

  TKuraIndexDef* Items(size_t index) const {
    return static_cast<TKuraIndexDef*>(TCollection::Items(index));
  }
  TKuraIndexDef* AddIndexDef() { return static_cast<TKuraIndexDef*>(TCollection::Add()); }
  // A name already in the list (case ignored) raises "インデックス名 '%s' が重複しています".
  TKuraIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options,
                     const std::string& descFields = "", TIndexCompression compression = icNone,
                     bool noKeyStatistics = false);
  // The definition of that name; none raises "インデックス '%s' が見つかりません".
  TKuraIndexDef* Find(std::string_view name) const;
  // After Update: the first non-expression index (only case-insensitive ones when asked) whose
  // fields equal fields (case ignored), else the first whose fields begin with them followed by
  // ";". nullptr when none.
  TKuraIndexDef* FindIndexForFields(std::string_view fields, bool caseInsensitive) const;
  // The same without the case condition; none raises "項目 '%s' のインデックスを持っていません".
  TKuraIndexDef* GetIndexForFields(std::string_view fields) const;
  // Refreshes the list from its dataset.
  void Update() const;

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override {
    return std::make_unique<TKuraIndexDef>();
  }
};

}  // namespace kura
