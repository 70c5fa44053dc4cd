// Sectioned settings texts ("[section]" headers and key=value lines) and named blocks (a
// "[name]" or "{name}" header, inner lines, and "[END]" or "{END}"): the form of the basic
// settings file, the settings rows of set_t, the parameter texts that windows hand to each other,
// the table definition file and the setup guide text.
//
// Section and block headers are matched as whole lines with ASCII letter case ignored; keys,
// "[END]" and end lines exactly. No routine reports failure: what is missing gives the default.
// Pure functions; thread-safe.
#pragma once

#include <string>

namespace kiwa {

// The value after the first "=" of the first line of section whose name before the first "="
// equals key; the section runs from its header to the next line beginning with "[". defaultValue
// when the section or key is missing or the value is empty.
std::string ReadSectionValue(const std::string& text, const std::string& section,
                             const std::string& key, const std::string& defaultValue);

// Sets key=value in section of text. Without the section, its header and the key line are
// appended. Otherwise the first line of the section (up to the next line beginning with "[", the
// "[END]" line included) whose name equals key is replaced, or the key line is inserted right after
// the header. The text is rebuilt with CR LF after every line.
void WriteSectionValue(std::string& text, const std::string& section, const std::string& key,
                       const std::string& value);

// The inner lines of the block name: brackets is "[]" or "{}". "" when the header is missing; the
// lines after the header up to the end line (or the end of the text), joined by CR LF without a
// final CR LF.
std::string ReadBlock(const std::string& text, const std::string& name,
                      const std::string& brackets);

// text with the block name replaced by newBlock (which carries its own header and end line), or,
// when text has no such block, with the block appended after an empty line: header, the inner lines
// of newBlock (newBlock itself when it holds no such block) and the end line.
std::string WriteBlock(const std::string& text, const std::string& name,
                       const std::string& brackets, const std::string& newBlock);

// The first line of text; "" for an empty text.
std::string FirstLine(const std::string& text);

}  // namespace kiwa
