/*
 * Ties a database name to an engine database opened through a session, and passes transactions,
 * backups and SQL scripts on to it. engineDatabase_ is the state the rest turns on: null means
 * closed, checkClosed guards the names and KeepTablesOpen with it, and checkOpen guards
 * transactions and backups. DoConnect first makes sure that a session is bound and active and then
 * opens; DoDisconnect closes the registered datasets before it gives the engine database back. The
 * use count and the temporary flag are shared with the session class, which is a friend.
 */
#include "engine/components/kura_database.h"

#include <algorithm>

#include "engine/components/kura_db_dataset.h"
#include "engine/components/kura_engine.h"
#include "engine/components/kura_params.h"
#include "engine/components/kura_query.h"
#include "engine/components/kura_session.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/sys_exceptions.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

constexpr std::string_view kOpenDatabase = "Cannot perform this operation on an open database";
constexpr std::string_view kClosedDatabase = "Cannot perform this operation on a closed database";

TKuraEngine& engineComponent() {
  if (Engine == nullptr) throw std::logic_error("the engine component does not exist");
  return *Engine;
}

// The session component with an automatic name that owner holds, or nullptr.
TKuraSession* autoSessionOf(const TComponent* owner) {
  if (owner == nullptr) return nullptr;
  // The first match in the owner's component order wins when it holds several.
  for (size_t i = 0; i < owner->ComponentCount(); ++i) {
    auto* session = dynamic_cast<TKuraSession*>(owner->Components(i));
    if (session != nullptr && session->AutoSessionName()) return session;
  }
  return nullptr;
}

}  // namespace

TKuraDatabase::TKuraDatabase(TComponent* owner) : TCustomConnection(owner) {
  TKuraSession* session = dynamic_cast<TKuraSession*>(owner);
  if (session == nullptr) session = autoSessionOf(owner);
  if (session == nullptr) session = engineComponent().GetSession(kDefaultSessionName);
  sessionName_ = session->SessionName();
  bindTo(session);
}

// The teardown starts here, while the object is still a TKuraDatabase: from the base destructor,
// virtual calls would no longer reach the overrides below.
TKuraDatabase::~TKuraDatabase() { BeforeDestruction(); }

void TKuraDatabase::Destroying() {
  TCustomConnection::Destroying();  // closes
  // Unbinding waits for the close, so session_ is still set while the datasets disconnect.
  unbind();
}

std::string TKuraDatabase::EngineVersion() const { return std::string(kKuraEngineVersion); }

// ---- Binding ----

void TKuraDatabase::bindTo(TKuraSession* session) {
  // Binding again to the same session changes nothing, so the database is not added to its list
  // twice.
  if (session == session_) return;
  unbind();
  session_ = session;
  if (session_ == nullptr) return;
  // Asks to be told when the session goes away; Notification then drops the pointer.
  FreeNotification(session_);
  session_->addDatabase(this);
}

void TKuraDatabase::unbind() {
  if (session_ == nullptr) return;
  TKuraSession* session = session_;
  // Cleared before the session is called, so an unbind reached again from inside removeDatabase
  // returns at the first test.
  session_ = nullptr;
  session->removeDatabase(this);
  RemoveFreeNotification(session);
}

void TKuraDatabase::bindSession(bool strict) {
  if (IsDestroying()) return;
  TKuraSession* session = strict ? engineComponent().GetSession(sessionName_)
                                 : engineComponent().FindSession(sessionName_);
  // A lookup that is not strict may find nothing, and the present binding then stays. Connecting
  // uses the strict form, which raises instead.
  if (session != nullptr) bindTo(session);
  try {
    checkNameUnique(databaseName_);
  } catch (...) {
    // The name may be free in the old session but taken in the new one. The database then loses
    // its name rather than standing in the list as a duplicate, and the error goes on to the
    // caller.
    databaseName_.clear();
    throw;
  }
  // Activation comes last, so a name clash does not activate the session.
  if (strict) session_->SetActive(true);
}

void TKuraDatabase::checkNameUnique(const std::string& name) {
  if (name.empty() || session_ == nullptr) return;
  TKuraDatabase* other = session_->FindDatabase(name, this);
  if (other == nullptr) return;
  // A temporary database with a use count of 1 still blocks the name like an ordinary one; at 0 it
  // makes way and the caller goes on.
  if (other->temporary_ && other->useCount_ == 0) {
    FreeComponent(other);
    return;
  }
  DatabaseErrorFmt("Database name '%s' already exists", {name});
}

