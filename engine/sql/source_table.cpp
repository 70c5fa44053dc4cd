#include "engine/sql/source_table.h"

#include "engine/library/expression_services.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"

namespace kura {

TDataDirectory& OpenDatabaseNamed(TDataSession& session, const std::string& databaseName) {
  if (databaseName == "Memory") return session.OpenDatabase("Memory", "");
  // A folder named by a statement must be one the session may reach (a server's sessions stay
  // inside its database folders); every spelling of the in-memory database may be reached.
  if (!IsMemoryDatabaseName(databaseName)) session.CheckPath(databaseName, TPathKind::kFolder);
  return session.OpenDatabase(databaseName, databaseName);
}

namespace {

// Whether databaseName names statementDatabase, a local one, itself.
bool namesStatementDatabase(const std::string& databaseName,
                            const TDataDirectory* statementDatabase) {
  if (statementDatabase == nullptr || statementDatabase->IsRemote()) return false;
  if (statementDatabase->IsMemory()) return databaseName == "Memory";
  return databaseName == statementDatabase->GetDatabaseName();
}

}  // namespace

TDataDirectory& OpenTableDatabase(TDataSession& session, const std::string& databaseName,
                                  TDataDirectory* statementDatabase, bool& referenced) {
  // A table of the statement's own database, the usual case, needs no search of the session.
  if (namesStatementDatabase(databaseName, statementDatabase)) {
    referenced = false;
    return *statementDatabase;
  }
  TDataDirectory& database = OpenDatabaseNamed(session, databaseName);
  referenced = &database != statementDatabase;
  if (!referenced) session.CloseDatabase(&database);  // the statement's own: no reference kept
  return database;
}

TDataDirectory& OpenPrivateDatabase(TDataSession& session, const std::string& folder,
                                    TDataDirectory* statementDatabase, bool& referenced) {
  // The kept one is what OpenDatabaseNamed would find for a folder on disk, with the same check
  // of the folder; the statement's own database goes without a reference, as always.
  TDataDirectory* kept = session.KeptPrivateDatabase(folder);
  if (kept == nullptr || kept == statementDatabase || IsMemoryDatabaseName(folder) ||
      namesStatementDatabase(folder, statementDatabase))
    return OpenTableDatabase(session, folder, statementDatabase, referenced);
  session.CheckPath(folder, TPathKind::kFolder);
  kept->AddReference();
  referenced = true;
  return *kept;
}

void ReleaseDatabase(TDataSession& session, TDataDirectory* database, TDataCursor* cursor,
                     bool referenced, bool parkCursor) {
  // A closing session frees its databases' cursors and then the databases themselves, and the
  // statements with them: what it freed already is not touched again.
  if (database == nullptr || session.HandleOfDatabase(database) == 0) return;
  if (cursor != nullptr) {
    if (parkCursor) {
      database->ParkSourceCursor(cursor);
    } else {
      database->FreeCursor(cursor);
    }
  }
  if (!referenced) return;
  try {
    session.CloseDatabase(database);
  } catch (...) {
    // Releasing a reference of a local database does not fail; a destructor must not throw.
  }
}

bool TSourceTable::cursorOpen() const { return Cursor != nullptr && Cursor->Open(); }

void TSourceTable::SetTableName(const std::string& text) {
  if (cursorOpen()) return;
  const std::string name = ForwardToBackSlashes(text);
  if (name == TableName) return;
  const std::string extension = ExpressionTableDataExtension();
  if (IsPathQualified(name)) {
    const std::string trimmed(TrimBlanks(name));
    const size_t cut = trimmed.find_last_of("\\:");
    const std::string folder = trimmed.substr(0, cut + 1);
    TableName = ExtractFileNameNoExt(trimmed, extension);
    if (IsMemoryDatabaseName(folder)) {
      DatabaseName = "Memory";
    } else {
      // "\t" names the root folder: its "\" is the whole folder and stays.
      DatabaseName = folder == "\\" ? folder : ExcludeTrailingBackslash(folder);
    }
  } else {
    TableName = RemoveFileExtension(TrimBlanks(name), extension);
    TDataDirectory* database = nullptr;
    if (Query != nullptr && Query->Statement != nullptr) database = Query->Statement->Directory;
    if (database == nullptr) {
      DatabaseName.clear();
    } else if (database->IsMemory()) {
      DatabaseName = "Memory";
    } else {
      DatabaseName = database->GetDatabaseName();
    }
  }
  if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(const std::string& name) {
  if (cursorOpen()) return;
  CorrelationName = name;
}

TSourceTable::~TSourceTable() {
  RowCondition.reset();
  Joins.clear();
  RecordBuffer.clear();
  if (Database != nullptr) {
    // The cursor is kept, closed, for the next statement on the table (it keeps its field list
    // and key layouts while the table's files stay the same).
    ReleaseDatabase(Query->Statement->Directory->Session(), Database, Cursor, databaseReferenced_,
                    true);
  }
  Database = nullptr;
  Cursor = nullptr;
}

void TSourceTable::Open(bool writable) {
  TDataSession& session = Query->Statement->Directory->Session();
  if (Database == nullptr) {
    Database =
        &OpenTableDatabase(session, DatabaseName, Query->Statement->Directory, databaseReferenced_);
  }
  if (Cursor == nullptr) Cursor = &Database->TakeSourceCursor(TableName);
  Cursor->SetTableName(TableName);
  Cursor->SetReadOnly(!writable);
  Cursor->SetExclusive(Exclusive);
  Cursor->OpenTable();
}

void TSourceTable::AllocateRecordBuffer() { RecordBuffer.assign(Cursor->RecordSize(), 0); }

int16_t TSourceTable::FindFieldNumber(const std::string& name) const {
  if (Cursor == nullptr || !Cursor->Open()) return 0;
  return static_cast<int16_t>(Cursor->FieldValues().FindTableFieldNumber(name));
}

const TFieldDescriptor* TSourceTable::FieldDefinition(int16_t number) const {
  if (Cursor == nullptr || !Cursor->Open() || number == 0) return nullptr;
  return Cursor->FieldValues().GetTableFieldDefinition(number);
}

}  // namespace kura
