/*
 * Ties a dataset to a database that it names by session and database name, and holds that database
 * open for as long as a bit is set in dbFlags_. The first bit set through SetDBFlag looks up the
 * session and opens the database; clearing the last one gives it back. An open cursor holds one
 * bit, and WithDBFlag holds one for the length of a piece of work. The names can change only while
 * the dataset is inactive and no bit is left. If the database component is removed first, its
 * notification clears pointer and bits together.
 */
#include "engine/components/kura_db_dataset.h"

#include <stdexcept>

#include "engine/components/kura_database.h"
#include "engine/components/kura_engine.h"
#include "engine/components/kura_session.h"
#include "engine/library/paths.h"
#include "platform/dataset/framework_texts.h"

namespace kura {

namespace {

constexpr std::string_view kOpenDatabase = "Cannot perform this operation on an open database";

uint16_t bitOf(int flag) {
  // Flag 3 gives the mask 8. The mask has 16 bits, so kDBFlagCount must not go above 16: the cast
  // would turn a higher flag into 0.
  if (flag < 0 || flag >= kDBFlagCount) throw std::out_of_range("DB flag out of range");
  return static_cast<uint16_t>(1u << flag);
}

}  // namespace

TKuraDBDataSet::TKuraDBDataSet(TComponent* owner) : TKuraDataSet(owner) {}

TKuraDBDataSet::~TKuraDBDataSet() { BeforeDestruction(); }

// ---- Names ----

void TKuraDBDataSet::SetDatabaseName(const std::string& name) {
  // The name is compared after its slashes are converted, so "data/main" and "data\main" count as
  // the same name and change nothing.
  const std::string value = ForwardToBackSlashes(name);
  if (value == databaseName_) return;
  CheckInactive();
  // Comes before the test of dbFlags_, so that a bit given up while unpreparing no longer blocks
  // the change.
  Unprepare();
  if (dbFlags_ != 0) DatabaseError(std::string(kOpenDatabase), this);
  databaseName_ = value;
  DataEvent(dePropertyChange, 0);
}

void TKuraDBDataSet::SetSessionName(const std::string& name) {
  if (name == sessionName_) return;
  CheckInactive();
  Unprepare();
  sessionName_ = name;
  DataEvent(dePropertyChange, 0);
}

// ---- Holding the database ----

TDataDirectory& TKuraDBDataSet::EngineDatabase() const {
  if (database_ == nullptr || database_->EngineDatabase() == nullptr) {
    throw std::logic_error("the dataset holds no open database");
  }
  return *database_->EngineDatabase();
}

bool TKuraDBDataSet::SetDBFlag(int flag, bool value) {
  const uint16_t bit = bitOf(flag);
  const bool previous = (dbFlags_ & bit) != 0;
  if (value == previous) return previous;
  if (value) {
    // Binding comes before the bit is set. If the database cannot be opened, dbFlags_ stays 0 and
    // the next attempt binds again.
    if (dbFlags_ == 0) bindDatabase();
    dbFlags_ |= bit;
  } else {
    dbFlags_ &= static_cast<uint16_t>(~bit);
    // With flags 0 and 2 set dbFlags_ is 5; clearing flag 0 leaves 4 and the database stays held.
    // Only clearing flag 2 as well gets here.
    if (dbFlags_ == 0) releaseDatabase();
  }
  return previous;
}

void TKuraDBDataSet::bindDatabase() {
  if (Engine == nullptr) throw std::logic_error("the engine component does not exist");
  // A database component made before its named session existed is bound to the default session;
  // it moves to its own session now that the dataset names both.
  if (!sessionName_.empty() && !databaseName_.empty()) {
    TKuraSession* named = Engine->FindSession(sessionName_);
    TKuraSession* fallback = DefaultSession();
    // The database moves only if the named session exists, is not the default one and has no
    // database of this name yet, so an existing one there is left alone.
    if (named != nullptr && named != fallback && named->FindDatabase(databaseName_) == nullptr) {
      if (TKuraDatabase* stray = fallback->FindDatabase(databaseName_)) stray->bindSession(false);
    }
  }
  TKuraSession* session = Engine->GetSession(sessionName_);
  TKuraDatabase* database = session->OpenDatabase(databaseName_);
  database_ = database;
  database_->FreeNotification(this);
  database_->RegisterClient(this);
}

void TKuraDBDataSet::releaseDatabase() {
  TKuraDatabase* database = database_;
  if (database == nullptr) return;
  // A query lets go of its statements before the database can close.
  Unprepare();
  // The member is cleared before the database is told, so a notification arriving from here on no
  // longer matches database_. The local pointer carries the remaining steps.
  database_ = nullptr;
  database->UnRegisterClient(this);
  database->RemoveFreeNotification(this);
  if (TKuraSession* session = database->Session()) session->CloseDatabase(database);
}

// Calls can be nested: if the flag was already set, this call leaves it set for whoever set it,
// and only the call that set it clears it.
void TKuraDBDataSet::WithDBFlag(int flag, const std::function<void()>& work) {
  const bool wasSet = SetDBFlag(flag, true);
  try {
    work();
  } catch (...) {
    if (!wasSet) {
      try {
        SetDBFlag(flag, false);
      } catch (const std::exception& error) {
        // The first failure is the one the caller gets; this one is still reported.
        HandleApplicationException(error);
      }
    }
    throw;
  }
  if (!wasSet) SetDBFlag(flag, false);
}

void TKuraDBDataSet::Disconnect() { Close(); }

void TKuraDBDataSet::Notification(TComponent* component, TOperation operation) {
  TKuraDataSet::Notification(component, operation);
  // The database went away under the dataset (its disconnect closed the dataset first).
  if (operation == opRemove && component != nullptr && component == database_) {
    // The bits are cleared directly and not through SetDBFlag, which would run releaseDatabase on
    // a component that is being removed.
    database_ = nullptr;
    dbFlags_ = 0;
  }
}

// ---- Opening and closing ----

void TKuraDBDataSet::OpenCursor(bool infoQuery) {
  // The database must be held before the inherited method opens a cursor in it.
  SetDBFlag(kDBFlagOpen, true);
  TKuraDataSet::OpenCursor(infoQuery);
}

void TKuraDBDataSet::CloseCursor() {
  try {
    TKuraDataSet::CloseCursor();
  } catch (...) {
    // The flag goes even if closing the cursor fails, or the dataset would go on holding the
    // database. It goes after the cursor in both cases, because clearing it may close the
    // database.
    SetDBFlag(kDBFlagOpen, false);
    throw;
  }
  SetDBFlag(kDBFlagOpen, false);
}

}  // namespace kura
