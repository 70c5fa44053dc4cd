/*
 * Checks what is spoken for a grid's rows and cells, and where the cursor lands after a movement
 * key. The fixture fixes the clock and two global reading settings first, because the spoken text
 * depends on all three. Dates are tested alone, then whole rows, then moves, which speak a row or
 * a cell behind a prefix or an edge word. The move functions take the cursor from the grid and
 * give back the text with the new row and column.
 */
#include "app/core/grid_speech.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/core/date_helpers.h"
#include "app/core/fake_clock.h"
#include "app/core/view_settings.h"
#include "tests/app/core/text_grid.h"

namespace kiwa {
namespace {

// Names the fields of grid columns 1 to 6 in order; column 0, the record number, has none. The
// name decides how a cell is read: column 3 is gikoku, so "930" becomes 9時30分.
const char* const kFields = "namae,timeline,gikoku,chk,memo2,hizuke1";

// Today is in 2024, so dates of 2024 are read without their year.
class GridSpeechTest : public ::testing::Test {
 protected:
  GridSpeechTest() : clock_(IntToDate(20240601)) {
    SetClock(&clock_);
    DateReadMode = 0;
    ReadBlankCells = false;
    // Row 0 holds the headers and the records start at row 1, so the tests pass a record count of
    // 3.
    grid_.cells = {
        {"No", "名前", "日付", "時刻", "済", "メモ", "期日"},
        {"1", "田中", "2024/3/5", "930", "●", "一行目\r\n二行目", "2024/3/6"},
        {"2C", "", "2024/3/5", "905", "", "", ""},
        {"3", "佐藤", "x", "-", "●", "m", "2024/3/7"},  // no readable date or time
    };
    // An empty grid still has a blank row 1; the record count of 0 passed with it leads to 登録なし.
    empty_.cells = {{"No", "名前"}, {"", ""}};
  }
  ~GridSpeechTest() override {
    // The global clock points at a member of this fixture, so it is cleared before that member is
    // destroyed.
    SetClock(nullptr);
    DateReadMode = savedReadMode_;
    ReadBlankCells = savedBlankCells_;
  }

