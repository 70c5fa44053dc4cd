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
#include <string_view>
#include <utility>
#include <vector>

#include "engine/library/exp_tree.h"
#include "engine/library/handle_objects.h"
#include "engine/library/recycled_block.h"
#include "engine/library/strings.h"
#include "engine/sql/query_records.h"
#include "engine/sql/result_table_release.h"
#include "engine/sql/source_table.h"
#include "engine/sql/statement_kind.h"
#include "engine/sql/write_by_key.h"
#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/index_header.h"

namespace kura {

class TDataCursor;
class TDataDirectory;
class TQueryStatement;
class TQueryProgress;

// What the checks of a statement's values and conditions see of one parameter: its kind and its
// type as an execution loaded it.
struct TParamShape {
  TExpTokenKind kind = 0;
  TEngineDataType dataType = edtNull;
  TEngineSubType subType = estNone;
  int32_t size = 0;
  uint8_t scale = 0;
  bool isNull = false;

  bool operator==(const TParamShape&) const = default;
};

// The time format of EXPORT and IMPORT. Its default is longer than a short string holds, so it is
// shared until a statement sets its own: a statement that never names it makes no copy.
class TTimeFormatText {
 public:
  TTimeFormatText& operator=(std::string text) {
    text_ = std::move(text);
    set_ = true;
    return *this;
  }
  operator const std::string&() const { return set_ ? text_ : defaultText(); }
  friend bool operator==(const TTimeFormatText& format, std::string_view text) {
    return std::string_view(static_cast<const std::string&>(format)) == text;
  }

 private:
  static const std::string& defaultText();
  std::string text_;
  bool set_ = false;
};

class TDataQuery : public THandleObject {
 public:
  // An empty query of statement (the statement's parser and verifier read its text).
  explicit TDataQuery(TQueryStatement* statement);
  ~TDataQuery() override;
  // A statement prepared for every run makes and frees one query each time: its block is reused.
  static void* operator new(size_t size) { return TRecycledBlock<TDataQuery>::Allocate(size); }
  static void operator delete(void* block, size_t size) noexcept {
    TRecycledBlock<TDataQuery>::Free(block, size);
  }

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

  // ---- Verification (verify_statement.cpp, verify_select.cpp, verify_dml.cpp) ----
  // Checks the parsed statement against its tables: sub-queries and set operands first, then the
  // statement kind's own checks. Raises 11949 at the first fault (11950 and the storage engine's
  // errors where tables cannot be opened or made); tables opened so far stay with their source
  // tables and close when the query is freed.
  void Prepare();
  void OpenSourceTables();
  void OpenFunctionTables();
  void AllocateRecordBuffers();
  // Execution: refreshes the function tables; 11950 for one that has no cursor.
  void RefreshFunctionTables();
  // Opens the database and makes the cursor a statement writes its result or target table with.
  void ResolveTargetTable();
  void CreateResultTable();
  // Whether a result table of these fields may keep its files in memory (result_table.cpp).
  // REQUIRES: the fields' physical sizes are computed.
  bool ResultFitsInMemory(const std::vector<TFieldDescriptor>& fields) const;
  void SetLiveResultFields();
  void CheckOrderBy();
  void CheckGroupBy();
  void CheckDistinct();
  void MatchOrderByIndex();
  bool LiveResultPossible() const;
  void CheckUpdateFields(bool insertForm);
  // Verifies each value against its column. parameterValuesOnly leaves out the values that are a
  // constant of the statement's text (no parameter marker): checked when prepared, they stay so.
  void CheckUpdateValues(bool parameterValuesOnly = false);
  void InsertValuesFromSubQuery();
  // Inserts one result field per visible column of table at place (raised past each).
  void AddStarResultFields(TSourceTable& table, size_t& place, int32_t line, int32_t column);
  // Appends one update field per visible column of table.
  void AddStarUpdateFields(TSourceTable& table, int32_t line, int32_t column);
  // Checks tree (typing it) with the source-column resolver and requires a Boolean result.
  void CheckCondition(TExpToken* tree);
  // With parameters: the WHERE, scan and join conditions typed again with the values of this
  // execution, so that a value the condition cannot take is refused before any row is read.
  void CheckConditionsWithParameters();

