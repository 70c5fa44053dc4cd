// The SELECT executor. A canned result is built in memory where rows must be combined (groups,
// DISTINCT) and appended to the result table once they are final, so that no stored row is
// rewritten under the index that is being walked.
#include "engine/sql/execute_select.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/library/exp_convert.h"
#include "engine/library/exp_operators.h"
#include "engine/library/exp_tree.h"
#include "engine/library/little_endian.h"
#include "engine/sql/data_query.h"
#include "engine/sql/plan_text.h"
#include "engine/sql/query_columns.h"
#include "engine/sql/query_filters.h"
#include "engine/sql/query_progress.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/result_values.h"
#include "engine/sql/set_operations.h"
#include "engine/sql/source_read_sections.h"
#include "engine/storage/btree/index_keys.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/tables/data_header.h"

namespace kura {

namespace {

bool isIntegerType(TEngineDataType type) {
  return type == edtSmallInt || type == edtInteger || type == edtWord || type == edtLargeInt ||
         type == edtDate || type == edtTime;
}

int64_t integerOf(const TExpToken& token) {
  const uint8_t* v = token.Value();
  switch (token.DataType) {
    case edtSmallInt: {
      int16_t x;
      std::memcpy(&x, v, 2);
      return x;
    }
    case edtWord: {
      uint16_t x;
      std::memcpy(&x, v, 2);
      return x;
    }
    case edtLargeInt: {
      int64_t x;
      std::memcpy(&x, v, 8);
      return x;
    }
    default: {
      int32_t x;
      std::memcpy(&x, v, 4);
      return x;
    }
  }
}

void setLargeInt(TExpToken& token, int64_t value) {
  token.DataType = edtLargeInt;
  token.SubType = estNone;
  token.SetSize(8);
  std::memcpy(token.Value(), &value, 8);
  token.IsNull = false;
}

void setFloat(TExpToken& token, double value) {
  token.DataType = edtFloat;
  token.SubType = estNone;
  token.SetSize(8);
  std::memcpy(token.Value(), &value, 8);
  token.IsNull = false;
}

// The running state of one aggregate over one group.
struct TAccumulator {
  int64_t count = 0;
  bool floating = false;  // a value was not an integer: the sum is kept in floatSum only
  int64_t intSum = 0;
  long double floatSum = 0;
  double mean = 0;  // STDDEV: running mean and sum of squared deviations (stable for equal values)
  double m2 = 0;
  std::unique_ptr<TExpToken> extreme;  // MIN, MAX
  std::string list;
};

struct TGroupRow {
  std::vector<uint8_t> row;
  std::vector<TAccumulator> accumulators;  // one per aggregate field, in field order
};

// The rows of a canned result are appended as one fill of its table (TDataCursor::BeginFill):
// nothing reads the table until End, which comes before anything moves the result cursor.
class TResultFill {
 public:
  explicit TResultFill(TDataCursor& result) : result_(result) { result_.BeginFill(); }
  ~TResultFill() { result_.AbandonFill(); }
  TResultFill(const TResultFill&) = delete;
  TResultFill& operator=(const TResultFill&) = delete;
  void End() { result_.EndFill(); }

 private:
  TDataCursor& result_;
};

// Whether object is one of the source tables of query.
bool isSourceOf(const TDataQuery& query, const THandleObject* object) {
  return std::any_of(query.SourceTables.begin(), query.SourceTables.end(),
                     [&](const auto& table) { return table.get() == object; });
}

// Adds to fields the fields of table that tree reads; false when it reads anything else of the
// source rows (a column of another table, unless joined lets it be one of the statement's own
// source tables; a sub-query's rows).
bool addTreeFields(const TExpToken* tree, const TSourceTable& table, std::vector<int16_t>& fields,
                   const TDataQuery* joined = nullptr) {
  if (tree == nullptr) return true;
  if (tree->Code == ecInSubQuery || tree->Code == ecNotInSubQuery) return false;
  if (tree->Kind == tkColumn) {
    if (tree->SourceTable != &table) {
      if (joined == nullptr || !isSourceOf(*joined, tree->SourceTable)) return false;
    } else if (tree->FieldNo < 1) {
      return false;
    } else {
      fields.push_back(tree->FieldNo);
    }
  }
  if (!addTreeFields(tree->Left, table, fields, joined) ||
      !addTreeFields(tree->Right, table, fields, joined))
    return false;
  for (const TExpToken* argument : tree->Args)
    if (!addTreeFields(argument, table, fields, joined)) return false;
  return true;
}

// The fields of table, a source table of query, that the walk over its rows reads from the record
// buffer: the columns of the result fields filled from each row, of the aggregates' arguments, of
// the conditions tested on each row and, in a join, of the join conditions (the keys searched
// and the filters placed with them included). False where the walk reads more: sub-queries, BLOB
// columns (their buffers are released row by row), a column of anything but the statement's
// source tables; in a statement of one table, a row of a key search.
bool tableFieldsRead(const TDataQuery& query, const TSourceTable& table,
                     std::vector<int16_t>& fields) {
  fields.clear();
  if (!query.SubQueries.empty() || query.HasBlobColumns || query.LiveResult) return false;
  const bool joined = query.SourceTables.size() > 1 || query.HasJoins;
  const TDataQuery* others = joined ? &query : nullptr;
  if (!joined && (table.KeyRow != TKeyRow::None || !table.Joins.empty())) return false;
  for (const auto& field : query.ResultFields) {
    // Computed from the aggregates of a finished group, on the result row.
    if (field->AggregateKind == akNone && field->ContainsAggregate) continue;
    if (field->CountStar) continue;
    if (field->IsExpression) {
      if (!addTreeFields(field->Expression.get(), table, fields, others)) return false;
    } else if (field->SourceTable != nullptr) {
      if (field->SourceTable != &table) {
        if (!joined || !isSourceOf(query, field->SourceTable)) return false;
      } else if (field->SourceFieldNo < 1) {
        return false;
      } else {
        fields.push_back(field->SourceFieldNo);
      }
    }
  }
  for (const TExpToken* condition :
       {query.WhereCondition.get(), query.ScanCondition.get(), query.TableScanCondition.get()}) {
    if (!addTreeFields(condition, table, fields, others)) return false;
  }
  for (const auto& source : query.SourceTables) {
    if (!addTreeFields(source->RowCondition.get(), table, fields, others)) return false;
    for (const auto& join : source->Joins)
      if (!addTreeFields(join->Condition.get(), table, fields, others)) return false;
  }
  return true;
}

// The fields of the one source table of query that the walk over its rows reads from the record
// buffer (tableFieldsRead). False in a join.
bool rowFieldsRead(const TDataQuery& query, std::vector<int16_t>& fields) {
  fields.clear();
  if (query.SourceTables.size() != 1 || query.HasJoins) return false;
  return tableFieldsRead(query, *query.SourceTables.front(), fields);
}

// The driver's cursor, when its rows may be read from the keys of an index (the statement reads
// nothing of them but what rowFieldsRead names): a local cursor without filters, on its own
// table (not the result's).
TDataCursor* keyWalkDriver(const TDataQuery& query, std::vector<int16_t>& fields) {
  if (!rowFieldsRead(query, fields)) return nullptr;
  TDataCursor* cursor = query.SourceTables.front()->Cursor;
  if (cursor == nullptr || !cursor->Open() || cursor->IsRemote() ||
      !cursor->FilterHandles().empty() || query.ResultCursor == nullptr ||
      query.ResultCursor->Table() == cursor->Table()) {
    return nullptr;
  }
  return cursor;
}

// For a walk whose result does not depend on the order of the driver's rows: the index whose
// keys hold every field the walk reads (the one with the shortest keys), so that the walk reads
// the leaf pages of that index instead of the records; physical order where there is none. Only
// without WHERE: a condition could become a filter, which walks its visible records best in
// physical order.
int orderFreeSlot(const TDataQuery& query) {
  std::vector<int16_t> fields;
  const TDataCursor* cursor = keyWalkDriver(query, fields);
  if (cursor == nullptr || query.WhereCondition != nullptr) return kPhysicalOrderSlot;
  int best = kPhysicalOrderSlot;
  uint16_t bestSize = 0;
  for (int slot = 0; slot <= cursor->GetSecondaryIndexCount(); ++slot) {
    if (!cursor->IndexKeyHoldsFields(slot, fields)) continue;
    const uint16_t size = cursor->GetIndexDefinition(slot).keySize;
    if (best == kPhysicalOrderSlot || size < bestSize) {
      best = slot;
      bestSize = size;
    }
  }
  return best;
}

// Sets the driver's rows to be read from its index keys (TSourceTable::KeyWalk) for one walk,
// when the index it walks holds every field the walk reads.
class TKeyWalk {
 public:
  explicit TKeyWalk(TDataQuery& query) {
    std::vector<int16_t> fields;
    const TDataCursor* cursor = keyWalkDriver(query, fields);
    if (cursor == nullptr || !cursor->IndexKeyHoldsFields(cursor->CurrentIndex(), fields)) return;
    table_ = query.SourceTables.front().get();
    table_->KeyWalk = true;
    // The bytes the keys leave unwritten are never read; zeroed once, they hold nothing of an
    // earlier walk.
    std::fill(table_->RecordBuffer.begin(), table_->RecordBuffer.end(), 0);
  }
  ~TKeyWalk() {
    if (table_ != nullptr) table_->KeyWalk = false;
  }
  TKeyWalk(const TKeyWalk&) = delete;
  TKeyWalk& operator=(const TKeyWalk&) = delete;

