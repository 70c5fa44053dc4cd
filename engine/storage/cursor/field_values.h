// TFieldValues: the field values and field definitions of a cursor over one table.
//
// A cursor sees a record buffer in two ways: through its cursor fields (its own list, which may
// hold computed fields placed after the table's record) and through the table fields (the data
// file's descriptors plus the pseudo-fields RecordID and RecordHash). This object keeps the cursor
// field list, reads and writes values in a record buffer with the storage rules of each type,
// evaluates computed fields through an evaluator the cursor installs, and answers the lookups of
// field definitions and the table values of the data header.
//
// A field value in a record buffer is the null-flag byte at the descriptor's offset (1 has a value,
// 0 null) followed by the physical-size value bytes; the pseudo-fields have no null flag and are
// never null. Values passed in and out are the stored forms: a String a zero-terminated text, a
// BLOB field its 4-byte block reference (negative: the handle of an open BLOB).
//
// Thread-safety: one thread at a time, like the cursor that owns it.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/exp_token.h"
#include "engine/library/little_endian.h"
#include "engine/storage/tables/blob_header.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/table_creation.h"

namespace kura {

class TFieldValues;

// Evaluates the expression of a computed field (field.expression names it) over record and leaves
// the value in result (stored form in result.Value(), result.IsNull for a null result). The
// evaluator reads the record's columns through values.ResolveColumn.
using TComputedFieldEvaluator = std::function<void(
    TFieldValues& values, const TFieldDescriptor& field, const uint8_t* record, TExpToken& result)>;

class TFieldValues {
 public:
  // table gives the table fields and header values and must outlive this object. The cursor fields
  // start as a copy of the table fields, laid out by LayoutCursorFields with names and directory;
  // a list laid out the same way for an earlier cursor of the table is shared instead
  // (TDataFile::CursorFieldsCache), and copied only when this object changes it.
  TFieldValues(TDataFile& table, TDefinitionNames names, std::string directory);

  TFieldValues(const TFieldValues&) = delete;
  TFieldValues& operator=(const TFieldValues&) = delete;

  // Starts again as a new object on the same table, names and directory would: the cursor fields
  // as the table's, fields by name, no evaluator or BLOB reader installed. True when the cursor
  // fields are the very list they were, taken again from the table's cache: the cache hands one
  // list out only while the table's descriptors are those it was made from, so they are the
  // descriptors of the last start too.
  bool Restart();
  const TDefinitionNames& Names() const { return names_; }

  // ---- Cursor field list ----

  // Installs a cursor field list: ValidateFieldDefinitions without offsets and with computed fields
  // allowed (its errors pass on and leave the old list), then each computed field is placed after
  // the record. Fields that carry a source keep it (a query's result columns name theirs); the
  // others get theirs as LayoutCursorFields gives it.
  void SetCursorFields(std::vector<TFieldDescriptor> fields);
  // Places each computed field after the record (the cursor's record size grows by its physical
  // size + 1) and gives every field its source name ("table.field", at most 100 bytes), source
  // field number (its own; 0 for a computed field) and source directory.
  void LayoutCursorFields();
  const std::vector<TFieldDescriptor>& CursorFields() const { return *cursorFields_; }
  bool HasComputedFields() const { return hasComputedFields_; }
  // The bytes of the cursor's record buffer: the table's record plus the computed fields.
  uint32_t CursorRecordSize() const { return cursorRecordSize_; }

  // With FieldsByNumber, the field arguments below are field numbers instead of positions.
  void SetFieldsByNumber(bool value) { fieldsByNumber_ = value; }
  bool FieldsByNumber() const { return fieldsByNumber_; }

  // Installs the evaluator of computed fields and the reader of BLOB contents for the column
  // resolver (empty functions remove them).
  void SetComputedFieldEvaluator(TComputedFieldEvaluator evaluator) {
    evaluator_ = std::move(evaluator);
  }
  void SetBlobContentReader(TBlobContentReader reader) { blobReader_ = std::move(reader); }

  // ---- Values ----

