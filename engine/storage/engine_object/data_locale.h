// TDataLocale: one locale that tables may use, with its collation table, and the comparisons that
// order the engine's locale list.
//
// The collation table lists the 256 byte values in the locale's order of single characters:
// entries 0 to 31 hold the bytes 0 to 31, entries 32 to 255 the bytes 32 to 255 sorted by
// CompareCollationChars. So entry 0 is the lowest character and entry 255 the highest; key ranges
// pad string keys with them. Texts are UTF-8: a byte from 128 to 255 is not a character on its
// own, and as a one-byte text it compares as the ill-formed character it is under the locale's
// comparison (above the letters, then by byte value), so entry 255 is still a byte that a padded
// key can hold and that orders above the characters before it.
//
// Thread-safety: a locale is shared by every cursor of the engine; GetCollationTable may be called
// from any thread (the table is built once).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace kura {

class TDataEngine;

using TCollationTable = std::array<uint8_t, 256>;

// The table of locale 0: every byte in its own place.
const TCollationTable& IdentityCollationTable();

// Compares the one-byte texts left and right under locale (CompareLocaleText: collation, then the
// bytes; locale 0 compares the byte values). Answers -1, 0 or 1.
int CompareCollationChars(uint32_t locale, uint8_t left, uint8_t right);

// Builds the collation table of locale (see above).
TCollationTable BuildCollationTable(uint32_t locale);

class TDataLocale {
 public:
  TDataLocale(TDataEngine* engine, uint32_t id, std::string name, std::string shortName)
      : engine_(engine), id_(id), name_(std::move(name)), shortName_(std::move(shortName)) {}
  TDataLocale(const TDataLocale&) = delete;
  TDataLocale& operator=(const TDataLocale&) = delete;

  TDataEngine* Engine() const { return engine_; }
  // The Windows locale id; 0 for "ANSI Standard".
  uint32_t ID() const { return id_; }
  // The language name, e.g. "Japanese (Japan)".
  const std::string& Name() const { return name_; }
  // The abbreviated name, e.g. "JPN".
  const std::string& ShortName() const { return shortName_; }

  // The locale's collation table, built on the first call; later calls return the same table.
  const TCollationTable& GetCollationTable();

 private:
  TDataEngine* engine_;
  uint32_t id_;
  std::string name_;
  std::string shortName_;
  std::once_flag collationBuilt_;
  TCollationTable collation_{};
};

// Compares two locales by name, case-sensitively (CompareLocaleText with the English (United
// States) collation, bytes deciding ties). Answers -1, 0 or 1.
int CompareLocaleNames(const TDataLocale& left, const TDataLocale& right);

}  // namespace kura