 private:
  TSourceTable* table_ = nullptr;
};

// Adds to fields the key fields of the current index of table's cursor: a cursor placed on its
// record again (after a change by another session) builds that key from the record it read.
// False when the index is not one of its own.
bool addKeyFields(const TSourceTable& table, std::vector<int16_t>& fields) {
  const TDataCursor& cursor = *table.Cursor;
  const int slot = cursor.CurrentIndex();
  if (slot == kPhysicalOrderSlot) return true;
  if (slot < 0 || slot > cursor.GetSecondaryIndexCount()) return false;
  const TIndexDescriptor& index = cursor.GetIndexDefinition(slot);
  fields.insert(
      fields.end(), index.fieldNumbers.begin(),
      index.fieldNumbers.begin() + std::min<int>(index.keyFieldCount, kMaxIndexKeyFields));
  return true;
}

// The end of the leading bytes of table's records that hold fields (the record header at least).
// 0 when a field is not one of the table's.
uint32_t fieldsEnd(const TSourceTable& table, const std::vector<int16_t>& fields) {
  uint32_t end = kRecordHeaderSize;
  for (const int16_t number : fields) {
    const TFieldDescriptor* field = table.FieldDefinition(number);
    if (field == nullptr || field->number != number) return 0;
    end = std::max<uint32_t>(end, uint32_t{field->offset} + 1 + field->physicalSize);
  }
  return end;
}

// The 8-byte blocks of table's records that hold fields (bit b: bytes 8b to 8b + 7), with block 0
// (the record's status). 0, every block, when a field is one of the header's (RecordID,
// RecordHash), not one of the table's, or lies beyond the first 64 blocks.
uint64_t fieldsBlocks(const TSourceTable& table, const std::vector<int16_t>& fields) {
  uint64_t blocks = 1;
  for (const int16_t number : fields) {
    const TFieldDescriptor* field = table.FieldDefinition(number);
    if (number < 1 || field == nullptr || field->number != number) return 0;
    const uint32_t first = field->offset / 8;
    const uint32_t last = (uint32_t{field->offset} + field->physicalSize) / 8;
    if (last >= 64) return 0;
    for (uint32_t block = first; block <= last; ++block) blocks |= uint64_t{1} << block;
  }
  return blocks;
}

// Lets the walk over enciphered tables decipher only the leading bytes of their records, up to
// the end of the last field the walk reads (TDataCursor::SetClearPrefix): for the driver of a
// statement of one table when it reads nothing else of them (rowFieldsRead) and takes its rows
// from the records (no key walk); in a join for each table whose fields read are all known
// (tableFieldsRead), the rows of a key search included, on a local cursor of its own table (not
// the result's).
class TPrefixWalk {
 public:
  explicit TPrefixWalk(TDataQuery& query) {
    if (query.SourceTables.size() > 1 || query.HasJoins) {
      for (const auto& table : query.SourceTables) joinedPrefix(query, *table);
      return;
    }
    std::vector<int16_t> fields;
    TDataCursor* cursor = keyWalkDriver(query, fields);
    const TSourceTable& table = *query.SourceTables.front();
    if (cursor == nullptr || table.KeyWalk || !addKeyFields(table, fields)) return;
    // A walk that copies its records out of the walk window deciphers only the blocks read.
    start(*cursor, fieldsEnd(table, fields), false, fieldsBlocks(table, fields));
  }
  ~TPrefixWalk() {
    for (TDataCursor* cursor : cursors_) cursor->AbandonClearPrefix();
  }
  TPrefixWalk(const TPrefixWalk&) = delete;
  TPrefixWalk& operator=(const TPrefixWalk&) = delete;

  // The walk is over: the tables read whole records again, their current ones first.
  void End() {
    while (!cursors_.empty()) {
      TDataCursor* cursor = cursors_.back();
      cursors_.pop_back();
      cursor->SetClearPrefix(0);
    }
  }

 private:
  void joinedPrefix(TDataQuery& query, const TSourceTable& table) {
    std::vector<int16_t> fields;
    TDataCursor* cursor = table.Cursor;
    if (cursor == nullptr || !cursor->Open() || cursor->IsRemote() || table.KeyWalk ||
        query.ResultCursor == nullptr || query.ResultCursor->Table() == cursor->Table() ||
        !tableFieldsRead(query, table, fields)) {
      return;
    }
    if (!addKeyFields(table, fields)) return;
    // A join target found by key search takes its rows by lookups.
    start(*cursor, fieldsEnd(table, fields), true, 0);
  }

  void start(TDataCursor& cursor, uint32_t end, bool lookups, uint64_t blocks) {
    if (end == 0 || end >= cursor.RecordSize()) return;
    cursors_.reserve(cursors_.size() + 1);
    cursor.SetClearPrefix(end, lookups, blocks);
    if (cursor.ClearPrefix() != 0) cursors_.push_back(&cursor);
  }

  std::vector<TDataCursor*> cursors_;
};

class TSelectBuilder {
 public:
  // sections, when given, are the read sections the source tables are already in; the walks
  // then go on in them rather than start their own.
  TSelectBuilder(TDataQuery& query, TSourceReadSections* sections)
      : q_(query),
        sections_(sections),
        result_(*query.ResultCursor),
        row_(result_.RecordSize(), 0) {
    for (const auto& field : q_.ResultFields) {
      if (field->AggregateKind != akNone) aggregates_.push_back(field.get());
    }
  }

