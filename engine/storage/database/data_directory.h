// TDataDirectory: one database opened in one session: a disk folder of tables, the in-memory
// database "Memory" (its files live in the engine's memory registry and never on disk), or, for a
// remote session, a database of the server known by the handle the server gave it.
//
// It owns the session's shared tables of that database (kept sorted by name), the lock file
// object of a local database and the state of the database's transaction. A transaction is
// unrestricted (every open table joins; the database-wide transaction lock of the lock file is
// held) or restricted to a list of tables, whose transaction bytes are taken one by one in
// ascending lock-slot order, so that two processes never wait on each other in a cycle. Changes
// stay in the page caches until commit; rollback drops them and re-reads the headers.
//
// Remote databases send one request per operation (open and close are the session's); the
// server's progress and log callbacks are passed to the hooks.
//
// Thread-safety: a database belongs to one session and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/library/handle_objects.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/database/lock_file.h"

namespace kura {

class TDataCursor;
class TDataDirectory;
class TDataSession;

// A cursor lent by its database (LeaseCursor): the database frees it, closing its table, when the
// lease ends, on every path. Moves, never copies.
class TCursorLease {
 public:
  TCursorLease(TDataDirectory& database, TDataCursor& cursor)
      : database_(&database), cursor_(&cursor) {}
  TCursorLease(TCursorLease&& other) noexcept
      : database_(other.database_), cursor_(std::exchange(other.cursor_, nullptr)) {}
  TCursorLease(const TCursorLease&) = delete;
  TCursorLease& operator=(const TCursorLease&) = delete;
  TCursorLease& operator=(TCursorLease&&) = delete;
  ~TCursorLease();

  TDataCursor& operator*() const { return *cursor_; }
  TDataCursor* operator->() const { return cursor_; }

 private:
  TDataDirectory* database_;
  TDataCursor* cursor_;
};

class TDataDirectory {
 public:
  // The most statements one database holds at a time.
  static constexpr int32_t kMaxStatements = 4096;
  using TProgressHook = std::function<void(const std::string& step, int percent)>;
  using TLogHook = std::function<void(const std::string& text)>;

  // A database of session: name (cut to 60 characters; "Memory" for the in-memory database) in
  // directory (a trailing "\" is added; empty for remote and in-memory databases). A local
  // database opens its lock file at once, listing the tables the folder holds.
  TDataDirectory(TDataSession& session, const std::string& directory, const std::string& name);
  // Closes everything (rolling back a running local transaction) and frees the tables.
  ~TDataDirectory();
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  // Frees every cursor, then rolls back a running local transaction.
  void CloseAll();

  // ---- Names and tests ----
  // The name for a remote database, else the folder without its trailing "\".
  const std::string& GetDatabaseName() const;
  bool IsMemory() const;
  bool IsRemote() const;
  // The table names without extension: from the folder or the memory registry, sorted by name;
  // remote: request 50.
  std::vector<std::string> GetTableNames();
  // True when a table of that name is open here; otherwise (unless openOnly) whether its data
  // file exists (remote: request 450): in memory or, with onDisk, on disk.
  bool TableExists(const std::string& name, bool openOnly = false, bool tempExtension = false,
                   bool onDisk = true);
  // A name (with the data extension) of a table that does not exist yet, from the thread id.
  // Without onDisk, the files on disk are not asked (no file-system call): the name is free among
  // the open tables and the files kept in memory only, as a table whose files stay in memory
  // needs; one that then goes to disk asks for the name there first (TableExists). A remote
  // database is always asked.
  std::string UniqueTableName(bool onDisk = true);
  // The table of that name in the list (case-insensitive); index is its position or where it
  // would go.
  bool FindTable(const std::string& name, size_t& index) const;
  TDataTable* FindTable(const std::string& name) const;

