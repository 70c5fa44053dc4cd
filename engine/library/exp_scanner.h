// TExpressionScanner: the tokenizer of filter and SQL text, with line and column tracking, the
// token tests the SQL statement grammar uses, and the error reports of the expression parser.
//
// Token types (TokenType()): 0 end of text, 1 identifier, 2 [bracketed name], 3 'string',
// 4 "quoted name", 5 "#" and a character code, 6 integer literal, 7 floating-point literal; any
// other value is the code of a one-character token ("(" 40, ")" 41, ...).
//
// Blanks (bytes 1..32), "--" line comments and "/* */" comments are skipped before each token; LF,
// CR and CR LF each count as one line break. Columns count characters (UTF-8 sequences), from the
// first column given to SetText on the first line and from 1 on later lines.
//
// Errors raise through RaiseExpressionError with ErrorCode, ContextDatabase, ContextTable and the
// line and column of the token concerned; messages end in " in " + ContextText.
//
// Thread-safety: none; one scanner per owner, used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/exp_errors.h"
#include "engine/library/exp_token.h"
#include "engine/library/paths.h"

namespace kura {

class THandleObject;

namespace ett {
inline constexpr uint8_t End = 0;
inline constexpr uint8_t Identifier = 1;
inline constexpr uint8_t BracketName = 2;
inline constexpr uint8_t String = 3;
inline constexpr uint8_t QuotedName = 4;
inline constexpr uint8_t CharCode = 5;
inline constexpr uint8_t Integer = 6;
inline constexpr uint8_t Float = 7;
}  // namespace ett

class TExpressionScanner : public TExpressionReporter {
 public:
  explicit TExpressionScanner(THandleObject* owner) : Owner(owner) {}
  TExpressionScanner(const TExpressionScanner&) = delete;
  TExpressionScanner& operator=(const TExpressionScanner&) = delete;
  virtual ~TExpressionScanner() = default;

  // Takes a copy of text and starts at its beginning on firstLine and firstColumn. The first token
  // is not yet scanned (TokenType() is 0 until NextToken).
  void SetText(std::string_view text, int32_t firstLine = 1, int32_t firstColumn = 1);
  // Drops the text; every position back to its start.
  void Clear();
  const std::string& GetText() const { return source_; }

  // Scans the next token and answers its type. REQUIRES: a text was set.
  uint8_t NextToken();
  uint8_t TokenType() const { return tokenType_; }
  // The raw text of the current token.
  std::string TokenText() const;
  // The same text in place: valid until the next token is scanned or the text is set again.
  std::string_view TokenView() const {
    return std::string_view(source_).substr(tokenStart_, cur_ - tokenStart_);
  }
  // The current token without its quotes or brackets, doubled quotes made single.
  std::string TokenString() const;

  bool IsName() const;
  bool IsStringLiteral() const { return tokenType_ == ett::String; }
  // True for an identifier equal to word ignoring ASCII case. Asked for many words at every
  // identifier: a word of another length is told apart before any character is compared.
  bool IsKeyword(std::string_view word) const {
    if (tokenType_ != ett::Identifier || cur_ - tokenStart_ != word.size()) return false;
    // Most words of that length differ in the first letter (ignoring ASCII case, as
    // SameTextAscii compares): told apart without the call. An identifier is never empty.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return upper(source_[tokenStart_]) == upper(word.front()) && SameTextAscii(TokenView(), word);
  }
  bool IsToken(uint8_t type) const { return tokenType_ == type; }
  // Whether the text after the current token surely holds no operator that continues an
  // expression whose operand the current token is: what follows (after blanks) is the end of the
  // text, "," or ")", or a word other than AND, OR, NOT, LIKE, BETWEEN, IN, IS and MOD. Looks
  // ahead without scanning: no state changes and nothing is raised. False when unsure.
  bool OperandEndsHere() const;

