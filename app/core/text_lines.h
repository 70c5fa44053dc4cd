// Lines of a text and UTF-8 character steps, shared by the settings-text and string helpers.
//
// A text is split into lines at CR, LF or CR LF; a final line break ends the last line and opens
// no empty one ("a\r\n" is one line, "" is none). Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/string_list.h"

namespace kiwa {

inline constexpr std::string_view kCrLf = "\r\n";

// The dataset framework's split, the one rule for lines everywhere.
using kura::SplitLines;

// Every line followed by CR LF (a rebuilt text).
std::string JoinLinesEnded(const std::vector<std::string>& lines, size_t begin = 0,
                           size_t end = static_cast<size_t>(-1));

// The lines with CR LF between them, none after the last.
std::string JoinLines(const std::vector<std::string>& lines, size_t begin = 0,
                      size_t end = static_cast<size_t>(-1));

// The byte length of the UTF-8 character that starts with byte c (1 for a stray byte).
size_t Utf8CharLength(unsigned char c);

// The characters of text, each as its UTF-8 bytes.
std::vector<std::string_view> Utf8Chars(std::string_view text);

// position moved back to the start of the character it falls in (never below 0).
size_t Utf8Boundary(std::string_view text, size_t position);

// True when a equals b with ASCII letters compared case-insensitively.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kiwa