  TFakeClock clock_;
  // Member initializers run before the constructor body, so these two fields hold the settings as
  // they were before the body changes them.
  int savedReadMode_ = DateReadMode;
  bool savedBlankCells_ = ReadBlankCells;
  TTextGrid grid_;
  TTextGrid empty_;
};

// Mode 1 adds the weekday and mode 2 keeps the year, while modes 0 and 3 drop the year of the
// clock's today. One-digit months and days are padded with a blank, and a date that does not
// exist, such as 2023/2/29, gives an empty text.
TEST_F(GridSpeechTest, DateSpeechTextInEveryMode) {
  struct Case {
    const char* text;
    int mode;
    const char* expected;
  } cases[] = {
      {"2024/3/5", 1, "2024年 3月 5日 火曜"},
      {"2024/3/5", 2, "2024年 3月 5日"},
      {"2024/3/5", 0, " 3月 5日"},  // this year: without the year
      {"2024年3月5日", 3, " 3月 5日"},
      {"2023/12/31", 0, "2023年12月31日"},
      {"2025/1/1", 7, "2025年 1月 1日"},
      {"2024/2/29", 1, "2024年 2月29日 木曜"},
      {"", 1, ""},
      {"2023/2/29", 1, ""},
      {"x", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateSpeechText(c.text, c.mode), c.expected) << c.text << " " << c.mode;
  }
}

TEST_F(GridSpeechTest, SpeakRowReadsEachCellByItsField) {
  // Only the first line of a memo is spoken, and hizuke1 stays as written in a whole row, unlike
  // timeline.
  EXPECT_EQ(SpeakRow("", grid_, 0, kFields, 3, 1),
            "   1 名前 田中 日付  3月 5日 時刻 9時30分 済  ﾁｪｯｸ  メモ 一行目 期日 2024/3/6");
  // Blank cells are left out entirely, or spoken as their header when ReadBlankCells is on.
  EXPECT_EQ(SpeakRow("P", grid_, 0, kFields, 3, 2), "P   2C 日付  3月 5日 時刻 9時 5分");
  ReadBlankCells = true;
  EXPECT_EQ(SpeakRow("P", grid_, 0, kFields, 3, 2),
            "P   2C 名前  日付  3月 5日 時刻 9時 5分 済  ﾁｪｯｸ　ﾅｼ  メモ  期日 ");
  ReadBlankCells = false;
  // From a column on; an unreadable date or time leaves only its header.
  EXPECT_EQ(SpeakRow("", grid_, 2, kFields, 3, 3), "  日付  時刻  済  ﾁｪｯｸ  メモ m 期日 2024/3/7");
  // The mode reaches the timeline column but leaves hizuke1 as raw text.
  DateReadMode = 1;
  EXPECT_EQ(SpeakRow("", grid_, 2, kFields, 3, 1),
            "  日付 2024年 3月 5日 火曜 時刻 9時30分 済  ﾁｪｯｸ  メモ 一行目 期日 2024/3/6");
  EXPECT_EQ(SpeakRow("上端 ", empty_, 0, "namae", 0, 1), "上端   登録なし");
}

TEST_F(GridSpeechTest, MoveRowSpokenWithEdges) {
  // A key other than the four movement keys steps forward: from row 2 to row 3 here, and from
  // column 5 to 6 in the column test.
  constexpr int other = 13;
  struct Case {
    int row, col, key;
    int newRow;
    const char* expected;
  } cases[] = {
      {1, 5, kKeyUp, 1, "上端   メモ 一行目 期日 2024/3/6"},
      {1, 6, kKeyPageUp, 1, "上端   期日 2024/3/6"},
      {2, 5, kKeyUp, 1, "P  メモ 一行目 期日 2024/3/6"},
      {1, 6, kKeyDown, 2, "P "},  // row 2 has nothing from column 6 on
      {2, 6, kKeyPageDown, 3, "P  期日 2024/3/7"},
      {2, 6, other, 3, "P  期日 2024/3/7"},
      {3, 6, kKeyDown, 3, "ｼﾀﾊｼ   期日 2024/3/7"},
  };
  for (const Case& c : cases) {
    grid_.row = c.row;
    grid_.col = c.col;
    TSpokenMove move = MoveRowSpoken("P", grid_, c.key, kFields, 3);
    EXPECT_EQ(move.text, c.expected) << c.row << " " << c.col << " " << c.key;
    EXPECT_EQ(move.row, c.newRow) << c.row << " " << c.col << " " << c.key;
    EXPECT_EQ(move.col, c.col);
  }
  // With no records the cursor stays on row 1 for all four keys.
  for (int key : {kKeyUp, kKeyDown, kKeyPageUp, kKeyPageDown}) {
    TSpokenMove move = MoveRowSpoken("", empty_, key, "namae", 0);
    EXPECT_EQ(move.text, "  登録なし") << key;  // no edge word on an empty grid
    EXPECT_EQ(move.row, 1);
  }
}

TEST_F(GridSpeechTest, MoveColSpokenWithEdges) {
  constexpr int other = 13;
  struct Case {
    int row, col, key;
    int newCol;
    const char* expected;
  } cases[] = {
      {1, 0, kKeyLeft, 0, "ﾋﾀﾞﾘﾊｼ   1"},  // column 0 without a header
      {1, 1, kKeyLeft, 0, "  1"},
      {1, 0, kKeyRight, 1, " 名前 田中"},
      {1, 1, kKeyRight, 2, " 日付  3月 5日"},
      {1, 4, kKeyLeft, 3, " 時刻 9時30分"},
      {1, 4, kKeyRight, 5, " メモ 一行目"},
      {1, 5, other, 6, " 期日  3月 6日"},  // hizuke is read as a date when moving along a row
      {1, 6, kKeyRight, 6, "ﾐｷﾞﾊｼ  期日  3月 6日"},
      {2, 3, kKeyRight, 4, " 済  ﾁｪｯｸ　ﾅｼ "},
      {3, 4, kKeyLeft, 3, " 時刻 "},
  };
  for (const Case& c : cases) {
    grid_.row = c.row;
    grid_.col = c.col;
    TSpokenMove move = MoveColSpoken("", grid_, c.key, kFields, 3);
    EXPECT_EQ(move.text, c.expected) << c.row << " " << c.col << " " << c.key;
    EXPECT_EQ(move.col, c.newCol) << c.row << " " << c.col << " " << c.key;
    EXPECT_EQ(move.row, c.row);
  }
  for (int key : {kKeyLeft, kKeyRight}) {
    TSpokenMove move = MoveColSpoken("X", empty_, key, "namae", 0);
    EXPECT_EQ(move.text, "X  登録なし") << key;
    EXPECT_EQ(move.col, 0);
  }
}

}  // namespace
}  // namespace kiwa
