// TKuraDBDataSet: the common base of the table and query components. It binds a cursor dataset to
// a database component and a session component by name (DatabaseName, SessionName) and holds that
// database open exactly as long as it needs it.
//
// The need is kept as a set of DB flags, one per reason (kDBFlag...). Setting the first flag binds
// the database: the session of SessionName (empty: the default session) opens the database
// component of DatabaseName, or a temporary one for a folder path or a server's database, and
// counts one use; the dataset registers with it as a client. Clearing the last flag unregisters and
// gives the use back to the session, which closes or frees the database when no use is left and it
// does not keep its connection. Disconnecting the database disconnects its registered datasets
// (Disconnect) before the engine database goes.
//
// Not thread-safe: used from the thread that uses the components.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/components/kura_dataset.h"

namespace kura {

class TDataDirectory;
class TKuraDatabase;

// The reasons a dataset holds its database.
inline constexpr int kDBFlagOpen = 0;         // open or executing
inline constexpr int kDBFlagPrepared = 1;     // a query holds a prepared statement
inline constexpr int kDBFlagMaintenance = 3;  // a whole-table call on a closed table
inline constexpr int kDBFlagFieldDefs = 4;    // reading field definitions of a closed table
inline constexpr int kDBFlagIndexDefs = 5;    // reading index definitions
inline constexpr int kDBFlagCount = 16;

class TKuraDBDataSet : public TKuraDataSet {
 public:
  explicit TKuraDBDataSet(TComponent* owner);
  ~TKuraDBDataSet() override;

  // ---- Names ----
  const std::string& DatabaseName() const { return databaseName_; }
  // "/" becomes "\". A different name needs a closed dataset (the framework's open-dataset error)
  // and no DB flag set ("Cannot perform this operation on an open database"); a query is
  // unprepared first. Linked controls are told of the property change.
  void SetDatabaseName(const std::string& name);
  const std::string& SessionName() const { return sessionName_; }
  // Taken as it is. A different name needs a closed dataset; a query is unprepared first.
  void SetSessionName(const std::string& name);

  // ---- Holding the database ----
  // The bound database component while any DB flag is set, else nullptr.
  TKuraDatabase* Database() const { return database_; }
  // The engine database of the bound database component. REQUIRES: a DB flag is set.
  TDataDirectory& EngineDatabase() const;
  // The set DB flags, flag n as bit n.
  uint16_t DBFlags() const { return dbFlags_; }
  // Sets or clears flag (0..15) and answers its previous state. Setting the first flag binds the
  // database and registers with it (a failure propagates with no flag set); clearing the last one
  // unprepares a query, unregisters and releases the database through its session.
  virtual bool SetDBFlag(int flag, bool value);
  // Called by the database as it disconnects: closes the dataset (a query also unprepares).
  virtual void Disconnect();

 protected:
  // Sets DB flag 0, then opens the cursor; the flag is cleared again when opening fails.
  void OpenCursor(bool infoQuery) override;
  // Closes the cursor, then clears DB flag 0.
  void CloseCursor() override;
  // Runs work holding DB flag flag, cleared again afterwards (also when work fails) unless it was
  // already set.
  void WithDBFlag(int flag, const std::function<void()>& work);
  // Drops what a query keeps prepared on the database: run before the names change and before the
  // dataset lets its database go. Nothing here.
  virtual void Unprepare() {}
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void bindDatabase();
  void releaseDatabase();

  uint16_t dbFlags_ = 0;
  TKuraDatabase* database_ = nullptr;
  std::string databaseName_;
  std::string sessionName_;
};

}  // namespace kura