  bool build() {
    if (q_.SelectIdentity) return buildIdentity();
    if (indexAggregatePossible()) return buildIndexAggregate();
    const bool grouped = !q_.GroupByFields.empty() || !aggregates_.empty();
    return grouped ? buildGrouped() : buildPlain();
  }

 private:
  // ---- The candidate rows ----

  // Calls take for each combination of source rows that passes every condition, until take
  // answers false or a row limit is met. Answers false when the progress callback aborted.
  template <typename Take>
  bool forEachCandidate(Take take) {
    TSourceTable& first = *q_.SourceTables.front();
    if (q_.OrderByIndexMatch && q_.TopCount != -1) first.Cursor->SwitchToIndex(q_.OrderByIndex);
    // Progress runs over the driver's rows, which the row source counts as it reads them; the
    // rows joined to each are ticked, so that a long join still reports.
    TQueryProgress progress(q_, first.Cursor->GetRecordCount(), 1);
    int32_t count = 0;
    const TKeyWalk keyWalk(q_);
    TPrefixWalk prefixWalk(q_);
    std::optional<TSourceReadSections> own;
    TSourceReadSections& sections = sections_ != nullptr ? *sections_ : own.emplace(q_);
    sections.Resume();
    for (bool more = q_.First(); more; more = q_.Next()) {
      sections.Tick();
      if (progress.Aborted()) {
        q_.ReleaseRowBlobs();
        return false;
      }
      if (!q_.EvaluateScanCondition() || !q_.EvaluateTableScanCondition()) {
        q_.ReleaseRowBlobs();
        continue;
      }
      if (rowLimitReached(count)) {
        q_.ReleaseRowBlobs();
        break;
      }
      const bool goOn = take();
      ++count;
      q_.ReleaseRowBlobs();
      if (!goOn) break;
    }
    prefixWalk.End();
    if (progress.Aborted()) {
      q_.ReleaseRowBlobs();
      return false;
    }
    sections.Finish();
    progress.Complete();
    return true;
  }

  bool rowLimitReached(int32_t count) const {
    if (q_.MaxRowCount >= 0 && count >= q_.MaxRowCount) return true;
    return q_.TopCount != -1 && q_.MergeQueries.empty() && !q_.HavingGiven &&
           q_.HavingCondition == nullptr && q_.GroupByFields.empty() && aggregates_.empty() &&
           !q_.Distinct && (!q_.HasOrderBy || (q_.OrderByIndexMatch && q_.TopCount != -1)) &&
           count >= q_.TopCount;
  }

  // The value field reads from the current source rows (for an aggregate: its argument).
  // Whether the source column of a plain (not computed) result field is NULL in the current
  // source rows, read from the record's null flag as sourceValue would find it, without copying
  // the value: COUNT of a column needs no more. Nothing for a computed field or a BLOB column
  // (whose value sourceValue reads through the BLOB).
  std::optional<bool> sourceColumnIsNull(const TResultField& field) const {
    if (field.IsExpression || field.SourceTable == nullptr) return std::nullopt;
    const TSourceTable& table = *field.SourceTable;
    if (table.Cursor == nullptr || table.RecordBuffer.empty()) return true;
    const TFieldDescriptor* d =
        table.Cursor->FieldValues().GetTableFieldDefinition(field.SourceFieldNo);
    if (d == nullptr) return true;
    if (d->type == edtBlob) return std::nullopt;
    // RecordID and RecordHash live in the record header, which has no null flag.
    return d->number >= 0 && table.RecordBuffer[d->offset] == 0;
  }

  TExpToken* sourceValue(TResultField& field) {
    if (!field.IsExpression) {
      column_.Kind = tkColumn;
      if (field.SourceTable == nullptr) return nullptr;
      TypeColumnFromField(&column_, *field.SourceTable, field.SourceFieldNo);
      SourceColumnValue(nullptr, nullptr, &column_);
      return &column_;
    }
    TExpToken* tree = field.Expression.get();
    if (field.AggregateKind != akNone && tree != nullptr && tree->Kind == tkFunction)
      tree = tree->GetArgument(0);
    if (tree == nullptr) return nullptr;
    q_.EvaluateOnSourceRows(tree);
    return tree;
  }

  // How fillRow fills a result column. Fixed, Boolean, Text and Blob: a source field stored as it
  // is (directCopyFields), copied by the plan's own few lines, as SetFieldValueOf would store it,
  // where the result has no computed field (whose evaluation follows every store). Direct: such a
  // field stored through copySourceValue. General: the column's value evaluated and stored.
  enum class TCopyKind : uint8_t { Fixed, Boolean, Text, Blob, Direct, General };

  // One result column of fillRow's plan, in the order of the result fields: offsets of the field
  // (its null flag) in the source record and in the row, and the size of its value.
  struct TCopyStep {
    TCopyKind kind;
    uint32_t field;  // index in ResultFields
    TSourceTable* table = nullptr;
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t size = 0;
    uint8_t fixedChar = 0;  // a Text field of the result keeps trailing blanks
  };

  // The result row of the current source rows: defaults, then every column that is neither an
  // aggregate nor computed from aggregates.
  void fillRow() { fillRow(row_.data()); }
  // The same into row, of the result's record size.
  void fillRow(uint8_t* row) {
    result_.InitRecord(row);
    if (!copyPlanMade_) makeCopyPlan();
    // The fixed-width values and the texts first, each kind in a loop of its own: they exist only
    // where the result has no computed field, so the order in which columns are stored does not
    // matter.
    for (const TCopyStep& step : fixedSteps_) {
      uint8_t* target = row + step.to;
      const uint8_t* source = sourceField(step);
      if (source == nullptr) {
        std::memset(target + 1, 0, step.size);
        target[0] = 0;
        continue;
      }
      std::memcpy(target + 1, source + 1, step.size);
      target[0] = 1;
    }
    for (const TCopyStep& step : textSteps_)
      if (!copyStep(step, row)) fillStep(step, row);
    for (const TCopyStep& step : copyPlan_) {
      if ((step.kind == TCopyKind::Boolean || step.kind == TCopyKind::Blob) && copyStep(step, row))
        continue;
      fillStep(step, row);
    }
  }

  // Stores the column of step in row through copySourceValue, or the general way.
  void fillStep(const TCopyStep& step, uint8_t* row) {
    TResultField& field = *q_.ResultFields[step.field];
    if (step.kind != TCopyKind::General && copySourceValue(field, directCopy_[step.field], row))
      return;
    TExpToken* value = sourceValue(field);
    if (value != nullptr) StoreResultValue(result_, field.ResultFieldNo, row, *value);
  }

  // The field of step in its source record (its null flag first), or nullptr when NULL.
  static const uint8_t* sourceField(const TCopyStep& step) {
    const std::vector<uint8_t>& source = step.table->RecordBuffer;
    if (source.empty() || source[step.from] == 0) return nullptr;
    return source.data() + step.from;
  }

