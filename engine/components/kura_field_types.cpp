/*
 * Maps codes between the engine and the dataset framework by a lookup table and plain switches
 * that keep no state. The two type mappings are not exact inverses: the way to the engine folds
 * several framework types into one code, so a type sent out and read back can return as a more
 * general one. Input that a mapping doesn't know gives an unknown or zero result instead of an
 * error; ValidateFieldSize is the function here that raises. GetFieldDescriptor builds on
 * FieldTypeFromEngineType and picks the size by the engine code.
 */
#include "engine/components/kura_field_types.h"

#include <array>

#include "platform/dataset/framework_texts.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

// The kinds are matched by name because their orders differ, so a cast between the two enums would
// mislabel statements. A kind added to TStatementKind is reported as stUnknown until it gets a
// case here.
TSQLStatementType SQLStatementTypeFromKind(TStatementKind kind) {
  switch (kind) {
    case skSelect:
      return stSelect;
    case skInsert:
      return stInsert;
    case skUpdate:
      return stUpdate;
    case skDelete:
      return stDelete;
    case skCreateTable:
      return stCreateTable;
    case skAlterTable:
      return stAlterTable;
    case skEmptyTable:
      return stEmptyTable;
    case skOptimizeTable:
      return stOptimizeTable;
    case skExportTable:
      return stExportTable;
    case skImportTable:
      return stImportTable;
    case skVerifyTable:
      return stVerifyTable;
    case skRepairTable:
      return stRepairTable;
    case skUpgradeTable:
      return stUpgradeTable;
    case skDropTable:
      return stDropTable;
    case skRenameTable:
      return stRenameTable;
    case skCreateIndex:
      return stCreateIndex;
    case skDropIndex:
      return stDropIndex;
    case skStartTransaction:
      return stStartTransaction;
    case skRollback:
      return stRollbackTransaction;
    case skCommit:
      return stCommitTransaction;
    case skBackup:
      return stBackup;
    case skRestore:
      return stRestore;
    default:
      return stUnknown;
  }
}

TFieldType FieldTypeFromEngineType(TEngineDataType type, TEngineSubType subType) {
  // Indexed by the engine type code; 13 is an old integer form, 19 an old large-integer form.
  static constexpr std::array<TFieldType, 24> kByEngineType = {
      ftUnknown, ftString,  ftDate,     ftBlob,     ftBoolean, ftSmallint, ftInteger,   ftFloat,
      ftBCD,     ftBytes,   ftTime,     ftDateTime, ftWord,    ftInteger,  ftUnknown,   ftVarBytes,
      ftUnknown, ftUnknown, ftLargeint, ftLargeint, ftADT,     ftArray,    ftReference, ftDataSet,
  };
  // Has to come before the lookup, because indexing a std::array does not check the range: code 23
  // is the last one in the table and 24 already gives ftUnknown.
  if (type >= kByEngineType.size()) return ftUnknown;
  TFieldType fieldType = kByEngineType[type];
  switch (type) {
    case edtString:
    case edtBytes:
    case edtVarBytes:
      // The subtype wins over all three codes, so a byte column marked estGuid is an ftGuid just
      // as a string column is. Any other subtype keeps the type from the table.
      if (subType == estFixedChar) return ftFixedChar;
      if (subType == estGuid) return ftGuid;
      return fieldType;
    case edtBlob:
      // Three subtypes share ftMemo, while EngineTypeFromFieldType writes estMemo for every memo.
      // The exact subtype can therefore not be recovered from the field type.
      switch (subType) {
        case 22:
        case 24:
        case 33:
          return ftMemo;
        case 26:
          return ftGraphic;
        default:
          return ftBlob;
      }
    case edtInteger:
      // estAutoInc counts for this code only; the older integer form 13 keeps the plain type from
      // the table.
      return subType == estAutoInc ? ftAutoInc : fieldType;
    case edtFloat:
      return subType == estMoney ? ftCurrency : fieldType;
    default:
      return fieldType;
  }
}

