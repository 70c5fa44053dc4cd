#include "engine/library/exp_parser.h"

#include <utility>

#include "engine/library/convert_error.h"
#include "engine/library/exp_errors.h"
#include "engine/library/exp_stream.h"
#include "engine/library/exp_tree.h"
#include "engine/library/expression_services.h"
#include "engine/library/little_endian.h"
#include "engine/library/number_text.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"

namespace kura {

namespace {

// Keeps the parser's nesting count for the life of one factor.
class NestingGuard {
 public:
  explicit NestingGuard(int32_t& nesting) : nesting_(nesting) { ++nesting_; }
  ~NestingGuard() { --nesting_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  int32_t& nesting_;
};

TExpToken* NewNullConstant(const std::string& text, int32_t line, int32_t column) {
  auto* token = new TExpToken;
  token->Kind = tkConstant;
  token->IsNull = true;
  token->Text = text;
  token->Line = line;
  token->Column = column;
  return token;
}

// Drops the blanks at either end of name. Nearly every name has none: it is kept, not copied.
inline void DropEndBlanks(std::string& name) {
  const std::string_view trimmed = TrimBlanks(name);
  if (trimmed.size() != name.size()) name = std::string(trimmed);
}

}  // namespace

void TExpressionParser::CheckNotStar(const TExpToken* token) const {
  if (token != nullptr && token->Kind == tkColumn && token->ColumnName == "*")
    ErrorAt(token->Line, token->Column, "Invalid expression " + token->Text + " found ");
}

TExpToken* TExpressionParser::ParseLogical(uint8_t options, std::string_view keyword,
                                           TExpTokenCode code,
                                           TExpToken* (TExpressionParser::*parseOperand)(uint8_t)) {
  TExpressionPtr left((this->*parseOperand)(options));
  while (IsKeyword(keyword)) {
    CheckNotStar(left.get());
    MarkTokenStart();
    TExpressionPtr op(NewToken());
    op->DataType = edtBoolean;
    NextToken();
    TExpressionPtr right((this->*parseOperand)(epo::NoStar(options)));
    MakeBinaryToken(*op, code, left.release(), right.release());
    left = std::move(op);
  }
  return left.release();
}

TExpToken* TExpressionParser::ParseExpression(uint8_t options) {
  // A lone name (a select list's column, mostly) is its own expression: it goes to ParseFactor
  // at once instead of passing through every level of operators, none of which would find its
  // operator. Only a name that makes a one-token factor qualifies: NOT and CASE read on, and a
  // name followed by "(" or "." (a function, a qualified name) takes the full way.
  if (IsName() && !IsKeyword("NOT") && !IsKeyword("CASE") && OperandEndsHere())
    return ParseFactor(options);
  TExpressionPtr tree(ParseLogical(options, "OR", ecOr, &TExpressionParser::ParseAnd));
  // A chain of operators (a AND b AND c ...) makes a tree as deep as the chain is long, and
  // everything after the parser walks trees recursively; a stream carries no deeper tree either.
  if (ExpressionDepth(tree.get()) > MaxStreamDepth) ErrorAtToken("Expression is nested too deeply");
  return tree.release();
}

TExpToken* TExpressionParser::ParseAnd(uint8_t options) {
  return ParseLogical(options, "AND", ecAnd, &TExpressionParser::ParseNot);
}

TExpToken* TExpressionParser::ParseNot(uint8_t options) {
  if (!IsKeyword("NOT")) return ParseComparison(options);
  MarkTokenStart();
  TExpressionPtr op(NewToken());
  op->Kind = tkUnary;
  op->Code = ecNot;
  op->DataType = edtBoolean;
  NextToken();
  op->Left = ParseComparison(epo::NoStar(options));
  return op.release();
}

TExpToken* TExpressionParser::ParseComparison(uint8_t options) {
  TExpressionPtr left(ParseSum(options));
  const uint8_t type = TokenType();
  if (type != '=' && type != '<' && type != '>') {
    if (IsKeyword("LIKE") || IsKeyword("BETWEEN") || IsKeyword("IN") || IsKeyword("NOT") ||
        IsKeyword("IS"))
      return ParseExtended(left.release(), options);
    return left.release();
  }
  CheckNotStar(left.get());
  MarkTokenStart();
  TExpressionPtr op(NewToken());
  op->DataType = edtBoolean;
  NextToken();
  TExpTokenCode code = ecEqual;
  if (type != '=') {
    // A two-character operator may have blanks between its characters; its text keeps them.
    const uint8_t second = TokenType();
    if (type == '<' && second == '>') {
      code = ecNotEqual;
    } else if (type == '<' && second == '=') {
      code = ecLessEqual;
    } else if (type == '>' && second == '<') {
      code = ecNotEqual;
    } else if (type == '>' && second == '=') {
      code = ecGreaterEqual;
    } else {
      code = type == '<' ? ecLess : ecGreater;
    }
    if (code != ecLess && code != ecGreater) {
      op->Text = MarkedText();
      NextToken();
    }
  }
  TExpressionPtr right(ParseSum(epo::NoStar(options)));
  MakeBinaryToken(*op, code, left.release(), right.release());
  return op.release();
}

TExpToken* TExpressionParser::ParseExtended(TExpToken* value, uint8_t options) {
  TExpressionPtr tested(value);
  MarkTokenStart();
  if (IsKeyword("IS")) {
    NextToken();
    TExpTokenCode code = ecEqual;
    if (IsKeyword("NOT")) {
      NextToken();
      if (!IsKeyword("NULL")) ErrorExpected("NULL");
      code = ecNotEqual;
    } else if (!IsKeyword("NULL")) {
      ErrorExpected("NULL or NOT");
    }
    if ((options & epo::Extended) == 0) ErrorInvalid(true);
    CheckNotStar(tested.get());
    TExpressionPtr op(NewToken());
    op->DataType = edtBoolean;
    TExpressionPtr null(NewNullConstant("", Line(), Column()));
    MakeBinaryToken(*op, code, tested.release(), null.release());
    NextToken();
    return op.release();
  }
  const bool negated = IsKeyword("NOT");
  if (negated) {
    NextToken();
    if (!IsKeyword("LIKE") && !IsKeyword("BETWEEN") && !IsKeyword("IN"))
      ErrorExpected("expression");
  }
  if ((options & epo::Extended) == 0) ErrorInvalid(true);
  CheckNotStar(tested.get());
  TExpressionPtr op(NewToken());
  op->Kind = tkExtended;
  op->DataType = edtBoolean;
  op->SetArgument(0, tested.release());
  const uint8_t operand = epo::NoStar(options);
  if (IsKeyword("LIKE")) {
    op->Code = negated ? ecNotLike : ecLike;
    NextToken();
    op->SetArgument(1, ParseSum(operand));
    if (IsKeyword("ESCAPE")) {
      NextToken();
      op->SetArgument(2, ParseFactor(operand));
    }
  } else if (IsKeyword("BETWEEN")) {
    op->Code = negated ? ecNotBetween : ecBetween;
    NextToken();
    op->SetArgument(1, ParseSum(operand));
    CheckKeyword("AND");
    NextToken();
    op->SetArgument(2, ParseSum(operand));
  } else {
    NextToken();
    ExpectToken('(');
    if (IsKeyword("SELECT")) {
      op->Code = negated ? ecNotInSubQuery : ecInSubQuery;
      op->SetArgument(1, ParseSubQuery(options));
      ExpectToken(')');
    } else {
      op->Code = negated ? ecNotInList : ecInList;
      int32_t n = 1;
      do {
        op->SetArgument(n++, ParseSum(operand));
      } while (SkipToken(','));
      ExpectToken(')');
    }
  }
  return op.release();
}

TExpToken* TExpressionParser::ParseSubQuery(uint8_t options) {
  ISqlExpressionServices* services = SqlExpressionServices();
  if ((options & epo::SubQueries) == 0 || services == nullptr) ErrorInvalid();
  MarkTokenStart();
  TExpressionPtr placeholder(NewToken());
  placeholder->Kind = tkColumn;
  THandleObject* parentQuery = Query;
  THandleObject* subQuery = services->CreateSubQuery(Owner, parentQuery);
  Query = subQuery;
  std::string text;
  try {
    text = services->ParseSubQuery(subQuery, parentQuery, *this);
  } catch (...) {
    Query = parentQuery;
    throw;
  }
  Query = parentQuery;
  placeholder->Text = text;
  placeholder->Query = subQuery;
  return placeholder.release();
}

TExpToken* TExpressionParser::ParseSum(uint8_t options) {
  TExpressionPtr left(ParseTerm(options));
  for (;;) {
    const uint8_t type = TokenType();
    if (type != '+' && type != '-' && type != '|') return left.release();
    CheckNotStar(left.get());
    MarkTokenStart();
    TExpressionPtr op(NewToken());
    op->DataType = left->DataType;
    NextToken();
    if (type == '|') {
      // "||" concatenates; its text keeps the first "|" only.
      if (!IsToken('|')) ErrorMissingChar('|');
      NextToken();
    }
    TExpressionPtr right(ParseTerm(epo::NoStar(options)));
    MakeBinaryToken(*op, type == '-' ? ecSubtract : ecAdd, left.release(), right.release());
    left = std::move(op);
  }
}

TExpToken* TExpressionParser::ParseTerm(uint8_t options) {
  TExpressionPtr left(ParseUnary(options));
  for (;;) {
    TExpTokenCode code = 0;
    if (IsToken('*')) {
      code = ecMultiply;
    } else if (IsToken('/')) {
      code = ecDivide;
    } else if (IsKeyword("MOD")) {
      code = ecMod;
    } else {
      return left.release();
    }
    CheckNotStar(left.get());
    MarkTokenStart();
    TExpressionPtr op(NewToken());
    op->DataType = left->DataType;
    NextToken();
    TExpressionPtr right(ParseUnary(epo::NoStar(options)));
    MakeBinaryToken(*op, code, left.release(), right.release());
    left = std::move(op);
  }
}

TExpToken* TExpressionParser::ParseUnary(uint8_t options) {
  if (!IsToken('+') && !IsToken('-')) return ParseFactor(options);
  MarkTokenStart();
  TExpressionPtr op(NewToken());
  op->Kind = tkUnary;
  op->Code = IsToken('-') ? ecNegate : ecPlusSign;
  NextToken();
  op->Left = ParseFactor(epo::NoStar(options));
  op->Text += op->Left->Text;
  op->DataType = op->Left->DataType;
  return op.release();
}

TExpToken* TExpressionParser::ParseFactor(uint8_t options) {
  // Every level of nesting passes through here; a bound keeps hostile texts from exhausting the
  // stack.
  if (nesting_ >= MaxParseNesting) ErrorAtToken("Expression is nested too deeply");
  NestingGuard guard(nesting_);
  MarkTokenStart();
  switch (TokenType()) {
    case ett::Identifier:
      return ParseIdentifier(options);
    case ett::BracketName:
    case ett::QuotedName:
      return ParseColumn(options);
    case ett::String: {
      TExpressionPtr token(NewToken());
      token->Kind = tkConstant;
      token->DataType = edtString;
      token->SetStringValue(TokenString());
      token->IsNull = token->Size == 1;  // '' is NULL
      NextToken();
      return token.release();
    }
    case ett::CharCode:
      return ParseCharCode();
    case ett::Integer:
    case ett::Float:
      return ParseNumber();
    case '(': {
      NextToken();
      TExpressionPtr inner(ParseExpression(epo::NoStar(options)));
      ExpectToken(')');
      return inner.release();
    }
    case '*': {
      if ((options & epo::Star) == 0) ErrorInvalid();
      TExpressionPtr token(NewToken());
      token->Kind = tkColumn;
      token->ColumnName = "*";
      NextToken();
      return token.release();
    }
    case '?': {
      if ((options & epo::Parameters) == 0) ErrorInvalid();
      TExpressionPtr token(NewToken());
      token->Kind = tkConstant;
      token->IsNull = true;
      NextToken();
      if (ISqlExpressionServices* services = SqlExpressionServices())
        services->AddParameterToken(Owner, token.get());
      return token.release();
    }
    default:
      ErrorExpected("expression");
  }
}

TExpToken* TExpressionParser::ParseIdentifier(uint8_t options) {
  if (TExpToken* function = ParseFunction(options)) return function;
  if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
    TExpressionPtr token(NewToken());
    token->Kind = tkConstant;
    token->DataType = edtBoolean;
    token->SetSize(2);
    EncodeFixed16(token->Value(), IsKeyword("TRUE") ? 1 : 0);
    NextToken();
    return token.release();
  }
  if (IsKeyword("NULL")) {
    TExpressionPtr token(NewToken());
    token->Kind = tkConstant;
    token->IsNull = true;
    NextToken();
    return token.release();
  }
  // Nearly every engine has no custom function: its names are then not looked up one by one.
  TCustomFunctionInfo info;
  if (AnyCustomFunction() && FindCustomFunction(TokenView(), info)) {
    TExpressionPtr token(NewToken());
    token->Kind = tkFunction;
    token->Code = ecCustomFunction;
    token->DataType = info.resultType;
    token->SubType = info.resultSubType;
    token->SetSize(ExprValueSize(info.resultType, info.resultSubType));
    if (info.resultType == edtBcd) token->Scale = CustomFunctionBcdScale;
    token->CustomFunction = info.definition;
    NextToken();
    ExpectToken('(');
    for (size_t i = 0; i < info.parameters.size(); ++i) {
      if (i > 0) ExpectSeparator("", ",");
      token->SetArgument(static_cast<int32_t>(i), ParseExpression(epo::NoStar(options)));
    }
    ExpectToken(')');
    return token.release();
  }
  return ParseColumn(options);
}

TExpToken* TExpressionParser::ParseColumn(uint8_t options) {
  TExpressionPtr token(NewToken());
  token->Kind = tkColumn;
  if (IsToken(ett::Identifier)) {
    // A plain name is its text as it stands (no quotes, no blanks): taken in place.
    token->ColumnName.assign(TokenView());
  } else {
    token->ColumnName = TokenString();
    DropEndBlanks(token->ColumnName);
  }
  NextToken();
  if (!IsToken('.')) return token.release();
  if ((options & epo::QualifiedNames) == 0) ErrorInvalid();
  NextToken();
  std::string column;
  if (IsName()) {
    column = TokenString();
    DropEndBlanks(column);
  } else if (IsToken('*')) {
    if ((options & epo::Star) == 0) ErrorInvalid();
    column = "*";
  } else {
    ErrorExpected("identifier");
  }
  token->TableName = ExtractFileNameNoExt(token->ColumnName, ExpressionTableDataExtension());
  token->ColumnName = std::move(column);
  token->Text = MarkedText();
  NextToken();
  return token.release();
}

TExpToken* TExpressionParser::ParseNumber() {
  const std::string_view text = TokenView();
  TExpressionPtr token(NewToken());
  token->Kind = tkConstant;
  int32_t small = 0;
  int64_t large = 0;
  if (IsToken(ett::Integer) && TryReadInt32Text(text, small)) {
    token->DataType = edtInteger;
    token->SetSize(4);
    EncodeFixed32(token->Value(), static_cast<uint32_t>(small));
  } else if (IsToken(ett::Integer) && TryReadInt64Text(text, large)) {
    token->DataType = edtLargeInt;
    token->SetSize(8);
    EncodeFixed64(token->Value(), static_cast<uint64_t>(large));
  } else {
    double value = 0;
    try {
      value = EngineTextToFloat(text);
    } catch (const EConvertError&) {
      ErrorExpected("numeric expression");
    }
    token->DataType = edtFloat;
    token->SetSize(8);
    EncodeDouble(token->Value(), value);
  }
  NextToken();
  return token.release();
}

TExpToken* TExpressionParser::ParseCharCode() {
  const std::string digits = TokenText().substr(1);
  if (digits.empty() || digits.size() > 3) ErrorExpected("character constant");
  const int code = std::stoi(digits);
  if (code > 255) ErrorExpected("character constant");
  TExpressionPtr token(NewToken());
  token->Kind = tkConstant;
  token->DataType = edtString;
  // Codes from 128 up are the Latin-1 characters, stored as their UTF-8 sequence.
  if (code < 128) {
    token->SetSize(2);
    token->Value()[0] = static_cast<uint8_t>(code);
    token->Value()[1] = 0;
  } else {
    token->SetSize(3);
    token->Value()[0] = static_cast<uint8_t>(0xC0 | (code >> 6));
    token->Value()[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    token->Value()[2] = 0;
  }
  NextToken();
  return token.release();
}

void TExpressionParser::ExpectSeparator(std::string_view keyword, std::string_view errorText) {
  if ((!keyword.empty() && IsKeyword(keyword)) || IsToken(',')) {
    NextToken();
    return;
  }
  ErrorExpected(errorText);
}

TExpToken* ParseFilter(TExpressionParser& parser, std::string_view text) {
  parser.SetText(text, 1, 1);
  parser.NextToken();
  TExpressionPtr tree(parser.ParseExpression(epo::Filter));
  // A filter is one expression: anything after it would otherwise be dropped without a word.
  if (!parser.IsToken(ett::End)) parser.ErrorExpected("end of filter expression");
  return tree.release();
}

}  // namespace kura
