// The wire form of a table definition: the field definitions with their values in a record (as
// table creation and alteration send them) and the whole request body of a remote table creation.
// Client and server share these routines, so both sides read what the other writes.
//
// Items: [n] an item of n bytes; integers little-endian; strings are items of their bytes.
//
// Thread-safety: pure functions over the caller's message and values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/remote/remote_message.h"
#include "engine/storage/tables/blob_header.h"
#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/table_creation.h"

namespace kura {

// The field definitions and values as WriteFieldDefs sends them.
struct TFieldDefsItems {
  std::vector<TFieldDescriptor> fields;
  // Per field: its bytes in the record (the null flag and the physical-size value bytes).
  std::vector<std::string> values;
  // Per field: the BLOB data of a BLOB field, empty for any other field.
  std::vector<std::string> blobs;
};

// Appends [2] count; every field descriptor (wire form, 768 bytes) as its own item; then per
// field in order its bytes in record (null flag plus physical size; all zero, that is null, when
// record is nullptr) and, for a BLOB field, an item with the BLOB's data (read through blobs when
// the field has a value in record, else empty). The fields' physical sizes and offsets must be
// those of record (table creation sends them after the definition checks).
void WriteFieldDefs(TRemoteMessage& message, const std::vector<TFieldDescriptor>& fields,
                    const uint8_t* record, const TBlobContentReader& blobs = {});
// Reads what WriteFieldDefs wrote. Raises 15002 when the items do not match.
TFieldDefsItems ReadFieldDefs(TRemoteMessage& message);

// Appends full-text parameters as table creation and alteration send them: [4] stop-word count
// (-1: none given), the stop words as strings, then the space and the include characters as
// strings of their member bytes (empty: the default set).
void WriteTextIndexOptions(TRemoteMessage& message, const TTextIndexOptions& options);
// Reads what WriteTextIndexOptions wrote. Raises 15002 when the items do not match.
TTextIndexOptions ReadTextIndexOptions(TRemoteMessage& message);
// Appends a table's full-text parameters as the full-text parameter request answers them: [4]
// stop-word count, the stop words, the space and the include characters as strings.
void WriteTextIndexParams(TRemoteMessage& message, const TTextIndexParams& params);
// Reads what WriteTextIndexParams wrote into params (its stop-word list keeps its locale and is
// sorted). Raises 15002 when the items do not match.
void ReadTextIndexParams(TRemoteMessage& message, TTextIndexParams& params);

// Appends the body of a remote table creation after the cursor's server handle: table name,
// [1] temporary, [4] locale, [2] user major and [2] minor version, [1] encrypted, password,
// description, [4] index page size, [4] BLOB block size, [4] last auto-increment value, the
// full-text parameters ([4] stop-word count, -1: the engine's defaults; the stop words; space and
// include characters, empty: the defaults), [1] overwrite, the fields as WriteFieldDefs writes
// them without a record, [1] secondary index count, the index descriptors of slots 0..count and
// the full-text descriptor (768 bytes each). An empty index list goes as the default primary index.
void WriteCreateTableRequest(TRemoteMessage& message, const TTableDefinition& definition);
// Reads what WriteCreateTableRequest wrote. Raises 15002 when the items do not match.
TTableDefinition ReadCreateTableRequest(TRemoteMessage& message);

// Appends the body of a remote table alteration after the cursor's server handle: as the creation
// request, without the temporary and overwrite flags and with [1] no backup and the two reserved
// flags after the full-text parameters.
void WriteAlterTableRequest(TRemoteMessage& message, const TTableDefinition& definition,
                            bool noBackup, uint8_t firstReserved, uint8_t secondReserved);
// Reads what WriteAlterTableRequest wrote. Raises 15002 when the items do not match.
struct TAlterTableRequest {
  TTableDefinition definition;
  bool noBackup = false;
  uint8_t firstReserved = 0;
  uint8_t secondReserved = 0;
};
TAlterTableRequest ReadAlterTableRequest(TRemoteMessage& message);

}  // namespace kura
