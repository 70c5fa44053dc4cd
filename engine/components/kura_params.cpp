/*
 * Keeps the values of named SQL parameters and moves them between programs, dataset fields and
 * parameter lists. The accessors of type, value, null and bound state first look up the item that
 * stands for the name, so what later namesakes store themselves is ignored. Typed setters and
 * copies set the type before the value, because setting a type wipes the value; copies of a field
 * or parameter set the name last, since a new name can lead to another item.
 */
#include "engine/components/kura_params.h"

#include <cstring>

#include "engine/components/kura_field_types.h"
#include "engine/library/bcd.h"
#include "engine/library/little_endian.h"
#include "platform/dataset/component.h"
#include "platform/dataset/field.h"
#include "platform/dataset/framework_texts.h"
#include "platform/dataset/same_name.h"
#include "platform/dataset/string_list.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

// ---- TKuraParam ----

void TKuraParam::SetName(const std::string& name) {
  name_ = name;
  Changed(false);
}

TKuraParam& TKuraParam::holder() {
  return const_cast<TKuraParam&>(static_cast<const TKuraParam*>(this)->holder());
}

const TKuraParam& TKuraParam::holder() const {
  auto* list = dynamic_cast<const TKuraParams*>(Collection());
  // An item outside a TKuraParams list, or without a name, holds its own value. With the markers
  // :id, :qty and :ID, items 0 and 2 share a name, so item 2 resolves to item 0.
  if (list == nullptr || name_.empty()) return *this;
  const TKuraParam* first = list->FindParam(name_);
  return first == nullptr ? *this : *first;
}

TFieldType TKuraParam::DataType() const { return holder().dataType_; }

void TKuraParam::SetDataType(TFieldType type) {
  TKuraParam& h = holder();
  h.dataType_ = type;
  h.value_ = Variant();
  h.null_ = true;
}

const Variant& TKuraParam::Value() const { return holder().value_; }

namespace {
// Picks the type for a value whose parameter has none yet. Currency becomes ftBCD rather than
// ftCurrency; Null and Empty fall to ftUnknown, which leaves the type open for the next value.
TFieldType typeOfVariant(const Variant& value) {
  switch (value.VarType()) {
    case varSmallint:
    case varByte:
      return ftSmallint;
    case varInteger:
    case varLongWord:
      return ftInteger;
    case varSingle:
    case varDouble:
      return ftFloat;
    case varCurrency:
      return ftBCD;
    case varDate:
      return ftDateTime;
    case varString:
      return ftString;
    case varBoolean:
      return ftBoolean;
    case varWord:
      return ftWord;
    case varInt64:
      return ftLargeint;
    default:
      return ftUnknown;
  }
}
}  // namespace

void TKuraParam::SetValue(const Variant& value) {
  TKuraParam& h = holder();
  // Empty and Null differ here: Empty gives unbound and null, Null gives bound and null, so a
  // program can pass NULL without a master field replacing it.
  h.bound_ = !value.IsEmpty();
  h.null_ = value.IsEmpty() || value.IsNull();
  // A type already set wins: storing the text "12" in an ftInteger parameter keeps ftInteger and
  // holds the text unconverted.
  if (h.dataType_ == ftUnknown) h.dataType_ = typeOfVariant(value);
  h.value_ = value;
}

void TKuraParam::Clear() {
  TKuraParam& h = holder();
  h.value_ = Variant();
  h.null_ = true;
  h.bound_ = false;
}

bool TKuraParam::IsNull() const {
  const TKuraParam& h = holder();
  return h.null_ || h.value_.IsNull() || h.value_.IsEmpty();
}

bool TKuraParam::Bound() const { return holder().bound_; }
void TKuraParam::SetBound(bool bound) { holder().bound_ = bound; }

void TKuraParam::setTypedValue(TFieldType type, const Variant& value) {
  SetDataType(type);
  SetValue(value);
}

std::string TKuraParam::AsString() const {
  if (IsNull()) return "";
  if (DataType() == ftBoolean) return Value().AsBoolean() ? "True" : "False";
  return Value().AsString();
}
void TKuraParam::SetAsString(const std::string& value) { setTypedValue(ftString, value); }
void TKuraParam::SetAsMemo(const std::string& value) { setTypedValue(ftMemo, value); }
void TKuraParam::SetAsBlob(const std::string& bytes) { setTypedValue(ftBlob, bytes); }
void TKuraParam::SetAsSmallInt(int16_t value) { setTypedValue(ftSmallint, value); }
void TKuraParam::SetAsWord(uint16_t value) { setTypedValue(ftWord, value); }
int32_t TKuraParam::AsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }
void TKuraParam::SetAsInteger(int32_t value) { setTypedValue(ftInteger, value); }
int64_t TKuraParam::AsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }
void TKuraParam::SetAsLargeInt(int64_t value) { setTypedValue(ftLargeint, value); }
bool TKuraParam::AsBoolean() const { return IsNull() ? false : Value().AsBoolean(); }
void TKuraParam::SetAsBoolean(bool value) { setTypedValue(ftBoolean, value); }
double TKuraParam::AsFloat() const { return IsNull() ? 0 : Value().AsFloat(); }
void TKuraParam::SetAsFloat(double value) { setTypedValue(ftFloat, value); }
TCurrency TKuraParam::AsCurrency() const { return IsNull() ? 0 : Value().AsCurrency(); }
void TKuraParam::SetAsCurrency(TCurrency value) {
  setTypedValue(ftCurrency, Variant::FromCurrency(value));
}
void TKuraParam::SetAsBCD(TCurrency value) { setTypedValue(ftBCD, Variant::FromCurrency(value)); }
TDateTime TKuraParam::AsDateTime() const { return IsNull() ? 0 : Value().AsDateTime(); }
void TKuraParam::SetAsDate(TDateTime value) { setTypedValue(ftDate, Variant::FromDateTime(value)); }
void TKuraParam::SetAsTime(TDateTime value) { setTypedValue(ftTime, Variant::FromDateTime(value)); }
void TKuraParam::SetAsDateTime(TDateTime value) {
  setTypedValue(ftDateTime, Variant::FromDateTime(value));
}

