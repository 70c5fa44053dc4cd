/*
 * Keeps this computer's editor list in EditorList and the chosen number in EditorNo.
 * LoadEditorList empties the string before its query, so a string still empty afterwards tells
 * editersyokiset to store and select the default.
 */
#include "app/core/editor_settings.h"

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/file_helpers.h"
#include "app/core/section_texts.h"
#include "app/core/string_helpers.h"
#include "app/core/view_settings.h"

namespace kiwa {

std::string EditorList;

namespace {

std::string EditorRowCondition() { return "key='エディタ設定' and s=" + QuotedText(ComputerName); }

}  // namespace

std::string DefaultEditorList() {
  const std::string programFiles = IsWindows64() ? "C:\\Program Files (x86)" : "C:\\Program Files";
  // The two options are parted by ";": EditorCommand takes "/endesc" for 訂正 and "/ro /endesc" for
  // other modes.
  return "[設定]\r\n"
         "1=名前=内臓エディタ,プログラム名=標準,,,\r\n"
         "2=名前=ノートパッド,プログラム名=notepad.exe,パス=c:\\windows,オプション=\r\n"
         "3=名前=マイエディット,プログラム名=Myedit.exe,パス=" +
         programFiles + "\\KSD\\MyEdit,オプション=/endesc;/ro /endesc\r\n[END]";
}

void LoadEditorList() {
  EditorList.clear();
  AD4->SQLStrSyutoku2("SELECT * FROM SET_T WHERE " + EditorRowCondition(), "memo1", EditorList);
  editersyokiset();
}

void editersyokiset() {
  if (!EditorList.empty()) {
    const std::string number = ReadSectionValue(EditorList, "エディット設定", "No", "");
    // Without a No, EditorNo keeps the value it had.
    if (!number.empty()) EditorNo = static_cast<int>(IfZeroInt(DigitsToInt(number), 1));
    return;
  }
  EditorList = DefaultEditorList();
  // The row itself is looked for, since it may exist with an empty memo1, and then needs the
  // UPDATE.
  const std::string sql = AD4->SQLDataChk("SELECT * FROM SET_T WHERE " + EditorRowCondition())
                              ? "UPDATE SET_T SET memo1=:memo WHERE " + EditorRowCondition()
                              : "INSERT INTO SET_T (key, s, memo1) VALUES ('エディタ設定', " +
                                    QuotedText(ComputerName) + ", :memo)";
  AD4->ParamdataSave(sql, "memo", {EditorList});
  EditorNo = 1;
}

}  // namespace kiwa
