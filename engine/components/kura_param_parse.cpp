/*
 * Cuts one statement out of a script and turns its named markers into "?", collecting the names in
 * order of appearance. ParseSQL moves a StatementScanner over the text, which copies bytes to the
 * output and counts lines on the way. Position, line and column go in and come out, so calling
 * again with the returned values gives the next statement. Unclosed quotes, brackets and comments
 * raise nothing and run to the end of the text.
 */
#include <cstdint>

#include "engine/components/kura_params.h"

namespace kura {

namespace {

bool isNameByte(uint8_t c) {
  // Bytes from 128 on let UTF-8 letters into a name without decoding them.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '!' || c == '$' || c == '@' || (c >= 128 && c <= 254);
}

// Walks sql from a 0-based index, keeping the line count and the start of the current line.
class StatementScanner {
 public:
  StatementScanner(std::string_view sql, size_t index, int line)
      : sql_(sql), index_(index), line_(line) {}

  bool AtEnd() const { return index_ >= sql_.size(); }
  uint8_t Peek(size_t ahead = 0) const {
    // The 0 past the end looks like a real zero byte in the text, so loops ask AtEnd as well.
    return index_ + ahead < sql_.size() ? static_cast<uint8_t>(sql_[index_ + ahead]) : 0;
  }
  bool Starts(std::string_view text) const { return sql_.substr(index_).starts_with(text); }

  // Passes one byte, counting a line break (CR LF counts once, at its LF).
  void Pass() {
    const char c = sql_[index_++];
    if (c == '\n' || (c == '\r' && (AtEnd() || sql_[index_] != '\n'))) {
      ++line_;
      // Has to follow the increment, so that the new line starts after the break.
      lineStart_ = index_;
      sawLineBreak_ = true;
    }
  }
  // Passes one byte and copies it into out.
  void Copy(std::string& out) {
    out += sql_[index_];
    Pass();
  }

  // Copies blanks (bytes below 33) and comments.
  void CopyBlanksAndComments(std::string& out) {
    while (!AtEnd()) {
      if (Peek() < 33) {
        Copy(out);
      } else if (Starts("--")) {
        while (!AtEnd() && Peek() != '\n' && Peek() != '\r') Copy(out);
      } else if (Starts("/*")) {
        Copy(out);
        Copy(out);
        while (!AtEnd() && !Starts("*/")) Copy(out);
        if (!AtEnd()) {
          Copy(out);
          Copy(out);
        }
      } else {
        return;
      }
    }
  }

  size_t Index() const { return index_; }
  int Line() const { return line_; }
  size_t LineStart() const { return lineStart_; }
  bool SawLineBreak() const { return sawLineBreak_; }

 private:
  std::string_view sql_;
  size_t index_;
  int line_;
  size_t lineStart_ = 0;
  bool sawLineBreak_ = false;
};

// Reads a marker's name after its ":" (which is passed already).
std::string readMarkerName(StatementScanner& scan) {
  std::string name;
  if (scan.Peek() == '"' && !scan.AtEnd()) {
    scan.Pass();
    while (!scan.AtEnd()) {
      if (scan.Peek() == '"') {
        // A doubled quote stands for one quote within the name: :"a""b" names a"b.
        if (scan.Peek(1) == '"') {
          name += '"';
          scan.Pass();
          scan.Pass();
          continue;
        }
        scan.Pass();
        break;
      }
      name += static_cast<char>(scan.Peek());
      scan.Pass();
    }
  } else if (scan.Peek() == '[' && !scan.AtEnd()) {
    scan.Pass();
    while (!scan.AtEnd() && scan.Peek() != ']') {
      name += static_cast<char>(scan.Peek());
      scan.Pass();
    }
    if (!scan.AtEnd()) scan.Pass();
  } else {
    while (!scan.AtEnd() && isNameByte(scan.Peek())) {
      name += static_cast<char>(scan.Peek());
      scan.Pass();
    }
  }
  return name;
}

}  // namespace

TSQLStatementCut ParseSQL(std::string_view sql, size_t& position, int& line, int& column) {
  TSQLStatementCut cut;
  cut.statementLine = line;
  cut.statementColumn = column;
  // Position counts from 1 and the scanner from 0; 0 and 1 both mean the start of the text.
  const size_t entryIndex = position == 0 ? 0 : position - 1;
  StatementScanner scan(sql, entryIndex, line);
  std::string& out = cut.statementText;
  while (true) {
    // Comments are taken first, so a colon or semicolon inside one is neither a marker nor an end.
    scan.CopyBlanksAndComments(out);
    if (scan.AtEnd()) break;
    const uint8_t c = scan.Peek();
    if (c == '\'' || c == '"') {
      scan.Copy(out);
      while (!scan.AtEnd()) {
        if (scan.Peek() == c) {
          // A doubled quote does not close the literal; both are copied, since the output must
          // remain valid SQL.
          if (scan.Peek(1) == c) {
            scan.Copy(out);
            scan.Copy(out);
            continue;
          }
          scan.Copy(out);
          break;
        }
        scan.Copy(out);
      }
    } else if (c == '[') {
      while (!scan.AtEnd() && scan.Peek() != ']') scan.Copy(out);
      if (!scan.AtEnd()) scan.Copy(out);
    } else if (c == ':') {
      scan.Pass();
      std::string name = readMarkerName(scan);
      // "a = :x" becomes "a = ?" with the name x. A colon without a name also gives "?", but adds
      // no name.
      out += '?';
      if (!name.empty()) cut.paramNames.push_back(std::move(name));
    } else if (c == ';') {
      scan.Pass();
      // Blanks and comments after the semicolon go to this statement, so the next one starts at
      // its first token. For "A; B" the text is "A " and the position returned is 4; the semicolon
      // itself is dropped.
      scan.CopyBlanksAndComments(out);
      break;
    } else {
      scan.Copy(out);
    }
  }
  position = scan.Index() + 1;
  line = scan.Line();
  // Without a line break the scanner doesn't know where the line began, as it may have started in
  // its middle, so the bytes passed are added to the old column. Columns count bytes, not
  // characters.
  if (scan.SawLineBreak()) {
    column = static_cast<int>(scan.Index() - scan.LineStart()) + 1;
  } else {
    column += static_cast<int>(scan.Index() - entryIndex);
  }
  return cut;
}

}  // namespace kura
