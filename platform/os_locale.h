// Locale services of the operating-system layer: locale ids, locale-aware comparison and case
// mapping of UTF-8 texts.
//
// A locale id is a 32-bit Windows locale identifier (language id in the low 16 bits, sort id above
// it); it is mapped to an ICU locale (1041 is ja_JP, 0x10407 is de_DE@collation=phonebook). Locale
// id 0 means no locale: texts compare as unsigned bytes and case mapping touches ASCII letters
// only.
//
// With a locale, texts compare with an ICU collator of that locale at identical strength; when the
// collator finds them equal, their bytes decide. So texts order linguistically (accents and the
// Japanese voiced marks after their base letters, case after that, hiragana/katakana and width
// after that), and only byte-identical texts compare equal: か, が, カ and ｶ are four different
// keys.
//
// Case mapping with a locale maps every character by its simple (one-to-one) mapping for that
// locale and keeps a character whose mapped form has another UTF-8 length (ß stays ß, and under
// Turkish rules i stays i when upper-cased): a text never changes its length in bytes, so it still
// fits a fixed-width field or key, and mapping is idempotent.
//
// Texts are UTF-8. Ill-formed bytes are never rejected: each counts as one character of its own.
// A NUL byte ends a text, as it ends a zero-terminated string.
//
// Thread-safety: every routine here may be called from any thread at once. Collators are cached per
// thread and per locale, so comparisons never wait on each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kura {

// Builds a language id: sub shifted left by 10, or-ed with the low 8 bits of primary, limited to
// 18 bits.
uint32_t MakeLanguageID(uint32_t primary, uint32_t sub);
// The primary language of a language or locale id: its low 10 bits.
uint32_t PrimaryLanguageOf(uint32_t id);
// The sub-language of a language or locale id: the 6 bits above the primary language.
uint32_t SubLanguageOf(uint32_t id);
// Builds a locale id: sort shifted left by 16, or-ed with the 16-bit language id.
uint32_t MakeLocaleID(uint32_t language, uint32_t sort);

// True when locale names one of the locales of ListInstalledLocales(). Locale 0 is not installed:
// it is the absence of a locale.
bool IsInstalledLocale(uint32_t locale);

// One locale that the engine can use.
struct TInstalledLocale {
  uint32_t id = 0;          // the Windows locale id
  std::string icuName;      // the ICU locale it maps to, e.g. "ja_JP"
  std::string displayName;  // English display name, e.g. "Japanese (Japan)"
};

// The ICU locales that have a Windows locale id, with their alternative sort orders (0x10407 and
// the like), ordered by id, each id once. Built on the first call and kept; the result is a copy.
std::vector<TInstalledLocale> ListInstalledLocales();

// The ICU locale name of a locale id, empty when ICU knows no locale of that id.
std::string IcuLocaleName(uint32_t locale);

// The text up to its first NUL byte: how every routine here reads a text.
std::string_view UntilNul(std::string_view text);

// Byte offset of the character after the one starting at position (a whole UTF-8 sequence, or one
// byte of an ill-formed one). REQUIRES: position < text.size().
size_t NextCharOffset(std::string_view text, size_t position);

// Compares two characters, each given as its whole UTF-8 sequence: case-sensitive, under locale
// (see above), or as bytes with locale 0. Answers -1, 0 or 1.
int CompareLocaleCharPair(uint32_t locale, std::string_view left, std::string_view right);
inline int CompareCharsLocale(uint32_t locale, std::string_view left, std::string_view right) {
  return CompareLocaleCharPair(locale, left, right);
}

// Compares two texts and answers -1, 0 or 1.
// With a locale: collation order as described above; caseInsensitive compares the upper-cased
// texts; maxLength, when not 0, limits each text to its first maxLength characters.
// With locale 0: unsigned bytes, each text followed by its terminating NUL; caseInsensitive
// compares the ASCII upper-cased texts; the comparison covers maxLength bytes, or, when maxLength
// is 0, the left text and its terminator. So a left text that is a proper prefix of the right one
// compares lower, and texts that agree on their first maxLength bytes compare equal. The comparison
// stops at the terminators: bytes after them never count.
int CompareLocaleText(uint32_t locale, std::string_view left, std::string_view right,
                      bool caseInsensitive, size_t maxLength = 0);

// Case-insensitive comparison of names (tables, fields, extensions), never of data: the upper-cased
// texts (simple Unicode mapping, byte length kept) compared as unsigned bytes. Answers -1, 0 or 1.
int SameTextCompare(std::string_view left, std::string_view right);

// Case-map text in place under locale (ASCII letters only with locale 0). The byte length never
// changes. The (char*, size_t) forms map a buffer of that many bytes, stopping at a NUL byte.
void UpperCaseLocale(uint32_t locale, std::string& text);
void UpperCaseLocale(uint32_t locale, char* text, size_t length);
void LowerCaseLocale(uint32_t locale, std::string& text);
void LowerCaseLocale(uint32_t locale, char* text, size_t length);

}  // namespace kura
