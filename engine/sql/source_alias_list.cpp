/*
 * Sorts a list of names and searches it by halving, both with SameTextCompare, so Find needs Items
 * to be in that order already.
 */
#include "engine/sql/source_alias_list.h"

#include <algorithm>

#include "platform/os_locale.h"

namespace kura {

void TSourceAliasStringList::Sort() {
  std::stable_sort(Items.begin(), Items.end(), [](const std::string& a, const std::string& b) {
    return SameTextCompare(a, b) < 0;
  });
}

bool TSourceAliasStringList::Find(const std::string& name, size_t& index) const {
  bool found = false;
  size_t low = 0;
  size_t high = Items.size();  // one past the last candidate
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int compared = SameTextCompare(Items[middle], name);
    if (compared < 0) {
      low = middle + 1;
      continue;
    }
    high = middle;
    if (compared == 0) {
      found = true;
      // With duplicates accepted the search goes on leftwards to the first match. Without a match,
      // index is where the name would be inserted.
      if (!AcceptDuplicates) {
        low = middle;
        break;
      }
    }
  }
  index = low;
  return found;
}

}  // namespace kura