  // ---- Tables (local) ----
  // Makes the table's files (11013 when the lock file is disabled or the table is in use) and
  // leaves it open with one reference.
  TDataTable& CreateTable(const std::string& name, const TTableCreateParams& params,
                          bool exclusive = false, bool temporary = false);
  // The closed object of a new table that the result cursor of a canned SQL result is about to
  // make (exclusive, scratch), listed as OpenTable would list it; nullptr when the lock file is
  // disabled or a table of that name is listed already (the caller then makes the files and opens
  // them the usual way). The caller opens it (TDataTable::OpenNewFiles) or closes it for good.
  // When its files are to be made from shape (a file template) and the kept result table (below)
  // was made from the same one, that table is given, under the new name, to make them again.
  TDataTable* NewResultTable(const std::string& name, const std::string& displayName,
                             const TTableFileTemplate* shape = nullptr);
  // The kept result table: the last result table made from a file template whose files were
  // dropped as it closed, kept with its file objects and their hidden files (see
  // TDataTable::SetDropFilesAtClose) for the next result of that template. Unlisted, unnamed to
  // the memory registry and uncounted in its bytes; one at most; dropped with the retained
  // tables (DropRetainedTables with no name), by CloseAll and as the database goes.
  bool HasKeptResultTable() const { return keptResult_ != nullptr; }
  // Opens the table, making its object on first use. 11013 when an exclusive open meets the
  // table in use or a shared open meets it exclusive. The two cursor flags count a plain cursor.
  TDataTable& OpenTable(const std::string& name, const std::string& displayName = {},
                        bool exclusive = false, bool verifyHeaders = true, bool noReference = false,
                        bool temporary = false, bool sqlCursor = false,
                        bool sqlResultCursor = false);
  // Closes one reference; frees an unused table unless tables are kept open. 11010 when the table
  // is not in the list.
  void CloseTable(TDataTable& table, bool discardTemporary = true, bool noReference = false,
                  bool sqlCursor = false, bool sqlResultCursor = false);
  // 11013 when the lock file is disabled or the table is open.
  void RenameTable(const std::string& name, TDataDirectory& target, const std::string& newName,
                   bool backupNames = false);
  void DeleteTable(const std::string& name);
  // Closes every unused table (open count 0, not in a transaction) unless tables are kept open,
  // and every retained table.
  void CloseUnusedTables();
  // Retained tables: a table whose last user closed it and that its Close retained
  // (data_table.h) leaves the list of open tables but stays here, the most recently closed last,
  // so that the next open of the same name takes its files and caches back. At most
  // kMaxRetainedTables are kept; the oldest goes first. Every operation of this database that
  // makes, deletes or renames a table's files, an exclusive open and the database's close drop
  // the retained table of that name first.
  static constexpr size_t kMaxRetainedTables = 8;
  // Closes the retained table of that name (every one when name is empty) for good.
  void DropRetainedTables(const std::string& name = {});
  size_t RetainedTableCount() const { return retained_.size(); }
  // 11013 with name when the lock file is disabled.
  void CheckWritable(const std::string& name) const;

  // ---- Cursors ----
  // A new closed cursor of this database (remote: the server makes its own unless
  // attachToServerCursor), kept here until FreeCursor or until the database closes.
  TDataCursor& CreateCursor(bool attachToServerCursor = false);
  // CreateCursor, freed again when the lease ends.
  TCursorLease LeaseCursor(bool attachToServerCursor = false);
  // Closes and frees cursor; nothing when it is not one of this database's.
  void FreeCursor(TDataCursor* cursor);
  // The result cursor of a canned SQL result whose table is released: closed with its parts kept
  // (TDataCursor::CloseKeepingParts) and held, one at most, for the next result, unless it is not
  // reusable (it is freed then, as FreeCursor frees it). TakeResultCursor gives the held one back
  // as a cursor of this database, or a new one. Neither counts in CursorCount while held.
  void ParkResultCursor(TDataCursor* cursor);
  TDataCursor& TakeResultCursor();
  // The cursor of a statement's source table, freed with its statement: closed with its parts
  // kept, as ParkResultCursor does, and held, a few at most (the newest kept), for the next
  // statement on a table of the same name, unless it is not reusable (freed then). It stays
  // closed while held: the table's open count, locks and share mode are as after FreeCursor.
  // TakeSourceCursor gives back a held cursor last opened on tableName as a cursor of this
  // database, or a new one; the taker sets its options and opens it as a new one.
  static constexpr size_t kMaxParkedSourceCursors = 4;
  void ParkSourceCursor(TDataCursor* cursor);
  TDataCursor& TakeSourceCursor(const std::string& tableName);
  size_t CursorCount() const { return cursors_.size(); }

