/*
 * Keeps a cursor's list of field descriptors over one table and moves values between that list's
 * fields and a raw record buffer. The list is an immutable vector held by shared pointer, taken
 * from a cache on the table when possible, so a change builds a new vector and swaps the pointer.
 * A write goes through setValue, which stores the bytes and then runs the installed evaluator for
 * the computed fields placed after the table's record. The evaluator reads its columns back
 * through ResolveColumn, and one guard flag shared by both keeps evaluation from starting again
 * inside a column read.
 */
#include "engine/storage/cursor/field_values.h"

#include <cstring>
#include <stdexcept>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/flag_scope.h"
#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/tables/blob_header.h"
#include "engine/storage/tables/index_page_codec.h"
#include "platform/os_locale.h"

namespace kura {
namespace {

constexpr size_t kMaxSourceNameBytes = 100;

}  // namespace

TFieldValues::TFieldValues(TDataFile& table, TDefinitionNames names, std::string directory)
    : table_(table), names_(std::move(names)), directory_(std::move(directory)) {
  startCursorFields();
}

// A false result does not prove that the fields differ. When the cache holds no list yet,
// startCursorFields builds a fresh one with equal contents at another address, and the comparison
// is of addresses only.
bool TFieldValues::Restart() {
  // Held until the comparison: no other list can take its place in memory meanwhile.
  const std::shared_ptr<const std::vector<TFieldDescriptor>> before = cursorFields_;
  fieldsByNumber_ = false;
  evaluationGuard_ = false;
  evaluator_ = nullptr;
  blobReader_ = nullptr;
  startCursorFields();
  return cursorFields_ == before;
}

// ---- Cursor field list ----

void TFieldValues::startCursorFields() {
  TDataFile::TCursorFieldsCache& cache = table_.CursorFieldsCache();
  const std::vector<TFieldDescriptor>& tableFields = table_.FieldDescriptors();
  const uint32_t recordSize = table_.Header().recordSize;
  // Descriptors adopted from a file template and untouched since are known equal to from by
  // their mark; any others are compared.
  const uint64_t mark = table_.AdoptedFieldsMark();
  // The list depends on record size (offsets of computed fields), table name and directory (source
  // texts) and the descriptors, so each must match. Mark 0 identifies nothing and falls through to
  // the full comparison.
  if (cache.fields != nullptr && cache.recordSize == recordSize &&
      cache.tableName == names_.tableName && cache.directory == directory_ &&
      ((mark != 0 && cache.fromMark == mark) || cache.from == tableFields)) {
    // When the match came from comparing descriptors, noting the current mark lets the next start
    // with the same nonzero mark skip that comparison.
    cache.fromMark = mark;
    cursorFields_ = cache.fields;
    // The shared list already carries its offsets, but record size and the computed-field flag
    // belong to this object and must be derived anew.
    takeLayout();
    return;
  }
  // The copy is still private here, so it may be edited; once assigned to cursorFields_ it is
  // treated as constant.
  auto fields = std::make_shared<std::vector<TFieldDescriptor>>(tableFields);
  placeComputedFields(*fields);
  for (TFieldDescriptor& d : *fields) fillSource(d);
  cursorFields_ = fields;
  // A file object opened by one cursor alone (a canned result's) does without the copy the cache
  // compares against.
  if (++cache.opens < 2) return;
  // The table's own descriptors are kept beside the finished list because fillSource has changed
  // the latter, which would no longer compare equal to them.
  cache.from = tableFields;
  cache.fromMark = mark;
  cache.recordSize = recordSize;
  cache.tableName = names_.tableName;
  cache.directory = directory_;
  cache.fields = cursorFields_;
}

void TFieldValues::SetCursorFields(std::vector<TFieldDescriptor> fields) {
  // Validation comes before any member changes, so an error leaves the old list and its record
  // size in force.
  ValidateFieldDefinitions(names_, fields, false, true);
  placeComputedFields(fields);
  // Fields that name no source of their own are the table's, as after opening.
  for (TFieldDescriptor& d : fields)
    if (d.sourceName.empty() && d.sourceNumber == 0) fillSource(d);
  // Only this object's pointer moves; cursors sharing the former list keep it. Descriptor
  // references taken from the former list must not be used after this, since this may have been
  // its last owner.
  cursorFields_ = std::make_shared<const std::vector<TFieldDescriptor>>(std::move(fields));
}

void TFieldValues::fillSource(TFieldDescriptor& d) const {
  std::string& source = d.sourceName;
  source.clear();
  source.reserve(names_.tableName.size() + 1 + d.name.size());
  source.append(names_.tableName).append(".").append(d.name);
  // The limit counts bytes, not characters: a 60-byte table name, the dot and a 45-byte field name
  // make 106 bytes and are cut to 100, or slightly fewer when a multi-byte character straddles the
  // limit.
  source.resize(Utf8CutLength(source, kMaxSourceNameBytes));
  // A computed field has no table field behind it.
  d.sourceNumber = d.computed != 0 ? 0 : d.number;
  d.sourceDirectory = directory_;
}

void TFieldValues::placeComputedFields(std::vector<TFieldDescriptor>& fields) {
  cursorRecordSize_ = table_.Header().recordSize;
  hasComputedFields_ = false;
  for (TFieldDescriptor& d : fields) {
    if (d.computed == 0) continue;
    // Each computed field takes one null-flag byte plus its value, in list order. With a 120-byte
    // table record and computed sizes 8 and 21, the offsets are 120 and 129 and the cursor's
    // record size ends at 151.
    d.offset = static_cast<uint16_t>(cursorRecordSize_);
    cursorRecordSize_ += d.physicalSize + 1u;
    hasComputedFields_ = true;
  }
}

// Must add up sizes exactly as placeComputedFields does, or the record buffer would not fit the
// offsets stored in the shared list. It writes no offsets, because other cursors may be reading
// that list.
void TFieldValues::takeLayout() {
  cursorRecordSize_ = table_.Header().recordSize;
  hasComputedFields_ = false;
  for (const TFieldDescriptor& d : *cursorFields_) {
    if (d.computed == 0) continue;
    cursorRecordSize_ += d.physicalSize + 1u;
    hasComputedFields_ = true;
  }
}

// Unlike SetCursorFields, this replaces the source of every field, including one that named its
// own.
void TFieldValues::LayoutCursorFields() {
  auto fields = std::make_shared<std::vector<TFieldDescriptor>>(*cursorFields_);
  placeComputedFields(*fields);
  for (TFieldDescriptor& d : *fields) fillSource(d);
  cursorFields_ = std::move(fields);
}

// ---- Values ----

void TFieldValues::GetFieldValue(int field, const uint8_t* record, bool& isNull, uint8_t* value) {
  getValue(GetFieldDefinition(field), record, isNull, value);
}

void TFieldValues::SetFieldValue(int field, uint8_t* record, bool blobIsNull, bool allowComputed,
                                 const uint8_t* value) {
  setValue(GetFieldDefinition(field), record, blobIsNull, allowComputed, value);
}

void TFieldValues::GetTableFieldValue(int field, const uint8_t* record, bool& isNull,
                                      uint8_t* value) {
  getValue(tableField(field), record, isNull, value);
}

void TFieldValues::SetTableFieldValue(int field, uint8_t* record, bool blobIsNull,
                                      const uint8_t* value) {
  setValue(tableField(field), record, blobIsNull, false, value);
}

void TFieldValues::getValue(const TFieldDescriptor& d, const uint8_t* record, bool& isNull,
                            uint8_t* value) {
  // Pseudo-fields have no null flag, so their value starts at the offset itself and not one byte
  // after it.
  if (d.number < 0) {
    isNull = false;
    if (value != nullptr) std::memcpy(value, record + d.offset, d.physicalSize);
    return;
  }
  isNull = record[d.offset] == 0;
  if (value == nullptr) return;
  const uint32_t count = d.type == edtBlob ? kBlobReferenceSize : d.physicalSize;
  std::memcpy(value, record + d.offset + 1, count);
}

void TFieldValues::storeText(const TFieldDescriptor& d, uint8_t* record, const uint8_t* value) {
  char* target = reinterpret_cast<char*>(record + d.offset + 1);
  std::memset(target, 0, d.physicalSize);
  // One byte is reserved for the terminating zero, which the memset above has already put in
  // place: a physical size of 21 leaves room for 20 bytes of text.
  const size_t room = d.physicalSize > 0 ? d.physicalSize - 1u : 0;
  // Up to 3 bytes past the room show whether a character straddles the cut; the text's terminating
  // zero ends the scan before that in any shorter text.
  std::string_view text(reinterpret_cast<const char*>(value),
                        strnlen(reinterpret_cast<const char*>(value), room + 4));
  text = text.substr(0, Utf8CutLength(text, room));
  // Blanks are dropped after the cut, so blanks that the cut leaves at the end go too. A text of
  // blanks alone becomes empty and is therefore stored as null.
  if (d.subType != estFixedChar) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  }
  std::memcpy(target, text.data(), text.size());
  const uint32_t locale = table_.Header().localeId;
  if (d.charCase == kCaseLower) LowerCaseLocale(locale, target, text.size());
  if (d.charCase == kCaseUpper) UpperCaseLocale(locale, target, text.size());
  record[d.offset] = text.empty() ? 0 : 1;
}