  // Reads cursor field `field` of record: isNull from its null flag (false for a pseudo-field);
  // when value is not nullptr the value bytes are copied into it, 4 for a BLOB field, the physical
  // size for any other, also when the field is null. Raises 9985 for an unknown field.
  void GetFieldValue(int field, const uint8_t* record, bool& isNull, uint8_t* value);
  // Writes cursor field `field` of record; value nullptr sets it null (value bytes zeroed, a BLOB
  // keeps its reference). Nothing for a pseudo-field, nor for a computed field unless
  // allowComputed. A String keeps at most physical size - 1 bytes of the text, cut at a character
  // boundary, drops trailing blanks unless fixed CHAR, takes the field's character case under the
  // table's locale, and is null when empty. A BLOB stores the 4 reference bytes; a negative one
  // (an open handle) sets the null flag from blobIsNull, a non-negative one leaves it. A Boolean is
  // stored as 0 or 1. Setting a field that is not computed then runs EvaluateComputedFields.
  // Raises 9985 for an unknown field.
  void SetFieldValue(int field, uint8_t* record, bool blobIsNull, bool allowComputed,
                     const uint8_t* value);
  // Writes the cursor field that d describes as SetFieldValue writes it, without looking the field
  // up: for a caller that writes the same fields row after row and keeps their descriptors.
  // REQUIRES: d is one of CursorFields(), and the cursor field list has not changed since it was
  // taken.
  void SetFieldValueOf(const TFieldDescriptor& d, uint8_t* record, bool blobIsNull,
                       bool allowComputed, const uint8_t* value) {
    // A value of a fixed size, or none, where no computed field follows it is stored here, inlined
    // in the caller's row loop: the call and checks of setValue cost more than the store.
    if (!hasComputedFields_ && d.number >= 0 && d.computed == 0 &&
        (d.type != edtString || value == nullptr)) {
      storeFixedValue(d, record, blobIsNull, value);
      return;
    }
    setValue(d, record, blobIsNull, allowComputed, value);
  }
  // The same for table field `field` (computed never allowed).
  void GetTableFieldValue(int field, const uint8_t* record, bool& isNull, uint8_t* value);
  void SetTableFieldValue(int field, uint8_t* record, bool blobIsNull, const uint8_t* value);

  // Evaluates every computed cursor field that has an expression, in position order, and stores
  // its result (null for a null result). Nothing without computed fields, without an evaluator or
  // while the evaluation guard is set.
  void EvaluateComputedFields(uint8_t* record);
  // Fills column token from the table field numbered token.FieldNo in record, with the evaluation
  // guard set meanwhile; returns at once when the guard is already set. A String gives its text
  // (size: length + 1); a null BLOB an empty memo text of size 1 or an empty value of size 0; a
  // BLOB with a value its contents read through the BLOB reader (+ a terminating zero for a memo);
  // any other type its value bytes. The token's IsNull follows the field. Always true.
  bool ResolveColumn(TExpToken& token, const uint8_t* record);
  bool EvaluationGuard() const { return evaluationGuard_; }

  // ---- Definitions ----

  // With FieldsByNumber the cursor field numbered n, else the one at position n; 9985 when none.
  const TFieldDescriptor& GetFieldDefinition(int n);
  // With FieldsByNumber the table field numbered n, else the one at position n; -1 and -2 the
  // pseudo-fields; nullptr when none.
  const TFieldDescriptor* GetTableFieldDefinition(int n);
  // The cursor field at position n; 9985 when n is 0 or above the cursor field count.
  const TFieldDescriptor& GetFieldDefinitionByPosition(int n);
  // The first cursor field whose name equals name case-insensitively; 9985 naming it when none.
  const TFieldDescriptor& FindFieldDefinition(const std::string& name);
  bool FieldNameExists(const std::string& name) const;
  // The table field behind the cursor field of that name (by its source field number); nullptr for
  // a computed field (source number 0); 9985 when the cursor field is missing.
  TFieldDescriptor* FindTableFieldDefinition(const std::string& name);
  // The table field of that name ("RecordID" and "RecordHash" included); nullptr when none.
  TFieldDescriptor* FindTableField(const std::string& name);
  // FindTableField for the number FindTableFieldNumber answered, without the name search.
  TFieldDescriptor* TableFieldOfNameNumber(int number);
  // -1 for "RecordID", -2 for "RecordHash", else the position of the first name match; 0 when none.
  int FindTableFieldNumber(const std::string& name) const;
  // Changes name, subtype, description, required flag, minimum, maximum and default of table
  // field n (1..field count).
  void UpdateTableFieldDefinition(int n, const TFieldDescriptor& descriptor);

