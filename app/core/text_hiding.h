// Text hiding in the main window: while the view setting 文字隠蔽 is not 1 and the grid holds
// records, its cells (and the memo pane below it) are drawn as empty frames with a row of stars at
// the top left, so that nobody can read the schedule off the screen. The texts stay in the grid
// and the pane and are spoken and offered to screen readers as usual.
//
// Thread-safety: pure functions.
#pragma once

namespace kiwa {

// What is drawn at the top left of a hidden grid or memo pane.
inline constexpr char kHiddenTextMark[] = "***************";

// Whether the texts are drawn hidden: showTexts is the view setting 文字隠蔽 read as a flag (true
// when it is 1, which is also its value before any reading), recordCount the grid's record count.
bool TextHidden(bool showTexts, int recordCount);

}  // namespace kiwa
