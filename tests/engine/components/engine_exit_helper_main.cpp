// Helper program: leaves the process's engine running with sessions, a database and an open
// table, and ends without freeing anything, so that the components freed at exit must release it
// all (AddressSanitizer's leak check runs after them). Argument: a folder for the tables, in the
// engine's path form.
#include <string>

#include "engine/components/kura_database.h"
#include "engine/components/kura_engine.h"
#include "engine/components/kura_session.h"
#include "engine/storage/database/data_directory.h"
#include "tests/support/test_tables.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto* session = new kura::TKuraSession(nullptr);
  session->SetSessionName("left open");
  session->SetActive(true);
  kura::TDataDirectory& database = session->EngineSession()->OpenDatabase("data", argv[1]);
  database.CreateTable("open", kiwa_test::SmallTableParams());
  new kura::TKuraSession(nullptr);  // never activated
  // Database components: one of the session, connected in a transaction with a table open, and
  // a temporary one still in use.
  auto* component = new kura::TKuraDatabase(session);
  component->SetDatabaseName("component");
  component->SetDirectory(argv[1]);
  component->Open();
  component->EngineDatabase()->CreateTable("other", kiwa_test::SmallTableParams());
  component->StartTransaction();
  session->OpenDatabase("Memory");
  // One of the default session.
  auto* second = new kura::TKuraDatabase(kura::Session());
  second->SetDatabaseName("second");
  second->SetDirectory(argv[1]);
  second->Open();
  return kura::Session()->Active() && component->InTransaction() ? 0 : 3;
}
