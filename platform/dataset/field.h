// TField, one column of a dataset's current record, and TFields, the dataset's list of them.
//
// A field reads and writes its value through its dataset (GetFieldData, SetFieldData), which
// decides the record buffer by the dataset's state; the field itself holds no value. Values
// travel in the field's native form (field_kinds.h names it for each kind) or, for dates, times
// and BCD, in the field form (TDateTime, currency) that the dataset converts (DataConvert).
//
// Typed access: every getter gives 0, False or "" when the field is null; setters convert the
// given value to the field's kind and raise EConvertError, naming the field, when it does not
// convert; setting Null or Empty clears the field.
//
// A field belongs to its owner component (the dataset for default fields); while it has a
// dataset it is in the dataset's Fields list. Not thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/component.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/variant.h"

namespace kura {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField* sender)>;

class TField : public TComponent {
 public:
  explicit TField(TComponent* owner, TFieldType dataType = ftUnknown);
  ~TField() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Joins dataset's Fields list (leaving the former dataset's). REQUIRES: both datasets closed.
  void SetDataSet(TDataSet* dataSet);

  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name) { fieldName_ = name; }
  // 1-based number of the field in its dataset's record; 0 while unbound, negative for
  // calculated fields.
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int fieldNo) { fieldNo_ = fieldNo; }
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind) { fieldKind_ = kind; }
  int32_t Size() const { return size_; }
  virtual void SetSize(int32_t size) { size_ = size; }
  // Bytes of the field's native value (0 for BLOB fields).
  virtual size_t DataSize() const { return 0; }

  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  // The label shown for the field; the field name unless set.
  const std::string& DisplayLabel() const {
    return displayLabel_.empty() ? fieldName_ : displayLabel_;
  }
  void SetDisplayLabel(const std::string& label) { displayLabel_ = label; }
  std::string DisplayName() const { return DisplayLabel(); }
  const std::string& Origin() const { return origin_; }
  void SetOrigin(const std::string& origin) { origin_ = origin; }

  virtual bool IsBlob() const { return false; }
  bool IsNull() const;
  // The dataset may change the field now (the dataset can be modified, the field is not
  // read-only and not calculated).
  bool CanModify() const;
  bool IsIndexField() const;

  // ---- values ----
  Variant Value() const;
  void SetValue(const Variant& value);
  std::string AsString() const;
  void SetAsString(const std::string& value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  TCurrency AsCurrency() const;
  void SetAsCurrency(TCurrency value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value);
  // The text shown and typed (the value as text).
  std::string Text() const { return AsString(); }
  // The value of the record as it was before the edit in progress (Null for a new record).
  Variant OldValue() const;
  // Makes the field null.
  void Clear();

  // Reads the field's value into buffer (may be nullptr to test for null); answers whether the
  // field holds a value. nativeFormat false asks for the field form of dates, times and BCD.
  bool GetData(void* buffer, bool nativeFormat = true) const;
  // Writes the value from buffer (nullptr: null).
  void SetData(const void* buffer, bool nativeFormat = true);

  // Calls OnValidate (the dataset does before it stores a new value).
  void Validate(const void* buffer);
  // Calls OnChange (the dataset does after a value changed).
  void Change();

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;

 protected:
  // The value of a non-null field as a Variant of the field's kind.
  virtual Variant GetAsVariant() const = 0;
  // Stores a value that is neither Null nor Empty; raises EConvertError when it does not convert.
  virtual void SetVarValue(const Variant& value) = 0;
  // The text of a non-null value (AsString); the default is the Variant's text.
  virtual std::string TextOfValue(const Variant& value) const { return value.AsString(); }
  void Destroying() override;
  // Raises EConvertError "'value' は項目 'name' の値として正しくありません".
  [[noreturn]] void RaiseValueError(const std::string& value) const;

 private:
  friend class TFields;
  friend class TDataSet;
  TDataSet* dataSet_ = nullptr;
  std::string fieldName_;
  int fieldNo_ = 0;
  TFieldType dataType_;
  TFieldKind fieldKind_ = fkData;
  int32_t size_ = 0;
  bool required_ = false;
  bool readOnly_ = false;
  bool visible_ = true;
  std::string displayLabel_;
  std::string origin_;
};

// The fields of a dataset in their order. The list does not own them (their owner does).
class TFields {
 public:
  explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  size_t Count() const { return fields_.size(); }
  TField* operator[](size_t index) const { return fields_[index]; }
  TField* Fields(size_t index) const;
  int IndexOf(const TField* field) const;
  // The field of that name (ASCII case ignored), or nullptr.
  TField* FindField(std::string_view name) const;
  // The same; none raises "項目 '%s' が見つかりません" naming the dataset.
  TField* FieldByName(std::string_view name) const;
  // The field with that field number, or nullptr.
  TField* FieldByNumber(int fieldNo) const;

 private:
  friend class TField;
  friend class TDataSet;
  void add(TField* field) { fields_.push_back(field); }
  void remove(TField* field);

  TDataSet* dataSet_;
  std::vector<TField*> fields_;
};

}  // namespace kura
