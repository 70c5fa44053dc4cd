// Character classes of the SQL and filter scanners, on single bytes. Every byte from 128 to 254
// may start a name, so UTF-8 letters (whose bytes all lie in 0x80..0xF4) are taken whole into
// identifiers. Pure functions, safe from any thread.
#pragma once

namespace kura {

// "A".."Z", "a".."z", "_" and the bytes 128..254 (not 255).
constexpr bool IsIdentStartChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}

// "0".."9".
constexpr bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// IsIdentStartChar or IsDigitChar.
constexpr bool IsIdentChar(char c) { return IsIdentStartChar(c) || IsDigitChar(c); }

// "!", "$" and "@": allowed inside names after the first character.
constexpr bool IsSpecialIdentChar(char c) { return c == '!' || c == '$' || c == '@'; }

// "*", "+", ",", "-", ".", "/", ":", ";", "<", "=", ">", "\" and "`".
constexpr bool IsOperatorChar(char c) {
  switch (c) {
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '\\':
    case '`':
      return true;
    default:
      return false;
  }
}

}  // namespace kura