  // ---- Statements ----
  // The SQL layer's statements of this database (objects made with new). AddStatement gives the
  // statement its handle; RemoveStatement takes it back (the statement is not freed). The
  // statements still registered are freed when the database goes, before its cursors.
  void AddStatement(THandleObject* statement) { statements_.Add(statement); }
  void RemoveStatement(THandleObject* statement) { statements_.Release(statement); }
  THandleObject* FindStatement(int32_t handle) const { return statements_.Find(handle); }
  // Frees every registered statement.
  void FreeStatements() { statements_.FreeAll(); }

  // ---- Transactions ----
  // tables empty: unrestricted. Nothing when the lock file is disabled or one runs already.
  // A start that fails undoes what it began. localOnly skips the server request.
  void StartTransaction(const std::vector<std::string>& tables = {}, bool localOnly = false);
  // Writes every table of the transaction; with endTransaction releases its locks. An
  // intermediate commit keeps every lock.
  void Commit(bool forceFlush = false, bool endTransaction = true, bool localOnly = false);
  void Rollback(bool localOnly = false);
  bool InTransaction() const { return inTransaction_; }
  bool Restricted() const { return restricted_; }

  // ---- Backup and restore (database_backup.cpp, remote forms database_backup_remote.cpp) ----
  // Writes tables (names with or without the data extension) into one new backup file: a header
  // (signature digest, version, date-time, description, the names), then each table's data,
  // index and BLOB files, each after its name and size, raw at level 0 or in the compressed copy
  // form at levels 1 to 9. Runs under the database transaction lock after committing a running
  // transaction; logs its steps through the log hook and reports progress. Never raises: any
  // failure is logged, the backup file removed, and the result false. The wanted flags only
  // travel to the server (which then sends those callbacks).
  bool Backup(const std::string& fileName, const std::string& description, int level,
              const std::vector<std::string>& tables, bool progressWanted, bool logWanted);
  // The description, the table names and the date-time of a backup file; false (nothing raised)
  // for a file that cannot be read or was not written by this engine.
  bool GetBackupInfo(const std::string& fileName, std::string& description,
                     std::vector<std::string>& tables, double& dateTime);
  // Restores the tables of the backup file that tables names (other names are ignored) into this
  // database under the file names they were backed up with, under the database write lock. Each
  // table's files are written beside the old ones first and swapped in only when all of them
  // arrived whole; the table's stale commit journal goes. A stored name that is not a bare file
  // name is refused (12036). Never raises: failures are logged and the result is false.
  bool Restore(const std::string& fileName, const std::vector<std::string>& tables,
               bool progressWanted, bool logWanted);

  // ---- Hooks ----
  void SetProgressHook(TProgressHook hook) { progressHook_ = std::move(hook); }
  void SetLogHook(TLogHook hook) { logHook_ = std::move(hook); }
  // Local: file name with its table extension removed and " (data)", " (indexes)" or " (BLOBs)";
  // other extensions report nothing. Remote: the text as received.
  void ReportProgress(const std::string& fileName, int percent);
  void Log(const std::string& text);

  // ---- Remote ----
  // Sends the packed request and waits for the final reply, passing progress (4) and log (5)
  // callbacks to the hooks. REQUIRES: the session's request lock is held.
  void Execute();

  // ---- Accessors ----
  TDataSession& Session() const { return session_; }
  const std::string& Name() const { return name_; }
  const std::string& Directory() const { return directory_; }
  uint32_t ServerHandle() const { return serverHandle_; }
  void SetServerHandle(uint32_t handle) { serverHandle_ = handle; }
  bool LockFileDisabled() const { return lockFileDisabled_; }
  void SetLockFileDisabled(bool value) { lockFileDisabled_ = value; }
  bool KeepTablesOpen() const { return keepTablesOpen_; }
  void SetKeepTablesOpen(bool value) { keepTablesOpen_ = value; }
  TDataDirectoryLocks* Locks() const { return locks_.get(); }
  const std::vector<std::unique_ptr<TDataTable>>& Tables() const { return tables_; }
  const std::vector<TDataTable*>& TransactionTables() const { return transactionTables_; }
  uint16_t References() const { return references_; }
  void AddReference() { ++references_; }
  // One reference less; true when none is left.
  bool ReleaseReference() { return references_ == 0 || --references_ == 0; }
  bool Closing() const { return closing_; }

