/*
 * Keeps field and index definitions in two lists that tables fill and callers search or copy. Item
 * setters store a value and mark the owning list changed; some also adjust a neighbouring value,
 * so the order of calls matters: type before size, and fields before options. Assign and AssignTo
 * translate between these items and the framework's TFieldDef and TIndexDef, writing this side's
 * members directly to avoid those side effects. The lists add items through the same setters,
 * raise errors in the name of their dataset, and ask that dataset to refresh them in Update.
 */
#include "engine/components/kura_defs.h"

#include "engine/components/kura_field_types.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/framework_texts.h"
#include "platform/dataset/same_name.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

// ---- TKuraFieldDef ----

void TKuraFieldDef::SetFieldNo(int value) {
  // Like most setters here, this does not compare with the old value, so setting an equal number
  // still marks the list changed.
  fieldNo_ = value;
  Changed(false);
}

// Overwrites the size, so a size set earlier is lost. Callers set the type first and the size
// second.
void TKuraFieldDef::SetDataType(TFieldType value) {
  dataType_ = value;
  size_ = DefaultFieldSize(value);
  Changed(false);
}

void TKuraFieldDef::SetSize(int32_t value) {
  size_ = value;
  Changed(false);
  // Runs after the store and the change mark, so both remain when it raises. Size 0 passes for any
  // type, and any size passes while the type is ftUnknown.
  if (dataType_ != ftUnknown && value != 0) ValidateFieldSize(dataType_, value);
}

void TKuraFieldDef::SetAttributes(TFieldAttributes value) {
  attributes_ = value;
  Changed(false);
}

void TKuraFieldDef::SetRequired(bool value) {
  // Works on a copy of the set and stores it through SetAttributes, so the other attributes
  // survive and the list is marked once.
  TFieldAttributes attributes = attributes_;
  if (value) {
    attributes.Include(faRequired);
  } else {
    attributes.Exclude(faRequired);
  }
  SetAttributes(attributes);
}

// Held as text and not checked against the data type here; the same goes for the minimum and
// maximum.
void TKuraFieldDef::SetDefaultValue(const std::string& value) {
  defaultValue_ = value;
  Changed(false);
}
void TKuraFieldDef::SetMinValue(const std::string& value) {
  minValue_ = value;
  Changed(false);
}
void TKuraFieldDef::SetMaxValue(const std::string& value) {
  maxValue_ = value;
  Changed(false);
}
void TKuraFieldDef::SetDescription(const std::string& value) {
  description_ = value;
  Changed(false);
}
void TKuraFieldDef::SetCharCase(TFieldCharCase value) {
  charCase_ = value;
  Changed(false);
}
// The value is stored unchecked; no range is enforced at this point.
void TKuraFieldDef::SetCompression(uint8_t value) {
  compression_ = value;
  Changed(false);
}

// The more specific source type is tried first. Members are written directly, because SetDataType
// would reset the size and SetSize could raise halfway through.
void TKuraFieldDef::Assign(const TPersistent& source) {
  if (const auto* own = dynamic_cast<const TKuraFieldDef*>(&source)) {
    TCollection* list = Collection();
    // An item outside a list has no collection, hence the null tests. Inside one, BeginUpdate and
    // EndUpdate bracket the copy so that it counts as one update.
    if (list != nullptr) list->BeginUpdate();
    fieldNo_ = own->fieldNo_;
    SetName(own->Name());
    dataType_ = own->dataType_;
    size_ = own->size_;
    attributes_ = own->attributes_;
    defaultValue_ = own->defaultValue_;
    minValue_ = own->minValue_;
    maxValue_ = own->maxValue_;
    description_ = own->description_;
    charCase_ = own->charCase_;
    compression_ = own->compression_;
    Changed(false);
    if (list != nullptr) list->EndUpdate();
    return;
  }
  // The default, minimum, maximum, description, character case and compression are left untouched,
  // so they keep what the item held before.
  if (const auto* def = dynamic_cast<const TFieldDef*>(&source)) {
    TCollection* list = Collection();
    if (list != nullptr) list->BeginUpdate();
    fieldNo_ = def->FieldNo();
    SetName(def->Name());
    dataType_ = def->DataType();
    size_ = def->Size();
    attributes_ = def->Attributes();
    Changed(false);
    if (list != nullptr) list->EndUpdate();
    return;
  }
  TNamedItem::Assign(source);
}

