/*
 * Prints the rows of a table through LogLine, one line per row. DumpTable splits its argument into
 * table and columns, borrows the program's data module or makes a temporary one, and collects the
 * rows before printing. A std::exception on the way becomes a printed line and doesn't reach the
 * caller.
 */
#include "app/formtest/table_dump.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/core/AD4PF.h"
#include "app/core/mm_table.h"
#include "app/core/text_lines.h"
#include "app/formtest/recording_doubles.h"
#include "engine/components/kura_query.h"

namespace kiwa {
namespace {

std::vector<std::string> ReadRows(const std::string& table, const std::string& columns) {
  std::vector<std::string> rows;
  kura::TKuraQuery* query = AD4->KuraQuery1;
  query->Close();
  query->SQL().Clear();
  query->SQL().Add("SELECT " + (columns.empty() ? "*" : columns) + " FROM " + table);
  query->Open();
  while (!query->Eof()) {
    std::string row = "row " + table;
    for (size_t i = 0; i < query->Fields().Count(); ++i) {
      kura::TField* field = query->Fields()[i];
      row += " | " + field->FieldName() + "=" + (field->IsNull() ? "<null>" : field->AsString());
    }
    rows.push_back(LogText(row));
    query->Next();
  }
  query->Close();
  // Makes the output independent of the order the query returns; the order is that of text, so
  // "id=10" comes before "id=9".
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Makes a data module of the dump's own while the program has none.
class TDumpDataModule {
 public:
  TDumpDataModule() {
    if (AD4 != nullptr) return;
    own_ = std::make_unique<TAD4>();
    if (!own_->Connect()) throw std::runtime_error("no connection");
    // Set last: when Connect fails, the destructor doesn't run, and AD4 must still be null.
    AD4 = own_.get();
  }
  ~TDumpDataModule() {
    if (own_ != nullptr) AD4 = nullptr;
  }
  TDumpDataModule(const TDumpDataModule&) = delete;
  TDumpDataModule& operator=(const TDumpDataModule&) = delete;

 private:
  std::unique_ptr<TAD4> own_;
};

}  // namespace

void DumpTable(const std::string& what) {
  const std::string table = what.substr(0, what.find(' '));
  // "mm_t a,b" gives table "mm_t" and columns "a,b"; without a blank the columns stay empty, which
  // selects "*".
  const std::string columns = table.size() < what.size() ? what.substr(table.size() + 1) : "";
  try {
    TDumpDataModule module;
    std::vector<std::string> rows;
    if (EqualsIgnoringCase(table, "mm_t")) {
      OnMmTable([&] { rows = ReadRows(table, columns); });
    } else {
      rows = ReadRows(table, columns);
    }
    for (const std::string& row : rows) LogLine(row);
  } catch (const std::exception& error) {
    LogLine("dump " + what + ": " + error.what());
  }
}

}  // namespace kiwa
