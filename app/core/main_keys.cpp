// The key rules of the main window.
#include "app/core/main_keys.h"

#include "app/core/comma_lists.h"
#include "app/core/key_codes.h"

namespace kiwa {
namespace {

constexpr const char* kEmptyGridText = "  登録なし";

TMainKeyAction KeyCommand(int command) { return {TMainKeyKind::kCommand, command}; }
TMainKeyAction KeyKind(TMainKeyKind kind) { return {kind, 0}; }

}  // namespace

int MainKeyModifierState(bool shift, bool ctrl, bool alt) {
  // Later tests override earlier ones, so their order is the rule: Shift with Ctrl passes through
  // 1 and 2 to 4, and Alt, tested last, turns any of these into 3.
  int state = 0;
  if (shift) state = 1;
  if (ctrl) state = 2;
  if (shift && ctrl) state = 4;
  if (alt) state = 3;
  return state;
}

TMainKeyAction MainKeyAction(int key, int state, bool extraction) {
  switch (key) {
    case kKeyEnter:
      if (state == 0) return KeyCommand(3);
      if (state == 2) return KeyCommand(93);
      // An empty action has kind kNone, which leaves the key to the control.
      return {};
    case kKeyEscape:
      return extraction ? KeyKind(TMainKeyKind::kClose) : TMainKeyAction{};
    case kKeySpace:
      return KeyKind(TMainKeyKind::kToggleCheck);
    case kKeyPageUp:
    case kKeyPageDown: {
      const bool down = key == kKeyPageDown;
      if (state == 0) return KeyCommand(down ? 15 : 14);
      if (state == 2) return KeyCommand(down ? 17 : 16);
      if (state == 3) return KeyKind(down ? TMainKeyKind::kZoomUp : TMainKeyKind::kZoomDown);
      // What remains here is Shift, alone or with Ctrl.
      return KeyKind(TMainKeyKind::kSpeakRow);
    }
    case kKeyEnd:
      return KeyKind(TMainKeyKind::kEnd);
    case kKeyHome:
      return state == 4 ? KeyCommand(13) : KeyKind(TMainKeyKind::kHome);
    case kKeyLeft:
    case kKeyRight:
      return KeyKind(TMainKeyKind::kMoveCol);
    case kKeyUp:
    case kKeyDown:
      if (state == 2) return KeyCommand(key == kKeyUp ? 18 : 19);
      return KeyKind(TMainKeyKind::kMoveRow);
    case kKeyJ:
      return state == 2 ? KeyCommand(12) : TMainKeyAction{};
    case kKeyF1:
      if (state == 0) return KeyKind(TMainKeyKind::kHelp);
      if (state == 2) return KeyKind(TMainKeyKind::kNextView);
      return {};
    case kKeyF6:
      return KeyKind(TMainKeyKind::kZoomUp);
    default:
      return {};
  }
}

bool IsSpokenMove(TMainKeyKind kind) {
  return kind == TMainKeyKind::kHome || kind == TMainKeyKind::kEnd ||
         kind == TMainKeyKind::kMoveCol || kind == TMainKeyKind::kMoveRow;
}

int StepZoomLevel(int level, bool up) {
  // A level outside 1 to 8 is brought back into range: up gives 1, down gives 8. Within the range,
  // 8 goes up to 1 and 1 goes down to 8.
  if (up) return level >= 8 || level < 1 ? 1 : level + 1;
  return level <= 1 || level > 8 ? 8 : level - 1;
}

std::string ZoomSpokenText(int level) {
  // Level 1 is the standard size, so the spoken number counts the steps above it: level 3 is
  // spoken as "拡大 2".
  return "拡大 " + (level == 1 ? std::string("標準") : std::to_string(level - 1));
}

int NextViewKind(int viewKind) { return viewKind >= 1 && viewKind < 4 ? viewKind + 1 : 1; }

std::string ViewKindSpokenText(int viewKind) {
  return GetCommaItem("日間,週間,月間,年間", viewKind) + "表示 ";
}

TSpokenMove HomeSpoken(const ISpokenGrid& grid, int state, int recordCount) {
  TSpokenMove move{"", grid.Row(), grid.Col()};
  if (recordCount < 1) {
    move.text = kEmptyGridText;
    return move;
  }
  // The row is set before the header test below, so Ctrl+Home drops the header even when it starts
  // further down. With header "No" and number cell "3C", plain Home on row 3 gives "ﾋﾀﾞﾘﾊｼ No 3C".
  if (state == 2) move.row = 1;
  move.col = 0;
  move.text = "ﾋﾀﾞﾘﾊｼ ";
  if (move.row != 1) move.text += grid.Cell(0, 0) + " ";
  move.text += grid.Cell(move.row, 0);
  return move;
}

TSpokenMove EndSpoken(const ISpokenGrid& grid, int state, const std::string& fieldList,
                      int recordCount) {
  TSpokenMove move{"", grid.Row(), grid.Col()};
  if (recordCount < 1) {
    move.text = kEmptyGridText;
    return move;
  }
  // RowCount of this interface includes the header row, so the last data row is one less.
  // TMainGrid::RowCount counts data rows only.
  if (state == 2) move.row = grid.RowCount() - 1;
  move.col = grid.ColCount() - 1;
  const std::string header = move.col == 0 ? "" : grid.Cell(0, move.col);
  move.text = "ﾐｷﾞﾊｼ " + header + " " + SpokenCellValue(grid, fieldList, move.row, move.col);
  return move;
}

int CheckAllRows(TMainGrid& grid, bool check) {
  // The placeholder row of an empty grid is no record and must not be checked.
  if (grid.RecordCount() > 0) {
    for (int row = 1; row <= grid.RowCount(); ++row) grid.SetChecked(row, check);
  }
  return grid.CheckedCount();
}

bool ToggleRowCheck(TMainGrid& grid, int row) {
  // The range is tested first because IsChecked throws for a row outside the grid.
  if (grid.RecordCount() < 1 || row < 1 || row > grid.RowCount()) return false;
  grid.SetChecked(row, !grid.IsChecked(row));
  return grid.IsChecked(row);
}

std::string CheckToggleText(bool checkedNow, int checkedCount) {
  std::string text = checkedNow ? "チェック" : "チェックなし";
  // With three rows checked after the toggle, this gives "チェック 3件" or "チェックなし 3件".
  if (checkedCount != 0) text += " " + std::to_string(checkedCount) + "件";
  return text;
}

}  // namespace kiwa
