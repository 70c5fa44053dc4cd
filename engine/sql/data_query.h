// TDataQuery: one parsed SQL statement: its kind, the clause records the parser fills, the
// options of the statement, and the state that preparing and executing add to it. A sub-query
// (IN (SELECT ...), the SELECT of INSERT ... SELECT) and each further SELECT of a UNION,
// INTERSECT or EXCEPT is a TDataQuery of its own, owned by the query it belongs to.
//
// The statement's text is scanned, and its expressions parsed, by the statement's
// TExpressionParser; Parse drives it token by token (query_parser.h). Every text error is engine
// error 11949 at the line and column of the offending token, and parsing stops at the first one.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/exp_tree.h"
#include "engine/library/handle_objects.h"
#include "engine/library/strings.h"
#include "engine/sql/query_records.h"
#include "engine/sql/source_table.h"
#include "engine/sql/statement_kind.h"
#include "engine/storage/field_descriptor.h"
#include "engine/storage/index_header.h"

namespace kura {

class TDataCursor;
class TDataDirectory;
class TQueryStatement;

class TDataQuery : public THandleObject {
 public:
  // An empty query of statement (the statement's parser and verifier read its text).
  explicit TDataQuery(TQueryStatement* statement);
  ~TDataQuery() override;

  // Parses one statement from the statement's parser at its current token. parent is the query
  // this one is a sub-query or set operand of (nullptr for the statement's own query). Nothing
  // when SelectExecuted is set. Raises 11949 at the first text error.
  void Parse(TDataQuery* parent);
  // Appends query (made with new) to SubQueries, which then owns it.
  void AddSubQuery(TDataQuery* query);
  // Wraps message at 80 columns (WrapPlanLine) and appends it to PlanText as one item.
  void AddPlanLine(const std::string& message);

  // Raises engine error 11950 ("SQL execution error - <message>") naming the statement's
  // database.
  [[noreturn]] void RaiseExecError(const std::string& message) const;

  TQueryStatement* Statement;
  TDataQuery* ParentQuery = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> SubQueries;
  std::vector<std::unique_ptr<TDataQuery>> MergeQueries;
  bool SelectExecuted = false;
  TStatementKind StatementKind = skNone;
  bool IndexNoCase = false;
  bool IndexUnique = false;
  bool InParentheses = false;
  double ExecutionTime = 0;
  bool RequestLive = false;
  int32_t RowsAffected = 0;
  int32_t MaxRowCount = -1;
  bool Distinct = false;
  bool HasAggregateExpressions = false;
  bool HasAvg = false;
  bool HasStdDev = false;
  bool HasRunSum = false;
  bool HasExpressionColumns = false;
  bool HasBlobExpression = false;
  bool HasScanCondition = false;
  bool HasTableScanCondition = false;
  bool HasJoins = false;
  bool NoJoinOptimize = false;
  bool JoinOptimizeCosts = false;
  bool HasWhere = false;
  bool HasHaving = false;
  bool HasOrderBy = false;
  bool ImplicitOrderBy = false;
  bool OrderByIndexMatch = false;
  uint8_t OrderByIndex = 0;
  bool OrderByHasExpression = false;
  std::vector<std::unique_ptr<TOrderByField>> OrderByFields;
  bool OrderByNoCase = false;
  bool Grouped = false;
  std::vector<std::unique_ptr<TGroupByField>> GroupByFields;
  bool ImplicitGroup = false;
  bool IndexAggregate = false;
  uint8_t IndexAggregateIndex = 0;
  bool HavingGiven = false;
  bool LiveResult = false;
  bool SourceCursorResult = false;
  uint8_t SubQueryKind = sqkStatement;
  uint8_t SetOperation = soNone;
  std::string TargetTableName;
  std::string NewTableName;
  bool FileExclusive = false;
  std::string IndexName;
  std::string FileName;
  char Delimiter = ',';
  bool WithHeaders = false;
  std::unique_ptr<std::vector<std::string>> ColumnList;  // made on first use
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecimalSeparator = '.';
  bool ForceIndexRebuild = false;
  TDataDirectory* TargetDirectory = nullptr;
  TDataCursor* ResultCursor = nullptr;
  bool HasBlobColumns = false;
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;
  std::vector<std::unique_ptr<TSourceTable>> FunctionTables;
  std::vector<std::unique_ptr<TJoinExpression>> JoinExpressions;
  std::vector<std::unique_ptr<TResultField>> ResultFields;
  // Hidden fields made for the aggregates inside select-list expressions, held here until they
  // join ResultFields when the result columns are laid out.
  std::vector<std::unique_ptr<TResultField>> AggregateReferences;
  std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
  std::vector<std::unique_ptr<TCreateField>> CreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;
  std::unique_ptr<TCreateIndex> TextIndex;
  bool QueryCostGiven = false;
  int64_t QueryCost = 0;
  TExpressionPtr WhereCondition;
  TExpressionPtr HavingCondition;
  TExpressionPtr ScanCondition;
  TExpressionPtr TableScanCondition;
  int32_t SubQueryFilterHandle = 0;
  bool Encrypted = false;
  std::string Password;
  uint32_t LocaleID = 0;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  std::string Description;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  int32_t LastAutoInc = -1;
  bool NoBackup = false;
  int32_t CommitInterval = 0;
  bool CommitFlush = false;
  bool EncryptedGiven = false;
  bool LocaleGiven = false;
  bool IndexPageSizeGiven = false;
  bool BlobBlockSizeGiven = false;
  bool DescriptionGiven = false;
  bool UserMajorVersionGiven = false;
  bool UserMinorVersionGiven = false;
  bool CommitIntervalGiven = false;
  int32_t TopCount = -1;
  bool IfExists = false;
  bool IfNotExists = false;
  std::vector<std::string> StopWords;
  bool StopWordsGiven = false;
  TCharSet SpaceChars;
  bool SpaceCharsGiven = false;
  TCharSet IncludeChars;
  bool IncludeCharsGiven = false;
  bool SelectStar = false;
  std::unique_ptr<std::vector<std::string>> TransactionTables;  // made on first use
  std::vector<TFieldDescriptor> FieldDefs;                      // (verification)
  std::vector<TIndexDescriptor> IndexDefs;                      // (verification)
  TIndexDescriptor TextIndexDef;                                // (verification)
  std::string StatementText;
  bool SelectIdentity = false;
  bool ChangesPresent = false;
  bool HasPlainColumns = false;
  bool HasAggregateColumns = false;
};

// Wraps a plan message at 80 columns: the break characters are LF, CR, blank, "," and "-"; when a
// line grows past 80 characters it is cut after the last break character seen on it outside
// quotes, and CR LF is inserted there unless only break characters follow; text between single
// or double quotes is never cut, and a line without a break character is not cut.
std::string WrapPlanLine(const std::string& message);

}  // namespace kura