void TFieldValues::setValue(const TFieldDescriptor& d, uint8_t* record, bool blobIsNull,
                            bool allowComputed, const uint8_t* value) {
  if (d.number < 0 || (d.computed != 0 && !allowComputed)) return;
  if (value != nullptr && d.type == edtString) {
    storeText(d, record, value);
  } else {
    storeFixedValue(d, record, blobIsNull, value);
  }
  // Storing a computed field stops here, which ends the recursion: EvaluateComputedFields stores
  // its results through this same method.
  if (d.computed == 0) EvaluateComputedFields(record);
}

void TFieldValues::EvaluateComputedFields(uint8_t* record) {
  if (!hasComputedFields_ || evaluationGuard_ || !evaluator_) return;
  for (const TFieldDescriptor& d : *cursorFields_) {
    // A computed field without an expression keeps whatever bytes and null flag the record holds.
    if (d.computed == 0 || d.expression == 0) continue;
    TExpToken result;
    evaluator_(*this, d, record, result);
    // allowComputed must be true here, or setValue would drop the result without a sign.
    setValue(d, record, false, true, result.IsNull ? nullptr : result.Value());
  }
}

bool TFieldValues::ResolveColumn(TExpToken& token, const uint8_t* record) {
  // A nested call leaves the token untouched and still answers true.
  if (evaluationGuard_) return true;
  TFlagScope guard(evaluationGuard_);
  // The number is taken as a position unless fieldsByNumber_ is set, and it selects among the
  // table's fields, not the cursor's, so computed cursor fields cannot be reached this way.
  const TFieldDescriptor& d = tableField(token.FieldNo);
  bool isNull = d.number >= 0 && record[d.offset] == 0;
  if (d.type == edtBlob) {
    const bool memo = d.subType == estMemo;
    std::vector<uint8_t> contents;
    // A null BLOB never needs the reader; the missing-reader error arises only for one with a
    // value.
    if (!isNull) {
      if (!blobReader_) throw std::logic_error("no BLOB reader installed for computed fields");
      contents = blobReader_(d, record);
    }
    // A memo counts its terminating zero: contents of 3 bytes give size 4, and a null memo gives
    // size 1 holding just the zero.
    token.SetSize(static_cast<int32_t>(contents.size() + (memo ? 1 : 0)));
    if (!contents.empty()) std::memcpy(token.Value(), contents.data(), contents.size());
    if (memo) token.Value()[contents.size()] = 0;
  } else if (d.type == edtString) {
    const char* text = reinterpret_cast<const char*>(record + d.offset + 1);
    // The scan is bounded by the physical size, so a value without a terminating zero does not run
    // into the next field.
    const size_t length = strnlen(text, d.physicalSize);
    token.SetSize(static_cast<int32_t>(length + 1));
    std::memcpy(token.Value(), text, length);
    token.Value()[length] = 0;
  } else {
    // The token's buffer only grows here; getValue copies the full physical size, so a smaller
    // buffer would be overrun.
    if (token.DataSize() < d.physicalSize) token.SetDataSize(d.physicalSize);
    getValue(d, record, isNull, token.Value());
  }
  token.IsNull = isNull;
  return true;
}

