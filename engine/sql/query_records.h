// The clause records of a parsed statement: one record per select-list item, target column, value,
// column or index definition, ORDER BY and GROUP BY item and written JOIN clause. The parser fills
// the parse-time fields; the fields marked (verification) are filled when the statement is
// prepared against its tables.
//
// Ownership: each record belongs to the list of its query that holds it, and owns the expression
// trees it holds (TExpressionPtr). Query and the source-table pointers are references only.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/engine_types.h"
#include "engine/library/exp_tree.h"
#include "engine/library/handle_objects.h"
#include "engine/library/kept_blocks.h"
#include "engine/sql/key_terms.h"

namespace kura {

class TDataQuery;
class TSourceTable;

// One select-list item (or a hidden field made for an aggregate inside an expression). A handle
// object so that the aggregate token of an expression can point at the field that computes it.
// Made in kept blocks: every statement makes one for each column it selects.
class TResultField : public THandleObject, public TKeptBlocksOf<TResultField, 128> {
 public:
  explicit TResultField(TDataQuery* query) : Query(query) {}
  // Sets ColumnName; a name other than "*" also becomes Alias while Alias is empty.
  void SetColumnName(const std::string& name);

  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;  // (verification)
  std::string ColumnName;
  int16_t SourceFieldNo = 0;  // (verification)
  std::string TableName;      // the correlation name written before the column
  TEngineDataType DataType = edtNull;
  TEngineSubType SubType = estNone;
  uint16_t Size = 0;
  uint8_t Scale = 0;
  std::string Alias;
  bool AliasIsDefault = true;
  int16_t ResultFieldNo = 0;  // (verification)
  TEngineDataType ResultDataType = edtNull;
  TEngineSubType ResultSubType = estNone;
  uint16_t ResultSize = 0;
  uint8_t ResultScale = 0;
  bool IsExpression = false;
  uint8_t AggregateKind = 0;  // akNone .. akList
  int16_t HiddenCountFieldNo = 0;
  int16_t HiddenSumFieldNo = 0;
  bool CountStar = false;
  std::string ListSeparator;
  bool IsHidden = false;
  bool ContainsAggregate = false;
  std::string ClauseText;
  TExpressionPtr Expression;
  TExpressionPtr AliasToken;
};

// One target column of INSERT or UPDATE.
struct TUpdateField {
  explicit TUpdateField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;  // (verification)
  std::string ColumnName;
  int16_t FieldNo = 0;
  std::string TableName;
  TEngineDataType DataType = edtNull;
  TEngineSubType SubType = estNone;
  uint16_t Size = 0;
  uint8_t Scale = 0;
  std::string ClauseText;
  TExpressionPtr Column;
};

// One value of INSERT VALUES or UPDATE SET.
struct TUpdateValue {
  explicit TUpdateValue(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string ClauseText;
  TExpressionPtr Value;
};

// One column definition of CREATE TABLE, or one column action of ALTER TABLE.
struct TCreateField {
  explicit TCreateField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string ColumnName;
  std::string NewName;  // REDEFINE with a second name
  int16_t FieldNo = 0;  // (verification)
  TEngineDataType DataType = edtNull;
  TEngineSubType SubType = estNone;
  uint16_t Size = 0;  // declared length (texts without their terminator, bytes)
  uint8_t Scale = 0;
  std::string Description;
  bool DescriptionGiven = false;
  bool Required = false;
  bool RequiredGiven = false;
  uint8_t CharCase = 0;  // 0 NOCHANGE, 1 LOWER, 2 UPPER
  bool CharCaseGiven = false;
  uint8_t CompressLevel = 0;
  bool CompressLevelGiven = false;
  std::string MinValue;
  bool MinValueGiven = false;
  std::string MaxValue;
  bool MaxValueGiven = false;
  std::string DefaultValue;
  bool DefaultValueGiven = false;
  bool IsAdd = false;
  bool IsRedefine = false;
  bool IsDrop = false;
  uint16_t AtPosition = 0;  // AT n; 0 none
  std::string ClauseText;
  TExpressionPtr Column;  // carries the parsed type
  TExpressionPtr NewNameToken;
  bool IfExists = false;
  bool IfNotExists = false;
};

struct TCreateIndexField {
  explicit TCreateIndexField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string ColumnName;
  bool Descending = false;
  std::string ClauseText;
  TExpressionPtr Column;
};

// One index definition: a PRIMARY KEY or UNIQUE constraint, the index of CREATE INDEX, the text
// index columns, or an ALTER TABLE action on the primary key.
struct TCreateIndex {
  explicit TCreateIndex(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string IndexName;
  std::vector<std::unique_ptr<TCreateIndexField>> Fields;
  bool Unique = false;
  bool NoCase = false;
  uint8_t Compression = 0;  // 0 NONE, 1 DUPBYTE, 2 TRAILBYTE, 3 FULL
  bool NoKeyStats = false;
  bool IsAdd = false;
  bool IsRedefine = false;
  bool IsDrop = false;
  int32_t Line = 0;  // where the definition was written
  int32_t Column = 0;
};

// An ORDER BY or GROUP BY item. ColumnNumber is the 1-based result column written as a number,
// kept whole (its range is checked against the result columns when the statement is prepared).
struct TOrderByField : TKeptBlocksOf<TOrderByField, 16> {
  explicit TOrderByField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string ColumnName;
  std::string TableName;
  int64_t ColumnNumber = 0;
  bool Descending = false;
  std::string ClauseText;
  TExpressionPtr Item;
};

struct TGroupByField {
  explicit TGroupByField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string ColumnName;
  std::string TableName;
  int64_t ColumnNumber = 0;
  std::string ClauseText;
  TExpressionPtr Item;
};

// One written JOIN clause.
struct TJoinExpression {
  explicit TJoinExpression(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  uint8_t JoinType = 0;  // jtInner, jtLeftOuter, jtRightOuter
  TSourceTable* Table = nullptr;
  TExpressionPtr Condition;
};

// A join between two source tables, made by the optimiser from the written JOIN clauses, the
// commas of FROM and the WHERE condition; owned by its source table.
struct TJoin {
  TSourceTable* Source = nullptr;
  uint8_t JoinType = 0;  // jtCartesian .. jtRightOuter
  TSourceTable* Target = nullptr;
  TExpressionPtr Condition;
  int32_t FilterHandle = 0;  // the join filter on the target's cursor, 0 = none
  uint8_t OptimizeLevel = 0;
  bool PlanWritten = false;
  // Decided at the join's first step in an execution: when the condition names the whole key of
  // a unique index of the target (KeySlot), the equalities of its fields, and the target is found
  // by one key search per row of the tables before it; empty when the join filter serves.
  // KeyRecord is the record the key is built from; KeyCopies tells, per key term, whether its
  // value is copied into it (key_terms.h) instead of evaluated.
  bool KeyDecided = false;
  int KeySlot = 0;
  std::vector<TKeyTerm> KeyTerms;
  std::vector<TKeyCopy> KeyCopies;
  std::vector<uint8_t> KeyRecord;
};

}  // namespace kura