  // ErrorExpected(word) unless IsKeyword(word).
  void CheckKeyword(std::string_view word) const;
  // ErrorMissingChar(type) unless IsToken(type).
  void CheckToken(uint8_t type) const;
  // NextToken and true when IsToken(type); false otherwise.
  bool SkipToken(uint8_t type);
  // CheckToken(type), then NextToken.
  void ExpectToken(uint8_t type);

  // The current token becomes the marked token; MarkedText runs from it to the end of the
  // current token.
  void MarkTokenStart();
  std::string MarkedText() const;
  int32_t Line() const { return tokenLine_; }
  int32_t Column() const;
  int32_t MarkLine() const { return markLine_; }
  int32_t MarkColumn() const;

  void MarkStatementStart() { statementStart_ = tokenStart_; }
  // Where the statement start stands, to put it back after a nested statement was read.
  size_t StatementStartPosition() const { return statementStart_; }
  void SetStatementStartPosition(size_t position) { statementStart_ = position; }
  void MarkClauseStart() { clauseStart_ = tokenStart_; }
  // Text from the statement (clause) start to the end of the token before the current one; the
  // clause text without CR and LF.
  std::string StatementText() const;
  std::string ClauseText() const;

  // A new token whose Text is MarkedText, at the marked position, with the scanner's Query.
  // "Expression is too long" once the text has made MaxExpressionTokens tokens.
  TExpToken* NewToken() const;

  // "Expected <what> but instead found <token text> in <context>", or at the end of the text
  // "Missing <what> in <context>"; at the current token, or the marked text when atMark.
  [[noreturn]] void ErrorExpected(std::string_view what, bool atMark = false) const;
  // "Invalid expression <token text> found  in <context>" at the current or the marked token.
  [[noreturn]] void ErrorInvalid(bool atMark = false) const;
  // "Missing <c> in <context>" when the current token starts at the end of the text or at a line
  // break, else "Expected <c> but instead found <token text> in <context>".
  [[noreturn]] void ErrorMissingChar(uint8_t character) const;
  // message + " in " + ContextText at the current token.
  [[noreturn]] void ErrorAtToken(const std::string& message) const;

  THandleObject* Owner = nullptr;
  THandleObject* Query = nullptr;

 private:
  char At(size_t position) const { return position < source_.size() ? source_[position] : '\0'; }
  bool AtEnd(size_t position) const { return position >= source_.size(); }
  // Skips one line break at cur_ when there is one.
  bool SkipLineBreak();
  void SkipBlanksAndComments();
  void ScanQuoted(char closing, bool doubling, uint8_t type);
  void ScanNumber(bool startsWithDot);
  struct ColumnCache {
    size_t lineStart = static_cast<size_t>(-1);
    size_t position = 0;
    size_t characters = 0;
  };
  int32_t ColumnOf(size_t position, size_t lineStart, int32_t firstColumn,
                   ColumnCache& cache) const;

  std::string source_;
  bool hasText_ = false;
  // The text holds only ASCII bytes (a column is then its byte offset in the line), and
  // holds a line break somewhere.
  bool asciiText_ = true;
  bool hasLineBreak_ = false;
  size_t cur_ = 0;
  size_t tokenStart_ = 0;
  size_t quoteEnd_ = 0;
  size_t prevTokenEnd_ = 0;
  size_t statementStart_ = 0;
  size_t clauseStart_ = 0;
  uint8_t tokenType_ = ett::End;
  int32_t line_ = 0;
  size_t lineStart_ = 0;
  int32_t firstColumn_ = 1;
  // Where the current token starts: its line, that line's start and first column.
  int32_t tokenLine_ = 0;
  size_t tokenLineStart_ = 0;
  int32_t tokenFirstColumn_ = 1;
  size_t markStart_ = 0;
  int32_t markLine_ = 0;
  // Tokens made since the text was set.
  mutable int32_t tokensMade_ = 0;
  // Characters from a line start to a position, as ColumnOf last counted them, for the current
  // token and for the marked one.
  mutable ColumnCache tokenColumns_;
  mutable ColumnCache markColumns_;
  size_t markLineStart_ = 0;
  int32_t markFirstColumn_ = 1;
};

}  // namespace kura
