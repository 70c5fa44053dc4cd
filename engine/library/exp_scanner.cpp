#include "engine/library/exp_scanner.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/library/char_classes.h"
#include "engine/library/exp_errors.h"
#include "engine/library/paths.h"
#include "engine/library/strings.h"
#include "engine/library/utf8_chars.h"

namespace kura {

namespace {

// The bytes that continue a name (IsIdentChar or IsSpecialIdentChar), looked up once per byte:
// the scanner passes over every byte of every name of a statement.
constexpr auto kNameBytes = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    table[static_cast<size_t>(b)] = IsIdentChar(c) || IsSpecialIdentChar(c);
  }
  return table;
}();

inline bool continuesName(char c) { return kNameBytes[static_cast<unsigned char>(c)]; }

// Whether every byte of text is below 0x80, told eight bytes at a time.
bool allAsciiBytes(std::string_view text) {
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    seen |= word;
  }
  for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
  return (seen & 0x8080808080808080ull) == 0;
}

}  // namespace

void TExpressionScanner::SetText(std::string_view text, int32_t firstLine, int32_t firstColumn) {
  Clear();
  // The text ends at its first zero byte, as a zero-terminated text would.
  const size_t zero = text.find('\0');
  source_ = std::string(zero == std::string_view::npos ? text : text.substr(0, zero));
  hasText_ = true;
  // Every byte is a character of its own. (A text with a byte from 0x80 up takes the counting
  // way, which also counts a stray byte as one character.)
  asciiText_ = allAsciiBytes(source_);
  hasLineBreak_ =
      source_.find('\n') != std::string::npos || source_.find('\r') != std::string::npos;
  line_ = firstLine;
  tokenLine_ = firstLine;
  markLine_ = firstLine;
  firstColumn_ = firstColumn;
  tokenFirstColumn_ = firstColumn;
  markFirstColumn_ = firstColumn;
}

void TExpressionScanner::Clear() {
  source_.clear();
  hasText_ = false;
  cur_ = tokenStart_ = quoteEnd_ = prevTokenEnd_ = statementStart_ = clauseStart_ = 0;
  lineStart_ = tokenLineStart_ = markStart_ = markLineStart_ = 0;
  tokenType_ = ett::End;
  asciiText_ = true;
  hasLineBreak_ = false;
  line_ = tokenLine_ = markLine_ = 0;
  firstColumn_ = tokenFirstColumn_ = markFirstColumn_ = 1;
  tokensMade_ = 0;
  tokenColumns_ = markColumns_ = ColumnCache{};
}

bool TExpressionScanner::SkipLineBreak() {
  const char c = At(cur_);
  if (c != '\r' && c != '\n') return false;
  ++cur_;
  if (c == '\r' && At(cur_) == '\n') ++cur_;
  ++line_;
  lineStart_ = cur_;
  firstColumn_ = 1;
  return true;
}

void TExpressionScanner::SkipBlanksAndComments() {
  for (;;) {
    const size_t before = cur_;
    // The text is zero-terminated (and holds no zero before its end): the zero ends the run.
    const char* text = source_.c_str();
    for (;;) {
      const auto c = static_cast<unsigned char>(text[cur_]);
      if (c == 0 || c > 32) break;
      if (c != '\r' && c != '\n') {
        ++cur_;
      } else {
        SkipLineBreak();
      }
    }
    if (At(cur_) == '-' && At(cur_ + 1) == '-') {
      while (!AtEnd(cur_) && At(cur_) != '\r' && At(cur_) != '\n') ++cur_;
    } else if (At(cur_) == '/' && At(cur_ + 1) == '*') {
      cur_ += 2;
      while (!(At(cur_) == '*' && At(cur_ + 1) == '/')) {
        if (AtEnd(cur_)) ErrorMissingChar('/');  // the found text runs to the end of the text
        if (!SkipLineBreak()) ++cur_;
      }
      cur_ += 2;
    }
    if (cur_ == before) return;
  }
}

void TExpressionScanner::ScanQuoted(char closing, bool doubling, uint8_t type) {
  tokenType_ = type;
  ++cur_;
  for (;;) {
    const char c = At(cur_);
    if (AtEnd(cur_) || c == '\r' || c == '\n') {
      // The token text stops one character before the character that ended the scan.
      size_t end = cur_;
      if (end > tokenStart_ + 1) {
        --end;
        while (end > tokenStart_ + 1 && (static_cast<unsigned char>(source_[end]) & 0xC0) == 0x80)
          --end;
      }
      cur_ = end;
      ErrorMissingChar(static_cast<uint8_t>(closing));
    }
    ++cur_;
    if (c == closing) {
      if (doubling && At(cur_) == closing) {
        ++cur_;
        continue;
      }
      break;
    }
  }
  quoteEnd_ = cur_;
}