  // ---- Column lookups and values (query_columns.cpp) ----
  TSourceTable* FindColumnSource(const std::string& correlation, const std::string& column,
                                 int16_t& fieldNo, bool acceptEmpty) const;
  TSourceTable* FindSourceTable(const std::string& correlation) const;
  TResultField* FindResultColumn(bool aggregatesToo, const std::string& name, int16_t& number,
                                 const std::string& correlation) const;
  TResultField* FindResultFieldByExpression(const TExpToken* expression) const;
  // The value of tree for the source tables' current record buffers; a condition is true only
  // when its value is a non-NULL true.
  void EvaluateOnSourceRows(TExpToken* tree);
  bool EvaluateCondition(TExpToken* tree);
  // WHERE's parts left to test on every row; true at once where there is none (most walks).
  bool EvaluateScanCondition() {
    return ScanCondition == nullptr || EvaluateCondition(ScanCondition.get());
  }
  bool EvaluateTableScanCondition() {
    return TableScanCondition == nullptr || EvaluateCondition(TableScanCondition.get());
  }
  // HAVING on record of the result cursor.
  bool EvaluateHaving(const uint8_t* record);
  // The value of a tree without columns.
  void EvaluateConstant(TExpToken* tree);
  // The value of tree on record of context's result cursor.
  void EvaluateOnResultRow(TDataQuery& context, const uint8_t* record, TExpToken* tree);

  // ---- Result columns (result_columns.cpp) ----
  void CheckResultColumns();
  void ReplaceAggregateCalls(TExpToken* expression);
  void ReplaceHavingAggregates(TExpToken* tree);

  // ---- Table and index definitions (verify_definitions.cpp) ----
  void PrepareCreateTable();
  void PrepareCreateIndex();
  void PrepareAlterTable();

  // ---- Join structure (join_structure.cpp) ----
  void AddJoin(TSourceTable* source, uint8_t type, TExpToken* condition, TSourceTable* target);
  void SeedCartesianJoins();
  void ResolveJoinClauses();
  void NormaliseRightJoins();
  void Reroot(uint8_t type, TSourceTable* table);
  void DistributeWhere();
  void RemoveRedundantJoins();
  void DistributeOnConditions();
  void SortSourceTables();
  void RenumberPositions();
  // 11950 unless the joins form one tree rooted at the driver (what the row source walks).
  void CheckJoinTree() const;
  // Checks the scan condition and every ON condition, distributes the ON conditions and the
  // WHERE condition over the joins, then CheckJoinTree: the join part of verifying a SELECT,
  // UPDATE or DELETE.
  void VerifyJoinConditions();
  TSourceTable* JoinSourceOf(uint8_t type, const TSourceTable* table) const;
  bool IsInnerJoinTarget(const TSourceTable* table) const;
  bool ReachedByJoinType(uint8_t type, const TSourceTable* table) const;
  TSourceTable* JoinTreeRoot(TSourceTable* table) const;
  bool JoinedByOtherJoin(const TJoin* join, const TSourceTable* table) const;

  // ---- Execution of the writing, definition and transaction statements (execute_dml.cpp,
  // execute_ddl.cpp, execute_transaction.cpp) ----
  // True for the kinds ExecuteStatement runs (every kind but SELECT and the kinds of other
  // parts); the statement then dispatches to it.
  static bool ExecutedHere(TStatementKind kind);
  // Runs the prepared statement of such a kind; RowsAffected holds its count afterwards.
  void ExecuteStatement();
  void ExecuteInsertValues();
  void ExecuteInsertSelect();
  // byKey: what FindWriteRowByKey answered; NotByKey after the filters were placed.
  void ExecuteUpdate(TKeyCandidate byKey);
  void ExecuteDelete(TKeyCandidate byKey);
  void ExecuteCreateTable();
  void ExecuteCreateIndex();
  void ExecuteAlterTable();
  void ExecuteEmptyTable();
  void ExecuteOptimizeTable();
  void ExecuteExportTable();
  void ExecuteImportTable();
  void ExecuteVerifyTable();
  void ExecuteRepairTable();
  void ExecuteUpgradeTable();
  void ExecuteDropTable();
  void ExecuteRenameTable();
  void ExecuteDropIndex();
  void ExecuteTransactionStatement();
  // The statement's caller wants data-lost callbacks: its answers then decide whether a key
  // violation or a lost value lets CREATE INDEX and ALTER TABLE go on; without it they stop with
  // the error and leave the table as it was.
  bool DataLostWanted = false;

