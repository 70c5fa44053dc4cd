// The field definitions of the current data set: one entry per line of block [1] of the field
// definition text (memo1 of this computer's 定義設定 row of set_t), in the order of the lines.
//
// A line is the field name (a column of yotei_t), "=", then comma-separated key=value items in any
// order: 規定 (default name), 名称 (the user's name), 並び (order), co (kind: "E", "N", "M" text,
// "H" check mark, "C" selection-list item) and the flags IME, 入力 (a control in the entry
// window), 表示 (a column of the main grid), 抽出 (extraction), ｱﾗｰﾑ (shown with alarms) and 起動時
// (listed in the start-up schedule); a flag is on only for "1".
//
// Thread-safety: FieldTable is the GUI thread's.
#pragma once

#include <string>
#include <vector>

namespace kiwa {

struct mmc {
  std::string fieldName;
  std::string shownName;    // 名称
  std::string defaultName;  // 規定
  std::string order;        // 並び
  std::string kind;         // co
  bool ime = false;
  bool input = false;
  bool shown = false;
  bool extraction = false;
  bool alarm = false;
  bool startup = false;
};

using Gdat = std::vector<mmc>;

// The field definitions in use, replaced whole by LoadFieldTable.
extern Gdat FieldTable;

// The entries of block blockName ("1") of a field definition text; blank lines give none.
Gdat ParseFieldDefinitions(const std::string& definitionText, const std::string& blockName);

// FieldTable := the entries of block blockName of definitionText.
void LoadFieldTable(const std::string& definitionText, const std::string& blockName);

// The name the user sees for a field: 名称 of the first entry of table with that field name, or its
// 規定 when 名称 is empty; "" when no entry has the name.
std::string ShownNameOf(const Gdat& table, const std::string& fieldName);

// ShownNameOf the field in FieldTable.
std::string teiginamesyutoku(const std::string& fieldName);

}  // namespace kiwa
