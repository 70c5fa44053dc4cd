// The table definition text from which a data set's tables are made:
//
//   [テーブル名]                 名前= the comma list of the tables, in the order they are made
//   [yotei_t] .. [END]           per table: the beginning of its CREATE TABLE statement, up to the
//                                last column definition and its ",", without the closing ")"
//   [index] .. [END]             one CREATE INDEX statement per line
//   {定義設定} .. {END}          the first field definition text of the data set (MEMO1)
//   {グリッドサイズ} .. {END}    the first column-width text (MEMO2)
//
// Running it makes each table with the primary key on "idno", the Japanese locale and the table
// password, then the indexes, then this computer's 定義設定 row of set_t. The data module's
// TableAdd runs it on a new data set folder; the test fixture builder runs it on folders it makes.
//
// Thread-safety: the routines keep no state; the target's callbacks decide where statements run.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kiwa {

// Where a definition runs.
struct TDefinitionTarget {
  // Runs one statement outside any transaction.
  std::function<void(const std::string& sql)> execute;
  // Runs one statement with the string parameters of the comma list names set to values, in a
  // transaction of its own.
  std::function<void(const std::string& sql, const std::string& names,
                     const std::vector<std::string>& values)>
      executeWithParameters;
  // Told "経過1" after the tables, "経過2" after the indexes and "経過3" after the settings row;
  // may be empty.
  std::function<void(const std::string& stage)> progress;
};

// The tables of [テーブル名] 名前, in list order.
std::vector<std::string> DefinedTableNames(const std::string& definition);

// The CREATE TABLE statement of table: its block followed by the primary key on "idno", locale
// code 1041 and, enciphered with password, the closing ")". Throws kura::Exception naming the
// table when the definition has no block for it.
std::string CreateTableStatement(const std::string& definition, const std::string& table,
                                 const std::string& password);

// The statements of the [index] block, one per non-blank line.
std::vector<std::string> IndexStatements(const std::string& definition);

// Makes every table of the definition, then its indexes (progress "経過1" and "経過2"). A failing
// statement raises the engine's exception; tables made before it stay.
void CreateDefinedTables(const std::string& definition, const std::string& password,
                         const TDefinitionTarget& target);

// The whole definition on an empty database: CreateDefinedTables, then the 定義設定 row of set_t
// for computerName with MEMO1 and MEMO2 from the curly blocks 定義設定 and グリッドサイズ
// (progress "経過3").
void RunTableDefinition(const std::string& definition, const std::string& password,
                        const std::string& computerName, const TDefinitionTarget& target);

}  // namespace kiwa
