/*
 * Routes reads and writes of a field's value through its dataset and keeps the dataset's field
 * list in step with the fields. Typed setters pass a Variant to SetValue, which ends in the kind's
 * SetVarValue or in Clear; getters test IsNull first and then read through GetAsVariant. Value
 * access needs a dataset: GetData and SetData raise when there is none. SetDataSet and Destroying
 * update both the list and the field's pointer to the dataset.
 */
#include "platform/dataset/field.h"

#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/dataset/framework_texts.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

// ---- TField ----

TField::TField(TComponent* owner, TFieldType dataType) : TComponent(owner), dataType_(dataType) {}

TField::~TField() { BeforeDestruction(); }

// The list holds plain pointers, so the field leaves it before it dies. Clearing dataSet_ makes a
// repeated call skip this step.
void TField::Destroying() {
  TComponent::Destroying();
  if (dataSet_ != nullptr) {
    dataSet_->fields_.remove(this);
    dataSet_ = nullptr;
  }
}

void TField::SetDataSet(TDataSet* dataSet) {
  // Naming the present dataset again does nothing, so it works on an open dataset and keeps the
  // field's place in the list.
  if (dataSet == dataSet_) return;
  if (dataSet_ != nullptr) {
    dataSet_->CheckInactive();
    dataSet_->fields_.remove(this);
  }
  if (dataSet != nullptr) {
    dataSet->CheckInactive();
    if (dataSet->FindField(fieldName_) != nullptr) {
      // The field has already left its former list, so the pointer is cleared before the error is
      // raised and the field ends up without a dataset.
      dataSet_ = nullptr;
      DatabaseErrorFmt(SDuplicateFieldName, {fieldName_}, dataSet);
    }
    dataSet->fields_.add(this);
  }
  dataSet_ = dataSet;
}

bool TField::GetData(void* buffer, bool nativeFormat) const {
  if (dataSet_ == nullptr) DatabaseErrorFmt(SFieldNoDataSet, {DisplayName()});
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer, nativeFormat);
}

void TField::SetData(const void* buffer, bool nativeFormat) {
  if (dataSet_ == nullptr) DatabaseErrorFmt(SFieldNoDataSet, {DisplayName()});
  dataSet_->SetFieldData(this, buffer, nativeFormat);
}

bool TField::IsNull() const { return !GetData(nullptr); }

bool TField::CanModify() const {
  if (readOnly_ || dataSet_ == nullptr) return false;
  // Only these two kinds are refused here; an fkInternalCalc field can be modified when its
  // dataset can.
  if (fieldKind_ == fkCalculated || fieldKind_ == fkLookup) return false;
  return dataSet_->CanModify();
}

bool TField::IsIndexField() const {
  return dataSet_ != nullptr && dataSet_->GetIsIndexField(const_cast<TField*>(this));
}

void TField::Validate(const void*) {
  if (OnValidate) OnValidate(this);
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

void TField::RaiseValueError(const std::string& value) const {
  throw EConvertError(FormatText(SFieldValueError, {value, DisplayName()}));
}

Variant TField::Value() const {
  if (IsNull()) return Variant::Null();
  return GetAsVariant();
}

void TField::SetValue(const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) {
    Clear();
    return;
  }
  // SetVarValue may fail in the conversion or in a range check; both arrive as EConvertError and
  // leave as one message naming this field and the value as given.
  try {
    SetVarValue(value);
  } catch (const EConvertError&) {
    std::string text;
    try {
      text = value.AsString();
    } catch (const EConvertError&) {
      // A value that has no text is named by its type, so the message can still be built.
      text = std::string(VarTypeName(value.VarType()));
    }
    RaiseValueError(text);
  }
}

void TField::Clear() { SetData(nullptr); }

std::string TField::AsString() const {
  if (IsNull()) return std::string();
  return TextOfValue(GetAsVariant());
}
void TField::SetAsString(const std::string& value) {
  // An empty text clears every field but a text field.
  if (value.empty() && dataType_ != ftString && dataType_ != ftFixedChar &&
      dataType_ != ftWideString && dataType_ != ftMemo && dataType_ != ftFmtMemo) {
    // ftGuid is not among the text types above, so an empty text makes a GUID field null.
    Clear();
    return;
  }
  SetValue(Variant(value));
}

int32_t TField::AsInteger() const { return IsNull() ? 0 : GetAsVariant().AsInteger(); }
void TField::SetAsInteger(int32_t value) { SetValue(Variant(value)); }
int64_t TField::AsLargeInt() const { return IsNull() ? 0 : GetAsVariant().AsInt64(); }
void TField::SetAsLargeInt(int64_t value) { SetValue(Variant(value)); }
double TField::AsFloat() const { return IsNull() ? 0 : GetAsVariant().AsFloat(); }
void TField::SetAsFloat(double value) { SetValue(Variant(value)); }
TCurrency TField::AsCurrency() const { return IsNull() ? 0 : GetAsVariant().AsCurrency(); }
void TField::SetAsCurrency(TCurrency value) { SetValue(Variant::FromCurrency(value)); }
bool TField::AsBoolean() const { return IsNull() ? false : GetAsVariant().AsBoolean(); }
void TField::SetAsBoolean(bool value) { SetValue(Variant(value)); }
TDateTime TField::AsDateTime() const { return IsNull() ? 0 : GetAsVariant().AsDateTime(); }
// TDateTime is a plain double, so Variant(value) would pass a float; FromDateTime keeps the value
// a date.
void TField::SetAsDateTime(TDateTime value) { SetValue(Variant::FromDateTime(value)); }

Variant TField::OldValue() const {
  if (dataSet_ == nullptr) DatabaseErrorFmt(SFieldNoDataSet, {DisplayName()});
  return dataSet_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

// ---- TFields ----

TField* TFields::Fields(size_t index) const {
  if (index >= fields_.size()) {
    throw EListError(FormatText(SListIndexError, {std::to_string(index)}));
  }
  return fields_[index];
}

int TFields::IndexOf(const TField* field) const {
  const auto at = std::find(fields_.begin(), fields_.end(), field);
  return at == fields_.end() ? -1 : static_cast<int>(at - fields_.begin());
}

TField* TFields::FindField(std::string_view name) const {
  for (TField* field : fields_) {
    if (SameName(field->FieldName(), name)) return field;
  }
  return nullptr;
}

TField* TFields::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(SFieldNotFound, {name}, dataSet_);
  return field;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  // Unbound fields have number 0, so asking for 0 finds the first of them.
  for (TField* field : fields_) {
    if (field->FieldNo() == fieldNo) return field;
  }
  return nullptr;
}

void TFields::remove(TField* field) { std::erase(fields_, field); }

}  // namespace kura
