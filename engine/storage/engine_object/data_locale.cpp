/*
 * Gives each locale an order of the single byte values and orders the locales themselves by name.
 * GetCollationTable hands out one shared identity table for id 0; for other ids it builds the
 * locale's own table once, by sorting a copy of the identity with CompareCollationChars. Names are
 * compared under one fixed collation, whatever locales are involved.
 */
#include "engine/storage/engine_object/data_locale.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "platform/os_locale.h"

namespace kura {

namespace {

// English (United States): the order in which locale names are listed.
constexpr uint32_t kLocaleNameOrder = 0x0409;

}  // namespace

const TCollationTable& IdentityCollationTable() {
  static const TCollationTable table = [] {
    TCollationTable identity;
    std::iota(identity.begin(), identity.end(), 0);
    return identity;
  }();
  return table;
}

int CompareCollationChars(uint32_t locale, uint8_t left, uint8_t right) {
  const char l = static_cast<char>(left);
  const char r = static_cast<char>(right);
  return CompareLocaleText(locale, std::string_view(&l, 1), std::string_view(&r, 1), false);
}

TCollationTable BuildCollationTable(uint32_t locale) {
  TCollationTable table = IdentityCollationTable();
  if (locale == 0) return table;
  // The stable sort leaves bytes that compare equal in ascending byte order.
  std::stable_sort(table.begin() + 32, table.end(), [locale](uint8_t left, uint8_t right) {
    return CompareCollationChars(locale, left, right) < 0;
  });
  return table;
}

const TCollationTable& TDataLocale::GetCollationTable() {
  // One byte-order table for id 0, whether the locale list was built or not.
  if (id_ == 0) return IdentityCollationTable();
  // Threads arriving during the build wait for it; if it throws, the next call tries again.
  std::call_once(collationBuilt_, [this] { collation_ = BuildCollationTable(id_); });
  return collation_;
}

int CompareLocaleNames(const TDataLocale& left, const TDataLocale& right) {
  return CompareLocaleText(kLocaleNameOrder, left.Name(), right.Name(), false);
}

}  // namespace kura