void TKuraFieldDef::AssignTo(TPersistent& dest) const {
  auto* def = dynamic_cast<TFieldDef*>(&dest);
  if (def == nullptr) return TNamedItem::AssignTo(dest);
  TCollection* list = def->Collection();
  if (list != nullptr) list->BeginUpdate();
  // The type goes before the size, the same order this class needs. The precision is reset to 0
  // because this class keeps none, which clears any value the target had.
  def->SetFieldNo(fieldNo_);
  def->SetName(Name());
  def->SetDataType(dataType_);
  def->SetSize(size_);
  def->SetPrecision(0);
  def->SetAttributes(attributes_);
  def->SetInternalCalcField(false);
  if (list != nullptr) list->EndUpdate();
}

// ---- TKuraFieldDefs ----

TKuraFieldDefs::TKuraFieldDefs(TDataSet* dataSet) : TDefCollection(dataSet, dataSet) {}

// Does nothing for a list without a dataset. The dataset does the refilling, which is why this can
// be const.
void TKuraFieldDefs::Update() const {
  if (DataSet() != nullptr) DataSet()->UpdateFieldDefs();
}

TKuraFieldDef* TKuraFieldDefs::Add(int fieldNo, const std::string& name, TFieldType dataType,
                                   int32_t size, bool required, const std::string& defaultValue,
                                   const std::string& minValue, const std::string& maxValue,
                                   const std::string& description, TFieldCharCase charCase,
                                   uint8_t compression) {
  // Checked before BeginUpdate, so a missing name leaves neither an item nor an open update
  // behind.
  if (name.empty()) DatabaseError(std::string(SFieldNameMissing), DataSet());
  BeginUpdate();
  TKuraFieldDef* def = AddFieldDef();
  try {
    def->SetFieldNo(fieldNo);
    def->SetName(name);
    def->SetDataType(dataType);
    // Replaces the default size that SetDataType has just stored. With the size argument left out,
    // the definition therefore ends with size 0, not the type's default, and no size check takes
    // place.
    def->SetSize(size);
    def->SetRequired(required);
    def->SetDefaultValue(defaultValue);
    def->SetMinValue(minValue);
    def->SetMaxValue(maxValue);
    def->SetDescription(description);
    def->SetCharCase(charCase);
    def->SetCompression(compression);
  } catch (...) {
    // Takes the half-filled item out again, then closes the update before rethrowing, so that the
    // BeginUpdate above stays balanced. The item must not be used after this.
    Delete(static_cast<size_t>(def->Index()));
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TKuraFieldDef* TKuraFieldDefs::Find(std::string_view name) const {
  // The cast holds because CreateItem makes only TKuraFieldDef items.
  auto* def = static_cast<TKuraFieldDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseErrorFmt(SFieldNotFound, {name}, DataSet());
  return def;
}

// ---- TKuraIndexDef ----

std::string TKuraIndexDef::Fields() const {
  // The stored text stays in fields_ and is only hidden here. Code in this class that needs it for
  // an expression index reads fields_ directly.
  return options_.Contains(ixExpression) ? std::string() : fields_;
}

void TKuraIndexDef::SetFields(const std::string& value) {
  // Equal text alone is not enough to return: an expression index holding "A" that is given "A"
  // still becomes a plain field index.
  if (value == fields_ && !options_.Contains(ixExpression)) return;
  options_.Exclude(ixExpression);
  fields_ = value;
  Changed(false);
}

void TKuraIndexDef::SetDescFields(const std::string& value) {
  if (value == descFields_) return;
  // Works one way only: emptying the text later leaves ixDescending set.
  if (!value.empty()) options_.Include(ixDescending);
  descFields_ = value;
  Changed(false);
}

void TKuraIndexDef::SetOptions(TIndexOptions value) {
  if (value == options_) return;
  options_ = value;
  // With Fields "A;B" and no descending fields, adding ixDescending makes DescFields "A;B". It is
  // a copy, so a later change of Fields does not carry over.
  if (options_.Contains(ixDescending) && descFields_.empty()) descFields_ = fields_;
  Changed(false);
}

void TKuraIndexDef::SetCompression(TIndexCompression value) {
  compression_ = value;
  Changed(false);
}

void TKuraIndexDef::SetNoKeyStatistics(bool value) {
  noKeyStatistics_ = value;
  Changed(false);
}

std::string TKuraIndexDef::DisplayName() const {
  if (Name().empty() && options_.Contains(ixPrimary)) return "<Primary>";
  return Name();
}

void TKuraIndexDef::Assign(const TPersistent& source) {
  if (const auto* own = dynamic_cast<const TKuraIndexDef*>(&source)) {
    // Past the name, members are copied directly: SetFields would drop ixExpression and SetOptions
    // could fill in descending fields the source does not have.
    SetName(own->Name());
    fields_ = own->fields_;
    descFields_ = own->descFields_;
    options_ = own->options_;
    compression_ = own->compression_;
    noKeyStatistics_ = own->noKeyStatistics_;
    Changed(false);
    return;
  }
  if (const auto* def = dynamic_cast<const TIndexDef*>(&source)) {
    SetName(def->Name());
    fields_ = def->Fields();
    descFields_ = def->DescFields();
    options_ = def->Options();
    compression_ = icNone;
    noKeyStatistics_ = false;
    Changed(false);
    return;
  }
  TNamedItem::Assign(source);
}

void TKuraIndexDef::AssignTo(TPersistent& dest) const {
  auto* def = dynamic_cast<TIndexDef*>(&dest);
  if (def == nullptr) return TNamedItem::AssignTo(dest);
  // Passes on the raw fields_, so an expression index hands over its text too. Compression and the
  // key statistics setting are not passed on.
  def->SetName(Name());
  def->SetFields(fields_);
  def->SetDescFields(descFields_);
  def->SetOptions(options_);
}

// ---- TKuraIndexDefs ----

TKuraIndexDefs::TKuraIndexDefs(TDataSet* dataSet) : TDefCollection(dataSet, dataSet) {}

TKuraIndexDef* TKuraIndexDefs::Add(const std::string& name, const std::string& fields,
                                   TIndexOptions options, const std::string& descFields,
                                   TIndexCompression compression, bool noKeyStatistics) {
  // Tested before the item is created, since the new item would otherwise be in the list when its
  // own name is looked up.
  if (IndexOf(name) >= 0) DatabaseErrorFmt(SDuplicateIndexName, {name}, DataSet());
  BeginUpdate();
  TKuraIndexDef* def = AddIndexDef();
  def->SetName(name);
  def->SetFields(fields);
  def->SetDescFields(descFields);
  // The descending fields may have added ixDescending: keep it.
  if (def->Options().Contains(ixDescending)) options.Include(ixDescending);
  // Must follow SetFields, which removes ixExpression. For options {ixExpression}, the text is
  // stored first and the flag is put on afterwards; in the reverse order the index would end as a
  // plain field index.
  def->SetOptions(options);
  def->SetCompression(compression);
  def->SetNoKeyStatistics(noKeyStatistics);
  EndUpdate();
  return def;
}

TKuraIndexDef* TKuraIndexDefs::Find(std::string_view name) const {
  auto* def = static_cast<TKuraIndexDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseErrorFmt(SIndexNotFound, {name}, DataSet());
  return def;
}

void TKuraIndexDefs::Update() const {
  if (DataSet() != nullptr) DataSet()->UpdateIndexDefs();
}

TKuraIndexDef* TKuraIndexDefs::FindIndexForFields(std::string_view fields,
                                                  bool caseInsensitive) const {
  // Refreshes first, so the search sees the dataset's current indexes.
  Update();
  const auto eligible = [&](const TKuraIndexDef* def) {
    if (def->Options().Contains(ixExpression)) return false;
    return !caseInsensitive || def->Options().Contains(ixCaseInsensitive);
  };
  // Exact matches get a full pass of their own. With indexes "A;B" and "A" in that order, a search
  // for "A" finds the second one.
  for (size_t i = 0; i < Count(); ++i) {
    TKuraIndexDef* def = Items(i);
    if (eligible(def) && SameName(def->Fields(), fields)) return def;
  }
  for (size_t i = 0; i < Count(); ++i) {
    TKuraIndexDef* def = Items(i);
    const std::string own = def->Fields();
    // The ";" test makes the match end at a whole field name: "Name" matches "Name;City" but not
    // "NameKana". The size test comes first so that the character read is inside the text.
    if (eligible(def) && own.size() > fields.size() && own[fields.size()] == ';' &&
        SameName(std::string_view(own).substr(0, fields.size()), fields)) {
      return def;
    }
  }
  return nullptr;
}

TKuraIndexDef* TKuraIndexDefs::GetIndexForFields(std::string_view fields) const {
  // Passing false accepts case-sensitive and case-insensitive indexes alike.
  TKuraIndexDef* def = FindIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(SNoIndexForFields, {fields}, DataSet());
  return def;
}

}  // namespace kura