void TKuraParam::Assign(const TPersistent& source) {
  if (const auto* field = dynamic_cast<const TField*>(&source)) return assignField(*field);
  if (const auto* lines = dynamic_cast<const TStrings*>(&source)) return SetAsMemo(lines->Text());
  const auto* other = dynamic_cast<const TKuraParam*>(&source);
  if (other == nullptr) return TCollectionItem::Assign(source);
  SetDataType(other->DataType());
  if (other->IsNull()) {
    Clear();
  } else {
    SetValue(other->Value());
  }
  // Comes after Clear or SetValue because both overwrite the bound state; a source that is null
  // but bound would otherwise arrive unbound.
  SetBound(other->Bound());
  SetName(other->Name());
}

void TKuraParam::assignField(const TField& field) {
  TFieldType type = field.DataType();
  if (type == ftMemo && field.Size() > static_cast<int32_t>(kMaxStringParamBytes)) type = ftString;
  // The value is read first: a field that cannot give it leaves the parameter as it was.
  const Variant value = field.Value();
  SetDataType(type);
  if (value.IsNull()) {
    Clear();
  } else {
    SetValue(value);
  }
  // Clear has just unbound the parameter of a null field; this makes it a bound NULL.
  SetBound(true);
  SetName(field.FieldName());
}

void TKuraParam::AssignTo(TPersistent& dest) const {
  auto* field = dynamic_cast<TField*>(&dest);
  if (field == nullptr) return TCollectionItem::AssignTo(dest);
  field->SetValue(IsNull() ? Variant::Null() : Value());
}

std::string TKuraParam::DisplayName() const { return name_.empty() ? ClassName() : name_; }

// ---- TKuraParams ----

TKuraParams::TKuraParams(TComponent* owner) : TCollection(owner), ownerComponent_(owner) {}

TPersistent* TKuraParams::GetOwner() const { return ownerComponent_; }

TKuraParam* TKuraParams::CreateParam(TFieldType type, const std::string& name) {
  TKuraParam* param = AddParam();
  param->SetName(name);
  // Written straight to the new item, not through the holder: if the name is already in the list,
  // the earlier parameter keeps its type and value, and the new one reports that earlier type.
  param->dataType_ = type;
  return param;
}

TKuraParam* TKuraParams::FindParam(std::string_view name) const {
  for (size_t i = 0; i < Count(); ++i) {
    if (SameName(Items(i)->Name(), name)) return Items(i);
  }
  return nullptr;
}

TKuraParam* TKuraParams::ParamByName(std::string_view name) const {
  TKuraParam* param = FindParam(name);
  if (param == nullptr) DatabaseErrorFmt(SParameterNotFound, {name}, ownerComponent_);
  return param;
}

void TKuraParams::AssignValues(const TKuraParams& source) {
  for (size_t i = 0; i < source.Count(); ++i) {
    // Names found only in source are skipped, and own parameters without a match keep their
    // values.
    TKuraParam* own = FindParam(source.Items(i)->Name());
    if (own != nullptr) own->Assign(*source.Items(i));
  }
}

bool TKuraParams::IsEqual(const TKuraParams& other) const {
  if (Count() != other.Count()) return false;
  for (size_t i = 0; i < Count(); ++i) {
    const TKuraParam& a = *Items(i);
    const TKuraParam& b = *other.Items(i);
    // Kinds are compared before values, so an integer 5 and a double 5.0 count as different.
    if (a.Value().VarType() != b.Value().VarType()) return false;
    if (!a.Value().IsEmpty() && a.Value() != b.Value()) return false;
    if (a.Name() != b.Name() || a.DataType() != b.DataType() || a.IsNull() != b.IsNull() ||
        a.Bound() != b.Bound()) {
      return false;
    }
  }
  return true;
}

std::string TKuraParams::ParseSQL(std::string_view sql, size_t& position, bool doCreate, int& line,
                                  int& column, int& statementLine, int& statementColumn) {
  // The qualifier is needed: inside this class the bare name finds the member. Position, line and
  // column advance even when doCreate is false.
  TSQLStatementCut cut = kura::ParseSQL(sql, position, line, column);
  statementLine = cut.statementLine;
  statementColumn = cut.statementColumn;
  if (doCreate) {
    BeginUpdate();
    Clear();
    // One item per named marker: "a = :x OR b = :x" yields two items named x, and the second reads
    // the value of the first.
    for (const std::string& name : cut.paramNames) AddParam()->SetName(name);
    EndUpdate();
  }
  // A member of a local is not moved implicitly on return; without std::move the text would be
  // copied.
  return std::move(cut.statementText);
}

}  // namespace kura
