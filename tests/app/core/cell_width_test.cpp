/*
 * Checks both ends of the cell width dialog: the parameter text it is opened with, and the reading
 * of its answer, where 0 means no width was given.
 */
#include "app/core/cell_width.h"

#include <gtest/gtest.h>

namespace kiwa {
namespace {

TEST(CellWidthTest, TheDialogAsksDigitsBetween50And500) {
  EXPECT_EQ(CellWidthDialogParams("予定", 60),
            "[設定]\r\nformcaption=予定のセル幅変更\r\nlabelcaption=セル幅\r\ntype=数値\r\n"
            "ime=off\r\ntext=60\r\nmax=500\r\nmin=50\r\nkeypress=1234567890");
}

// Both limits are inside: 50 and 500 pass, 49 and 501 give 0.
TEST(CellWidthTest, OnlyAnAnswerWithinTheLimitsGivesAWidth) {
  const struct {
    const char* answer;
    int width;
  } cases[] = {{"120", 120},
               {"50", 50},
               {"500", 500},
               {"0120", 120},
               {"49", 0},
               {"501", 0},
               {"", 0},
               {"12a", 0},
               {"-60", 0},
               {" 60", 0},
               {"99999999999999", 0},
               {"１２０", 0}};
  for (const auto& c : cases) EXPECT_EQ(AnsweredCellWidth(c.answer), c.width) << c.answer;
}

}  // namespace
}  // namespace kiwa
