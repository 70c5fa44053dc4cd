// The Japanese eras from Meiji on, for the era forms of dates: era name, era year and the letter
// that stands for the era in short forms (M, T, S, H; Reiwa has none in the program's forms).
// Eras start on the days the Japanese calendar of the desktop platform uses (Meiji on 1 January
// 1868). Pure; thread-safe.
#pragma once

#include <string>

namespace kiwa {

struct TEra {
  const char* name;    // "明治", "大正", "昭和", "平成", "令和"
  const char* letter;  // "M", "T", "S", "H"; "" for an era without a letter
  int startYear;
  int startMonth;
  int startDay;
};

// The era of a valid date, or nullptr for a date before Meiji.
const TEra* EraOfDate(int year, int month, int day);

// The era year (1 in the era's first year) of a date within era.
int EraYear(const TEra& era, int year);

// The era named name ("明治" ... "令和"), or nullptr.
const TEra* EraByName(const std::string& name);

}  // namespace kiwa
