// The result table of a canned SELECT: one field per result column, the hidden fields that AVG,
// STDDEV and INTERSECT need, the primary index that keeps the rows in their order, and the
// indexes that grouping and DISTINCT look rows up by.
#include <algorithm>
#include <cstddef>

#include "engine/library/engine_error.h"
#include "engine/library/expression_services.h"
#include "engine/library/paths.h"
#include "engine/sql/data_query.h"
#include "engine/sql/key_terms.h"
#include "engine/sql/query_records.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/source_table.h"
#include "engine/sql/sql_names.h"
#include "engine/sql/statement_kind.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/file_registry.h"
#include "engine/storage/tables/blob_file.h"
#include "engine/storage/tables/table_creation.h"
#include "platform/os_error_codes.h"

namespace kura {

namespace {

constexpr size_t kMaxResultNameLength = 60;
constexpr size_t kMaxSourceTextLength = 100;

// Appends a key field; false when the key is full.
bool addKeyField(TIndexDescriptor& index, int16_t number, bool descending) {
  if (index.keyFieldCount >= kMaxIndexKeyFields) return false;
  index.fieldNumbers[index.keyFieldCount] = number;
  index.fieldDescending[index.keyFieldCount] = descending ? 1 : 0;
  ++index.keyFieldCount;
  return true;
}

TFieldDescriptor hiddenField(int16_t number, const std::string& name, TEngineDataType type) {
  TFieldDescriptor d = NewFieldDescriptor(number, name + std::to_string(number), type);
  d.hidden = 1;
  return d;
}

// The definition of result field f: a plain column copies its source field's name, type, subtype
// (AutoInc values become plain Integers), size, scale and description, but none of its rules
// (required, range, default, character case): rows of an outer join or of a set operand hold NULL
// where the source could not, and a NULL must not read as the source's default. The source's
// table, number and folder go with it only withSource: table files do not hold them (a cursor
// opened on the result names the result as every field's source), only a definition sent to a
// server does. d is a new descriptor, filled in place: a descriptor is costly to move.
void fillResultFieldDefinition(TFieldDescriptor& d, const TResultField& f, bool withSource) {
  const TFieldDescriptor* source = nullptr;
  if (!f.IsExpression && f.AggregateKind == akNone && f.SourceTable != nullptr)
    source = f.SourceTable->FieldDefinition(f.SourceFieldNo);
  if (source != nullptr && source->number > 0) {
    d.type = source->type;
    d.subType = source->subType;
    d.size = source->size;
    d.decimals = source->decimals;
    d.description = source->description;
  } else {
    d.type = f.ResultDataType;
    d.subType = f.ResultSubType;
    if (d.type == edtString)
      d.size = static_cast<uint16_t>(f.ResultSize > 0 ? f.ResultSize - 1 : 0);
    if (d.type == edtBytes || d.type == edtVarBytes) d.size = f.ResultSize;
    if (d.type == edtBcd) d.decimals = f.ResultScale;
  }
  if (d.subType == estAutoInc) d.subType = estNone;
  d.number = f.ResultFieldNo;
  d.name = CutToBytes(f.Alias, kMaxResultNameLength);
  d.hidden = f.IsHidden ? 1 : 0;
  if (withSource && !f.IsExpression) {
    d.sourceName = CutToBytes(f.TableName + "." + f.ColumnName, kMaxSourceTextLength);
    d.sourceNumber = f.SourceFieldNo;
    if (f.SourceTable != nullptr && f.SourceTable->Database != nullptr)
      d.sourceDirectory = CutToBytes(f.SourceTable->Database->Directory(), kMaxSourceTextLength);
  }
}

// A result table without INTO keeps its files in the engine's memory registry (no disk work to
// create, fill and drop it) when its estimated size is at most kMaxMemoryResultBytes and the
// memory registry, with it, stays within kMemoryResultBudget; any other result goes to the
// private folder on disk. The estimate bounds the rows by the product of the source tables' record
// counts and adds the BLOB bytes of those tables, so a result outgrows it only in rare cases
// (expressions much longer than their declared size).
constexpr int64_t kMaxMemoryResultBytes = int64_t{64} << 20;
constexpr int64_t kMemoryResultBudget = int64_t{256} << 20;

// rows * bytes, saturated well above the limits.
int64_t boundedProduct(int64_t rows, int64_t bytes) {
  constexpr int64_t kCeiling = int64_t{1} << 40;
  if (rows == 0 || bytes == 0) return 0;
  return rows > kCeiling / bytes ? kCeiling : rows * bytes;
}

// Whether each combination of rows of the source tables before position adds at most one row of
// the table at position: a join (not a right outer one, whose unmatched target rows come on
// top) reaches it through equalities of the whole key of one of its unique indexes with columns of
// those earlier tables, so at most one row meets them, or an outer join's one row of NULLs stands
// in. Only tables before it may pin it: two tables pinned by each other bound nothing.
bool atMostOneRowPer(const TDataQuery& query, size_t position) {
  TSourceTable& target = *query.SourceTables[position];
  for (const auto& source : query.SourceTables) {
    for (const auto& join : source->Joins) {
      if (join->Target != &target || join->JoinType == jtRightOuter || join->Condition == nullptr)
        continue;
      for (int slot = 0; slot <= target.Cursor->GetSecondaryIndexCount(); ++slot) {
        const std::vector<TKeyTerm> terms =
            UniqueKeyTerms(join->Condition.get(), target, slot, TKeyValues::OtherColumns);
        const bool pinnedByEarlier =
            !terms.empty() && std::all_of(terms.begin(), terms.end(), [&](const TKeyTerm& term) {
              const auto earlier =
                  query.SourceTables.begin() + static_cast<std::ptrdiff_t>(position);
              return std::any_of(query.SourceTables.begin(), earlier, [&](const auto& table) {
                return term.value->SourceTable == table.get();
              });
            });
        if (pinnedByEarlier) return true;
      }
    }
  }
  return false;
}

// The most bytes of rows (rows * rowBytes) and of BLOBs that query and its merge queries can
// bring into a result: rows bounded by the product of the source tables' record counts (a table
// that adds at most one row per combination of the tables before it counts once), BLOBs by the
// source tables' BLOB files (once per joined row when tables are joined). False when a source
// table is not open here.
bool resultBound(const TDataQuery& query, int64_t rowBytes, int64_t& bytes) {
  const bool rightOuter =
      std::any_of(query.SourceTables.begin(), query.SourceTables.end(), [](const auto& table) {
        return std::any_of(table->Joins.begin(), table->Joins.end(),
                           [](const auto& join) { return join->JoinType == jtRightOuter; });
      });
  int64_t rows = 1;
  int64_t blobBytes = 0;
  for (size_t position = 0; position < query.SourceTables.size(); ++position) {
    const TDataCursor* source = query.SourceTables[position]->Cursor;
    if (source == nullptr || !source->Open() || source->IsRemote()) return false;
    if (position == 0 || rightOuter || !atMostOneRowPer(query, position))
      rows = boundedProduct(rows, std::max<int64_t>(1, source->GetTotalRecordCount()));
    if (source->Table()->BlobFile() != nullptr)
      blobBytes += source->Table()->BlobFile()->LogicalSize();
  }
  if (query.SourceTables.size() > 1) blobBytes = boundedProduct(rows, blobBytes);
  bytes += boundedProduct(rows, rowBytes) + blobBytes;
  // The rows of UNION, INTERSECT and EXCEPT operands are merged into the first query's result.
  for (const auto& merge : query.MergeQueries)
    if (!resultBound(*merge, rowBytes, bytes)) return false;
  return true;
}

}  // namespace

bool TDataQuery::ResultFitsInMemory(const std::vector<TFieldDescriptor>& fields) const {
  // Record and index entry (the keys repeat the record's columns at most once more).
  const int64_t rowBytes = 2 * int64_t{ExpectedRecordSize(fields.data(), fields.size())};
  int64_t estimate = 0;
  if (!resultBound(*this, rowBytes, estimate) || estimate > kMaxMemoryResultBytes) return false;
  TDataEngine& engine = TargetDirectory->Session().Engine();
  return engine.FileRegistry(true).BytesHeld() + estimate <= kMemoryResultBudget;
}

void TDataQuery::CreateResultTable() {
  TTableDefinition definition;
  std::vector<TFieldDescriptor>& fields = definition.fields;
  std::vector<TIndexDescriptor>& indexes = definition.indexes;
  TIndexDescriptor primary;
  primary.unique = 1;
  primary.compression = icFull;

  if (SelectIdentity) {
    fields.push_back(NewFieldDescriptor(1, "Identity", edtInteger));
    addKeyField(primary, kRecordIDFieldNumber, false);
    indexes.push_back(primary);
  } else {
    // Room for the hidden fields too: a field definition is costly to move.
    fields.reserve(2 * ResultFields.size() + 1);
    const bool withSource = TargetDirectory->IsRemote();
    for (const auto& field : ResultFields)
      fillResultFieldDefinition(fields.emplace_back(), *field, withSource);
    int16_t next = static_cast<int16_t>(fields.size());
    for (const auto& field : ResultFields) {
      if (field->AggregateKind != akAvg) continue;
      fields.push_back(hiddenField(++next, "Sys__Avg__Count", edtInteger));
      field->HiddenCountFieldNo = next;
    }
    for (const auto& field : ResultFields) {
      if (field->AggregateKind != akStdDev) continue;
      fields.push_back(hiddenField(++next, "Sys__StdDev__Count", edtInteger));
      field->HiddenCountFieldNo = next;
      fields.push_back(hiddenField(++next, "Sys__StdDev__Sum", edtFloat));
      field->HiddenSumFieldNo = next;
    }
    const bool intersect =
        std::any_of(MergeQueries.begin(), MergeQueries.end(), [](const auto& merge) {
          return merge->SetOperation == soIntersect || merge->SetOperation == soIntersectAll;
        });
    if (intersect) fields.push_back(hiddenField(++next, "Sys__Intersect__Mark", edtBoolean));

    // The primary index: the ORDER BY columns, or the first source table's primary key columns,
    // always ended by RecordID so that equal rows stay apart.
    if (HasOrderBy && !OrderByFields.empty()) {
      primary.caseInsensitive = OrderByNoCase ? 1 : 0;
      bool allDescending = true;
      for (const auto& item : OrderByFields) {
        if (primary.keyFieldCount >= kMaxIndexKeyFields - 1) break;
        addKeyField(primary, static_cast<int16_t>(item->ColumnNumber), item->Descending);
        allDescending = allDescending && item->Descending;
      }
      primary.descending = allDescending ? 1 : 0;
    } else if (!SourceTables.empty()) {
      TSourceTable* first = SourceTables.front().get();
      const TIndexDescriptor& key = first->Cursor->GetIndexDefinition(0);
      for (int k = 0; k < key.keyFieldCount; ++k) {
        for (const auto& field : ResultFields) {
          if (field->SourceTable != first || field->IsExpression ||
              field->SourceFieldNo != key.fieldNumbers[k] || field->ResultDataType == edtBlob)
            continue;
          if (primary.keyFieldCount < kMaxIndexKeyFields - 1)
            addKeyField(primary, field->ResultFieldNo, key.fieldDescending[k] != 0);
        }
      }
    }
    addKeyField(primary, kRecordIDFieldNumber, false);
    indexes.push_back(primary);

    if (!GroupByFields.empty()) {
      TIndexDescriptor groupBy;
      groupBy.name = "GroupBy";
      groupBy.compression = icFull;
      for (const auto& item : GroupByFields)
        if (!addKeyField(groupBy, static_cast<int16_t>(item->ColumnNumber), false)) break;
      if (!HasOrderBy || OrderByFields.empty()) {
        // Without ORDER BY the rows come in group order: the primary index is the grouping
        // key, made unique by RecordID (the last column gives way to it when the key is full).
        TIndexDescriptor ordered = groupBy;
        ordered.name.clear();
        ordered.unique = 1;
        if (ordered.keyFieldCount >= kMaxIndexKeyFields)
          ordered.keyFieldCount = kMaxIndexKeyFields - 1;
        addKeyField(ordered, kRecordIDFieldNumber, false);
        indexes[0] = ordered;
      }
      indexes.push_back(groupBy);
    } else if (Distinct) {
      TIndexDescriptor distinct;
      distinct.name = "Distinct";
      distinct.compression = icDuplicateByte;
      addKeyField(distinct, kRecordHashFieldNumber, false);
      indexes.push_back(distinct);
    }
    for (const auto& table : SourceTables) {
      bool used = false;
      for (const auto& field : ResultFields) used = used || field->SourceTable == table.get();
      if (used && table->Cursor != nullptr && table->Cursor->Open()) {
        BlobBlockSize = std::max<int32_t>(
            BlobBlockSize, static_cast<int32_t>(table->Cursor->FieldValues().GetBlobBlockSize()));
      }
    }
  }

  TDataCursor& cursor = *ResultCursor;
  cursor.SetExclusive(true);
  cursor.SetNoTriggers(true);
  if (TargetTableName.empty()) cursor.SetResultCursor(true);
  if (!TargetTableName.empty() && TargetDirectory->TableExists(cursor.TableName(), true)) {
    // SELECT ... INTO replaces an existing table, but not one that is in use.
    TErrorContext context;
    context.errorCode = static_cast<uint16_t>(KURA_OSEACCES);
    context.tableName = cursor.TableName();
    context.databaseName = TargetDirectory->GetDatabaseName();
    EngineRaiseError(context);
  }
  definition.tableName = cursor.TableName();
  definition.localeId = LocaleID;
  definition.userMajorVersion = UserMajorVersion;
  definition.userMinorVersion = UserMinorVersion;
  definition.encrypted = Encrypted;
  definition.password = Password;
  definition.description = Description;
  definition.lastAutoIncValue = -1;
  definition.blobBlockSize = static_cast<uint32_t>(BlobBlockSize);
  definition.overwrite = true;
  // The size checks below work on the physical sizes; the creation works them out again from
  // the definition it has checked. The record offsets are laid out as the creation lays them out,
  // so that a result table made from a template keeps this definition as it is.
  for (TFieldDescriptor& field : fields) ComputePhysicalSize(field);
  AssignRecordOffsets(fields);
  definition.scratch = TargetTableName.empty();
  definition.keepInMemory = definition.scratch && !TargetDirectory->IsRemote() &&
                            !TargetDirectory->IsMemory() && ResultFitsInMemory(fields);
  if (!definition.keepInMemory && resultNameFreeInMemoryOnly_ &&
      TargetDirectory->TableExists(cursor.TableName())) {
    // The name was found free in memory; on disk it is taken: the result takes one free there too.
    const std::string name =
        RemoveFileExtension(TargetDirectory->UniqueTableName(), ExpressionTableDataExtension());
    cursor.SetTableName(name);
    cursor.SetDisplayName("query (" + name + ")");
    resultTableName_ = name;
    definition.tableName = name;
  }
  resultNameFreeInMemoryOnly_ = false;
  definition.indexPageSize = SuggestIndexPageSize(fields, indexes);
  TDataSession& session = TargetDirectory->Session();
  const bool lendPassword = Encrypted && !session.HasPassword(Password);
  if (lendPassword) session.AddPassword(Password);
  try {
    // A result kept in memory is opened as its files are made, which spares opening them again
    // for the first execution; one on disk or encrypted opens when it is first filled.
    cursor.CreateTable(definition, definition.keepInMemory && !definition.encrypted);
  } catch (...) {
    if (lendPassword) session.RemovePassword(Password);
    throw;
  }
  if (lendPassword) session.RemovePassword(Password);
  OwnsUnnamedResult = TargetTableName.empty();
}

}  // namespace kura
