#include "platform/os_locale.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace kura {

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

// Unsigned bytes, the shorter text first when one is a prefix of the other.
int compareBytes(std::string_view left, std::string_view right) {
  int c = std::memcmp(left.data(), right.data(), std::min(left.size(), right.size()));
  if (c != 0) return sign(c);
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

// The first count characters of text (all of it when it is shorter).
std::string_view firstChars(std::string_view text, size_t count) {
  size_t offset = 0;
  while (count > 0 && offset < text.size()) {
    offset = NextCharOffset(text, offset);
    --count;
  }
  return text.substr(0, offset);
}

void asciiCase(char* text, size_t length, bool upper) {
  for (size_t i = 0; i < length && text[i] != 0; ++i) {
    char c = text[i];
    if (upper && c >= 'a' && c <= 'z') text[i] = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') text[i] = static_cast<char>(c - 'A' + 'a');
  }
}

// Maps every character by its simple case mapping, keeping a character whose mapped form has
// another UTF-8 length. Under Turkic rules the dotted i and the dotless I map to letters of two
// bytes (İ, ı) and so stay as they are; every other Turkic mapping changes the length as well.
void unicodeCase(char* text, size_t length, bool upper, bool turkic) {
  auto* bytes = reinterpret_cast<uint8_t*>(text);
  size_t i = 0;
  while (i < length && bytes[i] != 0) {
    uint8_t b = bytes[i];
    if (b < 0x80) {
      if (upper && b >= 'a' && b <= 'z' && !(turkic && b == 'i')) bytes[i] = b - 'a' + 'A';
      if (!upper && b >= 'A' && b <= 'Z' && !(turkic && b == 'I')) bytes[i] = b - 'A' + 'a';
      ++i;
      continue;
    }
    int32_t window = static_cast<int32_t>(std::min<size_t>(4, length - i));
    int32_t used = 0;
    UChar32 c;
    U8_NEXT(bytes + i, used, window, c);
    if (c >= 0) {
      UChar32 mapped = upper ? u_toupper(c) : u_tolower(c);
      if (mapped != c && U8_LENGTH(mapped) == used) {
        int32_t at = 0;
        U8_APPEND_UNSAFE(bytes + i, at, mapped);
      }
    }
    i += used;
  }
}

std::string icuNameOf(uint32_t locale) {
  char name[ULOC_FULLNAME_CAPACITY + 1] = {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uloc_getLocaleForLCID(locale, name, ULOC_FULLNAME_CAPACITY, &status);
  if (U_FAILURE(status) || length <= 0 || length > ULOC_FULLNAME_CAPACITY) return {};
  return std::string(name, length);
}

bool isTurkic(const std::string& icuName) {
  char language[ULOC_LANG_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLanguage(icuName.c_str(), language, sizeof language, &status);
  if (U_FAILURE(status)) return false;
  return std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
}

// What a thread needs to compare and case-map under one locale. The collator is the thread's own
// clone: a collator must not be shared between threads without a lock, and a clone is cheap
// beside opening one.
struct LocaleTools {
  uint32_t locale = 0;
  UCollator* collator = nullptr;  // null when ICU could not open one: bytes decide then
  bool turkic = false;
};

// One opened collator per locale for the process, the prototype of the threads' clones. Kept
// until the process ends (never destroyed, so a thread still running at exit can clone from it).
class CollatorRegistry {
 public:
  LocaleTools Clone(uint32_t locale) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = prototypes_.find(locale);
    if (found == prototypes_.end()) {
      Prototype made;
      std::string name = icuNameOf(locale);  // unknown ids use the root collation
      made.turkic = isTurkic(name);
      UErrorCode status = U_ZERO_ERROR;
      made.collator = ucol_open(name.c_str(), &status);
      if (U_FAILURE(status)) {
        ucol_close(made.collator);
        made.collator = nullptr;
      } else {
        ucol_setStrength(made.collator, UCOL_IDENTICAL);
      }
      found = prototypes_.emplace(locale, made).first;
    }
    LocaleTools tools;
    tools.locale = locale;
    tools.turkic = found->second.turkic;
    if (found->second.collator != nullptr) {
      UErrorCode status = U_ZERO_ERROR;
      tools.collator = ucol_clone(found->second.collator, &status);
      if (U_FAILURE(status)) {
        ucol_close(tools.collator);
        tools.collator = nullptr;
      }
    }
    return tools;
  }

 private:
  struct Prototype {
    UCollator* collator = nullptr;
    bool turkic = false;
  };
  std::mutex mutex_;
  std::unordered_map<uint32_t, Prototype> prototypes_;
};

CollatorRegistry& registry() {
  static CollatorRegistry* instance = new CollatorRegistry;
  return *instance;
}

// The calling thread's clones, closed when the thread ends. A thread uses few locales, so a
// linear search beats a hash.
class ThreadLocaleTools {
 public:
  ThreadLocaleTools() = default;
  ThreadLocaleTools(const ThreadLocaleTools&) = delete;
  ThreadLocaleTools& operator=(const ThreadLocaleTools&) = delete;
  ~ThreadLocaleTools() {
    for (LocaleTools& tools : tools_) ucol_close(tools.collator);
  }

  const LocaleTools& Get(uint32_t locale) {
    for (const LocaleTools& tools : tools_) {
      if (tools.locale == locale) return tools;
    }
    tools_.push_back(registry().Clone(locale));
    return tools_.back();
  }

 private:
  std::vector<LocaleTools> tools_;
};

const LocaleTools& toolsFor(uint32_t locale) {
  thread_local ThreadLocaleTools threadTools;
  return threadTools.Get(locale);
}

int collate(const LocaleTools& tools, std::string_view left, std::string_view right) {
  if (tools.collator != nullptr && left.size() <= INT32_MAX && right.size() <= INT32_MAX) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result =
        ucol_strcollUTF8(tools.collator, left.data(), static_cast<int32_t>(left.size()),
                         right.data(), static_cast<int32_t>(right.size()), &status);
    if (U_SUCCESS(status) && result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
  }
  return compareBytes(left, right);
}

// Locale 0: count bytes of both texts, each followed by its terminator, stopping at the
// terminators.
int compareTerminated(std::string_view left, std::string_view right, size_t count) {
  size_t common = std::min({count, left.size(), right.size()});
  int c = std::memcmp(left.data(), right.data(), common);
  if (c != 0) return sign(c);
  if (common == count || left.size() == right.size()) return 0;
  // One text ends at common; the other still has a byte there, which is not NUL.
  return left.size() < right.size() ? -1 : 1;
}

std::vector<TInstalledLocale> buildInstalledLocales() {
  std::vector<uint32_t> ids;
  for (int32_t i = 0, n = uloc_countAvailable(); i < n; ++i) {
    uint32_t id = uloc_getLCID(uloc_getAvailable(i));
    if (id != 0) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Alternative sort orders share the language id and carry a sort id above it.
  size_t baseCount = ids.size();
  for (size_t i = 0; i < baseCount; ++i) {
    for (uint32_t sort = 1; sort <= 0xF; ++sort) {
      uint32_t candidate = MakeLocaleID(ids[i] & 0xFFFF, sort);
      std::string name = icuNameOf(candidate);
      if (!name.empty() && uloc_getLCID(name.c_str()) == candidate) ids.push_back(candidate);
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  std::vector<TInstalledLocale> locales;
  for (uint32_t id : ids) {
    TInstalledLocale locale;
    locale.id = id;
    locale.icuName = icuNameOf(id);
    if (locale.icuName.empty()) continue;
    UChar display[256];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uloc_getDisplayName(locale.icuName.c_str(), "en", display, 256, &status);
    if (U_SUCCESS(status) && length > 0 && length <= 256) {
      char utf8[1024];
      int32_t utf8Length = 0;
      status = U_ZERO_ERROR;
      u_strToUTF8(utf8, sizeof utf8, &utf8Length, display, length, &status);
      if (U_SUCCESS(status) && utf8Length <= static_cast<int32_t>(sizeof utf8)) {
        locale.displayName.assign(utf8, utf8Length);
      }
    }
    if (locale.displayName.empty()) locale.displayName = locale.icuName;
    locales.push_back(std::move(locale));
  }
  return locales;
}

const std::vector<TInstalledLocale>& installedLocales() {
  static const std::vector<TInstalledLocale> locales = buildInstalledLocales();
  return locales;
}

void mapCase(uint32_t locale, char* text, size_t length, bool upper) {
  if (locale == 0) {
    asciiCase(text, length, upper);
  } else {
    unicodeCase(text, length, upper, toolsFor(locale).turkic);
  }
}

}  // namespace

uint32_t MakeLanguageID(uint32_t primary, uint32_t sub) {
  return ((sub << 10) | (primary & 0xFF)) & 0x3FFFF;
}

uint32_t PrimaryLanguageOf(uint32_t id) { return id & 0x3FF; }

uint32_t SubLanguageOf(uint32_t id) { return (id >> 10) & 0x3F; }

uint32_t MakeLocaleID(uint32_t language, uint32_t sort) {
  return (sort << 16) | (language & 0xFFFF);
}

bool IsInstalledLocale(uint32_t locale) {
  const std::vector<TInstalledLocale>& locales = installedLocales();
  auto found =
      std::lower_bound(locales.begin(), locales.end(), locale,
                       [](const TInstalledLocale& entry, uint32_t id) { return entry.id < id; });
  return found != locales.end() && found->id == locale;
}

std::vector<TInstalledLocale> ListInstalledLocales() { return installedLocales(); }

std::string IcuLocaleName(uint32_t locale) { return icuNameOf(locale); }

std::string_view UntilNul(std::string_view text) {
  if (text.empty()) return text;  // memchr must not see the null pointer of an empty view
  const void* nul = std::memchr(text.data(), 0, text.size());
  if (nul == nullptr) return text;
  return text.substr(0, static_cast<const char*>(nul) - text.data());
}

size_t NextCharOffset(std::string_view text, size_t position) {
  int32_t window = static_cast<int32_t>(std::min<size_t>(4, text.size() - position));
  int32_t used = 0;
  U8_FWD_1(reinterpret_cast<const uint8_t*>(text.data() + position), used, window);
  return position + used;
}

int CompareLocaleCharPair(uint32_t locale, std::string_view left, std::string_view right) {
  if (locale == 0) return compareBytes(UntilNul(left), UntilNul(right));
  return CompareLocaleText(locale, left, right, false, 0);
}

int CompareLocaleText(uint32_t locale, std::string_view left, std::string_view right,
                      bool caseInsensitive, size_t maxLength) {
  left = UntilNul(left);
  right = UntilNul(right);
  if (locale == 0) {
    size_t count = maxLength != 0 ? maxLength : left.size() + 1;
    if (!caseInsensitive) return compareTerminated(left, right, count);
    std::string upperLeft(left.substr(0, std::min(count, left.size())));
    std::string upperRight(right.substr(0, std::min(count, right.size())));
    asciiCase(upperLeft.data(), upperLeft.size(), true);
    asciiCase(upperRight.data(), upperRight.size(), true);
    return compareTerminated(upperLeft, upperRight, count);
  }
  if (maxLength != 0) {
    left = firstChars(left, maxLength);
    right = firstChars(right, maxLength);
  }
  const LocaleTools& tools = toolsFor(locale);
  if (!caseInsensitive) return collate(tools, left, right);
  std::string upperLeft(left);
  std::string upperRight(right);
  unicodeCase(upperLeft.data(), upperLeft.size(), true, tools.turkic);
  unicodeCase(upperRight.data(), upperRight.size(), true, tools.turkic);
  return collate(tools, upperLeft, upperRight);
}

int SameTextCompare(std::string_view left, std::string_view right) {
  left = UntilNul(left);
  right = UntilNul(right);
  // Names are nearly always ASCII: compared in place, without copies, up to the first byte of a
  // longer character. Upper-casing keeps every character's byte length, so an ASCII prefix
  // upper-cases on its own and a difference in it decides, as does the end of the shorter text.
  const size_t common = std::min(left.size(), right.size());
  size_t i = 0;
  for (; i < common; ++i) {
    auto l = static_cast<uint8_t>(left[i]);
    auto r = static_cast<uint8_t>(right[i]);
    if (l >= 0x80 || r >= 0x80) break;
    if (l >= 'a' && l <= 'z') l = static_cast<uint8_t>(l - 'a' + 'A');
    if (r >= 'a' && r <= 'z') r = static_cast<uint8_t>(r - 'a' + 'A');
    if (l != r) return l < r ? -1 : 1;
  }
  if (i == common) {
    if (left.size() == right.size()) return 0;
    return left.size() < right.size() ? -1 : 1;
  }
  std::string upperLeft(left);
  std::string upperRight(right);
  unicodeCase(upperLeft.data(), upperLeft.size(), true, false);
  unicodeCase(upperRight.data(), upperRight.size(), true, false);
  return compareBytes(upperLeft, upperRight);
}

void UpperCaseLocale(uint32_t locale, std::string& text) {
  mapCase(locale, text.data(), text.size(), true);
}

void UpperCaseLocale(uint32_t locale, char* text, size_t length) {
  mapCase(locale, text, length, true);
}

void LowerCaseLocale(uint32_t locale, std::string& text) {
  mapCase(locale, text.data(), text.size(), false);
}

void LowerCaseLocale(uint32_t locale, char* text, size_t length) {
  mapCase(locale, text, length, false);
}

}  // namespace kura