  // The plan of fillRow, made at its first row: one step per column that is neither an aggregate
  // nor computed from aggregates; the Fixed and Text steps apart, the others in column order.
  void makeCopyPlan() {
    if (directCopy_.empty()) directCopy_ = directCopyFields();
    copyPlan_.clear();
    fixedSteps_.clear();
    textSteps_.clear();
    const bool computed = result_.FieldValues().HasComputedFields();
    for (size_t i = 0; i < q_.ResultFields.size(); ++i) {
      const TResultField& field = *q_.ResultFields[i];
      if (field.AggregateKind != akNone || field.ContainsAggregate) continue;
      TCopyStep step{TCopyKind::General, static_cast<uint32_t>(i)};
      const TDirectCopy& copy = directCopy_[i];
      if (copy.from != nullptr) {
        const TFieldDescriptor& from = *copy.from;
        const TFieldDescriptor& to = *copy.to;
        step.kind = TCopyKind::Direct;
        step.table = field.SourceTable;
        step.from = from.offset;
        step.to = to.offset;
        step.size = to.physicalSize;
        step.fixedChar = to.subType == estFixedChar;
        if (!computed && to.number >= 0 && to.computed == 0) {
          if (from.type == edtBlob) {
            step.kind = TCopyKind::Blob;
          } else if (from.type == edtBoolean) {
            step.kind = TCopyKind::Boolean;
          } else if (from.type != edtString) {
            step.kind = TCopyKind::Fixed;
          } else if (to.charCase == 0 && to.physicalSize == from.physicalSize) {
            step.kind = TCopyKind::Text;
          }
        }
      }
      if (step.kind == TCopyKind::Fixed) {
        fixedSteps_.push_back(step);
      } else if (step.kind == TCopyKind::Text) {
        textSteps_.push_back(step);
      } else {
        copyPlan_.push_back(step);
      }
    }
    copyPlanMade_ = true;
  }

  // Stores the source value of a Boolean, Text or Blob step in row as copySourceValue
  // would; false when copySourceValue is to decide (a BLOB not NULL; a text that is empty,
  // without its terminator inside the field, or ending in a blank the result drops).
  static bool copyStep(const TCopyStep& step, uint8_t* row) {
    uint8_t* target = row + step.to;
    const uint8_t* source = sourceField(step);
    if (source == nullptr) {
      if (step.kind != TCopyKind::Blob) std::memset(target + 1, 0, step.size);
      target[0] = 0;
      return true;
    }
    const uint8_t* value = source + 1;
    switch (step.kind) {
      case TCopyKind::Boolean:
        EncodeFixed16(target + 1, DecodeFixed16(value) != 0 ? 1 : 0);
        break;
      case TCopyKind::Text: {
        const auto* end = static_cast<const uint8_t*>(std::memchr(value, 0, step.size));
        if (end == nullptr || end == value || (end[-1] == ' ' && step.fixedChar == 0)) return false;
        const size_t length = static_cast<size_t>(end - value);
        std::memcpy(target + 1, value, length);
        std::memset(target + 1 + length, 0, step.size - length);
        break;
      }
      default:
        return false;
    }
    target[0] = 1;
    return true;
  }

  // A result column that is a source field stored as it is: the source table's field, and the
  // result cursor's field that SetFieldValue stores it through, both looked up once.
  struct TDirectCopy {
    const TFieldDescriptor* from = nullptr;
    const TFieldDescriptor* to = nullptr;
  };

  // For each result field, the source table's field when the result column is that field stored
  // as it is (same type and size): its value goes from the source record to the row without the
  // conversion through an expression value (of a BLOB only NULL). No source field where it does
  // not apply.
  std::vector<TDirectCopy> directCopyFields() {
    std::vector<TDirectCopy> direct(q_.ResultFields.size());
    for (size_t i = 0; i < q_.ResultFields.size(); ++i) {
      const TResultField& field = *q_.ResultFields[i];
      if (field.IsExpression || field.SourceTable == nullptr ||
          field.SourceTable->Cursor == nullptr) {
        continue;
      }
      const TFieldDescriptor* from =
          field.SourceTable->Cursor->FieldValues().GetTableFieldDefinition(field.SourceFieldNo);
      const TFieldDescriptor* to =
          result_.FieldValues().GetTableFieldDefinition(field.ResultFieldNo);
      // RecordID and RecordHash lie in the record's header without a null flag: they are read
      // the general way.
      if (from == nullptr || to == nullptr || from->number < 0 || from->type != to->type ||
          from->physicalSize != to->physicalSize || from->computed != 0 || to->computed != 0) {
        continue;
      }
      direct[i].from = from;
      direct[i].to = &result_.FieldValues().GetFieldDefinition(field.ResultFieldNo);
    }
    return direct;
  }

  // Stores the source field's value in the row as StoreResultValue stores it; false when the
  // value needs the general way (a BLOB not NULL, a text without its terminator inside the
  // field).
  bool copySourceValue(const TResultField& field, const TDirectCopy& copy, uint8_t* row) {
    const TFieldDescriptor& from = *copy.from;
    const TFieldDescriptor& to = *copy.to;
    TFieldValues& values = result_.FieldValues();
    TSourceTable& table = *field.SourceTable;
    if (table.RecordBuffer.empty() || table.Record()[from.offset] == 0) {
      values.SetFieldValueOf(to, row, true, false, nullptr);
      return true;
    }
    const uint8_t* value = table.Record() + from.offset + 1;
    if (from.type == edtBlob) return false;
    if (from.type != edtString) {
      values.SetFieldValueOf(to, row, false, false, value);
      return true;
    }
    const auto* end = static_cast<const uint8_t*>(std::memchr(value, 0, from.physicalSize));
    if (end == nullptr) return false;
    const size_t length = static_cast<size_t>(end - value);
    // A stored text that storing would keep as it is (not empty, no trailing blank to drop, no
    // case to change) goes over byte for byte, its terminator and the rest of the field zero.
    if (length == 0 || to.number < 0 || to.charCase != 0 || to.physicalSize != from.physicalSize ||
        (end[-1] == ' ' && to.subType != estFixedChar)) {
      values.SetFieldValueOf(to, row, false, false, value);
      return true;
    }
    uint8_t* target = row + to.offset;
    target[0] = 1;
    std::memcpy(target + 1, value, length);
    std::memset(target + 1 + length, 0, to.physicalSize - length);
    return true;
  }

  std::string visibleImage(uint8_t* row) {
    std::string image;
    for (const auto& field : q_.ResultFields)
      if (!field->IsHidden) AppendResultValueImage(result_, field->ResultFieldNo, row, image);
    return image;
  }

  // The result's unique index always ends with the RecordID, so no row can violate it: its key
  // is not looked up before the row is added.
  void append(uint8_t* row) {
    result_.AppendRecord(row, false, true, true);
    releaseBlobs(row);
  }

  // Appends row (a row of the result's record size; the filled row_ by default) in its turn: a
  // row without BLOB copies waits in the batch, whose rows are digested side by side and appended
  // in their order when it is full, when a row with BLOB copies comes (those are bound to the
  // row's buffer) and when the walk ends (flushBatch). Nothing reads the result while it is
  // filled (TResultFill), so the rows that wait are missed by nobody.
  void appendInTurn() { appendInTurn(row_.data()); }
  void appendInTurn(uint8_t* row) {
    if (hasBlobCopy(row)) {
      flushBatch();
      append(row);
      return;
    }
    std::memcpy(batchRow(), row, row_.size());
    takeBatchRow();
  }

