#include "engine/sql/result_table_release.h"

#include "engine/sql/source_table.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"

namespace kura {

void TResultTableRelease::Release() {
  TDataDirectory* directory = std::exchange(directory_, nullptr);
  TDataCursor* cursor = std::exchange(cursor_, nullptr);
  if (directory == nullptr) return;  // a live result is the source table's cursor
  if (owned_ && session_.HandleOfDatabase(directory) != 0) {
    // Files kept in memory go with the table as the cursor closes it: what its cache holds
    // unwritten is dropped instead of being copied into them first, and they are deleted through
    // the table's own file objects.
    // (The cursor is not asked: a database that closed has freed it already.)
    TDataTable* table = directory->FindTable(tableName_);
    const bool inMemory =
        table != nullptr && table->IsOpen() && !table->IsRemote() && table->FilesInMemory();
    const bool dropAtClose = inMemory && table->Exclusive() && table->Scratch();
    if (dropAtClose) {
      table->SetDropFilesAtClose(true);
    } else if (inMemory) {
      table->DiscardChanges(false, false);
    }
    // The cursor of a table kept for the next result of its shape is kept with it.
    if (dropAtClose) {
      directory->ParkResultCursor(cursor);
    } else {
      directory->FreeCursor(cursor);
    }
    cursor = nullptr;
    // A table the cursor's close left open (a transaction still holds it) is not thrown away
    // later behind anyone's back: it is deleted here or stays, as before.
    TDataTable* left = directory->FindTable(tableName_);
    if (left != nullptr) left->SetDropFilesAtClose(false);
    if (!dropAtClose || left != nullptr) {
      try {
        directory->DeleteTable(tableName_);
      } catch (...) {
        // A result table that cannot be deleted now stays behind in the private folder.
      }
    }
  }
  ReleaseDatabase(session_, directory, cursor, referenced_);
}

}  // namespace kura
