/*
 * Reads the word list file and stores a changed input width in this computer's settings row, then
 * refreshes the widths held in memory.
 */
#include "app/core/record_entry_store.h"

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/file_helpers.h"
#include "app/core/input_widths.h"
#include "app/core/record_entry.h"
#include "app/core/settings_row.h"
#include "app/core/string_helpers.h"
#include "app/core/view_settings.h"
#include "platform/os_file_info.h"

namespace kiwa {

bool ReadWordListFile(std::string& text, std::string& message) {
  const std::string file = ProgramFolder + "\\tango.txt";
  try {
    if (!kura::FileExistsByTime(file)) {
      message = "tango.txtファイルがありません";
      return false;
    }
    text = ReadTextFileEitherCode(file);
  } catch (const std::exception&) {
    message = "tango.txtファイルがありません";
    return false;
  }
  // Blanks and line ends alone count as no content. text has been replaced by then, even though
  // the result is false.
  if (text.find_first_not_of(" \r\n\t") == std::string::npos) {
    message = "tango.txtファイルに中身がありません";
    return false;
  }
  return true;
}

void SaveInputWidth(const std::string& kind, int width) {
  std::string memo2;
  AD4->SQLStrSyutoku2("SELECT * FROM set_t WHERE key='定義設定' and s=" + QuotedText(ComputerName),
                      "memo2", memo2);
  TSettingsRowValues values;
  // The stored text is read just before the change, so the other blocks of MEMO2 are written back
  // with it.
  values.MEMO2 = Memo2WithInputWidth(memo2, kind, ZoomLevel, width);
  SaveSettingsRow("MEMO2", "定義設定", ComputerName, values);
  // Rebuilt last, from the very text that was saved, so an exception while saving leaves the old
  // widths in use.
  InputWidths = InputWidthsOf(values.MEMO2);
}

}  // namespace kiwa