  // The batch's next row, to be filled in place (fillRow) and appended by appendBatchRow: the
  // filled row is not copied into the batch.
  uint8_t* batchRow() {
    if (batch_.size() < kBatchRows) batch_.resize(kBatchRows);
    std::vector<uint8_t>& place = batch_[batched_];
    if (place.size() != row_.size()) place.resize(row_.size());
    return place.data();
  }

  // Appends row, filled in place at batchRow(), in its turn (as appendInTurn).
  void appendBatchRow(uint8_t* row) {
    if (hasBlobCopy(row)) {
      flushBatch();
      append(row);
      return;
    }
    takeBatchRow();
  }

  // The row at batchRow() joins the batch.
  void takeBatchRow() {
    if (++batched_ == kBatchRows) flushBatch();
  }

  bool hasBlobCopy(const uint8_t* row) {
    bool copies = false;
    forEachBlobCopy(row, [&](auto) { copies = true; });
    return copies;
  }

  void flushBatch() {
    const size_t count = batched_;
    batched_ = 0;
    if (count == 0) return;
    uint8_t* rows[kBatchRows];
    for (size_t i = 0; i < count; ++i) rows[i] = batch_[i].data();
    const bool hashed = result_.SetRecordHashes({rows, count});
    result_.AppendRecords({rows, count}, !hashed);
  }

  // Calls action with the result field number of each BLOB copy that row holds.
  template <typename Action>
  void forEachBlobCopy(const uint8_t* row, const Action& action) {
    if (!blobColumnsFound_) findBlobColumns();
    for (const TBlobColumn& column : blobColumns_) {
      int32_t reference;
      std::memcpy(&reference, row + column.offset + 1, sizeof reference);
      if (reference < 0) action(column.number);
    }
  }

  // The result's BLOB columns, looked up once: every row asks for them.
  void findBlobColumns() {
    blobColumns_.clear();
    for (const auto& field : q_.ResultFields) {
      if (field->ResultDataType != edtBlob && field->DataType != edtBlob) continue;
      const TFieldDescriptor* d =
          result_.FieldValues().GetTableFieldDefinition(field->ResultFieldNo);
      if (d == nullptr || d->type != edtBlob) continue;
      blobColumns_.push_back({field->ResultFieldNo, d->offset});
    }
    blobColumnsFound_ = true;
  }

  // Frees the BLOB copies a row opened while it was filled.
  void releaseBlobs(uint8_t* row) {
    forEachBlobCopy(row, [&](auto number) { result_.FreeBlob(number, row); });
  }

  // Deletes rows from the end of the primary index until at most TopCount remain.
  void cutToTop() {
    if (q_.TopCount < 0 || !q_.MergeQueries.empty()) return;
    result_.SwitchToIndex(0);
    std::vector<uint8_t> buffer(result_.RecordSize(), 0);
    while (result_.GetRecordCount() > static_cast<uint32_t>(q_.TopCount)) {
      result_.SetToEnd();
      if (result_.GetPriorRecord(buffer.data()) != 0) break;
      result_.DeleteRecord(buffer.data(), false);
    }
  }

  // ---- Builders ----

  bool buildIdentity() {
    result_.InitRecord(row_.data());
    const int32_t value = q_.Statement->Directory->Session().LastIdentityValue();
    TExpToken token;
    token.DataType = edtInteger;
    token.SetSize(4);
    std::memcpy(token.Value(), &value, 4);
    StoreResultValue(result_, 1, row_.data(), token);
    append(row_.data());
    return true;
  }

  // COUNT(*) alone over one table is its record count; MIN or MAX alone of a column that leads an
  // index is the first value met from the right end of that index. A row limit, or for COUNT(*)
  // any condition, leaves it to the common loop, which counts what the conditions let through.
  bool indexAggregatePossible() const {
    if (!q_.IndexAggregate || !q_.GroupByFields.empty() || aggregates_.size() != 1 ||
        q_.ResultFields.size() != 1 || q_.SourceTables.size() != 1 || q_.MaxRowCount >= 0 ||
        q_.SourceTables.front()->Cursor == nullptr)
      return false;
    const TResultField& field = *aggregates_.front();
    // The filtered count answers COUNT(*) when the table's filters hold all of WHERE: no part of
    // it is left to be tested row by row.
    if (field.AggregateKind == akCount && field.CountStar)
      return q_.ScanCondition == nullptr && q_.TableScanCondition == nullptr &&
             q_.SourceTables.front()->RowCondition == nullptr;
    return field.AggregateKind == akMin || field.AggregateKind == akMax;
  }

  bool buildIndexAggregate() {
    TResultField& field = *aggregates_.front();
    TDataCursor& cursor = *q_.SourceTables.front()->Cursor;
    TAccumulator accumulator;
    if (field.CountStar) {
      accumulator.count = cursor.GetRecordCount();
    } else {
      cursor.SwitchToIndex(q_.IndexAggregateIndex);
      const bool descending = cursor.GetIndexDefinition(q_.IndexAggregateIndex).fieldDescending[0];
      const bool forward = (field.AggregateKind == akMin) != descending;
      for (bool more = forward ? q_.First() : q_.Last(); more;
           more = forward ? q_.Next() : q_.Prior()) {
        const bool take = q_.EvaluateScanCondition() && q_.EvaluateTableScanCondition();
        if (take) {
          TExpToken* value = sourceValue(field);
          if (value != nullptr && !value->IsNull) {
            accumulate(field, accumulator);
            q_.ReleaseRowBlobs();
            break;
          }
        }
        q_.ReleaseRowBlobs();
      }
      cursor.SwitchToIndex(kPhysicalOrderSlot);
    }
    result_.InitRecord(row_.data());
    finish(field, accumulator, row_.data());
    append(row_.data());
    cutToTop();
    if (q_.Statement != nullptr) {
      bool abort = false;
      q_.Statement->ReportQueryProgress(100, abort);
    }
    return true;
  }

  bool buildPlain() {
    std::set<std::string> seen;
    TResultFill fill(result_);
    const bool ok = forEachCandidate([&] {
      uint8_t* row = batchRow();
      fillRow(row);
      if (q_.Distinct && !seen.insert(visibleImage(row)).second) {
        releaseBlobs(row);
        return true;
      }
      appendBatchRow(row);
      return true;
    });
    flushBatch();
    fill.End();
    if (ok) cutToTop();
    return ok;
  }

