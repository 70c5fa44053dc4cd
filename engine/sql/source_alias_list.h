// TSourceAliasStringList: a list of correlation names that the optimiser sorts and searches. Items
// compare case-insensitively by the system's name comparison (SameTextCompare).
//
// Thread-safety: none.
#pragma once

#include <string>
#include <vector>

namespace kura {

class TSourceAliasStringList {
 public:
  // Appends name (the list is then unsorted until Sort).
  void Add(const std::string& name) { Items.push_back(name); }
  // Sorts the items; equal items keep their order.
  void Sort();
  // Binary search of a sorted list: true when an item equals name, with index on it; otherwise
  // index is where name would go. Without AcceptDuplicates the search stops at the first equal
  // item it meets; with it, it goes on to the first of the equal items.
  bool Find(const std::string& name, size_t& index) const;

  bool AcceptDuplicates = false;
  std::vector<std::string> Items;
};

}  // namespace kura