void TKuraDatabase::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr && component == session_) {
    const bool defaultSession = SameTextCompare(sessionName_, kDefaultSessionName) == 0;
    // The session is being removed, so the pointer to it is dropped before anything else runs.
    unbind();
    if (!defaultSession) {
      // Without its session the database falls back to the default one.
      Close();
      sessionName_.clear();
    }
  }
  TCustomConnection::Notification(component, operation);
}

// ---- Names and settings ----

void TKuraDatabase::checkClosed() const {
  if (engineDatabase_ != nullptr) DatabaseError(std::string(kOpenDatabase));
}

void TKuraDatabase::checkOpen() const {
  if (engineDatabase_ == nullptr) DatabaseError(std::string(kClosedDatabase));
}

void TKuraDatabase::SetDatabaseName(const std::string& name) {
  const std::string value = ForwardToBackSlashes(name);
  if (value == databaseName_) return;
  checkClosed();
  if (!temporary_ && IsPathQualified(value)) {
    DatabaseErrorFmt("Database name '%s' is not valid", {value});
  }
  // Runs before the assignment, so a refused name leaves the old one in place. It may free another
  // database component.
  checkNameUnique(value);
  databaseName_ = value;
}

void TKuraDatabase::SetDirectory(const std::string& directory) {
  // Slashes are turned first because the trimming looks for a backslash: "C:/data/" becomes
  // "C:\data\" and then "C:\data".
  const std::string value = ExcludeTrailingBackslash(ForwardToBackSlashes(directory));
  if (value == directory_) return;
  checkClosed();
  directory_ = value;
}

void TKuraDatabase::SetRemoteDatabase(const std::string& name) {
  const std::string value = StripBackslashes(ForwardToBackSlashes(name));
  if (value == remoteDatabase_) return;
  checkClosed();
  remoteDatabase_ = value;
}

void TKuraDatabase::SetSessionName(const std::string& name) {
  if (name == sessionName_) return;
  checkClosed();
  sessionName_ = name;
  bindSession(false);
}

void TKuraDatabase::SetKeepConnection(bool value) {
  keepConnection_ = value;
  // While uses taken through the session remain, the connection stays open and only the setting
  // changes.
  if (!value && useCount_ == 0) Close();
}

void TKuraDatabase::SetKeepTablesOpen(bool value) {
  checkClosed();
  keepTablesOpen_ = value;
}

// ---- Connecting ----

void TKuraDatabase::DoConnect() {
  // An attached database also counts as connected, so nothing is opened or bound over it.
  if (engineDatabase_ != nullptr) return;
  if (databaseName_.empty() && !temporary_) DatabaseError("Database name is missing");
  // Has to precede the next line, which reaches through session_ to the engine session without
  // testing either.
  bindSession(true);
  TDataSession& session = *session_->EngineSession();
  // The session type is tested first, so for a remote session databaseName_ is just a local name,
  // even if it is the in-memory one; the server is asked for remoteDatabase_.
  if (session.SessionType() == stRemote) {
    engineDatabase_ = &session.OpenDatabase(remoteDatabase_, "", keepTablesOpen_);
  } else if (IsMemoryDatabaseName(databaseName_)) {
    engineDatabase_ = &session.OpenDatabase(StripBackslashes(databaseName_), "", keepTablesOpen_);
  } else {
    engineDatabase_ =
        &session.OpenDatabase(StripBackslashes(databaseName_), directory_, keepTablesOpen_);
  }
  // This component opened the database itself, so DoDisconnect has to close it.
  attached_ = false;
}

void TKuraDatabase::DoDisconnect() {
  if (engineDatabase_ == nullptr) return;
  // The uses end with the connection. Datasets closing below give theirs back to the session,
  // which must not close or free this database again from inside its own disconnect.
  useCount_ = 0;
  // The last registered dataset first. A dataset's handlers may free others: each is disconnected
  // only while it is still registered.
  std::vector<TDataSet*> dataSets;
  // Works on a copy of the list, because closing a dataset can change the registrations being
  // walked.
  for (size_t i = 0; i < DataSetCount(); ++i) dataSets.push_back(DataSets(i));
  for (auto it = dataSets.rbegin(); it != dataSets.rend(); ++it) {
    bool registered = false;
    // Compares addresses only: the pointer may belong to a freed dataset and must not be followed
    // until it is found registered.
    for (size_t i = 0; i < DataSetCount() && !registered; ++i) registered = DataSets(i) == *it;
    if (!registered) continue;
    if (auto* dbDataSet = dynamic_cast<TKuraDBDataSet*>(*it)) {
      dbDataSet->Disconnect();
    } else {
      (*it)->Close();
    }
  }
  TDataDirectory* database = engineDatabase_;
  // Cleared before the engine closes the database, so code that runs during the close already sees
  // this component as closed.
  engineDatabase_ = nullptr;
  if (!attached_) database->Session().CloseDatabase(database);
  attached_ = false;
}

