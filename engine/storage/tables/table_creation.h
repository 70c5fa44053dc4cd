// Table creation: the checks every table definition passes (field descriptors, index descriptors,
// table limits), the index page size suggested for a definition, and the making of a new table's
// files (data file, index file and, when the table has BLOB fields, BLOB file).
//
// The checks complete the definition as they go (trimmed names, physical sizes, offsets, key sizes)
// and raise at the first failure with the table and database names as context, plus the field or
// index name for field and index errors. Nothing is created before every check has passed.
//
// The cursor owns the steps that need its state: the maintenance guards below, opening the new
// table afterwards (leave-open) and the full-text parameters of the new table.
//
// Thread-safety: the checks are pure functions on the caller's values. CreateTable uses the
// engine's file services, which are safe from any thread; the caller holds the database's locks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/tables/blob_header.h"
#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/text_index_params.h"

namespace kura {

class TDataEngine;
class TDataTable;
struct TTableFileTemplate;
class TTableFileTemplates;

// Limits of a table definition.
inline constexpr size_t kMaxTablePasswordLength = 128;
inline constexpr size_t kMaxDefinitionNameBytes = 60;
inline constexpr size_t kMaxTableDescriptionBytes = 100;
// The name that errors about the primary index carry.
inline constexpr const char* kPrimaryIndexErrorName = "Primary";

// The names that definition errors carry.
struct TDefinitionNames {
  std::string tableName;
  std::string databaseName;
};

// The full definition of a new table.
struct TTableDefinition {
  std::string tableName;   // at most 60 bytes; a data-file extension is dropped
  bool temporary = false;  // the files get the temporary extensions
  // A private throwaway table (an SQL result table): its files keep the usual extensions, but
  // their creation does not make their folder entries durable (a crash may lose them).
  bool scratch = false;
  // A scratch table of a disk database whose files go into the engine's memory registry under the
  // names they would have in its folder: creating, filling and dropping it touches no disk. Such a
  // table is found in memory by every later open, delete or rename (TDataTable::FilesInMemory).
  bool keepInMemory = false;
  uint32_t localeId = 0;  // 0: byte order and ASCII case mapping
  uint16_t userMajorVersion = 0;
  uint16_t userMinorVersion = 0;
  bool encrypted = false;
  std::string password;     // of an encrypted table: 1 to 128 characters after trimming
  std::string description;  // cut to 100 bytes at a character boundary
  uint32_t indexPageSize = 4096;
  uint32_t blobBlockSize = 1024;
  int64_t lastAutoIncValue = 0;  // -1 stands for 0
  bool overwrite = false;        // an existing table of that name may be replaced
  std::vector<TFieldDescriptor> fields;
  // Slot 0 the primary index (a first key field 0 makes it the default one), then the secondary
  // indexes. An empty list stands for the default primary index alone.
  std::vector<TIndexDescriptor> indexes;
  TIndexDescriptor fullTextIndex;  // slot 31: its key fields are the indexed String/memo fields
  TTextIndexOptions textIndex;     // stored in the new index file (the defaults when not given)

