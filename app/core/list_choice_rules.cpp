/*
 * Builds the lines of the list-choice dialog for a mode and works out what Enter on one of them
 * means. ListChoiceLines makes the choice that the window shows, and the same choice goes back
 * into ListChoiceEnter with the chosen line number. Both read the same parameter text, so it must
 * not change in between. An unknown mode gives no lines, and Enter then does nothing.
 */
#include "app/core/list_choice_rules.h"

#include "app/core/comma_lists.h"
#include "app/core/date_helpers.h"
#include "app/core/string_helpers.h"
#include "app/core/text_lines.h"

namespace kiwa {
namespace {

// Comma items count from 1 while the vector counts from 0, so item n is found at index n - 1.
std::vector<std::string> CommaItems(const std::string& list) {
  std::vector<std::string> items;
  const int count = CommaCount(list);
  for (int i = 1; i <= count; ++i) items.push_back(GetCommaItem(list, i));
  return items;
}

// The first and last date of a データコピー parameter; false when they name no dates in order.
bool DateRange(const std::string& parameter, int32_t& first, int32_t& last) {
  const std::string a = GetCommaItem(parameter, 1);
  const std::string b = GetCommaItem(parameter, 2);
  // Exactly eight digits are required before std::stoi, so the largest value, 99999999, still fits
  // in int32_t.
  if (a.size() != 8 || b.size() != 8 || !IsAllDigits(a) || !IsAllDigits(b)) return false;
  first = std::stoi(a);
  last = std::stoi(b);
  try {
    // Equal dates give 0 and count as a range of one day. The outputs are already written at this
    // point, so callers may use them only when the result is true.
    return DaysBetweenInt(first, last) >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The name of the line at the current position of a sort list.
std::string SortQuestion(const std::string& currentName, const std::string& chosenLine,
                         bool before) {
  return currentName + (before ? "を" : "を ") + chosenLine + "に移動しますか";
}

}  // namespace

int SelectIndex2 = 0;

TListChoice ListChoiceLines(const std::string& mode, const std::string& parameter, int current,
                            const std::string& productTitle) {
  TListChoice choice;
  if (mode == "単語リスト") {
    choice.caption = "単語リスト - " + productTitle;
    for (const std::string& line : SplitLines(parameter)) choice.lines.push_back(line);
    if (choice.lines.empty()) {
      choice.message = "単語データがありません";
    } else {
      choice.selected = 1;
    }
    choice.spoken = choice.caption + "の 選択";
  } else if (mode == "定義ソート" || mode == "選択ソート") {
    choice.caption = "移動先";
    const std::vector<std::string> names = CommaItems(parameter);
    if (mode == "定義ソート") {
      for (int i = 1; i <= static_cast<int>(names.size()); ++i) {
        // With names "A,B,C" and current 2 the lines are "A の上", "B 現在の位置" and "C の下".
        choice.lines.push_back(names[i - 1] + (i < current    ? " の上"
                                               : i == current ? " 現在の位置"
                                                              : " の下"));
      }
      // A current position outside the list leaves selected at 0, and the first line is then taken
      // below.
      if (current >= 1 && current <= static_cast<int>(names.size())) choice.selected = current;
    } else {
      choice.lines = names;
      for (int i = 1; i <= static_cast<int>(names.size()); ++i) {
        if (names[i - 1].find("現在の位置") != std::string::npos) {
          choice.selected = i;
          break;
        }
      }
    }
    if (choice.selected == 0 && !choice.lines.empty()) choice.selected = 1;
    choice.spoken = "並び替えの選択 " +
                    (choice.selected > 0 ? choice.lines[choice.selected - 1] : std::string());
  } else if (mode == "データコピー") {
    choice.caption = "データの貼り付け先";
    int32_t first = 0, last = 0;
    if (DateRange(parameter, first, last)) {
      // "20240228,20240301" gives three lines, since AddDaysInt steps through the calendar and
      // 2024 has a 29 February. The cap cuts off a longer range without a message.
      for (int32_t day = first; day <= last && choice.lines.size() < kMaxDateLines;
           day = AddDaysInt(day, 1)) {
        choice.lines.push_back(FormatDateInt(day, "年月日"));
      }
    }
    if (!choice.lines.empty()) choice.selected = 1;
    choice.spoken =
        choice.caption + "の選択 " + (choice.selected > 0 ? choice.lines[0] : std::string());
  }
  return choice;
}

TListChoiceOutcome ListChoiceEnter(const std::string& mode, const std::string& parameter,
                                   const TListChoice& choice, int chosen, int current, int second) {
  TListChoiceOutcome outcome;
  // Also covers an empty list, where no line number is valid; the default outcome keeps the dialog
  // open.
  if (chosen < 1 || chosen > static_cast<int>(choice.lines.size())) return outcome;
  const std::string& line = choice.lines[chosen - 1];
  if (mode == "データコピー") {
    int32_t first = 0, last = 0;
    if (!DateRange(parameter, first, last)) return outcome;
    outcome.close = true;
    outcome.formParam = std::to_string(AddDaysInt(first, chosen - 1));
  } else if (mode == "単語リスト") {
    outcome.close = true;
    outcome.formParam = line;
  } else if (mode == "定義ソート") {
    const std::vector<std::string> names = CommaItems(parameter);
    if (second > 0 &&
        ((second < current && chosen == second) || (second > current && chosen == second - 1))) {
      outcome.message = "この場所には並び替えは出来ません";
      return outcome;
    }
    // Taken from the parameter because the shown lines carry a position suffix. Moving C to the
    // first line asks "CをA の上に移動しますか".
    const std::string currentName =
        current >= 1 && current <= static_cast<int>(names.size()) ? names[current - 1] : "";
    outcome.question = SortQuestion(currentName, line, chosen < current);
    // close is set together with the question, so the window must ask first and act on the rest
    // only after a Yes.
    outcome.close = true;
    outcome.formParam = "変更";
    outcome.setSelectIndex = true;
    outcome.selectIndex = chosen;
  } else if (mode == "選択ソート") {
    const int marked = choice.selected;
    const std::string currentName = marked > 0 ? choice.lines[marked - 1] : "";
    outcome.question = SortQuestion(currentName, line, chosen < marked);
    outcome.close = true;
    outcome.formParam = std::to_string(chosen);
  }
  return outcome;
}

}  // namespace kiwa
