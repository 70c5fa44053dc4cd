/*
 * Maps type and subtype codes to buffer sizes and SQL names through plain switches that hold no
 * state. The expression size handles the types of variable length itself and passes the rest to
 * the fixed-width table, so a new fixed-width type needs its size in one place only. Codes outside
 * the switches end as 0 or empty text.
 */
#include "engine/library/engine_types.h"

namespace kura {

uint16_t ExprValueSize(TEngineDataType type, TEngineSubType subType) {
  switch (type) {
    case edtString:
      if (subType == estWideChar) return 256;
      if (subType == estGuid) return GuidTextLength + 1;
      return 513;
    // A BLOB takes 513 bytes as an expression value, while FixedValueSize gives 8 for its
    // reference in a field, so this case must stay ahead of the default.
    case edtBlob:
    case edtBytes:
    case edtVarBytes:
      return 513;
    default:
      return FixedValueSize(type);
  }
}

uint16_t FixedValueSize(TEngineDataType type) {
  switch (type) {
    case edtDate:
    case edtInteger:
    case edtTime:
      return 4;
    case edtBoolean:
    case edtSmallInt:
    case edtWord:
      return 2;
    case edtBlob:
    case edtFloat:
    case edtTimestamp:
    case edtLargeInt:
      return 8;
    case edtBcd:
      return 34;
    default:
      return 0;
  }
}

std::string SQLTypeName(TEngineDataType type, TEngineSubType subType, uint16_t size,
                        uint16_t scale) {
  // A string field's size counts its terminating zero.
  const std::string characters = std::to_string(size > 0 ? size - 1 : 0);
  // With size 21 a plain string gives "VARCHAR(20)"; size 0 gives 0 characters rather than -1.
  // Bytes and VarBytes have no terminator, so they print size unchanged.
  switch (type) {
    case edtString:
      if (subType == estFixedChar) return "CHAR(" + characters + ")";
      if (subType == estWideChar) return "WIDECHAR(" + characters + ")";
      if (subType == estGuid) return "GUID";
      return "VARCHAR(" + characters + ")";
    case edtDate:
      return "DATE";
    case edtBlob:
      if (subType == estMemo) return "MEMO";
      if (subType == estGraphic) return "GRAPHIC";
      return "BLOB";
    case edtBoolean:
      return "BOOLEAN";
    case edtSmallInt:
      return "SMALLINT";
    case edtInteger:
      return subType == estAutoInc ? "AUTOINC" : "INTEGER";
    case edtFloat:
      return subType == estMoney ? "MONEY" : "FLOAT";
    case edtBcd:
      // The mask drops the high byte of scale: 0x0102 prints as "DECIMAL(0,2)".
      return "DECIMAL(0," + std::to_string(scale & 0xFF) + ")";
    case edtBytes:
      return "BYTES(" + std::to_string(size) + ")";
    case edtTime:
      return "TIME";
    case edtTimestamp:
      return "TIMESTAMP";
    case edtWord:
      return "WORD";
    case edtVarBytes:
      return "VARBYTES(" + std::to_string(size) + ")";
    case edtLargeInt:
      return "LARGEINT";
    default:
      return "";
  }
}

}  // namespace kura
