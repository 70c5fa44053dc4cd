// Execution of START TRANSACTION, COMMIT and ROLLBACK on the statement's database.
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/database/data_directory.h"

namespace kura {

// Each kind tests the database's transaction state before acting: a start needs no transaction
// open, while COMMIT and ROLLBACK need one. Any other statement kind ends in the error of the
// default branch.
void TDataQuery::ExecuteTransactionStatement() {
  TDataDirectory& database = *Statement->Directory;
  const std::string name = database.GetDatabaseName();
  switch (StatementKind) {
    case skStartTransaction:
      if (database.InTransaction())
        RaiseExecError("Transaction already in progress for " + name + " database");
      // The pointer is tested, not what it holds: only null selects the call without tables, so a
      // list that is present but empty is still passed on.
      if (TransactionTables != nullptr) {
        database.StartTransaction(*TransactionTables);
      } else {
        database.StartTransaction();
      }
      return;
    case skRollback:
      if (!database.InTransaction())
        RaiseExecError("No transaction in progress for " + name + " database");
      database.Rollback();
      return;
    case skCommit:
      if (!database.InTransaction())
        RaiseExecError("No transaction in progress for " + name + " database");
      database.Commit(CommitFlush, true);
      return;
    default:
      RaiseExecError("This statement cannot be executed");
  }
}

}  // namespace kura
