// TSourceTable: one table named by a statement (a FROM or JOIN table, the target of INSERT,
// UPDATE or DELETE, a table named inside LASTAUTOINC or IDENT_CURRENT), with the names the
// statement gave it and where it was written. Its run-time side (database, cursor, record buffer,
// row condition) is filled when the statement is prepared against its tables.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/exp_tree.h"
#include "engine/library/handle_objects.h"
#include "engine/library/recycled_block.h"
#include "engine/sql/query_records.h"
#include "engine/storage/tables/field_descriptor.h"

namespace kura {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
class TDataSession;

// The database a source or target table names by its DatabaseName ("Memory" for the in-memory
// database, otherwise a folder), opened through session (a further reference when it is open).
TDataDirectory& OpenDatabaseNamed(TDataSession& session, const std::string& databaseName);
// The database named (as OpenDatabaseNamed) for a table of statementDatabase's statement.
// The statement's own database is used without a further reference: it frees its statements as
// it goes, so a reference held by them would keep it from ever closing. referenced tells whether
// a reference was taken.
TDataDirectory& OpenTableDatabase(TDataSession& session, const std::string& databaseName,
                                  TDataDirectory* statementDatabase, bool& referenced);
// OpenTableDatabase for the session's private folder, where statements put their results: the
// database the session keeps there (TDataSession::KeepPrivateDatabase) is taken again without a
// search of the session when it is the one OpenTableDatabase would answer.
TDataDirectory& OpenPrivateDatabase(TDataSession& session, const std::string& folder,
                                    TDataDirectory* statementDatabase, bool& referenced);
// Frees cursor (when database still holds it; parkCursor: keeps it closed for the next statement,
// TDataDirectory::ParkSourceCursor) and, when referenced, releases one reference of database,
// unless the session has freed the database already (as it does when it goes).
void ReleaseDatabase(TDataSession& session, TDataDirectory* database, TDataCursor* cursor,
                     bool referenced, bool parkCursor = false);

// The row a join target found by key search holds for the current rows of the tables before it:
// none searched (its cursor is walked), the row found and not yet read, the row read, no row.
enum class TKeyRow : uint8_t { None, Pending, Read, Missing };

class TSourceTable : public THandleObject {
 public:
  explicit TSourceTable(TDataQuery* query) : Query(query) {}
  // Every statement makes and frees one for each table it reads: the block of one is reused.
  static void* operator new(size_t size) { return TRecycledBlock<TSourceTable>::Allocate(size); }
  static void operator delete(void* block, size_t size) noexcept {
    TRecycledBlock<TSourceTable>::Free(block, size);
  }
  // Frees the row condition, the joins and the record buffer, closes the cursor (kept closed by
  // its database for the next statement on the table, TDataDirectory::ParkSourceCursor) and
  // releases the database.
  ~TSourceTable() override;
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // Takes the table name a statement wrote ("/" read as "\"). Ignored while the cursor is open
  // and when the text equals TableName. A name with a path ("c:\data\t", "Memory\t", "\t")
  // gives TableName = its file name without the data-file extension and DatabaseName = its
  // folder without the trailing "\" ("Memory" for the in-memory database); a bare name gives
  // TableName = the name without the extension and DatabaseName = the statement's database
  // ("Memory" for the in-memory database). An empty CorrelationName then becomes TableName.
  void SetTableName(const std::string& text);
  // Ignored while the cursor is open.
  void SetCorrelationName(const std::string& name);
  // Opens the database by DatabaseName through the statement's session and the table on a new
  // cursor (one the database kept from an earlier statement on the table, as new), read-only
  // unless writable, exclusive when EXCLUSIVE was written. Errors of the
  // session and the cursor pass on.
  void Open(bool writable);
  // A record buffer of the cursor's record size (the old one freed).
  void AllocateRecordBuffer();
  // The table's field number of name: -1 RecordID, -2 RecordHash, 0 none.
  int16_t FindFieldNumber(const std::string& name) const;
  // The table's field definition of number (1-based, -1 RecordID, -2 RecordHash); nullptr when
  // there is none.
  const TFieldDescriptor* FieldDefinition(int16_t number) const;
  uint8_t* Record() { return RecordBuffer.data(); }

  TDataQuery* Query;
  TDataDirectory* Database = nullptr;
  TDataCursor* Cursor = nullptr;
  uint16_t Position = 0;
  uint16_t FromNumber = 0;  // order in which the table was written
  std::string DatabaseName;
  std::string TableName;
  std::string CorrelationName;
  bool Exclusive = false;
  std::vector<uint8_t> RecordBuffer;
  std::vector<std::unique_ptr<TJoin>> Joins;  // the joins whose source this table is
  bool Bof = false;
  bool Eof = false;
  TExpressionPtr RowCondition;
  TKeyRow KeyRow = TKeyRow::None;
  // The rows are read from the keys of the cursor's index (TDataCursor::GetNextKey): only the
  // key fields of the record buffer are filled. Set for a walk whose statement reads no other
  // field of the table.
  bool KeyWalk = false;
  // Checked on the row a key search found: the join condition when it holds more than the key's
  // equalities (nullptr otherwise).
  TExpToken* KeyCheck = nullptr;
  bool RowConditionPlanWritten = false;  // the plan noted the row condition this execution
  // The first pass of ApplyTableConditions placed this table's WHERE terms this execution.
  bool ConditionPlaced = false;
  int32_t Line = 0;  // where the table was written (0 for DELETE tables)
  int32_t Column = 0;

 private:
  bool cursorOpen() const;
  bool databaseReferenced_ = false;
};

}  // namespace kura
