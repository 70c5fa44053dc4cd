/*
 * Cuts a definition text into SQL by its sections and hands each statement to the caller's target,
 * so no database is opened here. The name list decides which table blocks are read, and the index
 * lines follow once the tables exist. RunTableDefinition puts the settings row last, since it
 * inserts into set_t and so needs that table. An exception from a callback ends the run at that
 * point, and the later stages are not reported.
 */
#include "app/core/table_definition.h"

#include "app/core/comma_lists.h"
#include "app/core/section_texts.h"
#include "app/core/string_helpers.h"
#include "app/core/text_lines.h"
#include "platform/dataset/sys_exceptions.h"

namespace kiwa {

namespace {

void Progress(const TDefinitionTarget& target, const std::string& stage) {
  if (target.progress) target.progress(stage);
}

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

std::vector<std::string> DefinedTableNames(const std::string& definition) {
  std::string list = ReadSectionValue(definition, "テーブル名", "名前", "");
  std::vector<std::string> names;
  int count = CommaCount(list);
  for (int i = 1; i <= count; ++i) {
    // Items count from 1. Blank ones are dropped, so "yotei_t, ,set_t" gives two names.
    std::string name = GetCommaItem(list, i);
    if (!IsBlank(name)) names.push_back(name);
  }
  return names;
}

std::string CreateTableStatement(const std::string& definition, const std::string& table,
                                 const std::string& password) {
  std::string block = ReadBlock(definition, table, "[]");
  if (IsBlank(block)) {
    throw kura::Exception("データベース定義に " + table + " のテーブル定義がありません。");
  }
  // The block ends with the comma after its last column, so the key clause continues the column
  // list and the final ")" closes the parenthesis that the block opened.
  return block + " PRIMARY KEY (\"idno\") COMPRESS NONE LOCALE CODE 1041 ENCRYPTED WITH " +
         QuotedText(password) + ")";
}

std::vector<std::string> IndexStatements(const std::string& definition) {
  std::vector<std::string> statements;
  for (const std::string& line : SplitLines(ReadBlock(definition, "index", "[]"))) {
    if (!IsBlank(line)) statements.push_back(line);
  }
  return statements;
}

void CreateDefinedTables(const std::string& definition, const std::string& password,
                         const TDefinitionTarget& target) {
  for (const std::string& table : DefinedTableNames(definition)) {
    target.execute(CreateTableStatement(definition, table, password));
  }
  Progress(target, "経過1");
  for (const std::string& statement : IndexStatements(definition)) target.execute(statement);
  Progress(target, "経過2");
}

void RunTableDefinition(const std::string& definition, const std::string& password,
                        const std::string& computerName, const TDefinitionTarget& target) {
  CreateDefinedTables(definition, password, target);
  // The two memo texts travel as parameters, so quotes and line breaks in them need no escaping.
  // The values must stand in the order of the names "memo1,memo2".
  target.executeWithParameters(
      "INSERT INTO set_t (key, s, memo1, memo2) VALUES ('定義設定', " + QuotedText(computerName) +
          ", :memo1, :memo2)",
      "memo1,memo2",
      {ReadBlock(definition, "定義設定", "{}"), ReadBlock(definition, "グリッドサイズ", "{}")});
  Progress(target, "経過3");
}

}  // namespace kiwa
