/*
 * Treats plain strings as lists: it counts, picks, finds and replaces items by 1-based position,
 * and reads and writes name=value items. Nothing is quoted or escaped, so a separator inside a
 * value splits that value. Loops over items take their bound from SepCount and leave the splitting
 * to GetSepItem, which scans from the start of the list on each call.
 */
#include "app/core/comma_lists.h"

namespace kiwa {
namespace {

bool IsBlank(const std::string& list) {
  for (char c : list) {
    // Control characters count as blank too. The cast keeps UTF-8 bytes above 0x7F from comparing
    // as negative where char is signed.
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

int CountOccurrences(const std::string& list, const std::string& separator) {
  if (separator.empty()) return 0;
  int count = 0;
  for (size_t at = list.find(separator); at != std::string::npos;
       at = list.find(separator, at + separator.size())) {
    ++count;
  }
  return count;
}

}  // namespace

std::string GetSepItem(const std::string& list, const std::string& separator, int n) {
  // UTF-8 never has a character's bytes inside another's, so a byte search for the separator finds
  // only whole characters.
  std::string result;
  std::string rest = list;
  // Each pass cuts one item off the front: for "a,b,c" and n = 2 it takes "a", then "b", and
  // stops. An n of 0 or less gives "".
  while (n > 0) {
    size_t at = separator.empty() ? std::string::npos : rest.find(separator);
    if (at != std::string::npos) {
      result = rest.substr(0, at);
      rest = rest.substr(at + separator.size());
      --n;
    } else {
      // The last item has no separator after it, so the remainder itself is the item.
      if (n == 1) result = rest;
      break;
    }
  }
  return result;
}

std::string GetCommaItem(const std::string& list, int n) { return GetSepItem(list, ",", n); }

int CommaCount(const std::string& list) { return SepCount(list, ","); }

int SepCount(const std::string& list, const std::string& separator) {
  // A blank list has no items, though "," has two empty ones (1 + 1 separator).
  if (IsBlank(list)) return 0;
  return 1 + CountOccurrences(list, separator);
}

int CommaIndexOf(const std::string& item, const std::string& list) {
  int count = CommaCount(list);
  for (int i = 1; i <= count; ++i) {
    if (GetCommaItem(list, i) == item) return i;
  }
  return 0;
}

std::string ReplaceSepItem(const std::string& list, const std::string& separator,
                           const std::string& newValue, int n) {
  int count = SepCount(list, separator);
  std::string result;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) result += separator;
    result += i == n ? newValue : GetSepItem(list, separator, i);
  }
  return result;
}

std::string ReadListValue(const std::string& list, const std::string& key,
                          const std::string& defaultValue, const std::string& separator) {
  int count = SepCount(list, separator);
  for (int i = 1; i <= count; ++i) {
    std::string item = GetSepItem(list, separator, i);
    size_t equals = item.find('=');
    // An item with two or more "=" loses its first part: "x=a=1" is read as name "a" with value
    // "1".
    if (equals != std::string::npos && item.find('=', equals + 1) != std::string::npos) {
      item = item.substr(equals + 1);
    }
    // NamePart gives "" for an item without "="; the second test keeps such an item from matching
    // an empty key.
    if (NamePart(item) == key && item.find('=') != std::string::npos) {
      std::string value = ValuePart(item);
      return value.empty() ? defaultValue : value;
    }
  }
  return defaultValue;
}

std::string WriteListValue(const std::string& list, const std::string& key,
                           const std::string& value) {
  const std::string item = key + "=" + value;
  size_t at = list.find(key + "=");
  if (at == std::string::npos) return list + "," + item;
  size_t comma = list.find(',', at);
  std::string rest = comma == std::string::npos ? "" : list.substr(comma);
  // The text from the next comma on is kept: setting a to 9 in "a=1,b=2" gives "a=9,b=2".
  return list.substr(0, at) + item + rest;
}

std::string NamePart(const std::string& line) {
  size_t equals = line.find('=');
  return equals == std::string::npos ? "" : line.substr(0, equals);
}

std::string ValuePart(const std::string& line) {
  size_t equals = line.find('=');
  // Without "=" the whole line is the value, whereas NamePart then gives "".
  return equals == std::string::npos ? line : line.substr(equals + 1);
}

std::string ReplaceAll(const std::string& text, const std::string& oldText,
                       const std::string& newText) {
  if (oldText.empty()) return text;
  std::string result;
  size_t start = 0;
  for (size_t at = text.find(oldText); at != std::string::npos; at = text.find(oldText, start)) {
    result.append(text, start, at - start);
    result += newText;
    // The search goes on behind the match in the original text, so inserted text is not searched
    // again and a newText holding oldText cannot loop forever. Replacing "aa" by "b" in "aaa"
    // gives "ba".
    start = at + oldText.size();
  }
  result.append(text, start, std::string::npos);
  return result;
}

}  // namespace kiwa