 private:
  // Whether the data file path of a local table is kept in memory or, with onDisk, on disk (what
  // TableExists asks the files of a table not open here).
  bool tableFileExists(const std::string& path, bool onDisk);
  void freeCursors();
  void insertTable(std::unique_ptr<TDataTable> table);
  void freeTable(TDataTable& table);
  // Takes table out of the open ones; nullptr when it is not one of them.
  std::unique_ptr<TDataTable> unlistTable(TDataTable& table);
  // Moves the retained table from the open ones to the retained ones.
  void keepRetained(TDataTable& table);
  // Moves the closed table with hidden files from the open ones to the kept result table.
  void keepResult(TDataTable& table);
  // Takes the retained table of the bare name out of the retained ones, or nullptr.
  std::unique_ptr<TDataTable> takeRetained(const std::string& bare);
  // Checks that the database is writable and the table name unused, closes its object and runs
  // work on it (or on a temporary object when the table is not open here); the object then goes.
  void onClosedTable(const std::string& name, const std::function<void(TDataTable&)>& work);
  // Begins a remote request about this database (code, then the server handle).
  void beginRequest(uint16_t code);
  void runTransactionTrigger(int kind, const std::vector<std::string>* tables);
  // Commits the tables of the transaction, in order, as one (joint_commit_record.h) when at least
  // two of them write through their journals; false, nothing done, otherwise.
  bool commitJointly(const std::vector<TDataTable*>& order, bool forceFlush, bool endTransaction);
  // Backup and restore, local and remote; each raises what the public forms log.
  void backupLocal(const std::string& fileName, const std::string& description, int level,
                   const std::vector<std::string>& tables);
  void restoreLocal(const std::string& fileName, const std::vector<std::string>& tables);
  bool backupRemote(const std::string& fileName, const std::string& description, int level,
                    const std::vector<std::string>& tables, bool progressWanted, bool logWanted);
  bool backupInfoRemote(const std::string& fileName, std::string& description,
                        std::vector<std::string>& tables, double& dateTime);
  bool restoreRemote(const std::string& fileName, const std::vector<std::string>& tables,
                     bool progressWanted, bool logWanted);

  TDataSession& session_;
  uint32_t serverHandle_ = 0;
  std::string name_;
  std::string directory_;
  // The folder without its trailing backslash: the name of a local database.
  std::string folderName_;
  bool lockFileDisabled_ = false;
  bool keepTablesOpen_ = false;
  std::unique_ptr<TDataDirectoryLocks> locks_;
  bool freeing_ = false;
  std::vector<std::unique_ptr<TDataTable>> tables_;
  std::vector<TDataTable*> transactionTables_;
  std::vector<std::unique_ptr<TDataTable>> retained_;
  std::unique_ptr<TDataTable> keptResult_;
  // Declared after the tables: a cursor gives its table back as it goes.
  // Freed through a deleter made where the cursor type is complete (CreateCursor), so that this
  // header and the database's own code need no more than its declaration.
  using TOwnedCursor = std::unique_ptr<TDataCursor, void (*)(TDataCursor*)>;
  std::vector<TOwnedCursor> cursors_;
  std::vector<TOwnedCursor> parked_;         // ParkResultCursor
  std::vector<TOwnedCursor> parkedSources_;  // ParkSourceCursor, oldest first
  // Closes cursor keeping its parts (TDataCursor::CloseKeepingParts) and resets it for reuse;
  // false (closed, to be freed) when that fails.
  static bool parkCursor(TDataCursor& cursor);
  // Takes cursor out of cursors_; nothing when it is not there.
  std::optional<TOwnedCursor> unlistCursor(TDataCursor* cursor);
  // Emptied first by the destructor, while the tables and cursors the statements use still exist.
  THandleObjects statements_{kMaxStatements};
  uint16_t references_ = 0;
  bool closing_ = false;
  bool inTransaction_ = false;
  bool restricted_ = false;
  TProgressHook progressHook_;
  TLogHook logHook_;
};

}  // namespace kura
