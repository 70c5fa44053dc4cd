/*
 * Keeps the key list's parallel arrays in step, looks for active callback filters and tears the
 * filter list down.
 */
#include "engine/storage/cursor/visible_set.h"

#include <algorithm>

namespace kura {

void TVisibleKeyList::RemoveRecord(uint32_t n) {
  const auto found = std::find(records.begin(), records.end(), n);
  if (found == records.end()) return;
  const auto i = static_cast<size_t>(found - records.begin());
  records.erase(found);
  // With 8-byte keys, entry 2 occupies bytes 16 to 23.
  const auto at = keys.begin() + static_cast<ptrdiff_t>(i * keySize);
  keys.erase(at, at + keySize);
  // Removing the current entry leaves position on its successor, or equal to Count() if it was
  // last.
  if (position > i) --position;
}

TVisibleSet::~TVisibleSet() {
  for (auto& filter : list) handles.Release(filter.get());
}

bool TVisibleSet::AnyActiveCallback() const {
  return std::any_of(list.begin(), list.end(),
                     [](const auto& f) { return f->IsCallback && f->IsActive; });
}

void TVisibleSet::FreeAll() {
  // Release takes the filter's pointer, so it must precede list.clear(), which destroys the
  // filters.
  for (auto& filter : list) handles.Release(filter.get());
  list.clear();
  keyList.Clear();
}

}  // namespace kura
