#include "engine/sql/source_table.h"

#include "engine/library/expression_services.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_cursor.h"
#include "engine/storage/data_directory.h"

namespace kura {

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
    } else {
      DatabaseName = database->IsMemory() ? std::string("Memory") : database->GetDatabaseName();
    }
  }
  if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(const std::string& name) {
  if (cursorOpen()) return;
  CorrelationName = name;
}

}  // namespace kura