  // Whether the result of a grouped query is the same whatever order the driver's rows come in:
  // no row limit cuts the walk; every aggregate gives the same value for its rows in any order
  // (counts; sums, averages and extremes of exact integers, never beyond long double precision);
  // every other plain column is a GROUP BY column, equal on all rows of a group; and the result
  // index orders the groups by keys that tell every two groups apart (all GROUP BY columns,
  // integers, whose keys differ where their values do), so that the order in which the groups
  // were met breaks no tie.
  bool groupsIndependentOfWalkOrder() const {
    if (q_.MaxRowCount >= 0) return false;
    auto exactInteger = [](TEngineDataType type) {
      return type == edtSmallInt || type == edtInteger || type == edtWord || type == edtDate ||
             type == edtTime;
    };
    auto keyExact = [&](TEngineDataType type) {
      return exactInteger(type) || type == edtLargeInt || type == edtBoolean;
    };
    std::vector<bool> grouping(q_.ResultFields.size(), false);
    for (const auto& item : q_.GroupByFields) {
      if (item->ColumnNumber < 1 || item->ColumnNumber > static_cast<int64_t>(grouping.size()))
        return false;
      const TResultField& field = *q_.ResultFields[static_cast<size_t>(item->ColumnNumber - 1)];
      if (field.AggregateKind != akNone || field.ContainsAggregate ||
          !keyExact(field.ResultDataType))
        return false;
      grouping[static_cast<size_t>(item->ColumnNumber - 1)] = true;
    }
    for (size_t i = 0; i < q_.ResultFields.size(); ++i) {
      const TResultField& field = *q_.ResultFields[i];
      if (field.ContainsAggregate && field.AggregateKind == akNone) continue;
      if (field.AggregateKind == akNone) {
        if (!grouping[i]) return false;
        continue;
      }
      if (field.AggregateKind == akCount) continue;
      if (field.AggregateKind == akStdDev || field.AggregateKind == akList) return false;
      if (field.IsExpression || field.SourceTable == nullptr) return false;
      const TFieldDescriptor* source = field.SourceTable->FieldDefinition(field.SourceFieldNo);
      if (source == nullptr || !exactInteger(source->type)) return false;
    }
    if (q_.GroupByFields.empty()) return true;  // one group
    if (!q_.HasOrderBy || q_.OrderByFields.empty())
      return q_.GroupByFields.size() < static_cast<size_t>(kMaxIndexKeyFields);
    // The ORDER BY columns that made it into the result's primary index.
    std::vector<bool> ordered(q_.ResultFields.size(), false);
    size_t keyed = 0;
    for (const auto& item : q_.OrderByFields) {
      if (keyed + 1 >= static_cast<size_t>(kMaxIndexKeyFields)) break;
      ++keyed;
      if (item->ColumnNumber >= 1 && item->ColumnNumber <= static_cast<int64_t>(ordered.size()))
        ordered[static_cast<size_t>(item->ColumnNumber - 1)] = true;
    }
    for (size_t i = 0; i < grouping.size(); ++i)
      if (grouping[i] && !ordered[i]) return false;
    return true;
  }

  // The driver of a grouped query whose result does not depend on the order of its rows is read
  // through the keys of an index that holds every field the walk reads (orderFreeSlot), else in
  // physical order, which steps through the data file instead of the index pages. Only a cursor
  // without filters switches: a filtered one already walks the list of its visible keys. A cursor
  // switched to physical order returns to its index afterwards, as the next execution may need
  // that order; one switched to an index stays, as it is where the next execution starts.
  template <typename Walk>
  bool walkGroupSource(Walk walk) {
    TDataCursor* driver = q_.SourceTables.empty() ? nullptr : q_.SourceTables.front()->Cursor;
    const bool orderServed = q_.OrderByIndexMatch && q_.TopCount != -1;
    if (driver == nullptr || orderServed || driver->IsRemote() || !driver->Open() ||
        !driver->FilterHandles().empty() || !groupsIndependentOfWalkOrder()) {
      return walk();
    }
    const int target = orderFreeSlot(q_);
    if (target != kPhysicalOrderSlot) {
      driver->SwitchToIndex(target);
      return walk();
    }
    if (driver->IsPhysicalOrder()) return walk();
    const int home = driver->CurrentIndex();
    driver->SwitchToIndex(kPhysicalOrderSlot);
    bool ok = false;
    try {
      ok = walk();
    } catch (...) {
      try {
        driver->SwitchToIndex(home);
      } catch (...) {
        // The walk's own error is the one to report.
      }
      throw;
    }
    driver->SwitchToIndex(home);
    return ok;
  }

  // A GROUP BY column whose value the group key reads from the source record: a fixed-width field
  // the result column holds unchanged.
  struct TSourceKeyColumn {
    TSourceTable* table;
    const TFieldDescriptor* field;
  };

  // The GROUP BY columns as source fields, when the key of a row can be read from its source
  // records before its result row is filled: every GROUP BY column is a fixed-width source field
  // copied unchanged (directCopyFields), and so is every other plain column, whose filling reads
  // nothing but the source record. The row of a known group is then never filled, as its values
  // would be thrown away. Empty where that does not hold.
  std::vector<TSourceKeyColumn> sourceKeyColumns() {
    if (q_.GroupByFields.empty()) return {};
    if (directCopy_.empty()) directCopy_ = directCopyFields();
    for (size_t i = 0; i < q_.ResultFields.size(); ++i) {
      const TResultField& field = *q_.ResultFields[i];
      if (field.AggregateKind == akNone && !field.ContainsAggregate &&
          directCopy_[i].from == nullptr)
        return {};
    }
    std::vector<TSourceKeyColumn> columns;
    for (const auto& item : q_.GroupByFields) {
      if (item->ColumnNumber < 1 || item->ColumnNumber > static_cast<int64_t>(directCopy_.size()))
        return {};
      const auto i = static_cast<size_t>(item->ColumnNumber - 1);
      const TResultField& field = *q_.ResultFields[i];
      const TFieldDescriptor* from = directCopy_[i].from;
      if (field.ResultFieldNo != item->ColumnNumber || field.AggregateKind != akNone ||
          field.ContainsAggregate || from == nullptr || from->type == edtString ||
          from->type == edtBlob)
        return {};
      columns.push_back({field.SourceTable, from});
    }
    return columns;
  }

  // The group key of the current source rows from columns: for each column its null flag and,
  // unless NULL, its value as the result row would store it. Two rows get the same key exactly
  // when their result rows hold the same GROUP BY values.
  static void appendSourceKey(const std::vector<TSourceKeyColumn>& columns, std::string& key) {
    for (const TSourceKeyColumn& column : columns) {
      const TFieldDescriptor& d = *column.field;
      if (column.table->RecordBuffer.empty() || column.table->Record()[d.offset] == 0) {
        key += '\0';
        continue;
      }
      const uint8_t* value = column.table->Record() + d.offset + 1;
      key += '\1';
      if (d.type == edtBoolean) {
        key += DecodeFixed16(value) != 0 ? '\1' : '\0';  // a stored boolean is 0 or 1
      } else {
        key.append(reinterpret_cast<const char*>(value), d.physicalSize);
      }
    }
  }