  // ---- Table values (of the open table's data header) ----

  uint32_t GetRecordSize() const { return table_.Header().recordSize; }
  uint32_t GetFieldCount() const { return table_.Header().fieldCount; }
  uint32_t GetBlobFieldCount() const { return table_.Header().blobFieldCount; }
  uint32_t GetBlobBlockSize() const { return table_.Header().blobBlockSize; }
  uint32_t BlobBlockDataSize() const;  // block size - 18
  uint32_t GetIndexPageSize() const { return table_.Header().indexPageSize; }
  uint32_t IndexPageDataSize() const;  // page size - 13
  uint32_t GetLocaleID() const { return table_.Header().localeId; }
  uint16_t GetUserMajorVersion() const { return table_.Header().userMajorVersion; }
  uint16_t GetUserMinorVersion() const { return table_.Header().userMinorVersion; }
  const std::string& GetDescription() const { return table_.Header().description; }
  bool GetEncrypted() const { return table_.Header().encrypted != 0; }

 private:
  // Places each computed field of fields after the record; the cursor's record size grows with
  // them.
  void placeComputedFields(std::vector<TFieldDescriptor>& fields);
  // The cursor's record size and whether it has computed fields, from a list laid out already.
  void takeLayout();
  // The cursor fields laid out from the table fields: shared from the table's cache when that
  // holds a list laid out from the same descriptors, names and folder, else made (and kept in the
  // cache from the second cursor of the file object on).
  void startCursorFields();
  // The source name ("table.field"), number and directory of a field of this table.
  void fillSource(TFieldDescriptor& d) const;
  [[noreturn]] void raiseOutOfRange(const std::string& field) const;
  const TFieldDescriptor& tableField(int field);
  void getValue(const TFieldDescriptor& d, const uint8_t* record, bool& isNull, uint8_t* value);
  void setValue(const TFieldDescriptor& d, uint8_t* record, bool blobIsNull, bool allowComputed,
                const uint8_t* value);
  void storeText(const TFieldDescriptor& d, uint8_t* record, const uint8_t* value);
  // The bytes of a BLOB field's value: its block reference.
  static constexpr uint32_t kBlobReferenceSize = 4;
  // Stores value (nullptr: null) in the field d describes as setValue does, for any field but a
  // String with a value; computed fields are left as they are.
  static void storeFixedValue(const TFieldDescriptor& d, uint8_t* record, bool blobIsNull,
                              const uint8_t* value) {
    uint8_t* bytes = record + d.offset + 1;
    if (value == nullptr) {
      if (d.type != edtBlob) std::memset(bytes, 0, d.physicalSize);
      record[d.offset] = 0;
    } else if (d.type == edtBlob) {
      std::memcpy(bytes, value, kBlobReferenceSize);
      if (static_cast<int32_t>(DecodeFixed32(value)) < 0) record[d.offset] = blobIsNull ? 0 : 1;
    } else if (d.type == edtBoolean) {
      EncodeFixed16(bytes, DecodeFixed16(value) != 0 ? 1 : 0);
      record[d.offset] = 1;
    } else {
      std::memcpy(bytes, value, d.physicalSize);
      record[d.offset] = 1;
    }
  }

  TDataFile& table_;
  TDefinitionNames names_;
  std::string directory_;
  // Never null; shared with the table's cache and other cursors, so never changed in place.
  std::shared_ptr<const std::vector<TFieldDescriptor>> cursorFields_;
  uint32_t cursorRecordSize_ = 0;
  bool hasComputedFields_ = false;
  bool fieldsByNumber_ = false;
  bool evaluationGuard_ = false;
  TComputedFieldEvaluator evaluator_;
  TBlobContentReader blobReader_;
};

}  // namespace kura
