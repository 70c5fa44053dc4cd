#include "platform/shell/ini_file.h"

#include <errno.h>

#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/os_paths.h"
#include "platform/shell/whole_files.h"

namespace kura {
namespace {

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The section name of a header line, or false when line is none.
bool SectionOf(const std::string& line, std::string& section) {
  std::string trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return false;
  size_t close = trimmed.find(']');
  if (close == std::string::npos) return false;
  section = Trim(trimmed.substr(1, close - 1));
  return true;
}

// The key and value of an entry line, or false when line is none.
bool EntryOf(const std::string& line, std::string& key, std::string& value) {
  size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  key = Trim(line.substr(0, equals));
  value = Trim(line.substr(equals + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return true;
}

// One line's bytes as UTF-8: UTF-8 when they are valid UTF-8, else Shift-JIS when they are valid
// Shift-JIS; false when they are neither.
bool DecodeLine(const std::string& bytes, std::string& text) {
  if (IsValidUtf8(bytes)) {
    text = bytes;
    return true;
  }
  try {
    text = Cp932ToUtf8(bytes);
    return true;
  } catch (const ECodePageError&) {
    return false;
  }
}

// The file's lines as UTF-8; none when the file does not exist.
//
// The program writes its INI files in Shift-JIS, but a user may have saved one in UTF-8 with an
// editor. A whole file that is valid UTF-8 is read as UTF-8 (Japanese Shift-JIS text is practically
// never valid UTF-8, while UTF-8 text often passes as Shift-JIS of other characters, so this order
// cannot mistake one for the other); else a file that is valid Shift-JIS is read as Shift-JIS.
// A file that is neither is read line by line the same way, and a line that is neither is left
// out: its key reads as missing and a rewrite drops it.
std::vector<std::string> ReadIniLines(const std::string& name) {
  if (!PlainFileExists(name)) return {};
  std::string bytes = ReadWholeFile(name);
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  std::string text;
  if (DecodeLine(bytes, text)) return SplitLines(text);
  std::vector<std::string> lines;
  for (const std::string& raw : SplitLines(bytes)) {
    if (DecodeLine(raw, text)) lines.push_back(text);
  }
  return lines;
}

}  // namespace

std::string IniReadString(const std::string& name, const std::string& section,
                          const std::string& key, const std::string& defaultValue) {
  std::vector<std::string> lines = ReadIniLines(name);
  bool inSection = false;
  for (const std::string& line : lines) {
    std::string name2, entryKey, value;
    if (SectionOf(line, name2)) {
      if (inSection) break;
      inSection = SameNameASCII(name2, Trim(section));
      continue;
    }
    if (inSection && EntryOf(line, entryKey, value) && SameNameASCII(entryKey, Trim(key))) {
      return value.empty() ? defaultValue : value;
    }
  }
  return defaultValue;
}

void IniWriteString(const std::string& name, const std::string& section, const std::string& key,
                    const std::string& value) {
  std::vector<std::string> lines = ReadIniLines(name);
  const std::string newLine = Trim(key) + "=" + value;
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string found;
    if (SectionOf(lines[i], found) && SameNameASCII(found, Trim(section))) {
      header = i;
      break;
    }
  }
  if (header == lines.size()) {
    lines.push_back("[" + Trim(section) + "]");
    lines.push_back(newLine);
  } else {
    size_t insertAt = header + 1;
    bool replaced = false;
    for (size_t i = header + 1; i < lines.size(); ++i) {
      std::string found, entryKey, entryValue;
      if (SectionOf(lines[i], found)) break;
      if (EntryOf(lines[i], entryKey, entryValue)) {
        if (SameNameASCII(entryKey, Trim(key))) {
          lines[i] = newLine;
          replaced = true;
          break;
        }
        insertAt = i + 1;
      }
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  std::string bytes;
  try {
    bytes = Utf8ToCp932(text);
  } catch (const ECodePageError& e) {
    throw EInOutError("Cannot write the INI file " + name + ": " + e.what(), EILSEQ);
  }
  WriteWholeFile(name, bytes);
}

}  // namespace kura
