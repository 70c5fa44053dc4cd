// TExpressionParser: the recursive-descent parser of the engine's expression language, on top of
// the scanner. It builds TExpToken trees for filters and for every expression inside an SQL
// statement (whose grammar drives the same object between expressions).
//
// Precedence, lowest first: OR; AND; NOT; one comparison (=, <>, ><, <, >, <=, >=, [NOT] LIKE
// [ESCAPE], [NOT] BETWEEN .. AND .., [NOT] IN (list | SELECT ..), IS [NOT] NULL); +, -, ||;
// *, /, MOD; unary + and -; factors (literals, columns, parameters, functions, CASE, CAST,
// parenthesised expressions).
//
// Every parsing routine frees the partial tree it holds before an error passes, so a failed parse
// leaves nothing behind. Errors raise with ErrorCode and the line and column of the token.
//
// Thread-safety: none; one parser per owner.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/library/exp_scanner.h"
#include "engine/library/exp_token.h"

namespace kura {

// Parse options, a flags byte passed down the descent.
namespace epo {
inline constexpr uint8_t Aggregates = 1;       // SUM, COUNT, ... allowed
inline constexpr uint8_t Star = 2;             // a bare "*" column (top position only)
inline constexpr uint8_t Extended = 4;         // LIKE, BETWEEN, IN, IS NULL
inline constexpr uint8_t Parameters = 8;       // "?" markers
inline constexpr uint8_t SubQueries = 16;      // IN (SELECT ...)
inline constexpr uint8_t QualifiedNames = 32;  // table.column
inline constexpr uint8_t Filter = Extended;

// The options for an operand below the top: a bare "*" is allowed only at the top.
constexpr uint8_t NoStar(uint8_t options) { return options & static_cast<uint8_t>(~Star); }
}  // namespace epo

// Deepest nesting of parentheses, function arguments and CASE branches the parser accepts; a
// deeper text is refused with an error instead of exhausting the stack.
inline constexpr int32_t MaxParseNesting = 200;

class TExpressionParser : public TExpressionScanner {
 public:
  explicit TExpressionParser(THandleObject* owner) : TExpressionScanner(owner) {}

  // Parses one expression starting at the current token (the caller has called NextToken) and
  // answers the tree, owned by the caller. The current token is then the first one after the
  // expression; what follows is not examined.
  TExpToken* ParseExpression(uint8_t options);

  // Reads a data type name into token's DataType and SubType, the length or precision and scale
  // into arguments 1 and 2, and answers true. Another word answers false without consuming it
  // when optional, else raises ErrorExpected("SQL data type").
  bool ParseDataType(TExpToken* token, uint8_t options, bool optional);

  // ErrorInvalid at the marked token when token is a column reference to "*".
  void CheckNotStar(const TExpToken* token) const;

  // One primary (literal, column, parameter, function, CASE, CAST, parenthesised expression);
  // the SQL grammar reads names, aliases and ORDER BY items with it.
  TExpToken* ParseFactor(uint8_t options);
  // Terms joined by "+", "-" and "||" (arithmetic level, no comparisons).
  TExpToken* ParseSum(uint8_t options);

 private:
  // operand { keyword operand } as a left-deep chain of Boolean binary tokens of code.
  TExpToken* ParseLogical(uint8_t options, std::string_view keyword, TExpTokenCode code,
                          TExpToken* (TExpressionParser::*parseOperand)(uint8_t));
  TExpToken* ParseAnd(uint8_t options);
  TExpToken* ParseNot(uint8_t options);
  TExpToken* ParseComparison(uint8_t options);
  TExpToken* ParseExtended(TExpToken* value, uint8_t options);
  TExpToken* ParseTerm(uint8_t options);
  TExpToken* ParseUnary(uint8_t options);
  TExpToken* ParseIdentifier(uint8_t options);
  TExpToken* ParseColumn(uint8_t options);
  TExpToken* ParseNumber();
  TExpToken* ParseCharCode();
  TExpToken* ParseSubQuery(uint8_t options);
  // Function forms (exp_parser_functions.cpp), entered with a name as the current and marked
  // token: the finished function token when the name is a built-in function, else nullptr with
  // nothing consumed.
  TExpToken* ParseFunction(uint8_t options);
  void ParseFunctionArguments(TExpToken* token, int form, uint8_t options);
  void ParseCase(TExpToken* token, uint8_t options);
  // Skips keyword or ","; ErrorExpected(errorText) when neither stands there.
  void ExpectSeparator(std::string_view keyword, std::string_view errorText);

  int32_t nesting_ = 0;
};

// Parses text as a whole filter (the parser set up with ConfigureForFilter) expression (options
// epo::Filter) and answers the tree. Text after a complete expression is refused: "Expected end of
// filter expression but instead found ...".
TExpToken* ParseFilter(TExpressionParser& parser, std::string_view text);

}  // namespace kura
