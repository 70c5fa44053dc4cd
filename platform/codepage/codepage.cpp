/*
 * Converts text between UTF-8 and CP932, UTF-16LE or ISO-2022-JP by way of iconv, and checks UTF-8
 * by hand. The public conversions go through Convert, which opens a converter, runs the whole
 * input through it and closes it again, so no shift state passes from one call to the next. Strict
 * conversions end at the first bad sequence with an ECodePageError; lossy ones write U+FFFD and go
 * on.
 */
#include "platform/codepage/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>

namespace kura {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// One iconv converter, closed on destruction.
class Converter {
 public:
  Converter(const char* to, const char* from) : to_(to), from_(from) {
    handle_ = iconv_open(to, from);
    // Throwing here means the destructor does not run, so iconv_close is not given the failed
    // handle. Offset 0 stands for no place in the input.
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw ECodePageError(std::string("No converter from ") + from + " to " + to, 0);
    }
  }
  ~Converter() { iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts input. On a sequence that does not convert: strict -> throws; otherwise appends
  // replacement and skips skipUnit bytes of the input.
  std::string Run(std::string_view input, bool strict, size_t skipUnit,
                  std::string_view replacement) {
    std::string out;
    out.reserve(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[4096];
    for (;;) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      // A null input makes iconv write its closing shift sequence instead of converting; empty
      // input takes this way on the first round.
      size_t rc = inLeft == 0 ? iconv(handle_, nullptr, nullptr, &outPtr, &outLeft)
                              : iconv(handle_, &in, &inLeft, &outPtr, &outLeft);
      // errno is saved at once because the append below may allocate and change it.
      int error = errno;
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      if (rc != static_cast<size_t>(-1)) {
        if (inLeft == 0) {
          // Flush the shift state (ISO-2022-JP returns to ASCII at the end).
          outPtr = buffer;
          outLeft = sizeof buffer;
          iconv(handle_, nullptr, nullptr, &outPtr, &outLeft);
          out.append(buffer, static_cast<size_t>(outPtr - buffer));
          return out;
        }
        continue;
      }
      // A full buffer is no failure: in and inLeft already stand past the converted part, so the
      // next round goes on from there.
      if (error == E2BIG) continue;
      // iconv stops at the start of the bad or cut-off sequence, so with 10 bytes of input and 4
      // left the offset is 6.
      size_t offset = input.size() - inLeft;
      if (strict) {
        throw ECodePageError("Bytes at offset " + std::to_string(offset) + " are not valid " +
                                 from_ + " text (or have no " + to_ + " form)",
                             offset);
      }
      out.append(replacement);
      // The minimum matters for an odd trailing byte of UTF-16LE, where skipUnit is 2 but one byte
      // is left.
      size_t skip = std::min(skipUnit, inLeft);
      in += skip;
      inLeft -= skip;
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
      if (inLeft == 0) return out;
    }
  }

 private:
  iconv_t handle_;
  std::string to_;
  std::string from_;
};

std::string Convert(const char* to, const char* from, std::string_view input, bool strict,
                    size_t skipUnit = 1) {
  Converter converter(to, from);
  return converter.Run(input, strict, skipUnit, kReplacement);
}

}  // namespace

std::string Cp932ToUtf8(std::string_view bytes) { return Convert("UTF-8", "CP932", bytes, true); }

std::string Cp932ToUtf8Lossy(std::string_view bytes) {
  return Convert("UTF-8", "CP932", bytes, false);
}

std::string Utf8ToCp932(std::string_view text) { return Convert("CP932", "UTF-8", text, true); }

std::string Utf16LEToUtf8(std::string_view bytes) {
  return Convert("UTF-8", "UTF-16LE", bytes, true);
}

std::string Utf16LEToUtf8Lossy(std::string_view bytes) {
  // Skipping 2 bytes keeps the input aligned on UTF-16 units; a skip of 1 would pair the halves of
  // neighbouring units.
  return Convert("UTF-8", "UTF-16LE", bytes, false, 2);
}

std::string Utf8ToUtf16LE(std::string_view text) {
  return Convert("UTF-16LE", "UTF-8", text, true);
}

std::string Utf8ToIso2022Jp(std::string_view text) {
  return Convert("ISO-2022-JP", "UTF-8", text, true);
}

std::string Iso2022JpToUtf8(std::string_view bytes) {
  return Convert("UTF-8", "ISO-2022-JP", bytes, true);
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid, and the test keeps the loop below
    // inside the text.
    if (i + length > n) return false;
    for (size_t k = 1; k < length; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values past U+10FFFF and surrogates: C0 80 decodes to 0, below the
    // 0x80 that two bytes must reach, and ED A0 80 decodes to U+D800.
    if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace kura
