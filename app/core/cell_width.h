// The user's side of the grids' column widths: the process-wide cell-width editing mode and the
// question that asks a new width for one column.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>

namespace kiwa {

// Whether the user may size the grids' columns (by dragging an edge or by the width dialog). Off
// when the program starts and never saved; the secondary windows read it when they open.
extern bool CellWidthEditing;

// The narrowest and widest width the width dialog accepts.
inline constexpr int kMinCellWidth = 50;
inline constexpr int kMaxCellWidth = 500;

// The DialogParams of the input dialog that asks a new width for the column headed header, whose
// width is now width: caption header + "のセル幅変更", digits only, between 50 and 500.
std::string CellWidthDialogParams(const std::string& header, int width);

// The width a confirmed answer of that dialog gives; 0 when it gives none within 50 to 500 (the
// dialog refuses such answers, so a 0 here means the answer did not come from it).
int AnsweredCellWidth(const std::string& answer);

}  // namespace kiwa
