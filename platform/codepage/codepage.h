// Conversion between the program's UTF-8 texts and the code pages of the files, downloads and mail
// that come from outside: Windows code page 932 (Shift-JIS with the Windows characters such as ～
// and ①, iconv's "CP932"), UTF-16LE, and ISO-2022-JP.
//
// Two kinds of callers: reading a user's file must not silently change what it holds, so the strict
// routines throw ECodePageError naming the byte offset of the first sequence that does not convert;
// where garbage is expected and harmless (a text deciphered with the wrong key) the lossy routines
// put U+FFFD in place of each sequence they cannot convert.
//
// Thread-safety: every routine may be called from any thread (each call opens its own converter).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kura {

// A text that does not convert. what() tells the code pages and the byte offset, e.g.
// "Bytes at offset 12 are not valid CP932 text".
class ECodePageError : public std::runtime_error {
 public:
  ECodePageError(const std::string& message, size_t offset)
      : std::runtime_error(message), offset_(offset) {}
  // The offset in the input (bytes) of the first sequence that does not convert.
  size_t Offset() const { return offset_; }

 private:
  size_t offset_;
};

// The UTF-16LE byte-order mark.
inline constexpr std::string_view kUtf16LEBom = "\xFF\xFE";

// CP932 bytes to UTF-8. Throws ECodePageError on bytes that are no CP932 character.
std::string Cp932ToUtf8(std::string_view bytes);

// UTF-8 to CP932 bytes. Throws ECodePageError on invalid UTF-8 or a character that CP932 lacks (the
// offset counts bytes of the UTF-8 text).
std::string Utf8ToCp932(std::string_view text);

// UTF-16LE bytes (without a byte-order mark) to UTF-8. Throws on a lone surrogate or an odd
// trailing byte.
std::string Utf16LEToUtf8(std::string_view bytes);

// As Utf16LEToUtf8, but each unit that does not convert (and an odd trailing byte) becomes U+FFFD.
std::string Utf16LEToUtf8Lossy(std::string_view bytes);

// As Cp932ToUtf8, but each byte that does not start a valid character becomes U+FFFD.
std::string Cp932ToUtf8Lossy(std::string_view bytes);

// UTF-8 to UTF-16LE bytes (without a byte-order mark). Throws on invalid UTF-8.
std::string Utf8ToUtf16LE(std::string_view text);

// UTF-8 to ISO-2022-JP (JIS X 0208 with the escapes, ending in ASCII). Throws on invalid UTF-8 or a
// character that ISO-2022-JP cannot hold (half-width katakana among them).
std::string Utf8ToIso2022Jp(std::string_view text);

// ISO-2022-JP bytes to UTF-8. Throws on invalid sequences.
std::string Iso2022JpToUtf8(std::string_view bytes);

// True when text is valid UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace kura