  bool operator==(const TTableDefinition&) const = default;
};

// Where a table's files go.
struct TTableLocation {
  std::string directory;     // the database folder, Windows form
  std::string databaseName;  // for messages
  bool inMemory = false;     // the in-memory database: files in the engine's memory registry
};

// The guards that table maintenance runs first. The cursor implements them over its own state and
// its database: each raises with the table and database names.
class ITableMaintenanceGuards {
 public:
  virtual ~ITableMaintenanceGuards() = default;
  // Commits the database's running transaction (ends it and flushes), unless the cursor is a
  // result cursor that is not a source cursor.
  virtual void CommitPendingTransaction() = 0;
  // 10253 unless the cursor is exclusive.
  virtual void RequireExclusive() = 0;
  // 11013 when the cursor is read-only.
  virtual void RequireWritable() = 0;
  // 10031 when the cursor's table is open.
  virtual void RequireClosed() = 0;
};

// Raises code with the table and database names of names and, when given, the field or index name.
[[noreturn]] void RaiseDefinitionError(uint16_t code, const TDefinitionNames& names,
                                       const std::string& fieldName = {},
                                       const std::string& indexName = {});

// The raising halves of the guards, for the cursor's implementations.
void RaiseUnlessExclusive(bool exclusive, const TDefinitionNames& names);  // 10253
void RaiseIfReadOnly(bool readOnly, const TDefinitionNames& names);        // 11013
void RaiseIfTableOpen(bool open, const TDefinitionNames& names);           // 10031

// size rounded up to a multiple of 8.
uint32_t RoundUpToEight(uint32_t size);

// Checks and completes fields, in order. For each field: the name is trimmed and cut to 60 bytes
// (10038 when empty, "RecordID" or "RecordHash" in any case, not starting with a letter, "_" or a
// byte 128..254, or equal case-insensitively to another field's trimmed name); 10000 for a field
// number used twice, data type 0, a String/Bytes/VarBytes size outside 1..512 (1..256 for a
// WIDECHAR), a compression level above 9 or on a field that is not a BLOB, or a computed field
// unless allowComputed; 10006 for a default, minimum or maximum text not valid for the type (a BLOB
// field may have none). Then the declared size becomes 0 for the other types, decimals 0 for all
// but BCD, and the physical size and scale are computed. With assignOffsets every field that is not
// computed gets the running record offset (from 25, growing by physical size + 1) and its field
// number must be its position (10000): the data file numbers its fields so.
// Every field that is not computed gets the running record offset: from the record header's end,
// growing by physical size + 1 (its null flag), capped at 0xFFFF. The layout of
// ValidateFieldDefinitions. REQUIRES: the fields' physical sizes are computed
// (ComputePhysicalSize).
void AssignRecordOffsets(std::vector<TFieldDescriptor>& fields);

void ValidateFieldDefinitions(const TDefinitionNames& names, std::vector<TFieldDescriptor>& fields,
                              bool assignOffsets, bool allowComputed);

// Checks and completes indexes (slot 0, then the secondary ones) and the full-text descriptor
// against fields (already checked). Slot 0 loses its name and becomes unique; with no key field it
// becomes the default primary index. Secondary names are trimmed and cut to 60 bytes: 10022 for a
// bad first character, 10027 for a name used twice (case-insensitive). Key fields: 12292 for a BLOB
// field, 10023 for an unknown number or a key field after a 0. The key width (key width + 1 per
// field, 5 for RecordID, 17 for RecordHash) must lie in 1..4,106 and not exceed
// (indexPageSize - 13) / 3 (10026); the key size is the width plus 4 for an index that is not
// unique. The full-text descriptor gets the fixed name, key size, compression and statistics flag;
// its key fields must be String or memo fields (12292; 10023 as above).
void ValidateIndexDefinitions(const TDefinitionNames& names, std::vector<TIndexDescriptor>& indexes,
                              TIndexDescriptor& fullTextIndex,
                              const std::vector<TFieldDescriptor>& fields, uint32_t indexPageSize);

// The table-level checks in order, then ValidateFieldDefinitions (offsets assigned, no computed
// fields) and ValidateIndexDefinitions: 10015 for an encrypted table's password out of 1..128
// characters after trimming; 15878 for a locale neither 0 nor installed; 9492 for a field count
// outside 1..1024; 9487 for an index page size outside 1,024..16,384 or more than 30 secondary
// indexes; 9498 for a BLOB block size outside 64..65,536. Sizes are taken as given (CreateTable
// rounds them first). An empty index list gets the default primary index.
void ValidateTableDefinition(const TDefinitionNames& names, TTableDefinition& definition);

// 4096, 8192 or 16384: the smallest page size whose largest key (primary and secondary indexes,
// worked out without raising) is at most 256, 512 or larger bytes.
// REQUIRES: the fields' physical sizes are computed (ComputePhysicalSize).
uint32_t SuggestIndexPageSize(const std::vector<TFieldDescriptor>& fields,
                              const std::vector<TIndexDescriptor>& indexes);

// The names of a table's files in location: the table name with its extension forced to the data,
// index or BLOB extension (the temporary ones for a temporary table).
struct TTableFileNames {
  std::string data;
  std::string index;
  std::string blob;
};
TTableFileNames TableFileNames(const TDataEngine& engine, const TTableLocation& location,
                               const std::string& tableName, bool temporary);

// True when the table's data file exists in location.
bool TableExists(TDataEngine& engine, const TTableLocation& location, const std::string& tableName,
                 bool temporary);

// The steps of CreateTable before any file is touched: the bare table name, the guards (when
// given), the sizes rounded up to multiples of 8 and ValidateTableDefinition. Returns the names
// that errors about the table carry. A remote cursor runs these before it sends the definition.
TDefinitionNames PrepareTableDefinition(const TDataEngine& engine, const std::string& databaseName,
                                        TTableDefinition& definition,
                                        ITableMaintenanceGuards* guards);

// Makes a new table from definition: guards (when given: CommitPendingTransaction,
// RequireExclusive, RequireWritable), index page and BLOB block sizes rounded up to multiples of 8,
// ValidateTableDefinition, 13060 when the table exists and overwrite is not set, then the files:
// the data file with header and field descriptors, the index file with slots 0..count and 31, the
// BLOB file when a field is a BLOB (an old BLOB file of a replaced table without BLOB fields is
// deleted). An encrypted table's files are enciphered with the password. On a failure while the
// files are made, each file made is closed and deleted and the error passes on. definition comes
// back completed as the checks left it; its table name is the bare name used for the files.
// When openTable is given and the table is not encrypted, it is asked, once the checks have
// passed, for the closed table object whose own file objects write the files and keep them open
// (TDataTable::OpenNewFiles); the answer is that table, open with one reference. Without one (it
// may answer nullptr) the files are made and closed, and the answer is nullptr.
// With templates, such a table of a scratch definition kept in memory is made from the files of
// one made before to an equal definition (table_file_template.h), and its own files are kept there
// for the next; what the table holds and the definition that comes back are the same either way.
// openTable is then told the template the files are made from (nullptr when none), so that it may
// answer a table kept from an earlier one of that template (TDataTable::FileTemplate).
TDataTable* CreateTable(TDataEngine& engine, const TTableLocation& location,
                        TTableDefinition& definition, ITableMaintenanceGuards* guards = nullptr,
                        const std::function<TDataTable*(const TTableFileTemplate*)>& openTable = {},
                        TTableFileTemplates* templates = nullptr);

}  // namespace kura
