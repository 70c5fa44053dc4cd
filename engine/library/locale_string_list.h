// TLocaleStringList: a sorted list of strings, each with an object of the caller's, whose order and
// searches follow a locale case-insensitively (CompareLocaleText; locale 0 orders bytes).
//
// Adding a string that equals one already held (case-insensitively) leaves the list unchanged,
// unless duplicates are accepted. Changing the locale does not re-sort; call Sort.
//
// Thread-safety: none; the owner serialises access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kura {

class TLocaleStringList {
 public:
  TLocaleStringList() = default;
  virtual ~TLocaleStringList() = default;

  uint32_t Locale() const { return locale_; }
  void SetLocale(uint32_t locale) { locale_ = locale; }
  bool AcceptDuplicates() const { return acceptDuplicates_; }
  void SetAcceptDuplicates(bool accept) { acceptDuplicates_ = accept; }

  size_t Count() const { return items_.size(); }
  // REQUIRES: index < Count().
  const std::string& Strings(size_t index) const { return items_[index].text; }
  void* Objects(size_t index) const { return items_[index].object; }
  void SetObject(size_t index, void* object) { items_[index].object = object; }

  // Inserts text with object at its place in the order and answers its index; when an equal
  // string is held and duplicates are not accepted, answers that string's index and changes
  // nothing. The object is the caller's: the list never deletes it.
  size_t Add(std::string_view text, void* object = nullptr);
  // REQUIRES: index < Count().
  void Delete(size_t index);
  void Clear() { items_.clear(); }

  // Sorts the list (stable) by the list's comparison.
  virtual void Sort();

  // Binary search for text. Answers true when an item equals it; index becomes the found item
  // (the first of equal items when duplicates are accepted) or the place where text belongs.
  virtual bool Find(std::string_view text, size_t& index) const;
  // As Find, but an item ending in "*" equals every text that begins with the item's characters
  // before the "*" (an item "*" alone equals every text).
  virtual bool FindMask(std::string_view text, size_t& index) const;
  // As Find, comparing at most length characters (bytes with locale 0) and searching from the
  // index passed in onwards.
  virtual bool FindPrefix(std::string_view text, size_t& index, size_t length) const;

 private:
  struct Item {
    std::string text;
    void* object;
  };
  // The binary search of Find and its variants; compare answers item versus text.
  template <typename Compare>
  bool Search(size_t low, size_t& index, Compare compare) const;

  std::vector<Item> items_;
  uint32_t locale_ = 0;
  bool acceptDuplicates_ = false;
};

// Two absent lists are equal, one absent list is not; otherwise the lists are equal when they
// have the same count and item i of each compares equal under locale, case-insensitively.
bool LocaleListsEqual(uint32_t locale, const TLocaleStringList* first,
                      const TLocaleStringList* second);

}  // namespace kura