// Types that share a case lose their difference here: ftWideString goes out exactly like ftString,
// and ftFmtMemo exactly like ftMemo.
TEngineFieldType EngineTypeFromFieldType(TFieldType fieldType) {
  switch (fieldType) {
    case ftString:
    case ftWideString:
      return {edtString, estNone};
    case ftFixedChar:
      return {edtString, estFixedChar};
    case ftGuid:
      return {edtString, estGuid};
    case ftSmallint:
      return {edtSmallInt, estNone};
    case ftInteger:
      return {edtInteger, estNone};
    case ftAutoInc:
      return {edtInteger, estAutoInc};
    case ftWord:
      return {edtWord, estNone};
    case ftBoolean:
      return {edtBoolean, estNone};
    case ftFloat:
      return {edtFloat, estNone};
    case ftCurrency:
      return {edtFloat, estMoney};
    case ftBCD:
      return {edtBcd, estNone};
    case ftDate:
      return {edtDate, estNone};
    case ftTime:
      return {edtTime, estNone};
    case ftDateTime:
      return {edtTimestamp, estNone};
    case ftBytes:
      return {edtBytes, estNone};
    case ftVarBytes:
      return {edtVarBytes, estNone};
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      return {edtBlob, estNone};
    case ftMemo:
    case ftFmtMemo:
      return {edtBlob, estMemo};
    case ftGraphic:
      return {edtBlob, estGraphic};
    // One-way: code 17 stands as ftUnknown in the table of FieldTypeFromEngineType, unlike 20 to
    // 23 below, which map back to the same field types.
    case ftCursor:
      return {17, estNone};
    case ftLargeint:
      return {edtLargeInt, estNone};
    case ftADT:
      return {20, estNone};
    case ftArray:
      return {21, estNone};
    case ftReference:
      return {22, estNone};
    case ftDataSet:
      return {23, estNone};
    default:
      // Type 0 is the mark for "no engine form". Callers test for it, as BuildDescriptors does
      // before it writes a result or parameter type.
      return {0, estNone};
  }
}

int32_t DefaultFieldSize(TFieldType fieldType) {
  switch (fieldType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return 20;
    case ftBCD:
      return 4;
    case ftBytes:
    case ftVarBytes:
      return 16;
    case ftArray:
      return 10;
    case ftGuid:
      return 38;
    default:
      return 0;
  }
}

void ValidateFieldSize(TFieldType fieldType, int32_t size) {
  // A negative size wraps to a large number and fails the upper limits: -1 becomes 65535, which no
  // branch accepts.
  const uint16_t checked = static_cast<uint16_t>(size);
  bool valid;
  switch (fieldType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
      valid = checked >= 1 && checked <= 512;
      break;
    case ftBCD:
      valid = checked <= 32;
      break;
    default:
      // The other types have a size fixed by the type itself, so a definition may not state one.
      valid = checked == 0;
      break;
  }
  if (!valid) DatabaseError(std::string(SInvalidFieldSize));
}

TFieldDescription GetFieldDescriptor(const TFieldDescriptor& descriptor) {
  TFieldDescription result;
  result.fieldNo = descriptor.number;
  result.name = descriptor.name;
  result.dataType = FieldTypeFromEngineType(descriptor.type, descriptor.subType);
  // Switches on the engine code, not on the translated type, so strings refined to ftFixedChar or
  // ftGuid still get their declared size without cases of their own.
  switch (descriptor.type) {
    case edtString:
    case edtBytes:
    case edtVarBytes:
      result.size = descriptor.size;
      break;
    case edtBcd:
      // For BCD the size of a field definition means its decimals: a column with 4 decimals gets
      // size 4, whatever its declared size is.
      result.size = descriptor.decimals;
      break;
    default:
      result.size = 0;
      break;
  }
  result.required = descriptor.required != 0;
  result.defaultValue = descriptor.defaultText;
  result.minimum = descriptor.minimumText;
  result.maximum = descriptor.maximumText;
  result.description = descriptor.description;
  result.charCase = descriptor.charCase;
  result.compression = descriptor.compression;
  return result;
}

}  // namespace kura
