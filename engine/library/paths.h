// Path and file-name rules of the engine, on paths in Windows form: "\" separates folders, "/"
// is accepted as the alternative separator, ":" follows a drive letter and "." starts an
// extension. The operating-system layer alone translates such paths for the system.
//
// Unless a routine says otherwise it first trims blanks (the blank and the control characters
// up to 0x20) from both ends of its input. Extensions are compared case-insensitively in ASCII:
// names of engine files and their extensions are ASCII. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "engine/library/text_scan.h"

namespace kura {

inline constexpr std::string_view PathDelimiterText = "\\";
inline constexpr std::string_view AltPathDelimiterText = "/";
inline constexpr std::string_view DriveDelimiterText = ":";
inline constexpr std::string_view ExtensionDelimiterText = ".";

// The ASCII upper case of c; every other byte as it is.
constexpr char AsciiUpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// ASCII case-insensitive equality. Inline: names of fields and tables are compared by the dozen
// for every statement, and most pairs differ in length or in their first bytes.
inline bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && AsciiUpperChar(a[i]) != AsciiUpperChar(b[i])) return false;
  return true;
}

// SameTextAscii for names, which are told apart by their last byte first: the names of one
// family (text1, text2, text3) differ only there.
inline bool SameNameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || AsciiUpperChar(a.back()) == AsciiUpperChar(b.back())) && SameTextAscii(a, b);
}

// Every "/" becomes "\" (no trimming).
std::string ForwardToBackSlashes(std::string_view path);

// The path with "\" appended, unless it is empty or already ends with "\".
std::string IncludeTrailingBackslash(std::string_view path);

// The path without one trailing / one leading "\".
std::string ExcludeTrailingBackslash(std::string_view path);
std::string ExcludeLeadingBackslash(std::string_view path);

// The path without any trailing / leading / leading and trailing "\".
std::string StripTrailingBackslashes(std::string_view path);
std::string StripLeadingBackslashes(std::string_view path);
std::string StripBackslashes(std::string_view path);

// No trimming. name cut before its last "." unless it has no "." or a "\" follows the last ".".
// When extension (with its dot, e.g. ".dat") is not empty the cut happens only when the name's
// extension equals it (ASCII case-insensitively).
std::string RemoveFileExtension(std::string_view name, std::string_view extension = {});

// When the trimmed name's extension (from its last "." after the last "\" or ":", with the dot;
// empty when there is none) equals oldExtension (ASCII case-insensitively) it is replaced by
// newExtension; otherwise newExtension is appended: ("table.tmp", ".dat", ".dbk") gives
// "table.tmp.dbk", ("table.dat", ".dat", ".dbk") gives "table.dbk".
std::string ForceFileExtension(std::string_view name, std::string_view oldExtension,
                               std::string_view newExtension);

// The part of the trimmed path after its last "\" or ":", then RemoveFileExtension with
// extension.
std::string ExtractFileNameNoExt(std::string_view path, std::string_view extension = {});

// True when the trimmed name holds ":" or "\": a path rather than a bare database or table name.
bool IsPathQualified(std::string_view name);

// True when StripBackslashes of name equals "Memory" (ASCII case-insensitively): the name of the
// in-memory database.
bool IsMemoryDatabaseName(std::string_view name);

}  // namespace kura
