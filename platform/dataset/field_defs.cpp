/*
 * Holds the definitions of a dataset's fields and indexes and builds fields from them. A setter
 * stores its value and then reports through Changed, even when the value is the same. The Add
 * methods fill a new item between BeginUpdate and EndUpdate, so that those reports belong to one
 * update. CreateField leads from a definition to a field that has joined the dataset, and the Find
 * methods turn a miss into a database error.
 */
#include "platform/dataset/field_defs.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/framework_texts.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

// ---- TFieldDef ----

void TFieldDef::SetFieldNo(int fieldNo) {
  fieldNo_ = fieldNo;
  Changed(false);
}

void TFieldDef::SetDataType(TFieldType dataType) {
  dataType_ = dataType;
  Changed(false);
}

void TFieldDef::SetSize(int32_t size) {
  size_ = size;
  Changed(false);
}

void TFieldDef::SetPrecision(int32_t precision) {
  precision_ = precision;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes attributes) {
  attributes_ = attributes;
  Changed(false);
}

void TFieldDef::SetRequired(bool required) {
  // Required has no member of its own; it is faRequired in the attributes, changed on a copy so
  // that SetAttributes stores and reports it once.
  TFieldAttributes attributes = attributes_;
  if (required) {
    attributes.Include(faRequired);
  } else {
    attributes.Exclude(faRequired);
  }
  SetAttributes(attributes);
}

void TFieldDef::SetInternalCalcField(bool value) {
  internalCalcField_ = value;
  Changed(false);
}

TDataSet* TFieldDef::DataSet() const {
  const auto* defs = dynamic_cast<const TDefCollection*>(Collection());
  return defs == nullptr ? nullptr : defs->DataSet();
}

// NewFieldOfType gives nullptr for a type without a class, such as ftCursor, and that becomes the
// error. The unique_ptr destroys the field if a later step raises, for example on a duplicate
// name; release leaves it to its owner once it has joined the dataset.
TField* TFieldDef::CreateField(TComponent* owner) {
  TDataSet* dataSet = DataSet();
  if (owner == nullptr) owner = dataSet;
  std::unique_ptr<TField> field = NewFieldOfType(dataType_, owner);
  if (field == nullptr) DatabaseErrorFmt(SUnsupportedFieldType, {Name()}, dataSet);
  field->SetSize(size_);
  field->SetFieldName(Name());
  field->SetRequired(Required());
  if (attributes_.Contains(faReadonly)) field->SetReadOnly(true);
  if (internalCalcField_) field->SetFieldKind(fkInternalCalc);
  // Must follow SetFieldName, because joining looks for a field of the same name in the dataset.
  field->SetDataSet(dataSet);
  return field.release();
}

void TFieldDef::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TFieldDef*>(&source);
  if (other == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  TCollection* list = Collection();
  // The members are written directly, past the setters, so the update pair reports them for a
  // definition in a list; without a list Changed does it.
  if (list != nullptr) list->BeginUpdate();
  SetName(other->Name());
  fieldNo_ = other->fieldNo_;
  dataType_ = other->dataType_;
  size_ = other->size_;
  precision_ = other->precision_;
  attributes_ = other->attributes_;
  internalCalcField_ = other->internalCalcField_;
  if (list != nullptr) {
    list->EndUpdate();
  } else {
    Changed(false);
  }
}

// ---- TFieldDefs ----

TFieldDefs::TFieldDefs(TDataSet* dataSet) : TDefCollection(dataSet, dataSet) {}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType dataType, int32_t size,
                           bool required) {
  if (name.empty()) DatabaseError(std::string(SFieldNameMissing), DataSet());
  BeginUpdate();
  TFieldDef* def = nullptr;
  // EndUpdate has to run on failure as well, or the list would stay in its updating state.
  try {
    def = AddFieldDef();
    def->SetName(name);
    def->SetDataType(dataType);
    def->SetSize(size);
    def->SetRequired(required);
    // Count already includes the new definition, so the first gets number 1 and the third 3.
    def->SetFieldNo(static_cast<int>(Count()));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  TNamedItem* item = TDefCollection::Find(name);
  if (item == nullptr) DatabaseErrorFmt(SFieldNotFound, {name}, DataSet());
  return static_cast<TFieldDef*>(item);
}

void TFieldDefs::Update() {
  if (DataSet() != nullptr) DataSet()->UpdateFieldDefs();
}

// ---- TIndexDef ----

void TIndexDef::SetFields(const std::string& fields) {
  fields_ = fields;
  Changed(false);
}

void TIndexDef::SetDescFields(const std::string& fields) {
  descFields_ = fields;
  Changed(false);
}

void TIndexDef::SetCaseInsFields(const std::string& fields) {
  caseInsFields_ = fields;
  Changed(false);
}

void TIndexDef::SetExpression(const std::string& expression) {
  expression_ = expression;
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions options) {
  options_ = options;
  Changed(false);
}

void TIndexDef::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TIndexDef*>(&source);
  if (other == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  SetName(other->Name());
  fields_ = other->fields_;
  descFields_ = other->descFields_;
  caseInsFields_ = other->caseInsFields_;
  expression_ = other->expression_;
  options_ = other->options_;
  Changed(false);
}

// ---- TIndexDefs ----

TIndexDefs::TIndexDefs(TDataSet* dataSet) : TDefCollection(dataSet, dataSet) {}

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
  BeginUpdate();
  TIndexDef* def = nullptr;
  try {
    def = AddIndexDef();
    def->SetName(name);
    def->SetFields(fields);
    def->SetOptions(options);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TIndexDef* TIndexDefs::Find(std::string_view name) const {
  TNamedItem* item = TDefCollection::Find(name);
  if (item == nullptr) DatabaseErrorFmt(SIndexNotFound, {name}, DataSet());
  return static_cast<TIndexDef*>(item);
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool caseInsensitive) const {
  // An index on an expression never fits a field list. Without caseInsensitive, indexes of either
  // case rule qualify.
  const auto eligible = [&](const TIndexDef* def) {
    if (def->Options().Contains(ixExpression)) return false;
    return !caseInsensitive || def->Options().Contains(ixCaseInsensitive);
  };
  // Exact matches are sought through the whole list first: for "A;B" with indexes on "A;B;C" and
  // then "A;B", the second is returned.
  for (size_t i = 0; i < Count(); ++i) {
    TIndexDef* def = Items(i);
    if (eligible(def) && SameName(def->Fields(), fields)) return def;
  }
  // For "A;B" an index on "A;B;C" fits: its length 5 exceeds 3, the character at 3 is the
  // separator and the first three match. The separator test keeps "AB" from matching "A", and the
  // length test has to come first so that the position lies inside the text.
  for (size_t i = 0; i < Count(); ++i) {
    TIndexDef* def = Items(i);
    const std::string& own = def->Fields();
    if (eligible(def) && own.size() > fields.size() && own[fields.size()] == ';' &&
        SameName(std::string_view(own).substr(0, fields.size()), fields)) {
      return def;
    }
  }
  return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(std::string_view fields) const {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(SNoIndexForFields, {fields}, DataSet());
  return def;
}

void TIndexDefs::Update() {
  if (DataSet() != nullptr) DataSet()->UpdateIndexDefs();
}

}  // namespace kura
