/*
 * Checks how key presses in the main window become actions and spoken text. Shift, Ctrl and Alt
 * are first folded into one state number, and the key with that state then gives an action kind
 * and, for commands, a command number. Further tests cover the wrapping zoom and view steps with
 * their texts, and Home and End, which return what to speak together with the cell to land on.
 */
#include "app/core/main_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/core/date_helpers.h"
#include "app/core/fake_clock.h"
#include "app/core/key_codes.h"
#include "app/core/view_settings.h"
#include "tests/app/core/text_grid.h"

namespace kiwa {
namespace {

// State 1 is Shift, 2 is Ctrl, 4 is both together, and Alt gives 3 whatever else is held. All
// three keys match the rule for 4 as well as the one for 3, and the result is 3.
TEST(MainKeys, ModifierStatesLaterRulesWin) {
  struct Case {
    bool shift, ctrl, alt;
    int state;
  } cases[] = {
      {false, false, false, 0}, {true, false, false, 1}, {false, true, false, 2},
      {true, true, false, 4},   {false, false, true, 3}, {true, true, true, 3},
      {false, true, true, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MainKeyModifierState(c.shift, c.ctrl, c.alt), c.state) << c.shift << c.ctrl << c.alt;
  }
}

// The state numbers are those of the test above, so PageUp is command 14 alone, command 16 with
// Ctrl and a zoom step with Alt. command is 0 for every kind but kCommand.
TEST(MainKeys, TheKeyTable) {
  using K = TMainKeyKind;
  struct Case {
    int key;
    int state;
    // Escape closes when this is set and does nothing in the case without it.
    bool extraction;
    K kind;
    int command;
  } cases[] = {
      {kKeyEnter, 0, false, K::kCommand, 3},
      {kKeyEnter, 2, false, K::kCommand, 93},
      {kKeyEnter, 1, false, K::kNone, 0},
      {kKeyEscape, 0, false, K::kNone, 0},
      {kKeyEscape, 1, true, K::kClose, 0},
      {kKeySpace, 0, false, K::kToggleCheck, 0},
      {kKeySpace, 4, false, K::kToggleCheck, 0},
      {kKeyPageUp, 0, false, K::kCommand, 14},
      {kKeyPageDown, 0, false, K::kCommand, 15},
      {kKeyPageUp, 2, false, K::kCommand, 16},
      {kKeyPageDown, 2, false, K::kCommand, 17},
      {kKeyPageUp, 3, false, K::kZoomDown, 0},
      {kKeyPageDown, 3, false, K::kZoomUp, 0},
      // Page keys with the other modifiers are still the window's: never the grid's own paging.
      {kKeyPageDown, 1, false, K::kSpeakRow, 0},
      {kKeyPageUp, 4, false, K::kSpeakRow, 0},
      {kKeyEnd, 0, false, K::kEnd, 0},
      {kKeyEnd, 2, false, K::kEnd, 0},
      {kKeyHome, 0, false, K::kHome, 0},
      {kKeyHome, 2, false, K::kHome, 0},
      {kKeyHome, 4, false, K::kCommand, 13},
      {kKeyLeft, 2, false, K::kMoveCol, 0},
      {kKeyRight, 0, false, K::kMoveCol, 0},
      {kKeyUp, 0, false, K::kMoveRow, 0},
      {kKeyDown, 1, false, K::kMoveRow, 0},
      {kKeyUp, 2, false, K::kCommand, 18},
      {kKeyDown, 2, false, K::kCommand, 19},
      {kKeyJ, 2, false, K::kCommand, 12},
      {kKeyJ, 0, false, K::kNone, 0},
      {kKeyF1, 0, false, K::kHelp, 0},
      {kKeyF1, 2, false, K::kNextView, 0},
      {kKeyF1, 1, false, K::kNone, 0},
      {kKeyF6, 0, false, K::kZoomUp, 0},
      {kKeyF6, 3, false, K::kZoomUp, 0},
      {0, 0, false, K::kNone, 0},
  };
  for (const Case& c : cases) {
    const TMainKeyAction action = MainKeyAction(c.key, c.state, c.extraction);
    EXPECT_EQ(action.kind, c.kind) << c.key << " state " << c.state;
    EXPECT_EQ(action.command, c.command) << c.key << " state " << c.state;
  }
  EXPECT_TRUE(IsSpokenMove(K::kHome));
  EXPECT_TRUE(IsSpokenMove(K::kMoveRow));
  EXPECT_FALSE(IsSpokenMove(K::kCommand));
}

// Zoom levels run from 1 to 8 and view kinds from 1 to 4, and both wrap at the ends. The spoken
// zoom number is one less than the level, because level 1 is called 標準: level 8 is spoken as 7.
TEST(MainKeys, ZoomAndViewStepsWrap) {
  EXPECT_EQ(StepZoomLevel(1, false), 8);
  EXPECT_EQ(StepZoomLevel(8, true), 1);
  EXPECT_EQ(StepZoomLevel(4, true), 5);
  EXPECT_EQ(StepZoomLevel(4, false), 3);
  EXPECT_EQ(StepZoomLevel(0, true), 1);  // a damaged setting comes back into range
  EXPECT_EQ(ZoomSpokenText(1), "拡大 標準");
  EXPECT_EQ(ZoomSpokenText(8), "拡大 7");
  EXPECT_EQ(NextViewKind(1), 2);
  EXPECT_EQ(NextViewKind(4), 1);
  EXPECT_EQ(NextViewKind(0), 1);
  EXPECT_EQ(ViewKindSpokenText(3), "月間表示 ");
  // The count is left out when it is 0.
  EXPECT_EQ(CheckToggleText(true, 1), "チェック 1件");
  EXPECT_EQ(CheckToggleText(false, 0), "チェックなし");
  EXPECT_EQ(CheckToggleText(false, 2), "チェックなし 2件");
}

// With state 0 the cursor stays in its row; with state 2, Home goes to the first record and End to
// the last. From row 1, End with state 2 lands on row 2, column 2, where 1005 is read as 10時 5分
// because the field is gikoku1.
TEST(MainKeys, HomeAndEndSpeakAndLand) {
  TFakeClock clock(IntToDate(20240601));
  SetClock(&clock);
  // The date mode is global, so it is kept here and put back at the end for the tests that follow.
  const int savedMode = DateReadMode;
  DateReadMode = 0;
  TTextGrid grid;
  grid.cells = {{"No", "名前", "時刻"}, {"1", "田中", "930"}, {"2C", "佐藤", "1005"}};
  struct Case {
    int row, col, state;
    bool home;
    const char* text;
    int landRow, landCol;
  } cases[] = {
      {1, 2, 0, true, "ﾋﾀﾞﾘﾊｼ 1", 1, 0},
      {2, 1, 0, true, "ﾋﾀﾞﾘﾊｼ No 2C", 2, 0},
      {2, 1, 2, true, "ﾋﾀﾞﾘﾊｼ 1", 1, 0},
      {1, 0, 0, false, "ﾐｷﾞﾊｼ 時刻 9時30分", 1, 2},
      {1, 0, 2, false, "ﾐｷﾞﾊｼ 時刻 10時 5分", 2, 2},
  };
  for (const Case& c : cases) {
    grid.row = c.row;
    grid.col = c.col;
    TSpokenMove move =
        c.home ? HomeSpoken(grid, c.state, 2) : EndSpoken(grid, c.state, "namae,gikoku1", 2);
    EXPECT_EQ(move.text, c.text);
    EXPECT_EQ(move.row, c.landRow) << c.text;
    EXPECT_EQ(move.col, c.landCol) << c.text;
  }
  // Without records both say so and leave the cursor.
  grid.row = 1;
  // The grid still has its rows; the record count of 0 in the calls is what counts, and state 2
  // does not move the cursor either.
  grid.col = 1;
  for (TSpokenMove move : {HomeSpoken(grid, 0, 0), EndSpoken(grid, 2, "namae,gikoku1", 0)}) {
    EXPECT_EQ(move.text, "  登録なし");
    EXPECT_EQ(move.row, 1);
    EXPECT_EQ(move.col, 1);
  }
  DateReadMode = savedMode;
  // The clock is a local variable, so the global pointer must be cleared before the test returns.
  SetClock(nullptr);
}

}  // namespace
}  // namespace kiwa
