// TImportParser: cuts the text of a delimited import file into tokens - plain values, values in
// single or double quotes, the delimiter, CR, LF and the end of the text - counting lines and
// columns, and raises the import errors with the place where the text went wrong.
//
// The parser works in place on a zero-terminated text that the caller owns and keeps alive; it
// never reads past the terminator.
//
// Thread-safety: one parser is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace kura {

class TDataCursor;

class TImportParser {
 public:
  // Token types; a delimiter token has the delimiter's character code as its type.
  static constexpr uint8_t kEndOfText = 0;
  static constexpr uint8_t kValue = 1;
  static constexpr uint8_t kSingleQuoted = 3;
  static constexpr uint8_t kDoubleQuoted = 4;
  static constexpr uint8_t kLineFeed = 10;
  static constexpr uint8_t kCarriageReturn = 13;

  // cursor is context only (may be nullptr).
  explicit TImportParser(TDataCursor* cursor = nullptr) : Cursor(cursor) {}
  virtual ~TImportParser() = default;
  TImportParser(const TImportParser&) = delete;
  TImportParser& operator=(const TImportParser&) = delete;

  // Starts on text (zero-terminated): every position at its start, type 0, line 1.
  void SetLine(const char* text);
  // Scans the next token and returns its type. An unterminated quoted value raises.
  uint8_t NextToken();
  // Counts a line: the caller calls it after the line feed that ends a line.
  void NextLine();
  // Steps over blanks (" " only).
  void SkipBlanks();
  bool IsToken(uint8_t type) const { return TokenType == type; }
  // The raw characters of the current token.
  std::string TokenText() const;
  // The value of the current token: a quoted value without its quotes, doubled quotes of its kind
  // made single; any other token its raw characters with doubled quotes of both kinds made single.
  std::string TokenString() const;
  // 1-based column of the current token in its line.
  int32_t Column() const { return static_cast<int32_t>(TokenStart - LineStart) + 1; }

  // Each raises ErrorCode at the current line and column, with TableName and DatabaseName.
  // message + " in " + ReadObject.
  [[noreturn]] void Error(const std::string& message) const;
  // "Invalid expression " + token text + " found  in " + ReadObject.
  [[noreturn]] void ErrorInvalid() const;
  // "Missing c in ..." when the token starts at the end of the text, a LF or a CR; otherwise
  // "Expected c but instead found " + token text + " in ...".
  [[noreturn]] void ErrorMissingChar(char c) const;

  TDataCursor* Cursor = nullptr;
  char Delimiter = ',';
  uint16_t ErrorCode = 0;
  std::string TableName;
  std::string DatabaseName;
  std::string ReadObject;
  const char* Text = nullptr;
  const char* Cur = nullptr;
  const char* TokenStart = nullptr;
  uint8_t TokenType = kEndOfText;
  const char* QuoteEnd = nullptr;
  int32_t LineNo = 0;
  const char* LineStart = nullptr;

 private:
  void scanQuoted(char quote, uint8_t type);
};

}  // namespace kura