  // ---- Row source (row_source.cpp) ----
  // Each moves the combination of rows of the source tables (the driver and the tables joined
  // to it) and answers whether a combination is ready in the tables' record buffers.
  bool First();
  bool Next();
  bool Last();
  bool Prior();
  // Goes on from where the driver's cursor stands after its current record was deleted.
  bool ContinueAfterDelete();
  // Goes on from the record the driver's cursor stands on, that record included: after a write
  // took the driver's current record out of its visible rows, the cursor stands on the record
  // that followed it (at its end when none did).
  bool ContinueAtCurrent();
  // Drops the filters of the last execution from every source cursor.
  void ResetSources();
  // Stores the open BLOBs of every source row back and frees them (after each result row).
  void ReleaseRowBlobs();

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
  // The progress of the walk over the source rows that runs now, ticked by the row source for
  // every row it reads (query_progress.h); none between walks.
  TQueryProgress* WalkProgress = nullptr;
  // The buffer each written column value is converted in, kept from row to row. Its bytes from
  // ValueScratchDirty on are zero; the value before left the ones in front of it as they were.
  std::vector<uint8_t> ValueScratch;
  size_t ValueScratchDirty = 0;
  // The parameters' shapes at the last check of a writing statement's values and conditions
  // whose outcome depends on nothing else (execute_dml.cpp); empty when the next execution with
  // parameters checks them again whatever their shapes.
  std::vector<TParamShape> CheckedParamShapes;
  bool ParamsCheckedBefore = false;  // an execution checked them with its parameters already
  // The primary key terms of an UPDATE or DELETE's WHERE (write_by_key.cpp), looked for at its
  // first execution (empty when it does not name its row by key), and the record its key is
  // built from.
  std::vector<TWriteKeyTerm> WriteKeyTerms;
  bool WriteKeyTermsFound = false;
  std::vector<uint8_t> WriteKeyRecord;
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
  TTimeFormatText TimeFormat;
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
  std::string HavingText;  // HAVING as written, before its aggregates became result columns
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
  // The result table was made by this query without an INTO name: it goes when the query goes.
  bool OwnsUnnamedResult = false;

  // Takes the release of a result table this query made for itself with its files in memory out
  // of the query, which then has no result: the caller runs it when it suits (no other session or
  // process can reach such a table). nullptr, and the query keeps its result, for any other
  // result.
  std::unique_ptr<TResultTableRelease> TakeMemoryResultRelease();

 private:
  void prepareSelect();
  void prepareWriting();
  void releaseResult();
  // The release of the result as it stands, the query left without one.
  TResultTableRelease takeResultRelease();

  std::string resultTableName_;
  bool targetReferenced_ = false;
  // The unnamed result's name was found free in memory only (the disk not asked): a result that
  // then goes to disk takes a name free on disk too (CreateResultTable).
  bool resultNameFreeInMemoryOnly_ = false;
};

// Wraps a plan message at 80 columns: the break characters are LF, CR, blank, "," and "-"; when a
// line grows past 80 characters it is cut after the last break character seen on it outside
// quotes, and CR LF is inserted there unless only break characters follow; text between single
// or double quotes is never cut, and a line without a break character is not cut.
std::string WrapPlanLine(const std::string& message);

}  // namespace kura
