/*
 * Turns the lines of a definition block into a vector of entries and answers which name to show
 * for a field. LoadFieldTable fills the shared FieldTable, and teiginamesyutoku searches it;
 * ParseFieldDefinitions and ShownNameOf work only on what they are given. Before the first load
 * FieldTable is empty, so teiginamesyutoku gives "".
 */
#include "app/core/field_table.h"

#include "app/core/comma_lists.h"
#include "app/core/section_texts.h"
#include "app/core/text_lines.h"

namespace kiwa {

Gdat FieldTable;

Gdat ParseFieldDefinitions(const std::string& definitionText, const std::string& blockName) {
  Gdat table;
  const std::string block = ReadBlock(definitionText, blockName, "[]");
  for (const std::string& line : SplitLines(block)) {
    if (line.empty()) continue;
    mmc entry;
    entry.fieldName = NamePart(line);
    auto text = [&line](const char* key) { return ReadListValue(line, key, "", ","); };
    entry.defaultName = text("規定");
    entry.shownName = text("名称");
    entry.order = text("並び");
    entry.kind = text("co");
    entry.shown = text("表示") == "1";
    entry.ime = text("IME") == "1";
    entry.input = text("入力") == "1";
    entry.extraction = text("抽出") == "1";
    entry.alarm = text("ｱﾗｰﾑ") == "1";
    entry.startup = text("起動時") == "1";
    table.push_back(std::move(entry));
  }
  return table;
}

void LoadFieldTable(const std::string& definitionText, const std::string& blockName) {
  // The parse ends before the assignment starts, so an exception from it leaves the former entries
  // in place.
  FieldTable = ParseFieldDefinitions(definitionText, blockName);
}

std::string ShownNameOf(const Gdat& table, const std::string& fieldName) {
  for (const mmc& entry : table) {
    if (entry.fieldName == fieldName) {
      // The first match decides: if both its names are empty the answer is "", the same as for an
      // unknown field.
      return entry.shownName.empty() ? entry.defaultName : entry.shownName;
    }
  }
  return "";
}

std::string teiginamesyutoku(const std::string& fieldName) {
  return ShownNameOf(FieldTable, fieldName);
}

}  // namespace kiwa