// ---- Definitions ----

void TFieldValues::raiseOutOfRange(const std::string& field) const {
  RaiseDefinitionError(KURA_OUTOFRANGE, names_, field);
}

const TFieldDescriptor& TFieldValues::tableField(int field) {
  const TFieldDescriptor* d = GetTableFieldDefinition(field);
  if (d == nullptr) raiseOutOfRange(std::to_string(field));
  return *d;
}

const TFieldDescriptor& TFieldValues::GetFieldDefinition(int n) {
  if (!fieldsByNumber_) return GetFieldDefinitionByPosition(n);
  for (const TFieldDescriptor& d : *cursorFields_) {
    if (d.number == n) return d;
  }
  raiseOutOfRange(std::to_string(n));
}

const TFieldDescriptor* TFieldValues::GetTableFieldDefinition(int n) {
  // The pseudo-field numbers are negative and cannot collide with positions, so they are answered
  // first in either mode.
  if (n == kRecordIDFieldNumber || n == kRecordHashFieldNumber) {
    return &table_.FieldDescriptorAt(n);
  }
  // The lookup by number notes the position found in the descriptor (it travels with the table's
  // definition), so it is the one that may write.
  if (fieldsByNumber_) return table_.FindFieldDescriptor(n);
  // Positions outside the table give no field rather than a read past the descriptors.
  if (n < 1 || static_cast<size_t>(n) > table_.FieldDescriptors().size()) return nullptr;
  return &table_.FieldDescriptorAt(n);
}

