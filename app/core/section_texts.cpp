/*
 * Reads and changes settings texts by splitting them into lines, finding a header line and working
 * on the lines below it. Sections and blocks end differently: a section stops at the next line
 * that begins with "[", a block only at its own end line, so block content may hold bracketed
 * lines. The writers build the whole text anew from the lines; WriteSectionValue changes its
 * argument, while WriteBlock returns the result.
 */
#include "app/core/section_texts.h"

#include <vector>

#include "app/core/text_lines.h"

namespace kiwa {
namespace {

// The index of the first line equal to header (case ignored), or lines.size().
size_t FindHeader(const std::vector<std::string>& lines, const std::string& header) {
  for (size_t i = 0; i < lines.size(); ++i) {
    // The whole line must match, so a header with trailing blanks is not found.
    if (EqualsIgnoringCase(lines[i], header)) return i;
  }
  return lines.size();
}

// The text of line before its first "=" ("" when it holds none).
std::string KeyOfLine(const std::string& line) {
  size_t equals = line.find('=');
  return equals == std::string::npos ? std::string() : line.substr(0, equals);
}

// Brackets given as an empty text or a single character yield empty marks here and in CloseBracket
// instead of an out-of-range substr.
std::string OpenBracket(const std::string& brackets) {
  return brackets.empty() ? "" : brackets.substr(0, 1);
}

std::string CloseBracket(const std::string& brackets) {
  return brackets.size() < 2 ? "" : brackets.substr(1, 1);
}

}  // namespace

std::string ReadSectionValue(const std::string& text, const std::string& section,
                             const std::string& key, const std::string& defaultValue) {
  std::vector<std::string> lines = SplitLines(text);
  size_t header = FindHeader(lines, "[" + section + "]");
  // For a missing section header equals lines.size(), so the loop does not run and the default is
  // returned.
  for (size_t i = header + 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!line.empty() && line[0] == '[') break;
    size_t equals = line.find('=');
    // Compares the entire part before "=", so key "id" does not match "id2=5".
    if (equals != std::string::npos && line.compare(0, equals, key) == 0) {
      std::string value = line.substr(equals + 1);
      // The first line with the key decides: when its value is empty the default is given, and
      // later lines with the same key are not looked at. A value may itself hold "=": "a=b=c"
      // gives "b=c".
      return value.empty() ? defaultValue : value;
    }
  }
  return defaultValue;
}

void WriteSectionValue(std::string& text, const std::string& section, const std::string& key,
                       const std::string& value) {
  std::vector<std::string> lines = SplitLines(text);
  const std::string newLine = key + "=" + value;
  size_t header = FindHeader(lines, "[" + section + "]");
  if (header == lines.size()) {
    lines.push_back("[" + section + "]");
    lines.push_back(newLine);
  } else {
    // The section ends at the next line beginning with "[": "[END]" or the next section's header.
    // Scanning on past another header would overwrite that section's line of the same key.
    bool replaced = false;
    for (size_t i = header + 1; i < lines.size(); ++i) {
      if (!lines[i].empty() && lines[i][0] == '[') break;
      // KeyOfLine gives "" for a line without "=", so without the first test an empty key would
      // match and overwrite such a line.
      if (lines[i].find('=') != std::string::npos && KeyOfLine(lines[i]) == key) {
        lines[i] = newLine;
        replaced = true;
        break;
      }
    }
    // Inserting right below the header keeps the new line inside the section, ahead of any "[END]"
    // line.
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(header + 1), newLine);
  }
  text = JoinLinesEnded(lines);
}

std::string ReadBlock(const std::string& text, const std::string& name,
                      const std::string& brackets) {
  std::vector<std::string> lines = SplitLines(text);
  size_t header = FindHeader(lines, OpenBracket(brackets) + name + CloseBracket(brackets));
  if (header == lines.size()) return "";
  const std::string endLine = OpenBracket(brackets) + "END" + CloseBracket(brackets);
  size_t end = header + 1;
  while (end < lines.size() && lines[end] != endLine) ++end;
  // The end index is not included, so the end line stays out of the result. A header directly
  // followed by its end line reads as "", the same as a missing block.
  return JoinLines(lines, header + 1, end);
}

std::string WriteBlock(const std::string& text, const std::string& name,
                       const std::string& brackets, const std::string& newBlock) {
  const std::string headerLine = OpenBracket(brackets) + name + CloseBracket(brackets);
  const std::string endLine = OpenBracket(brackets) + "END" + CloseBracket(brackets);
  std::vector<std::string> lines = SplitLines(text);
  size_t header = FindHeader(lines, headerLine);
  if (header == lines.size()) {
    // The header and end line are added again below, so only the inner lines are taken from
    // newBlock; a text without such a block is itself used as the content.
    std::string inner = ReadBlock(newBlock, name, brackets);
    if (inner.empty()) inner = newBlock;
    // The first CR LF ends the last line of text and the second makes the empty line; an empty
    // text gets neither, so the header comes first.
    std::string result = text.empty() ? "" : text + std::string(kCrLf) + std::string(kCrLf);
    return result + headerLine + std::string(kCrLf) + inner + std::string(kCrLf) + endLine;
  }
  size_t end = header + 1;
  while (end < lines.size() && lines[end] != endLine) ++end;
  // Without an end line everything after the header goes; with one, the lines after it stay.
  size_t after = end < lines.size() ? end + 1 : lines.size();
  // The new block takes the old one's place. JoinLines leaves no final CR LF, so two are needed to
  // end the line before and set an empty line between.
  return JoinLines(lines, 0, header) + std::string(kCrLf) + std::string(kCrLf) + newBlock +
         std::string(kCrLf) + std::string(kCrLf) + JoinLines(lines, after);
}

std::string FirstLine(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  // The test for no lines is needed because front() on an empty vector is undefined.
  return lines.empty() ? "" : lines.front();
}

}  // namespace kiwa
