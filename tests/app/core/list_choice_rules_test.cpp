// The list-choice dialog's modes: the lines each shows and what Enter on a line answers.
#include "app/core/list_choice_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiwa_test {
namespace {

using kiwa::ListChoiceEnter;
using kiwa::ListChoiceLines;
using kiwa::TListChoice;

// The form of parameter depends on the mode: lines for 単語リスト, a comma list for the two sort modes,
// and a first and last date as yyyymmdd for データコピー. selected counts from 1 and is 0 when there are
// no lines.
struct LinesCase {
  const char* mode;
  const char* parameter;
  int current;
  std::vector<std::string> lines;
  int selected;
  const char* spoken;
  const char* message;
};

// In 定義ソート the lines before the current item end in の上 and those after it in の下; with current 0
// all of them count as after. 選択ソート ignores current here and finds its line by the words 現在の位置 in
// the text. The date range includes both ends, so 28 February to 2 March 2024 gives four lines.
TEST(ListChoiceRulesTest, LinesOfEachMode) {
  const std::vector<LinesCase> cases = {
      {"単語リスト",
       "会議\r\n買い物\r\n",
       0,
       {"会議", "買い物"},
       1,
       "単語リスト - キワ３の 選択",
       ""},
      {"単語リスト", "", 0, {}, 0, "単語リスト - キワ３の 選択", "単語データがありません"},
      {"定義ソート",
       "日付,予定,場所",
       2,
       {"日付 の上", "予定 現在の位置", "場所 の下"},
       2,
       "並び替えの選択 予定 現在の位置",
       ""},
      {"定義ソート", "日付,予定", 0, {"日付 の下", "予定 の下"}, 1, "並び替えの選択 日付 の下", ""},
      {"選択ソート",
       "会議,現在の位置 旅行,通院",
       0,
       {"会議", "現在の位置 旅行", "通院"},
       2,
       "並び替えの選択 現在の位置 旅行",
       ""},
      {"データコピー",
       "20240228,20240302",
       0,
       {"2024年 2月28日", "2024年 2月29日", "2024年 3月 1日", "2024年 3月 2日"},
       1,
       "データの貼り付け先の選択 2024年 2月28日",
       ""},
      // A range that names no dates in order shows nothing.
      {"データコピー", "20240302,20240301", 0, {}, 0, "データの貼り付け先の選択 ", ""},
      {"データコピー", "2024030,20240301", 0, {}, 0, "データの貼り付け先の選択 ", ""},
      {"データコピー", "20240230,20240301", 0, {}, 0, "データの貼り付け先の選択 ", ""},
  };
  for (const LinesCase& c : cases) {
    // The checks below do not show which case they belong to, so the trace adds the mode and
    // parameter to a failure.
    SCOPED_TRACE(std::string(c.mode) + " " + c.parameter);
    TListChoice choice = ListChoiceLines(c.mode, c.parameter, c.current, "キワ３");
    EXPECT_EQ(choice.lines, c.lines);
    EXPECT_EQ(choice.selected, c.selected);
    EXPECT_EQ(choice.spoken, c.spoken);
    EXPECT_EQ(choice.message, c.message);
  }
  // A year of dates is one line a day.
  EXPECT_EQ(ListChoiceLines("データコピー", "20240101,20241231", 0, "").lines.size(), 366u);
}

struct EnterCase {
  const char* mode;
  const char* parameter;
  int current;
  int second;
  int chosen;
  const char* message;
  const char* question;
  bool close;
  const char* formParam;
  int selectIndex;  // -1: not set
};

TEST(ListChoiceRulesTest, EnterOnALine) {
  const std::vector<EnterCase> cases = {
      {"データコピー", "20240228,20240302", 0, 0, 3, "", "", true, "20240301", -1},
      {"データコピー", "20241231,20250101", 0, 0, 2, "", "", true, "20250101", -1},
      {"単語リスト", "会議\r\n買い物", 0, 0, 2, "", "", true, "買い物", -1},
      {"定義ソート", "a,b,c,d", 3, 0, 1, "", "cをa の上に移動しますか", true, "変更", 1},
      {"定義ソート", "a,b,c,d", 2, 0, 4, "", "bを d の下に移動しますか", true, "変更", 4},
      // The second index may not be taken from either side.
      {"定義ソート", "a,b,c,d", 3, 2, 2, "この場所には並び替えは出来ません", "", false, "", -1},
      {"定義ソート", "a,b,c,d", 1, 3, 2, "この場所には並び替えは出来ません", "", false, "", -1},
      {"定義ソート", "a,b,c,d", 1, 3, 3, "", "aを c の下に移動しますか", true, "変更", 3},
      {"選択ソート", "x,現在の位置 y,z", 0, 0, 1, "", "現在の位置 yをxに移動しますか", true, "1",
       -1},
      {"選択ソート", "x,現在の位置 y,z", 0, 0, 3, "", "現在の位置 yを zに移動しますか", true, "3",
       -1},
      // No line chosen, or a line beyond the list: nothing happens.
      {"単語リスト", "会議", 0, 0, 0, "", "", false, "", -1},
      {"データコピー", "20240228,20240302", 0, 0, 9, "", "", false, "", -1},
  };
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.parameter + " " + std::to_string(c.chosen));
    // Enter is judged against the lines built here, so both calls need the same mode, parameter
    // and current.
    TListChoice choice = ListChoiceLines(c.mode, c.parameter, c.current, "");
    kiwa::TListChoiceOutcome outcome =
        ListChoiceEnter(c.mode, c.parameter, choice, c.chosen, c.current, c.second);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.question, c.question);
    EXPECT_EQ(outcome.close, c.close);
    EXPECT_EQ(outcome.formParam, c.formParam);
    // selectIndex counts only when setSelectIndex is true; otherwise it is compared as -1.
    EXPECT_EQ(outcome.setSelectIndex ? outcome.selectIndex : -1, c.selectIndex);
  }
}

}  // namespace
}  // namespace kiwa_test