void TExpressionScanner::ScanNumber(bool startsWithDot) {
  if (startsWithDot) ++cur_;
  while (IsDigitChar(At(cur_))) ++cur_;
  const size_t firstRunEnd = cur_;
  for (;;) {
    const char c = At(cur_);
    if (IsDigitChar(c) || c == 'E' || c == 'e') {
      ++cur_;
    } else if (c == '.' && !startsWithDot) {
      ++cur_;
    } else if ((c == '+' || c == '-') && (At(cur_ - 1) == 'E' || At(cur_ - 1) == 'e')) {
      ++cur_;
    } else {
      break;
    }
  }
  tokenType_ = startsWithDot || cur_ != firstRunEnd ? ett::Float : ett::Integer;
}

uint8_t TExpressionScanner::NextToken() {
  prevTokenEnd_ = cur_;
  // Most tokens follow one blank or none, and no comment: passed over here without the full
  // scan. The text is zero-terminated, so the zero at its end takes the full way.
  const char* text = source_.c_str();
  const size_t afterBlank = text[cur_] == ' ' ? cur_ + 1 : cur_;
  const char first = text[afterBlank];
  if (first > ' ' && first != '-' && first != '/') {
    cur_ = afterBlank;
  } else {
    // A comment error is reported against the token before it, from its start to the end.
    SkipBlanksAndComments();
  }
  tokenStart_ = cur_;
  tokenLine_ = line_;
  tokenLineStart_ = lineStart_;
  tokenFirstColumn_ = firstColumn_;
  const char c = At(cur_);
  if (AtEnd(cur_)) {
    tokenType_ = ett::End;
  } else if (IsIdentStartChar(c)) {
    // text is zero-terminated: the zero ends the name.
    ++cur_;
    while (continuesName(text[cur_])) ++cur_;
    tokenType_ = ett::Identifier;
  } else if (c == '#') {
    ++cur_;
    while (IsDigitChar(At(cur_))) ++cur_;
    tokenType_ = ett::CharCode;
  } else if (c == '\'') {
    ScanQuoted('\'', true, ett::String);
  } else if (c == '"') {
    ScanQuoted('"', true, ett::QuotedName);
  } else if (c == '[') {
    ScanQuoted(']', false, ett::BracketName);
  } else if (IsDigitChar(c)) {
    ScanNumber(false);
  } else if (c == '.' && IsDigitChar(At(cur_ + 1))) {
    ScanNumber(true);
  } else {
    ++cur_;
    tokenType_ = static_cast<uint8_t>(c);
  }
  return tokenType_;
}

std::string TExpressionScanner::TokenText() const { return std::string(TokenView()); }

std::string TExpressionScanner::TokenString() const {
  switch (tokenType_) {
    case ett::String:
    case ett::QuotedName:
    case ett::BracketName: {
      const size_t length = quoteEnd_ >= tokenStart_ + 2 ? quoteEnd_ - tokenStart_ - 2 : 0;
      const std::string_view inner = std::string_view(source_).substr(tokenStart_ + 1, length);
      if (tokenType_ == ett::String) return UndoubleQuotes('\'', inner);
      if (tokenType_ == ett::QuotedName) return UndoubleQuotes(' ', inner);
      return std::string(inner);
    }
    case ett::Identifier:
      // Quotes never stand in an identifier.
      return std::string(TokenView());
    default:
      return UndoubleQuotes(' ', TokenView());
  }
}

bool TExpressionScanner::IsName() const {
  return tokenType_ == ett::Identifier || tokenType_ == ett::BracketName ||
         tokenType_ == ett::QuotedName;
}

bool TExpressionScanner::OperandEndsHere() const {
  size_t at = cur_;
  while (!AtEnd(at)) {
    const auto c = static_cast<unsigned char>(At(at));
    if (c == 0 || c > 32) break;
    ++at;
  }
  if (AtEnd(at)) return true;
  const char c = At(at);
  if (c == ',' || c == ')') return true;
  if (!IsIdentStartChar(c)) return false;
  const size_t start = at;
  ++at;
  while (continuesName(At(at))) ++at;
  const std::string_view word = std::string_view(source_).substr(start, at - start);
  for (std::string_view continues : {"AND", "OR", "NOT", "LIKE", "BETWEEN", "IN", "IS", "MOD"}) {
    if (word.size() == continues.size() && SameTextAscii(word, continues)) return false;
  }
  return true;
}

