// The translations between the engine's world and the dataset framework's: engine field types and
// subtypes to framework field types and back, the sizes of field definitions, a field descriptor
// as the parts of a field definition, and the SQL engine's statement kind as the published
// statement type.
//
// Pure functions over plain values; thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "engine/library/engine_types.h"
#include "engine/sql/statement_kind.h"
#include "engine/storage/tables/field_descriptor.h"
#include "platform/dataset/db_types.h"

namespace kura {

// The kind of an SQL statement as handlers and components see it. The order is published.
enum TSQLStatementType : uint8_t {
  stUnknown,
  stSelect,
  stInsert,
  stUpdate,
  stDelete,
  stCreateTable,
  stCreateIndex,
  stAlterTable,
  stEmptyTable,
  stOptimizeTable,
  stExportTable,
  stImportTable,
  stVerifyTable,
  stRepairTable,
  stUpgradeTable,
  stDropIndex,
  stDropTable,
  stRenameTable,
  stStartTransaction,
  stRollbackTransaction,
  stCommitTransaction,
  stBackup,
  stRestore,
};

// The statement type of an SQL engine statement kind; skNone and unknown kinds give stUnknown.
// The two orders differ: the index statements sit elsewhere in each.
TSQLStatementType SQLStatementTypeFromKind(TStatementKind kind);

// The field type of an engine type and subtype: codes from 24 on, and the codes without a field
// type, give ftUnknown; the subtype refines String, Bytes, VarBytes, BLOB, Integer and Float.
TFieldType FieldTypeFromEngineType(TEngineDataType type, TEngineSubType subType);

// The engine type and subtype of a field type (0, 0 for the types the engine has no form for).
struct TEngineFieldType {
  TEngineDataType type = 0;
  TEngineSubType subType = 0;
  bool operator==(const TEngineFieldType&) const = default;
};
TEngineFieldType EngineTypeFromFieldType(TFieldType fieldType);

// The size a field definition gets when its type is set: 20 for the text types, 4 for BCD, 16 for
// Bytes and VarBytes, 10 for Array, 38 for GUID, else 0.
int32_t DefaultFieldSize(TFieldType fieldType);

// Raises the framework's database error "項目の大きさが不正です" when size (taken as an unsigned
// 16-bit number) does not suit fieldType: 1 to 512 for the text and byte types, 0 to 32 for BCD,
// 0 for every other type.
void ValidateFieldSize(TFieldType fieldType, int32_t size);

// The parts of a field definition that a field descriptor gives.
struct TFieldDescription {
  int fieldNo = 0;
  std::string name;
  TFieldType dataType = ftUnknown;
  int32_t size = 0;
  bool required = false;
  std::string defaultValue;
  std::string minimum;
  std::string maximum;
  std::string description;
  uint8_t charCase = kCaseUnchanged;
  uint8_t compression = 0;
};

// The field definition parts of descriptor. The size is the declared size for String, Bytes and
// VarBytes, the decimals for BCD, else 0.
TFieldDescription GetFieldDescriptor(const TFieldDescriptor& descriptor);

}  // namespace kura
