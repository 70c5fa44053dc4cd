// TKuraDatabase: names one database for the datasets of a session and opens it as an engine
// database: a folder of table files on this computer, the in-memory database "Memory", or a
// database of the server for a remote session.
//
// It is the framework's connection component for the engine: Connected opens and closes it
// (before-connect, connect, after-connect), and closing it closes the datasets registered with it,
// the last registered first. It offers transactions and the engine's backup and restore of chosen
// tables.
//
// Binding: a database belongs to one session component, named by SessionName (empty: the default
// session); it is in that session's database list from construction to destruction. Its
// DatabaseName is unique in the session: another database of the same name is refused ("Database
// name '%s' already exists"), unless it is a temporary one no longer in use, which is freed.
//
// Settings marked "needs closed" raise "Cannot perform this operation on an open database" when
// the database is open and the value, after its normalisation, differs. Operations that need an
// open database raise "Cannot perform this operation on a closed database" otherwise.
//
// Not thread-safe: used from the thread that uses the components.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/connection.h"

namespace kura {

class TDataDirectory;
class TKuraParams;
class TKuraQuery;
class TKuraSession;

// The same event type as the datasets' maintenance events (kura_dataset.h); the percentage is 0 to
// 100.
using TSteppedProgressEvent =
    std::function<void(TObject* sender, const std::string& step, uint16_t percentDone)>;
using TLogEvent = std::function<void(TObject* sender, const std::string& logMessage)>;

class TKuraDatabase : public TCustomConnection {
 public:
  // Binds to owner when it is a session component; else to a session with an automatic name that
  // owner holds; else to the default session. REQUIRES: the global Engine exists.
  explicit TKuraDatabase(TComponent* owner);
  // Closes the database and leaves the session's list.
  ~TKuraDatabase() override;

  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}

  // ---- Names (each setter first turns "/" into "\") ----
  const std::string& DatabaseName() const { return databaseName_; }
  // Needs closed. A name that is a path (holds ":" or "\") is refused ("Database name '%s' is not
  // valid") unless the database is temporary; the name must be unique in the session.
  void SetDatabaseName(const std::string& name);
  const std::string& Directory() const { return directory_; }
  // Needs closed; one trailing "\" is removed.
  void SetDirectory(const std::string& directory);
  const std::string& RemoteDatabase() const { return remoteDatabase_; }
  // Needs closed; blanks trimmed, leading and trailing "\" removed.
  void SetRemoteDatabase(const std::string& name);
  const std::string& SessionName() const { return sessionName_; }
  // Needs closed; binds to the session of that name when one exists (connecting requires one).
  void SetSessionName(const std::string& name);
  // The bound session component (nullptr after it went away and before the next binding).
  TKuraSession* Session() const { return session_; }

  // ---- Settings ----
  bool KeepConnection() const { return keepConnection_; }
  // Stored; False while no use of TKuraSession::OpenDatabase is left closes the database.
  void SetKeepConnection(bool value);
  bool KeepTablesOpen() const { return keepTablesOpen_; }
  // Refused whenever the database is open, even for the same value; passed to the engine database
  // when it opens.
  void SetKeepTablesOpen(bool value);

  // ---- State ----
  // The engine database while connected, else nullptr.
  TDataDirectory* EngineDatabase() const { return engineDatabase_; }
  // Made by TKuraSession::OpenDatabase; freed when no longer used.
  bool Temporary() const { return temporary_; }
  // The uses TKuraSession::OpenDatabase took and TKuraSession::CloseDatabase did not release.
  int32_t UseCount() const { return useCount_; }
  // Wraps an engine database it did not open (AttachDirectory).
  bool Attached() const { return attached_; }

  // Makes the component connected on database, which it does not own: DatabaseName and Directory
  // are taken from it, and closing only forgets it. No uniqueness check and no session
  // activation: a trigger's wrapper. REQUIRES: closed.
  void AttachDirectory(TDataDirectory& database);

  // ---- Transactions (need an open database) ----
  // Tables restricts the transaction to those tables; empty means every table. Refused while one
  // runs ("Database '%s' already has an active transaction"). Calls OnStartTransaction first.
  virtual void StartTransaction(const std::vector<std::string>& tables = {});
  // Writes the transaction's changes (with forceFlush also to the disk) and ends it; then
  // OnCommit. Without one: "Database '%s' has no active transaction".
  virtual void Commit(bool forceFlush = false);
  // Drops the transaction's changes; then OnRollback. Without one: as Commit.
  virtual void Rollback();
  // Open and a transaction runs.
  bool InTransaction() const;

  // ---- Backup and restore (need an open database) ----
  // Writes tables into the backup file fileName at compression level (0..9); the events report
  // progress and log lines. The engine's answer: false on any failure (logged, nothing raised).
  bool Backup(const std::string& fileName, const std::string& description,
              const std::vector<std::string>& tables, uint8_t compression);
  // Restores tables from the backup file; false on any failure.
  bool Restore(const std::string& fileName, const std::vector<std::string>& tables);

  // ---- Running SQL ----
  // Opens the database and runs the script sql through query (closed first; nullptr: a query made
  // for the call and freed afterwards) on this database, with copies of params (nullptr: none).
  // A script ending in a SELECT leaves the given query open on its result. Answers the rows the
  // statements affected.
  int32_t Execute(const std::string& sql, const TKuraParams* params = nullptr,
                  TKuraQuery* query = nullptr);

  // ---- Events (sender: this component) ----
  TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;
  TLogEvent OnBackupLog, OnRestoreLog;
  TNotifyEvent OnStartTransaction, OnCommit, OnRollback;

 protected:
  bool GetConnected() override { return engineDatabase_ != nullptr; }
  void DoConnect() override;
  void DoDisconnect() override;
  void Destroying() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TKuraSession;
  friend class TKuraDBDataSet;

  // Binds to the session named SessionName: strict (before connecting) raises "Session name '%s'
  // is not valid" for an unknown name and activates the session.
  void bindSession(bool strict);
  void bindTo(TKuraSession* session);
  void unbind();
  void checkNameUnique(const std::string& name);
  void checkClosed() const;
  void checkOpen() const;
  // Runs work (the engine's backup or restore) with the progress and log hooks installed.
  bool runWithHooks(const TSteppedProgressEvent& progress, const TLogEvent& log,
                    const std::function<bool(TDataDirectory&)>& work);

  bool keepConnection_ = true;
  bool keepTablesOpen_ = false;
  bool temporary_ = false;
  int32_t useCount_ = 0;
  bool attached_ = false;
  TDataDirectory* engineDatabase_ = nullptr;
  TKuraSession* session_ = nullptr;
  std::string sessionName_;
  std::string databaseName_;
  std::string directory_;
  std::string remoteDatabase_;
};

}  // namespace kura