  bool buildGrouped() {
    // Groups are found by the image of their GROUP BY values and kept in the order met.
    std::unordered_map<std::string, size_t> index;
    std::vector<TGroupRow> groups;
    std::string key;  // kept across rows, so that a row of a known group allocates nothing
    const std::vector<TSourceKeyColumn> sourceKey = sourceKeyColumns();
    // The group of the row before: rows walked in the order of their GROUP BY columns come group
    // after group, and a row of the same group needs no lookup.
    auto at = index.end();
    auto take = [&] {
      key.clear();
      if (sourceKey.empty()) {
        fillRow();
        for (const auto& item : q_.GroupByFields)
          AppendResultValueImage(result_, static_cast<int16_t>(item->ColumnNumber), row_.data(),
                                 key);
      } else {
        appendSourceKey(sourceKey, key);
      }
      if (at == index.end() || at->first != key) at = index.find(key);
      if (at == index.end()) {
        if (!sourceKey.empty()) fillRow();
        at = index.emplace(key, groups.size()).first;
        groups.push_back({row_, std::vector<TAccumulator>(aggregates_.size())});
      } else if (sourceKey.empty()) {
        releaseBlobs(row_.data());
      }
      TGroupRow& group = groups[at->second];
      for (size_t i = 0; i < aggregates_.size(); ++i)
        accumulate(*aggregates_[i], group.accumulators[i]);
      return true;
    };
    const bool ok = walkGroupSource([&] { return forEachCandidate(take); });
    if (!ok) return false;
    if (groups.empty() && q_.GroupByFields.empty()) {
      // Aggregates over no rows: COUNT gives 0, every other column NULL.
      result_.InitRecord(row_.data());
      groups.push_back({row_, std::vector<TAccumulator>(aggregates_.size())});
    }
    TResultFill fill(result_);
    for (TGroupRow& group : groups) {
      for (size_t i = 0; i < aggregates_.size(); ++i)
        finish(*aggregates_[i], group.accumulators[i], group.row.data());
      for (const auto& field : q_.ResultFields) {
        if (!field->ContainsAggregate || field->AggregateKind != akNone) continue;
        q_.EvaluateOnResultRow(q_, group.row.data(), field->Expression.get());
        StoreResultValue(result_, field->ResultFieldNo, group.row.data(), *field->Expression);
      }
      if (!q_.EvaluateHaving(group.row.data())) {
        releaseBlobs(group.row.data());
        continue;
      }
      appendInTurn(group.row.data());
    }
    flushBatch();
    fill.End();
    if (q_.HasRunSum) runningSums();
    cutToTop();
    return true;
  }

  void accumulate(TResultField& field, TAccumulator& a) {
    if (field.CountStar) {
      ++a.count;
      return;
    }
    if (field.AggregateKind == akCount) {
      if (const std::optional<bool> isNull = sourceColumnIsNull(field)) {
        if (!*isNull) ++a.count;
        return;
      }
    }
    TExpToken* value = sourceValue(field);
    if (value == nullptr || value->IsNull) return;
    ++a.count;
    switch (field.AggregateKind) {
      case akCount:
        return;
      case akMin:
      case akMax: {
        if (a.extreme != nullptr) {
          TExpToken better;
          better.DataType = edtBoolean;
          better.SetSize(2);
          EvaluateBinaryOperator(field.AggregateKind == akMin ? ecLess : ecGreater, *value,
                                 *a.extreme, better, q_.LocaleID);
          if (better.IsNull || Int16Value(better) == 0) return;
        } else {
          a.extreme = std::make_unique<TExpToken>();
        }
        a.extreme->AssignValue(*value);
        return;
      }
      case akList: {
        if (a.count > 1) a.list += field.ListSeparator;
        a.list += valueText(*value);
        return;
      }
      default:
        break;
    }
    if (isIntegerType(value->DataType)) {
      const int64_t x = integerOf(*value);
      a.intSum += x;
      a.floatSum += static_cast<long double>(x);
    } else {
      a.floating = true;
      a.floatSum += NumericValueAsFloat(value->DataType, value->Value());
    }
    if (field.AggregateKind == akStdDev) {
      const double x =
          isIntegerType(value->DataType)
              ? static_cast<double>(integerOf(*value))
              : static_cast<double>(NumericValueAsFloat(value->DataType, value->Value()));
      const double delta = x - a.mean;
      a.mean += delta / static_cast<double>(a.count);
      a.m2 += delta * (x - a.mean);
    }
  }

  std::string valueText(const TExpToken& value) {
    if (value.DataType == edtString || value.DataType == edtBlob) return value.StringValue();
    std::vector<uint8_t> buffer(std::max<size_t>(600, static_cast<size_t>(value.Size) + 1), 0);
    std::memcpy(buffer.data(), value.Value(), static_cast<size_t>(std::max(value.Size, 0)));
    if (!ConvertFieldValue(value.DataType, value.Size, value.Scale, edtString, 512, 0,
                           buffer.data(), buffer.size()))
      return {};
    return std::string(reinterpret_cast<const char*>(buffer.data()));
  }

  void finish(TResultField& field, TAccumulator& a, uint8_t* row) {
    TExpToken value;
    value.IsNull = true;
    switch (field.AggregateKind) {
      case akCount:
        setLargeInt(value, a.count);
        break;
      case akMin:
      case akMax:
        if (a.extreme != nullptr) value.AssignValue(*a.extreme);
        break;
      case akList:
        if (a.count > 0) value.SetStringValue(a.list);
        break;
      case akSum:
      case akRunSum:
        if (a.count == 0) break;
        if (a.floating) {
          setFloat(value, static_cast<double>(a.floatSum));
        } else {
          setLargeInt(value, a.intSum);
        }
        break;
      case akAvg:
        if (a.count == 0) break;
        if (isIntegerType(field.ResultDataType)) {
          if (a.floating) {
            setLargeInt(value, static_cast<int64_t>(a.floatSum / a.count));
          } else {
            setLargeInt(value, a.intSum / a.count);
          }
        } else {
          setFloat(value, static_cast<double>(a.floatSum / a.count));
        }
        break;
      case akStdDev:
        if (a.count == 0) break;
        setFloat(value, a.count < 2
                            ? 0.0
                            : std::sqrt(std::max(0.0, a.m2 / static_cast<double>(a.count - 1))));
        break;
      default:
        break;
    }
    StoreResultValue(result_, field.ResultFieldNo, row, value);
  }

  // Each RUNSUM column becomes the running total of its values in result order. The rows are
  // collected first and rewritten afterwards.
  void runningSums() {
    result_.SwitchToIndex(0);
    std::vector<uint32_t> order;
    std::vector<uint8_t> buffer(result_.RecordSize(), 0);
    result_.SetToBegin();
    while (result_.GetNextRecord(buffer.data()) == 0)
      order.push_back(result_.GetPhysicalRecordNumber());
    struct TRunningTotal {
      long double sum = 0;
      int64_t intSum = 0;
    };
    std::vector<TRunningTotal> totals(aggregates_.size());
    for (uint32_t n : order) {
      result_.PlaceOnRecord(n);
      if (result_.GetCurrentRecord(buffer.data(), true) != 0) continue;
      for (size_t i = 0; i < aggregates_.size(); ++i) {
        TResultField& field = *aggregates_[i];
        if (field.AggregateKind != akRunSum) continue;
        column_.Kind = tkColumn;
        column_.FieldNo = field.ResultFieldNo;
        if (const TFieldDescriptor* d =
                result_.FieldValues().GetTableFieldDefinition(field.ResultFieldNo)) {
          column_.DataType = d->type;
          column_.SubType = d->subType;
          column_.Scale = d->physicalScale;
          column_.SetSize(d->physicalSize);
        }
        ResultColumnValue(&q_, buffer.data(), &column_);
        if (column_.IsNull) continue;
        TExpToken total;
        if (isIntegerType(column_.DataType)) {
          totals[i].intSum += integerOf(column_);
          setLargeInt(total, totals[i].intSum);
        } else {
          totals[i].sum += NumericValueAsFloat(column_.DataType, column_.Value());
          setFloat(total, static_cast<double>(totals[i].sum));
        }
        StoreResultValue(result_, field.ResultFieldNo, buffer.data(), total);
      }
      result_.ModifyRecord(buffer.data(), true, false);
    }
  }