void TExpressionScanner::CheckKeyword(std::string_view word) const {
  if (!IsKeyword(word)) ErrorExpected(word);
}

void TExpressionScanner::CheckToken(uint8_t type) const {
  if (!IsToken(type)) ErrorMissingChar(type);
}

bool TExpressionScanner::SkipToken(uint8_t type) {
  if (!IsToken(type)) return false;
  NextToken();
  return true;
}

void TExpressionScanner::ExpectToken(uint8_t type) {
  CheckToken(type);
  NextToken();
}

void TExpressionScanner::MarkTokenStart() {
  markStart_ = tokenStart_;
  markLine_ = tokenLine_;
  markLineStart_ = tokenLineStart_;
  markFirstColumn_ = tokenFirstColumn_;
}

std::string TExpressionScanner::MarkedText() const {
  return cur_ >= markStart_ ? source_.substr(markStart_, cur_ - markStart_) : std::string();
}

int32_t TExpressionScanner::ColumnOf(size_t position, size_t lineStart, int32_t firstColumn,
                                     ColumnCache& cache) const {
  if (position < lineStart) return firstColumn;
  // In ASCII text every byte is a character.
  if (asciiText_) return static_cast<int32_t>(position - lineStart) + firstColumn;
  // Counting from the line start for every token would make a long line cost its length squared;
  // tokens move forward, so counting on from the last answer on the same line is enough.
  if (cache.lineStart != lineStart || cache.position > position) {
    cache.lineStart = lineStart;
    cache.position = lineStart;
    cache.characters = 0;
  }
  cache.characters +=
      Utf8CharCount(std::string_view(source_).substr(cache.position, position - cache.position));
  cache.position = position;
  return static_cast<int32_t>(cache.characters) + firstColumn;
}

int32_t TExpressionScanner::Column() const {
  return ColumnOf(tokenStart_, tokenLineStart_, tokenFirstColumn_, tokenColumns_);
}

int32_t TExpressionScanner::MarkColumn() const {
  return ColumnOf(markStart_, markLineStart_, markFirstColumn_, markColumns_);
}

std::string TExpressionScanner::StatementText() const {
  return prevTokenEnd_ > statementStart_
             ? source_.substr(statementStart_, prevTokenEnd_ - statementStart_)
             : std::string();
}

std::string TExpressionScanner::ClauseText() const {
  if (prevTokenEnd_ <= clauseStart_) return {};
  if (!hasLineBreak_) return source_.substr(clauseStart_, prevTokenEnd_ - clauseStart_);
  return RemoveLineBreaks(
      std::string_view(source_).substr(clauseStart_, prevTokenEnd_ - clauseStart_));
}

TExpToken* TExpressionScanner::NewToken() const {
  if (++tokensMade_ > MaxExpressionTokens) ErrorAtToken("Expression is too long");
  auto* token = new TExpToken(cur_ >= markStart_
                                  ? std::string_view(source_).substr(markStart_, cur_ - markStart_)
                                  : std::string_view());
  token->Line = markLine_;
  token->Column = MarkColumn();
  token->Query = Query;
  return token;
}

void TExpressionScanner::ErrorExpected(std::string_view what, bool atMark) const {
  const size_t start = atMark ? markStart_ : tokenStart_;
  const std::string found = atMark ? MarkedText() : TokenText();
  const int32_t line = atMark ? markLine_ : tokenLine_;
  const int32_t column = atMark ? MarkColumn() : Column();
  if (AtEnd(start)) ErrorAt(line, column, "Missing " + std::string(what));
  ErrorAt(line, column, "Expected " + std::string(what) + " but instead found " + found);
}

void TExpressionScanner::ErrorInvalid(bool atMark) const {
  const std::string found = atMark ? MarkedText() : TokenText();
  ErrorAt(atMark ? markLine_ : tokenLine_, atMark ? MarkColumn() : Column(),
          "Invalid expression " + found + " found ");
}

void TExpressionScanner::ErrorMissingChar(uint8_t character) const {
  const std::string what(1, static_cast<char>(character));
  const char first = At(tokenStart_);
  if (AtEnd(tokenStart_) || first == '\r' || first == '\n')
    ErrorAt(tokenLine_, Column(), "Missing " + what);
  ErrorAt(tokenLine_, Column(), "Expected " + what + " but instead found " + TokenText());
}

void TExpressionScanner::ErrorAtToken(const std::string& message) const {
  ErrorAt(tokenLine_, Column(), message);
}

}  // namespace kura