void TKuraDatabase::AttachDirectory(TDataDirectory& database) {
  checkClosed();
  engineDatabase_ = &database;
  attached_ = true;
  databaseName_ = database.Name();
  directory_ = ExcludeTrailingBackslash(database.Directory());
}

// ---- Transactions ----

bool TKuraDatabase::InTransaction() const {
  return engineDatabase_ != nullptr && engineDatabase_->InTransaction();
}

void TKuraDatabase::StartTransaction(const std::vector<std::string>& tables) {
  checkOpen();
  if (engineDatabase_->InTransaction()) {
    DatabaseErrorFmt("Database '%s' already has an active transaction", {databaseName_});
  }
  // The handler runs before the engine is asked, so an exception from it keeps the transaction
  // from starting.
  if (OnStartTransaction) OnStartTransaction(this);
  engineDatabase_->StartTransaction(tables);
}

void TKuraDatabase::Commit(bool forceFlush) {
  checkOpen();
  if (!engineDatabase_->InTransaction()) {
    DatabaseErrorFmt("Database '%s' has no active transaction", {databaseName_});
  }
  engineDatabase_->Commit(forceFlush);
  // Reached only when the engine's commit did not raise, so the event stands for a finished
  // commit.
  if (OnCommit) OnCommit(this);
}

void TKuraDatabase::Rollback() {
  checkOpen();
  if (!engineDatabase_->InTransaction()) {
    DatabaseErrorFmt("Database '%s' has no active transaction", {databaseName_});
  }
  engineDatabase_->Rollback();
  if (OnRollback) OnRollback(this);
}

// ---- Backup and restore ----

bool TKuraDatabase::runWithHooks(const TSteppedProgressEvent& progress, const TLogEvent& log,
                                 const std::function<bool(TDataDirectory&)>& work) {
  checkOpen();
  TDataDirectory& database = *engineDatabase_;
  database.SetProgressHook([this, &progress](const std::string& step, int percent) {
    // Clamped before narrowing to 16 bits: 130 is reported as 100 and -5 as 0, where a bare cast
    // would turn -5 into 65531.
    if (progress) progress(this, step, static_cast<uint16_t>(std::clamp(percent, 0, 100)));
  });
  database.SetLogHook([this, &log](const std::string& text) {
    if (log) log(this, text);
  });
  // The hooks refer to this call's arguments, so they must not outlive it. The destructor removes
  // them on a normal return and when work raises.
  struct THookRemover {
    TDataDirectory& database;
    ~THookRemover() {
      database.SetProgressHook({});
      database.SetLogHook({});
    }
  } remover{database};
  return work(database);
}

bool TKuraDatabase::Backup(const std::string& fileName, const std::string& description,
                           const std::vector<std::string>& tables, uint8_t compression) {
  return runWithHooks(OnBackupProgress, OnBackupLog, [&](TDataDirectory& database) {
    // The two flags tell the engine whether a handler is set for progress and for log lines.
    return database.Backup(fileName, description, compression, tables, bool(OnBackupProgress),
                           bool(OnBackupLog));
  });
}

bool TKuraDatabase::Restore(const std::string& fileName, const std::vector<std::string>& tables) {
  return runWithHooks(OnRestoreProgress, OnRestoreLog, [&](TDataDirectory& database) {
    return database.Restore(fileName, tables, bool(OnRestoreProgress), bool(OnRestoreLog));
  });
}

// ---- Running SQL ----

int32_t TKuraDatabase::Execute(const std::string& sql, const TKuraParams* params,
                               TKuraQuery* query) {
  Open();
  // Owns a query made for this call and frees it on the way out, also when the script raises. A
  // query passed in by the caller is not put here.
  TOwned<TKuraQuery> made;
  if (query == nullptr) {
    made.reset(new TKuraQuery(nullptr));
    query = made.get();
  }
  // Closed first, because session, database and text are all about to change.
  query->Close();
  query->SetSessionName(sessionName_);
  query->SetDatabaseName(databaseName_);
  query->SQL().SetText(sql);
  if (params != nullptr) query->Params().Assign(*params);
  query->ExecSQL();
  // The count is read before the local owner is destroyed, so it is valid for a query made here
  // too.
  return query->RowsAffected();
}

}  // namespace kura
