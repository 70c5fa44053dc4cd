/*
 * Keeps the items in the order of CompareLocaleText and finds them by one shared binary search, to
 * which Find, FindMask and FindPrefix each pass their own comparison. Add uses Find both to detect
 * an equal string and to get the place of insertion, so the items must be in order under the
 * current locale before either is called.
 */
#include "engine/library/locale_string_list.h"

#include <algorithm>

#include "platform/os_locale.h"

namespace kura {

namespace {
// Characters of text as CompareLocaleText counts them: bytes with locale 0, else UTF-8 characters.
size_t lengthOf(uint32_t locale, std::string_view text) {
  if (locale == 0) return text.size();
  size_t count = 0;
  for (size_t offset = 0; offset < text.size(); offset = NextCharOffset(text, offset)) ++count;
  return count;
}
}  // namespace

// Finds the first item in [low, size) that does not compare below the text. compare must answer
// negative for items before the match, zero for matches and positive after them.
template <typename Compare>
bool TLocaleStringList::Search(size_t low, size_t& index, Compare compare) const {
  size_t high = items_.size();  // the search range is [low, high)
  bool found = false;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    int c = compare(items_[middle].text);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle;
      if (c == 0) {
        found = true;
        // Without duplicates one match is enough, and low == high ends the loop. With duplicates
        // the search goes on to the left: for b in a, b, b, c it meets index 2, then 1, then a at
        // 0, and answers 1.
        if (!acceptDuplicates_) low = middle;
      }
    }
  }
  index = low;
  return found;
}

size_t TLocaleStringList::Add(std::string_view text, void* object) {
  size_t index = 0;
  // With duplicates accepted, index is the first equal item, so the new one goes in front of its
  // equals.
  if (Find(text, index) && !acceptDuplicates_) return index;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index),
                Item{std::string(text), object});
  return index;
}

void TLocaleStringList::Delete(size_t index) {
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TLocaleStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
    return CompareLocaleText(locale_, a.text, b.text, true, 0) < 0;
  });
}

bool TLocaleStringList::Find(std::string_view text, size_t& index) const {
  return Search(0, index, [&](const std::string& item) {
    return CompareLocaleText(locale_, item, text, true, 0);
  });
}

bool TLocaleStringList::FindMask(std::string_view text, size_t& index) const {
  return Search(0, index, [&](const std::string& item) {
    if (!item.empty() && item.back() == '*') {
      // The limit is in characters, not bytes, to suit CompareLocaleText. The item "ab*" gives 2
      // and so equals "abc".
      size_t prefix = lengthOf(locale_, item) - 1;
      if (prefix == 0) return 0;  // "*" alone: a limit of 0 would mean no limit
      return CompareLocaleText(locale_, item, text, true, prefix);
    }
    return CompareLocaleText(locale_, item, text, true, 0);
  });
}

bool TLocaleStringList::FindPrefix(std::string_view text, size_t& index, size_t length) const {
  // A start beyond the end is cut to the count: the range is then empty, and the answer is false
  // with index at the count.
  return Search(std::min(index, items_.size()), index, [&](const std::string& item) {
    return CompareLocaleText(locale_, item, text, true, length);
  });
}

bool LocaleListsEqual(uint32_t locale, const TLocaleStringList* first,
                      const TLocaleStringList* second) {
  // True only when both are nullptr.
  if (first == nullptr || second == nullptr) return first == second;
  if (first->Count() != second->Count()) return false;
  for (size_t i = 0; i < first->Count(); ++i) {
    // Compares by position under the locale passed in, not the lists' own; the objects play no
    // part.
    if (CompareLocaleText(locale, first->Strings(i), second->Strings(i), true, 0) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace kura
