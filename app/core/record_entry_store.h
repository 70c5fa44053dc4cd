// What the record entry window reads and writes besides the record: the word list file and the
// input widths kept in MEMO2 of this computer's 定義設定 row.
//
// Thread-safety: GUI thread only (works through the data module AD4).
#pragma once

#include <string>

namespace kiwa {

// The text of tango.txt in ProgramFolder; false with message "tango.txtファイルがありません" when
// it is missing or unreadable, "tango.txtファイルに中身がありません" when it holds no text.
bool ReadWordListFile(std::string& text, std::string& message);

// Item ZoomLevel of the kind's list in block [入力用] of this computer's MEMO2 := width; MEMO2 is
// stored (SaveSettingsRow) and InputWidths rebuilt from it.
void SaveInputWidth(const std::string& kind, int width);

}  // namespace kiwa
