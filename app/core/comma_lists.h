// Comma lists, lists with any separator, and key=value item lists.
//
// Items are numbered from 1 and are neither trimmed nor quoted; a list that is empty or holds only
// blanks (bytes up to and including the space) has no items, any other list one item more than it
// has separators. The item walk has fixed edges on which stored lists rely: item 0 is "", an item
// number beyond the last gives the last item that a separator follows, and a list ending in a
// separator has an empty last item. Pure functions; thread-safe.
#pragma once

#include <string>

namespace kiwa {

// Item n of a comma list (see above for the edges).
std::string GetCommaItem(const std::string& list, int n);

// Item n of a list with the separator text separator, walked as GetCommaItem walks.
std::string GetSepItem(const std::string& list, const std::string& separator, int n);

// 0 for an empty or blank list, else 1 + the number of commas.
int CommaCount(const std::string& list);

// 0 for an empty or blank list, else 1 + the number of occurrences of separator.
int SepCount(const std::string& list, const std::string& separator);

// The smallest item number whose item equals item exactly; 0 when none does.
int CommaIndexOf(const std::string& item, const std::string& list);

// The list rebuilt from its items with item n replaced by newValue (n outside 1..SepCount keeps
// every item); "" for a blank list.
std::string ReplaceSepItem(const std::string& list, const std::string& separator,
                           const std::string& newValue, int n);

// The value of key in a key=value item list; an item whose value holds another "=" is read without
// its leading "name=" (a field definition line "timeline=規定=..." gives "規定=..."). defaultValue
// when the key is absent or its value empty.
std::string ReadListValue(const std::string& list, const std::string& key,
                          const std::string& defaultValue, const std::string& separator);

// The list with key's item set to key=value: the first "key=" found in the list (as a substring)
// starts the item that is replaced, up to the next comma; without one, "," + key=value is appended.
std::string WriteListValue(const std::string& list, const std::string& key,
                           const std::string& value);

// The text of line before its first "="; "" when it holds none.
std::string NamePart(const std::string& line);

// The text of line after its first "="; the whole line when it holds none.
std::string ValuePart(const std::string& line);

// text with every occurrence of oldText replaced by newText, left to right, case-sensitive;
// inserted text is not searched again. An empty oldText changes nothing.
std::string ReplaceAll(const std::string& text, const std::string& oldText,
                       const std::string& newText);

}  // namespace kiwa
