// The key rules of the main window without any widget: what a key with its modifiers does (a
// command, a check, a zoom step or a spoken move), and the texts and landing cells of the moves
// that the generic grid speech does not give (Home and End), the check toggles and zoom steps.
//
// Modifier states: 0 none, 1 Shift, 2 Ctrl, 4 Shift and Ctrl together, 3 Alt held (whatever else is
// held). Keys are numbered as in key_codes.h.
//
// Thread-safety: GUI thread only where a function reads the grid or the view settings.
#pragma once

#include <string>

#include "app/core/grid_speech.h"
#include "app/core/main_grid.h"

namespace kiwa {

// The modifier state of a key (see above).
int MainKeyModifierState(bool shift, bool ctrl, bool alt);

enum class TMainKeyKind {
  kNone,         // not the window's: the key goes on to the control
  kCommand,      // run command (HensyuCon)
  kToggleCheck,  // Space: toggle the current row's check
  kZoomDown,     // one zoom level down, wrapping from 1 to 8
  kZoomUp,       // one zoom level up, wrapping from 8 to 1
  kHome,         // spoken move to column 0
  kEnd,          // spoken move to the last column
  kMoveCol,      // spoken move one column left or right
  kMoveRow,      // spoken move one row up or down
  kHelp,         // the help
  kNextView,     // the next view kind
  kClose,        // close the window (extraction-result window only)
  kSpeakRow,     // a page key without a meaning of its own: speak the current row with the title
};

struct TMainKeyAction {
  TMainKeyKind kind = TMainKeyKind::kNone;
  int command = 0;  // for kCommand
};

// What key does in state in the main window (extraction: an extraction-result window).
// Every key that becomes a command, a check or a zoom step is the window's alone; the spoken moves
// (arrows, Home, End, in any state but the commands Ctrl+Up/Down and Ctrl+Shift+Home) end with the
// grid on the cell they spoke.
TMainKeyAction MainKeyAction(int key, int state, bool extraction);

// Whether kind is a spoken move that the grid's cursor follows.
bool IsSpokenMove(TMainKeyKind kind);

// One zoom level up or down within 1..8, wrapping at the ends.
int StepZoomLevel(int level, bool up);
// "拡大 " + "標準" for level 1, else the level - 1.
std::string ZoomSpokenText(int level);

// The view kind after viewKind, cycling day, week, month, year; the day after any other kind.
int NextViewKind(int viewKind);
// Item viewKind of "日間,週間,月間,年間" + "表示 ".
std::string ViewKindSpokenText(int viewKind);

// Home in state: "ﾋﾀﾞﾘﾊｼ " and the number cell, landing on column 0 (of row 1 with Ctrl, where
// only the number cell is spoken; elsewhere on rows after the first the number column's header
// comes before it). Without records: "登録なし" and the cursor stays.
TSpokenMove HomeSpoken(const ISpokenGrid& grid, int state, int recordCount);

// End in state: "ﾐｷﾞﾊｼ " + the last column's header + " " + its spoken value, landing on the last
// column (of the last row with Ctrl). Without records: "登録なし" and the cursor stays.
TSpokenMove EndSpoken(const ISpokenGrid& grid, int state, const std::string& fieldList,
                      int recordCount);

// Checks (check) or unchecks every data row of grid; answers the checked count.
int CheckAllRows(TMainGrid& grid, bool check);
// Toggles the check of data row row; answers whether it is checked now. Nothing without records
// (answers false).
bool ToggleRowCheck(TMainGrid& grid, int row);
// What Space speaks: "チェック", "なし" when the row is unchecked now, the checked count and "件"
// when that count is not 0.
std::string CheckToggleText(bool checkedNow, int checkedCount);

}  // namespace kiwa
