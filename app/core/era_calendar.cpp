/*
 * Looks eras up in one constant table and answers pointers into it, which callers must not free.
 */
#include "app/core/era_calendar.h"

#include <iterator>

namespace kiwa {
namespace {

constexpr TEra kEras[] = {
    {"明治", "M", 1868, 1, 1}, {"大正", "T", 1912, 7, 30}, {"昭和", "S", 1926, 12, 25},
    {"平成", "H", 1989, 1, 8}, {"令和", "", 2019, 5, 1},
};

}  // namespace

const TEra* EraOfDate(int year, int month, int day) {
  const int key = year * 10000 + month * 100 + day;
  const TEra* found = nullptr;
  for (const TEra& era : kEras) {
    // The last match wins, so kEras must stay in ascending order: 20190430 is below 20190501 and
    // stays 平成.
    if (key >= era.startYear * 10000 + era.startMonth * 100 + era.startDay) found = &era;
  }
  return found;
}

int EraYear(const TEra& era, int year) { return year - era.startYear + 1; }

const TEra* EraByName(const std::string& name) {
  for (const TEra& era : kEras) {
    if (name == era.name) return &era;
  }
  return nullptr;
}

}  // namespace kiwa