  TDataQuery& q_;
  TSourceReadSections* sections_;
  TDataCursor& result_;
  std::vector<uint8_t> row_;
  std::vector<TResultField*> aggregates_;
  TExpToken column_;
  std::vector<TDirectCopy> directCopy_;  // filled at the first row
  // fillRow's plan, made at the first row (makeCopyPlan).
  std::vector<TCopyStep> fixedSteps_;
  std::vector<TCopyStep> textSteps_;
  std::vector<TCopyStep> copyPlan_;
  bool copyPlanMade_ = false;
  // A BLOB column of the result: its result field number and its offset in a row.
  struct TBlobColumn {
    int16_t number;
    uint16_t offset;
  };
  std::vector<TBlobColumn> blobColumns_;  // found at the first row (findBlobColumns)
  bool blobColumnsFound_ = false;
  // Rows filled but not yet appended (appendInTurn): the first batched_ of batch_. Sixteen, the
  // most messages the record digest takes side by side.
  static constexpr size_t kBatchRows = 16;
  std::vector<std::vector<uint8_t>> batch_;
  size_t batched_ = 0;
};

// A canned result starts empty, filters gone, in the order the builder fills it.
void resetResult(TDataQuery& query) {
  TDataCursor& result = *query.ResultCursor;
  if (!result.Open()) result.OpenTable();
  result.DropFilter(0);
  // A result table that holds no row (the first execution's) needs no emptying.
  if (result.GetRecordCount() > 0) result.EmptyTable();
  result.SwitchToIndex(0);
}

// The tables joined to the driver of a canned result are read in physical order (the result
// table orders the rows): a filtered cursor in index order would list the keys of its visible
// records anew whenever its join filter changes, which it does for every row of the tables
// before it. The driver keeps its index, through which a filtered cursor reaches its few rows
// without passing the others. So does a target found by key search, which needs its index.
void readJoinTargetsInPhysicalOrder(TDataQuery& query) {
  for (const auto& table : query.SourceTables) {
    if (table == query.SourceTables.front() || table->Cursor == nullptr) continue;
    bool byKey = false;
    for (const auto& source : query.SourceTables) {
      for (const auto& join : source->Joins) {
        if (join->Target == table.get()) byKey = byKey || JoinGoesByKeySearch(query, *join);
      }
    }
    if (!byKey) table->Cursor->SwitchToIndex(kPhysicalOrderSlot);
  }
}

// Whether the rows of a canned result come out in the same order however its driver (the first
// source table) is walked: a plain SELECT (no grouping, DISTINCT, set operation or row limit)
// whose result table orders its rows by keys that hold every column of the driver's primary key,
// copied unchanged and compared with case. Rows of two driver rows then never tie; the rows of one
// driver row (its combinations with the tables joined to it, appended one after another) tie
// only among themselves and keep the order they were appended in, whatever the driver's order.
bool resultOrderIsOwn(const TDataQuery& query) {
  if (query.LiveResult || query.SourceTables.empty() || query.MaxRowCount >= 0 ||
      query.TopCount >= 0 || !query.MergeQueries.empty() || !query.GroupByFields.empty() ||
      query.Grouped || query.HasAggregateColumns || query.HasAggregateExpressions ||
      query.HasRunSum || query.Distinct || query.SelectIdentity || query.ResultCursor == nullptr) {
    return false;
  }
  const TDataCursor* source = query.SourceTables.front()->Cursor;
  if (source == nullptr || !source->Open() || source->IsRemote()) return false;
  const TIndexDescriptor& key = source->GetIndexDefinition(kPrimaryIndexSlot);
  const TIndexDescriptor& order = query.ResultCursor->GetIndexDefinition(kPrimaryIndexSlot);
  if (key.unique == 0 || key.keyFieldCount == 0 || order.caseInsensitive != 0) return false;
  for (int k = 0; k < key.keyFieldCount; ++k) {
    bool held = false;
    for (int i = 0; i < order.keyFieldCount && !held; ++i) {
      for (const auto& field : query.ResultFields) {
        if (field->ResultFieldNo != order.fieldNumbers[i]) continue;
        held = !field->IsExpression && field->AggregateKind == akNone &&
               field->SourceTable == query.SourceTables.front().get() &&
               field->SourceFieldNo == key.fieldNumbers[k];
        break;
      }
    }
    if (!held) return false;
  }
  return true;
}

}  // namespace

bool ExecuteSelect(TDataQuery& query) {
  const auto started = std::chrono::steady_clock::now();
  PlanHeader(query);
  for (const auto& sub : query.SubQueries) {
    if (sub->StatementKind == skSelect && !ExecuteSelect(*sub)) return false;
  }
  for (const auto& merge : query.MergeQueries) {
    if (!ExecuteSelect(*merge)) return false;
  }
  if (query.ResultCursor == nullptr) query.RaiseExecError("The SELECT statement has no result");
  DropSourceFilters(query);
  query.CheckConditionsWithParameters();
  PlanTablesInvolved(query);
  if (!query.FunctionTables.empty()) query.RefreshFunctionTables();
  bool done = true;
  if (query.LiveResult) {
    // An IN sub-query's rows are only counted: physical order keeps its filter cheap to change.
    if (query.SubQueryKind == sqkIn) query.ResultCursor->SwitchToIndex(kPhysicalOrderSlot);
    PlanResultSet(query);
    if (query.WhereCondition != nullptr) PlanWhereSection(query);
    ApplyTableConditions(query, 1, true);
    query.ResultCursor->SetToBegin();
  } else {
    resetResult(query);
    PlanResultSet(query);
    // When the result table alone decides the order, the driver is walked in physical order: its
    // filter then lets the walk step through the records that pass, where an index order would
    // first list their keys, reading each record once for that and once more for its row.
    // Without a filter, an index whose keys hold every field read serves better (orderFreeSlot).
    // A driver that gets a filter of its own switches as that filter is activated: the switch
    // alone would work out the visible set of the whole table, which the filter's replaces.
    const int driverSlot = resultOrderIsOwn(query) ? orderFreeSlot(query) : -1;
    // The filters are built in the read sections the walk then goes on in: what the filters
    // read from disk and what the walk reads take the read lock and check the table headers once.
    // The sections are renewed between the steps as during the walk, so a writer waits no longer.
    std::optional<TSourceReadSections> sections;
    if (!query.SourceTables.empty()) {
      sections.emplace(query);
      if (query.WhereCondition != nullptr) PlanWhereSection(query);
      const bool allPlaced = ApplyTableConditions(query, 1, false, driverSlot);
      if (driverSlot >= 0) query.SourceTables.front()->Cursor->SwitchToIndex(driverSlot);
      sections->Renew();
      const bool orderServed = query.HasOrderBy && query.OrderByIndexMatch && query.TopCount != -1;
      if (query.HasJoins && !orderServed) OrderJoins(query);
      readJoinTargetsInPhysicalOrder(query);
      if (!allPlaced) ApplyTableConditions(query, 2, false);
      sections->Renew();
      PlanScanAndJoinExecution(query);
    }
    done = TSelectBuilder(query, sections ? &*sections : nullptr).build();
    if (sections) sections->Finish();
    if (done) MergeResults(query);
    TDataCursor& result = *query.ResultCursor;
    result.SwitchToIndex(query.SubQueryKind == sqkIn ? kPhysicalOrderSlot : 0);
    result.SetToBegin();
  }
  query.RowsAffected = static_cast<int32_t>(query.ResultCursor->GetRecordCount());
  query.SelectExecuted = true;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  query.ExecutionTime = elapsed > 0 ? elapsed : 0;
  PlanFooter(query);
  return done;
}

}  // namespace kura
