// The delimited-text parser: token kinds and values, quotes, line and column counting, and the
// texts and places of its errors.
#include "engine/library/import_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/library/engine_error.h"

namespace kura {
namespace {

using TToken = std::pair<int, std::string>;

// Reads a whole text into pairs of type and value. Type 1 is plain text, 3 a single-quoted and 4 a
// double-quoted value, while delimiters and line ends have their own character code as type.
std::vector<TToken> Tokens(const char* text, char delimiter = ',') {
  TImportParser parser;
  parser.Delimiter = delimiter;
  parser.SetLine(text);
  std::vector<TToken> tokens;
  for (;;) {
    const int type = parser.NextToken();
    if (type == TImportParser::kEndOfText) break;
    tokens.emplace_back(type, parser.TokenString());
    // Starting the next line is the caller's job; without this call the line number would not move
    // on.
    if (type == TImportParser::kLineFeed) parser.NextLine();
  }
  return tokens;
}

// Reads skipTokens tokens that are expected to succeed, then one more that is expected to raise,
// and returns the context of that error.
TErrorContext ErrorOf(const char* text, int skipTokens = 0) {
  TImportParser parser;
  parser.ErrorCode = 11309;
  parser.TableName = "plan";
  parser.ReadObject = "import data";
  parser.SetLine(text);
  try {
    for (int i = 0; i < skipTokens; ++i) {
      if (parser.NextToken() == TImportParser::kLineFeed) parser.NextLine();
    }
    parser.NextToken();
  } catch (const EKuraEngineError& error) {
    return error.Context();
  }
  return {};
}

TEST(ImportParserTest, CutsALineIntoItsTokens) {
  // The blanks between the closing quote of "d""e" and the comma vanish, the doubled quote becomes
  // one, and CR and LF come as two separate tokens.
  const std::vector<TToken> expected = {{1, "a"},   {',', ","}, {3, "b,c"}, {',', ","}, {4, "d\"e"},
                                        {',', ","}, {1, "f"},   {13, "\r"}, {10, "\n"}};
  EXPECT_EQ(Tokens("a,'b,c',\"d\"\"e\"  ,f\r\n"), expected);
}

// Leading blanks are dropped, but "a b " keeps its last one. A tab chosen as delimiter is not
// skipped as a blank. Quotes are undoubled in plain text too, and text right after a closing quote
// starts a new token without a delimiter.
TEST(ImportParserTest, ValuesKeepInnerAndTrailingBlanksAndUndoubleQuotes) {
  struct TCase {
    const char* text;
    char delimiter;
    std::vector<TToken> tokens;
  } cases[] = {
      {"x''", ',', {{1, "x'"}}},
      {"  a b ;c", ';', {{1, "a b "}, {';', ";"}, {1, "c"}}},
      {",,", ',', {{',', ","}, {',', ","}}},
      {"'it''s'x", ',', {{3, "it's"}, {1, "x"}}},
      {"\"\"", ',', {{4, ""}}},
      {"a\tb", '\t', {{1, "a"}, {'\t', "\t"}, {1, "b"}}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Tokens(c.text, c.delimiter), c.tokens) << c.text;
}

TEST(ImportParserTest, ColumnsCountFromTheStartOfTheirLine) {
  TImportParser parser;
  parser.SetLine("ab,cd\r\n  ef");
  std::vector<std::pair<int, int>> places;
  while (parser.NextToken() != TImportParser::kEndOfText) {
    places.emplace_back(parser.LineNo, parser.Column());
    // IsToken asks about the token just read, so nothing is consumed here.
    if (parser.IsToken(TImportParser::kLineFeed)) parser.NextLine();
  }
  const std::vector<std::pair<int, int>> expected = {{1, 1}, {1, 3}, {1, 4},
                                                     {1, 6}, {1, 7}, {2, 3}};
  EXPECT_EQ(places, expected);
}

TEST(ImportParserTest, UnterminatedQuotesRaiseWithLineAndColumn) {
  struct TCase {
    const char* text;
    // Tokens to read before the failing one. The last case skips five: a, CR, LF, b and the comma.
    int skip;
    std::string message;
    int line;
    // The place of the opening quote, not of the spot where the text ran out.
    int column;
  } cases[] = {
      {"'abc\r", 0, "Expected ' but instead found 'ab in import data", 1, 1},
      {"x,\"abc", 2, "Expected \" but instead found \"ab in import data", 1, 3},
      {"a\r\n b,'q\r\n", 5, "Expected ' but instead found ' in import data", 2, 4},
  };
  for (const TCase& c : cases) {
    TErrorContext context = ErrorOf(c.text, c.skip);
    EXPECT_EQ(context.errorCode, 11309) << c.text;
    EXPECT_EQ(context.message, c.message) << c.text;
    EXPECT_EQ(context.tableName, "plan");
    EXPECT_EQ(context.line, c.line) << c.text;
    EXPECT_EQ(context.column, c.column) << c.text;
  }
}

TEST(ImportParserTest, ErrorTextsOfTheCaller) {
  TImportParser parser;
  parser.ErrorCode = 11309;
  parser.ReadObject = "import data";
  parser.SetLine("ab\r");
  parser.NextToken();
  try {
    parser.ErrorInvalid();
  } catch (const EKuraEngineError& error) {
    EXPECT_EQ(error.Context().message, "Invalid expression ab found  in import data");
  }
  parser.NextToken();  // the CR
  parser.NextToken();  // the end of the text
  try {
    // The character goes into the message as it is, here a real line feed.
    parser.ErrorMissingChar('\n');
  } catch (const EKuraEngineError& error) {
    EXPECT_EQ(error.Context().message, "Missing \n in import data");
    // The end of the text has a column too: ab takes 1 and 2, the CR takes 3, so the end is at 4.
    EXPECT_EQ(error.Context().column, 4);
  }
}

}  // namespace
}  // namespace kura
