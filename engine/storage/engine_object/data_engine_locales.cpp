// The engine's locale list and its lookups.
#include <unicode/uloc.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

constexpr uint32_t kGermanPrimaryLanguage = 7;
constexpr uint32_t kGermanStandardSubLanguage = 1;
constexpr uint32_t kPhoneBookSort = 1;

// The abbreviated name of an ICU locale: its three-letter language code in capitals ("JPN"), empty
// when ICU has none.
std::string shortNameOf(const std::string& icuName) {
  std::string code = uloc_getISO3Language(icuName.c_str());
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return code;
}

// The first locale of the list whose name equals name case-insensitively, nullptr when none.
const TDataLocale* localeNamed(TEngineObjectList<TDataLocale>& locales, std::string_view name) {
  auto guard = locales.Lock();
  for (size_t i = 0; i < locales.Count(); ++i) {
    if (SameTextCompare(locales.At(i)->Name(), name) == 0) return locales.At(i);
  }
  return nullptr;
}

}  // namespace

// Every Startup rebuilds the list from scratch: the installed locales in their standard sort
// order, each German (Germany) locale followed by its phone-book order, sorted by name, and
// "ANSI Standard" as entry 0.
void TDataEngine::BuildLocaleList() {
  locales_.FreeAll();
  std::vector<std::unique_ptr<TDataLocale>> found;
  for (const TInstalledLocale& installed : ListInstalledLocales()) {
    // Alternative sort orders are not locales of their own; the one the list offers is added
    // below, under its own name.
    if ((installed.id >> 16) != 0) continue;
    std::string shortName = shortNameOf(installed.icuName);
    if (shortName.empty()) continue;
    found.push_back(
        std::make_unique<TDataLocale>(this, installed.id, installed.displayName, shortName));
    if (PrimaryLanguageOf(installed.id) == kGermanPrimaryLanguage &&
        SubLanguageOf(installed.id) == kGermanStandardSubLanguage) {
      found.push_back(
          std::make_unique<TDataLocale>(this, MakeLocaleID(installed.id & 0xFFFF, kPhoneBookSort),
                                        "German (German Phone Book)", "DEP"));
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& left, const auto& right) {
    return CompareLocaleNames(*left, *right) < 0;
  });
  locales_.Insert(std::make_unique<TDataLocale>(this, 0, "ANSI Standard", "ANSI"));
  for (auto& locale : found) locales_.Insert(std::move(locale));
}

bool TDataEngine::LocaleAvailable(uint32_t id) { return id == 0 || IsInstalledLocale(id); }

void TDataEngine::ensureLocaleList() {
  if (!localesWanted_ || localesBuilt_) return;
  BuildLocaleList();
  localesBuilt_ = true;
}

TEngineObjectList<TDataLocale>& TDataEngine::Locales() {
  auto guard = locales_.Lock();
  ensureLocaleList();
  return locales_;
}

bool TDataEngine::LocaleNameExists(std::string_view name) {
  return localeNamed(Locales(), name) != nullptr;
}

uint32_t TDataEngine::FindLocaleID(std::string_view name) {
  auto guard = locales_.Lock();
  const TDataLocale* locale = localeNamed(Locales(), name);
  return locale != nullptr ? locale->ID() : 0;
}

const TCollationTable& TDataEngine::GetCollationTable(uint32_t id) {
  auto guard = locales_.Lock();
  // Entry 0 is the byte order: id 0 needs no list.
  if (id != 0) ensureLocaleList();
  // Asked at every open of a table with a locale: one search under the lock already held.
  if (TDataLocale* locale = locales_.FindFirst([id](const TDataLocale& l) { return l.ID() == id; }))
    return locale->GetCollationTable();
  if (locales_.Count() > 0) return locales_.At(0)->GetCollationTable();
  // Entry 0 is "ANSI Standard", whose table is the byte order; an engine that has not started
  // has no list yet and answers the same.
  return IdentityCollationTable();
}

}  // namespace kura
