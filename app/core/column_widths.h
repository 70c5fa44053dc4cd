// The column widths of the grids: in MEMO2 of this computer's settings row of set_t, one section
// per grid (named after its window), one line per column: the field name, "=", and eight widths
// joined by "," (one per zoom level 1 to 8).
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>

namespace kiwa {

// The widths of the columns of the comma list columnNames at zoomLevel, joined by ",", read from
// MEMO2 of the set_t row KEY = key, S = ComputerName. A column without an entry gives "60" at zoom
// level 1 and "" at higher levels.
std::string LoadColumnWidths(const std::string& columnNames, const std::string& section,
                             const std::string& key, int zoomLevel);

// Stores width as the zoomLevel-th width of column columnNumber (1-based item of columnNames) in
// section of MEMO2 of this computer's 定義設定 row; a column without an entry starts from eight
// widths of 60.
void SaveColumnWidth(const std::string& section, const std::string& columnNames, int width,
                     int zoomLevel, int columnNumber);

}  // namespace kiwa
