#include "engine/library/paths.h"

#include <algorithm>

namespace kura {

namespace {

constexpr char kDelimiter = '\\';

// Byte offset of the "." that starts the extension of name, npos when it has none: its last "."
// unless one of the `stops` characters follows it.
size_t ExtensionStart(std::string_view name, std::string_view stops) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return dot;
  if (name.find_first_of(stops, dot + 1) != std::string_view::npos) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string ForwardToBackSlashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', kDelimiter);
  return out;
}

std::string IncludeTrailingBackslash(std::string_view path) {
  std::string out(TrimBlanks(path));
  if (!out.empty() && out.back() != kDelimiter) out += kDelimiter;
  return out;
}

std::string ExcludeTrailingBackslash(std::string_view path) {
  path = TrimBlanks(path);
  if (path.ends_with(kDelimiter)) path.remove_suffix(1);
  return std::string(path);
}

std::string ExcludeLeadingBackslash(std::string_view path) {
  path = TrimBlanks(path);
  if (path.starts_with(kDelimiter)) path.remove_prefix(1);
  return std::string(path);
}

namespace {

// The path without blanks at either end and without the backslashes then at its end (its start).
std::string_view withoutTrailingBackslashes(std::string_view path) {
  path = TrimBlanks(path);
  while (path.ends_with(kDelimiter)) path.remove_suffix(1);
  return path;
}
std::string_view withoutLeadingBackslashes(std::string_view path) {
  path = TrimBlanks(path);
  while (path.starts_with(kDelimiter)) path.remove_prefix(1);
  return path;
}

// StripBackslashes without a copy: the trailing backslashes go first, then the leading ones.
std::string_view strippedBackslashes(std::string_view path) {
  return withoutLeadingBackslashes(withoutTrailingBackslashes(path));
}

}  // namespace

std::string StripTrailingBackslashes(std::string_view path) {
  return std::string(withoutTrailingBackslashes(path));
}

std::string StripLeadingBackslashes(std::string_view path) {
  return std::string(withoutLeadingBackslashes(path));
}

std::string StripBackslashes(std::string_view path) {
  return std::string(strippedBackslashes(path));
}

std::string RemoveFileExtension(std::string_view name, std::string_view extension) {
  const size_t dot = ExtensionStart(name, "\\");
  if (dot == std::string_view::npos) return std::string(name);
  if (!extension.empty() && !SameTextAscii(name.substr(dot), extension)) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string ForceFileExtension(std::string_view name, std::string_view oldExtension,
                               std::string_view newExtension) {
  name = TrimBlanks(name);
  const size_t dot = ExtensionStart(name, "\\:");
  const std::string_view current =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  std::string out(name);
  if (SameTextAscii(current, oldExtension)) out.resize(name.size() - current.size());
  out += newExtension;
  return out;
}

std::string ExtractFileNameNoExt(std::string_view path, std::string_view extension) {
  path = TrimBlanks(path);
  const size_t delimiter = path.find_last_of("\\:");
  if (delimiter != std::string_view::npos) path.remove_prefix(delimiter + 1);
  return RemoveFileExtension(path, extension);
}

bool IsPathQualified(std::string_view name) {
  // Blanks at the ends are neither "\\" nor ":": the whole name is searched, byte by byte (every
  // table a statement names passes here).
  return std::any_of(name.begin(), name.end(), [](char c) { return c == kDelimiter || c == ':'; });
}

bool IsMemoryDatabaseName(std::string_view name) {
  return SameTextAscii(strippedBackslashes(name), "Memory");
}

}  // namespace kura