const TFieldDescriptor& TFieldValues::GetFieldDefinitionByPosition(int n) {
  const std::vector<TFieldDescriptor>& fields = *cursorFields_;
  // The sign is checked before the cast to size_t, which would turn a negative position into a
  // huge one.
  if (n < 1 || static_cast<size_t>(n) > fields.size()) raiseOutOfRange(std::to_string(n));
  return fields[static_cast<size_t>(n - 1)];
}

const TFieldDescriptor& TFieldValues::FindFieldDefinition(const std::string& name) {
  for (const TFieldDescriptor& d : *cursorFields_) {
    if (SameTextAscii(d.name, name)) return d;
  }
  raiseOutOfRange(name);
}

bool TFieldValues::FieldNameExists(const std::string& name) const {
  for (const TFieldDescriptor& d : *cursorFields_) {
    if (SameTextAscii(d.name, name)) return true;
  }
  return false;
}

TFieldDescriptor* TFieldValues::FindTableFieldDefinition(const std::string& name) {
  const TFieldDescriptor& cursorField = FindFieldDefinition(name);
  // Source number 0 marks a computed field. Going on by number rather than name finds the table
  // field even when the cursor field bears another name.
  if (cursorField.sourceNumber == 0) return nullptr;
  return table_.FindFieldDescriptor(cursorField.sourceNumber);
}

TFieldDescriptor* TFieldValues::FindTableField(const std::string& name) {
  return table_.FindFieldDescriptorByName(name);
}

TFieldDescriptor* TFieldValues::TableFieldOfNameNumber(int number) {
  return table_.FieldDescriptorOfNameNumber(number);
}

int TFieldValues::FindTableFieldNumber(const std::string& name) const {
  return table_.FieldNumberOfName(name);
}

void TFieldValues::UpdateTableFieldDefinition(int n, const TFieldDescriptor& descriptor) {
  table_.UpdateFieldDescriptor(n, descriptor);
}

uint32_t TFieldValues::BlobBlockDataSize() const {
  const uint32_t size = GetBlobBlockSize();
  // The sizes are unsigned, so a header field of 0 would wrap to a huge value without this check.
  // A 512-byte block with its 18-byte header leaves 494.
  return size > kBlockHeaderSize ? size - kBlockHeaderSize : 0;
}

uint32_t TFieldValues::IndexPageDataSize() const {
  const uint32_t size = GetIndexPageSize();
  return size > kPageHeaderSize ? size - kPageHeaderSize : 0;
}

}  // namespace kura
