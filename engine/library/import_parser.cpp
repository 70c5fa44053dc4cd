/*
 * Scans delimited text with a few pointers into the caller's buffer: each token is the range from
 * TokenStart to Cur, and characters are copied out when the token's text is asked for. The caller
 * starts with SetLine, then repeats NextToken, and calls NextLine after a line feed token so that
 * line and column stay right. Errors take their place from the same pointers.
 */
#include "engine/library/import_parser.h"

#include "engine/library/engine_error.h"
#include "engine/library/strings.h"

namespace kura {

namespace {

bool endsLine(char c) { return c == 0 || c == '\n' || c == '\r'; }

}  // namespace

void TImportParser::SetLine(const char* text) {
  Text = Cur = TokenStart = QuoteEnd = LineStart = text;
  TokenType = kEndOfText;
  LineNo = 1;
}

void TImportParser::NextLine() {
  ++LineNo;
  // Cur must already stand behind the line feed, as it does once NextToken has returned that
  // token; columns count from here.
  LineStart = Cur;
}

void TImportParser::SkipBlanks() {
  while (*Cur == ' ') ++Cur;
}

void TImportParser::scanQuoted(char quote, uint8_t type) {
  TokenType = type;
  const char* p = Cur + 1;
  for (;;) {
    if (endsLine(*p)) {
      // The token text then runs from the opening quote up to the character before the last one
      // of the line, which is where the missing quote is reported.
      Cur = QuoteEnd = p - 1;
      ErrorMissingChar(quote);
    }
    if (*p == quote) {
      // Reading p[1] stays within the text, since *p is a quote and not the terminator. A doubled
      // quote belongs to the value: 'a''b' is one token.
      if (p[1] == quote) {
        p += 2;
        continue;
      }
      Cur = QuoteEnd = p + 1;
      return;
    }
    ++p;
  }
}

uint8_t TImportParser::NextToken() {
  SkipBlanks();
  TokenStart = Cur;
  const char c = *Cur;
  if (c == '\'') {
    scanQuoted('\'', kSingleQuoted);
  } else if (c == '"') {
    scanQuoted('"', kDoubleQuoted);
  } else if (c == 0) {
    // Cur stays on the terminator, so further calls give the end of the text again.
    TokenType = kEndOfText;
  } else if (c == '\n' || c == '\r' || c == Delimiter) {
    TokenType = static_cast<uint8_t>(c);
    ++Cur;
  } else {
    // Quotes count only at the start of a token: ab"c is one plain value. Blanks before the
    // delimiter stay in the value.
    TokenType = kValue;
    while (!endsLine(*Cur) && *Cur != Delimiter) ++Cur;
  }
  return TokenType;
}

std::string TImportParser::TokenText() const {
  return Cur > TokenStart ? std::string(TokenStart, Cur) : std::string();
}

std::string TImportParser::TokenString() const {
  if (TokenType == kSingleQuoted || TokenType == kDoubleQuoted) {
    const char quote = TokenType == kSingleQuoted ? '\'' : '"';
    // A lone opening quote would give a range that ends before it starts. For 'a''b' QuoteEnd is 6
    // past TokenStart, the inner range is a''b and the result a'b.
    if (QuoteEnd - TokenStart < 2) return {};
    return UndoubleQuotes(quote, std::string_view(TokenStart + 1, QuoteEnd - 1));
  }
  return UndoubleQuotes(0, TokenText());
}

void TImportParser::Error(const std::string& message) const {
  TErrorContext context;
  context.errorCode = ErrorCode;
  context.tableName = TableName;
  context.databaseName = DatabaseName;
  context.message = message + " in " + ReadObject;
  context.line = LineNo;
  context.column = Column();
  EngineRaiseError(context);
}

void TImportParser::ErrorInvalid() const { Error("Invalid expression " + TokenText() + " found "); }

void TImportParser::ErrorMissingChar(char c) const {
  // Error does not return, so the second message is reached only for a token that has characters.
  if (endsLine(*TokenStart)) Error(std::string("Missing ") + c);
  Error(std::string("Expected ") + c + " but instead found " + TokenText());
}

}  // namespace kura
