// The function forms of the expression parser: the built-in scalar and aggregate functions with
// their keyword argument forms, CASE, and the SQL data type names of CAST.
#include <iterator>
#include <string>
#include <string_view>

#include "engine/library/exp_parser.h"
#include "engine/library/exp_tree.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"

namespace kura {

namespace {

// Each form is one argument grammar, and ParseFunction switches on it. fCase, fNoArgs and fRand
// are handled before that switch because their opening parenthesis is absent or optional. A new
// form needs its own case there: without one it reaches the default branch, which reads no
// arguments and accepts only "()".
enum Form {
  fAggregate,   // "(" sum [LIST: "," sum] ")", needs the aggregate option
  fCount,       // "(" sum ")" with the star allowed
  fOne,         // "(" sum ")"
  fTwo,         // "(" sum keyword sum ")"
  fSubstring,   // "(" sum FROM sum [FOR sum] ")"
  fReplace,     // "(" sum WITH sum IN sum ")"
  fCast,        // "(" expr AS data-type ")"
  fTrim,        // "(" LEADING|TRAILING|BOTH factor FROM sum ")"
  fShortTrim,   // "(" sum ")" with the constant " " as argument 0
  fExtract,     // "(" part FROM sum ")"
  fRoundTo,     // "(" sum [TO factor] ")"
  fComma,       // "(" sum "," sum ")"
  fNoArgs,      // optional "(" ")"
  fRand,        // optional "(" [RANGE] [sum] ")"
  fIf,          // "(" expr THEN expr ELSE expr ")"
  fNullIf,      // "(" expr "," expr ")"
  fCoalesce,    // "(" expr { "," expr } ")"
  fCase,        // CASE [operand] WHEN .. THEN .. [ELSE ..] END
  fTextSearch,  // "(" sum IN factor ")"
  fFactor,      // "(" factor ")"
};

// Names are string views: the parser compares every identifier with each of them in turn.
struct FunctionForm {
  // Must be upper case: findFunctionForm upper-cases the identifier before comparing, so an entry
  // with a small letter would never match.
  std::string_view name;
  // The code the token starts with; TRIM and EXTRACT replace it once their first keyword is read.
  TExpTokenCode code;
  // Given to the token at once. edtNull stands where the table fixes no type; CAST, for one, gets
  // its type in ParseDataType.
  TEngineDataType type;
  // Passed to SetSize with the type; 0 where the table fixes no size.
  int32_t size;
  Form form;
  // Null for the other forms: keyword and errorText are read in the fTwo case alone.
  const char* keyword;    // separator keyword of fTwo
  const char* errorText;  // its error text
};

// Synonyms are separate entries with one code, such as LOWER and LCASE. The order of entries has
// no meaning, but a name may occur only once: the lookup table takes a duplicate without
// complaint, and the search then stops at the earlier entry.
constexpr FunctionForm functionForms[] = {
    {"SUM", ecSum, edtNull, 0, fAggregate, nullptr, nullptr},
    {"RUNSUM", ecRunSum, edtNull, 0, fAggregate, nullptr, nullptr},
    {"AVG", ecAvg, edtNull, 0, fAggregate, nullptr, nullptr},
    {"STDDEV", ecStdDev, edtNull, 0, fAggregate, nullptr, nullptr},
    {"MIN", ecMin, edtNull, 0, fAggregate, nullptr, nullptr},
    {"MAX", ecMax, edtNull, 0, fAggregate, nullptr, nullptr},
    {"LIST", ecList, edtNull, 0, fAggregate, nullptr, nullptr},
    {"COUNT", ecCount, edtNull, 0, fCount, nullptr, nullptr},
    {"LOWER", ecLower, edtString, 0, fOne, nullptr, nullptr},
    {"LCASE", ecLower, edtString, 0, fOne, nullptr, nullptr},
    {"UPPER", ecUpper, edtString, 0, fOne, nullptr, nullptr},
    {"UCASE", ecUpper, edtString, 0, fOne, nullptr, nullptr},
    {"LEFT", ecLeft, edtString, 0, fTwo, "FOR", "FOR or ,"},
    {"RIGHT", ecRight, edtString, 0, fTwo, "FOR", "FOR or ,"},
    {"REPEAT", ecRepeat, edtString, 0, fTwo, "FOR", "FOR or ,"},
    {"CONCAT", ecConcat, edtString, 0, fTwo, "WITH", "WITH or ,"},
    {"LENGTH", ecLength, edtInteger, 4, fOne, nullptr, nullptr},
    {"SUBSTRING", ecSubstring, edtString, 0, fSubstring, nullptr, nullptr},
    {"REPLACE", ecReplace, edtString, 0, fReplace, nullptr, nullptr},
    {"POS", ecPosition, edtInteger, 4, fTwo, "IN", "IN or ,"},
    {"POSITION", ecPosition, edtInteger, 4, fTwo, "IN", "IN or ,"},
    {"OCCURS", ecOccurs, edtInteger, 4, fTwo, "IN", "IN or ,"},
    {"CAST", ecCast, edtNull, 0, fCast, nullptr, nullptr},
    {"TRIM", ecBothTrim, edtString, 0, fTrim, nullptr, nullptr},
    {"ALLTRIM", ecBothTrim, edtString, 0, fShortTrim, nullptr, nullptr},
    {"LTRIM", ecLeadingTrim, edtString, 0, fShortTrim, nullptr, nullptr},
    {"RTRIM", ecTrailingTrim, edtString, 0, fShortTrim, nullptr, nullptr},
    {"EXTRACT", ecExtractYear, edtInteger, 4, fExtract, nullptr, nullptr},
    {"YEARSFROMMSECS", 61, edtInteger, 4, fOne, nullptr, nullptr},
    {"DAYSFROMMSECS", 62, edtInteger, 4, fOne, nullptr, nullptr},
    {"HOURSFROMMSECS", 63, edtInteger, 4, fOne, nullptr, nullptr},
    {"MINSFROMMSECS", 64, edtInteger, 4, fOne, nullptr, nullptr},
    {"SECSFROMMSECS", 65, edtInteger, 4, fOne, nullptr, nullptr},
    {"MSECSFROMMSECS", 66, edtInteger, 4, fOne, nullptr, nullptr},
    {"ABS", ecAbs, edtNull, 0, fOne, nullptr, nullptr},
    {"ROUND", ecRound, edtNull, 0, fRoundTo, nullptr, nullptr},
    {"TRUNCATE", ecTruncate, edtNull, 0, fRoundTo, nullptr, nullptr},
    {"TRUNC", ecTruncate, edtNull, 0, fRoundTo, nullptr, nullptr},
    {"MOD", ecMod, edtNull, 0, fComma, nullptr, nullptr},
    {"ACOS", ecAcos, edtFloat, 8, fOne, nullptr, nullptr},
    {"ASIN", ecAsin, edtFloat, 8, fOne, nullptr, nullptr},
    {"ATAN", ecAtan, edtFloat, 8, fOne, nullptr, nullptr},
    {"COS", ecCos, edtFloat, 8, fOne, nullptr, nullptr},
    {"COT", ecCot, edtFloat, 8, fOne, nullptr, nullptr},
    {"DEGREES", ecDegrees, edtFloat, 8, fOne, nullptr, nullptr},
    {"EXP", ecExp, edtFloat, 8, fOne, nullptr, nullptr},
    {"LOG", ecLog, edtFloat, 8, fOne, nullptr, nullptr},
    {"LOG10", ecLog10, edtFloat, 8, fOne, nullptr, nullptr},
    {"RADIANS", ecRadians, edtFloat, 8, fOne, nullptr, nullptr},
    {"SIN", ecSin, edtFloat, 8, fOne, nullptr, nullptr},
    {"SQRT", ecSqrt, edtFloat, 8, fOne, nullptr, nullptr},
    {"TAN", ecTan, edtFloat, 8, fOne, nullptr, nullptr},
    {"ATAN2", ecAtan2, edtFloat, 8, fComma, nullptr, nullptr},
    {"CEILING", ecCeiling, edtLargeInt, 8, fOne, nullptr, nullptr},
    {"CEIL", ecCeiling, edtLargeInt, 8, fOne, nullptr, nullptr},
    {"FLOOR", ecFloor, edtLargeInt, 8, fOne, nullptr, nullptr},
    {"PI", ecPi, edtFloat, 8, fNoArgs, nullptr, nullptr},
    {"POWER", ecPower, edtFloat, 8, fTwo, "TO", "TO or ,"},
    {"RAND", ecRand, edtFloat, 8, fRand, nullptr, nullptr},
    {"SIGN", ecSign, edtInteger, 4, fOne, nullptr, nullptr},
    {"IF", ecIf, edtNull, 0, fIf, nullptr, nullptr},
    {"IFNULL", ecIfNull, edtNull, 0, fIf, nullptr, nullptr},
    {"NULLIF", ecNullIf, edtNull, 0, fNullIf, nullptr, nullptr},
    {"COALESCE", ecCoalesce, edtNull, 0, fCoalesce, nullptr, nullptr},
    {"CASE", ecCase, edtNull, 0, fCase, nullptr, nullptr},
    {"TEXTSEARCH", ecTextSearch, edtBoolean, 2, fTextSearch, nullptr, nullptr},
    {"TEXTOCCURS", ecTextOccurs, edtWord, 2, fTextSearch, nullptr, nullptr},
    {"LASTAUTOINC", ecLastAutoInc, edtInteger, 4, fFactor, nullptr, nullptr},
    {"IDENT_CURRENT", ecIdentCurrent, edtInteger, 4, fFactor, nullptr, nullptr},
    {"CURRENT_DATE", ecCurrentDate, edtDate, 4, fNoArgs, nullptr, nullptr},
    {"CURRENT_TIME", ecCurrentTime, edtTime, 4, fNoArgs, nullptr, nullptr},
    {"CURRENT_TIMESTAMP", ecCurrentTimestamp, edtTimestamp, 8, fNoArgs, nullptr, nullptr},
    {"CURRENT_GUID", ecCurrentGuid, edtString, 39, fNoArgs, nullptr, nullptr},
};

// The position is a code offset: ParseFunction adds the index to ecExtractYear, so WEEK at index 2
// gives ecExtractYear + 2. The order must therefore follow the codes, and the loop bound of 10
// there must match the number of entries.
constexpr const char* extractParts[] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                        "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};

// A type name accepted by ParseDataType, with the type and subtype it puts on the token and the
// arguments that may follow it.
struct DataTypeName {
  std::string_view name;
  TEngineDataType type;
  TEngineSubType subType;
  // With none no parenthesis is read, optionalPrecision reads two values in parentheses if one is
  // opened, and requiredLength insists on one value in parentheses.
  enum { none, optionalPrecision, requiredLength } arguments;
};

// Searched from the top, and the first match wins. The subtype separates names that share a type:
// MEMO and GRAPHIC are both edtBlob, CHAR and VARCHAR both edtString.
constexpr DataTypeName dataTypeNames[] = {
    {"SMALLINT", edtSmallInt, estNone, DataTypeName::none},
    {"WORD", edtWord, estNone, DataTypeName::none},
    {"INTEGER", edtInteger, estNone, DataTypeName::none},
    {"INT", edtInteger, estNone, DataTypeName::none},
    {"LARGEINT", edtLargeInt, estNone, DataTypeName::none},
    {"AUTOINC", edtInteger, estAutoInc, DataTypeName::none},
    {"DECIMAL", edtBcd, estNone, DataTypeName::optionalPrecision},
    {"NUMERIC", edtBcd, estNone, DataTypeName::optionalPrecision},
    {"FLOAT", edtFloat, estNone, DataTypeName::optionalPrecision},
    {"MONEY", edtFloat, estMoney, DataTypeName::none},
    {"CHARACTER", edtString, estFixedChar, DataTypeName::requiredLength},
    {"CHAR", edtString, estFixedChar, DataTypeName::requiredLength},
    {"VARCHAR", edtString, estNone, DataTypeName::requiredLength},
    {"WIDECHAR", edtString, estWideChar, DataTypeName::requiredLength},
    {"GUID", edtString, estGuid, DataTypeName::none},
    {"BYTES", edtBytes, estNone, DataTypeName::requiredLength},
    {"BINARY", edtBytes, estNone, DataTypeName::requiredLength},
    {"VARBYTES", edtVarBytes, estNone, DataTypeName::requiredLength},
    {"VARBINARY", edtVarBytes, estNone, DataTypeName::requiredLength},
    {"DATE", edtDate, estNone, DataTypeName::none},
    {"TIME", edtTime, estNone, DataTypeName::none},
    {"TIMESTAMP", edtTimestamp, estNone, DataTypeName::none},
    {"BOOLEAN", edtBoolean, estNone, DataTypeName::none},
    {"BOOL", edtBoolean, estNone, DataTypeName::none},
    {"BIT", edtBoolean, estNone, DataTypeName::none},
    {"BLOB", edtBlob, estNone, DataTypeName::none},
    {"LONGVARBINARY", edtBlob, estNone, DataTypeName::none},
    {"LONGVARCHAR", edtBlob, estMemo, DataTypeName::none},
    {"MEMO", edtBlob, estMemo, DataTypeName::none},
    {"GRAPHIC", edtBlob, estGraphic, DataTypeName::none},
};

// Makes an empty function token whose arguments will be the conditions or the results of a CASE.
// The caller owns it until it is attached to the CASE token.
TExpToken* CopyCaseList(const TExpToken& caseToken, TExpTokenCode code) {
  auto* list = new TExpToken;
  list->Kind = tkFunction;
  list->Code = code;
  list->Text = caseToken.Text;
  list->Line = caseToken.Line;
  list->Column = caseToken.Column;
  list->Query = caseToken.Query;
  return list;
}

// The form of the function named name (any case), nullptr when there is none. Every identifier
// of an expression is looked up here: one search instead of a comparison with each name.
// Room for every function name (checked below).
constexpr size_t kLongestFunctionName = 32;
// Checked at compile time because findFunctionForm turns away longer identifiers before it
// searches, so a longer entry could never be found. The bound also keeps the shifts by name length
// inside the 64-bit masks below.
static_assert([] {
  for (const FunctionForm& form : functionForms) {
    if (form.name.size() > kLongestFunctionName) return false;
  }
  return true;
}());

// FNV-1a over bytes: the slot of a function name in the table below.
constexpr uint32_t formNameHash(std::string_view upper) {
  // The unsigned multiplication is meant to wrap. findFunctionForm repeats this start value and
  // step while it upper-cases, so a change here must be made there too, or the search would begin
  // at the wrong slot.
  uint32_t hash = 2166136261u;
  for (char c : upper) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return hash;
}

// The function forms by name in an open table of kFormSlots entries (a few times the number of
// names, so that a name that is none, as nearly every column is, ends its probe at once).
constexpr size_t kFormSlots = 256;
// Keeps the table less than a third full, which leaves room for 85 names (85 * 3 = 255). It also
// guarantees empty slots, without which the probe for an unknown name would never end.
static_assert(std::size(functionForms) * 3 < kFormSlots);
struct FormTable {
  const FunctionForm* slots[kFormSlots] = {};
  // Bit n of lengths[c]: some name of n bytes starts with the byte c; of endings[c]: some name of
  // n bytes ends with it. Most column names are told to be no function by their first and last
  // letters and their length alone, before they are hashed.
  uint64_t lengths[256] = {};
  uint64_t endings[256] = {};
};

// Built on the first call and shared by the later ones; the language runs the initialisation of a
// local static once, even with several threads. The slots point into functionForms, which lives as
// long as the program.
const FormTable& formTable() {
  static const FormTable table = [] {
    FormTable made;
    for (const FunctionForm& form : functionForms) {
      // Linear probing: a name whose slot is taken moves on to the next free one, wrapping from
      // 255 to 0. The lookup takes the same steps, so it meets the name before it meets an empty
      // slot.
      size_t slot = formNameHash(form.name) % kFormSlots;
      while (made.slots[slot] != nullptr) slot = (slot + 1) % kFormSlots;
      made.slots[slot] = &form;
      // SUM, for example, sets bit 3 of lengths['S'] and bit 3 of endings['M'].
      made.lengths[static_cast<uint8_t>(form.name.front())] |= uint64_t{1} << form.name.size();
      made.endings[static_cast<uint8_t>(form.name.back())] |= uint64_t{1} << form.name.size();
    }
    return made;
  }();
  return table;
}

const FunctionForm* findFunctionForm(std::string_view name) {
  // The table holds the names upper-cased; a name is upper-cased on the stack, without an
  // allocation, and hashed on the way.
  char upper[kLongestFunctionName];
  // The first and last byte are read below, so an empty name must leave here; the upper bound
  // protects the stack buffer.
  if (name.empty() || name.size() > sizeof upper) return nullptr;
  const FormTable& table = formTable();
  // Changes only a to z, whatever the locale. The result is unsigned because it is used as an
  // index: where char is signed, a byte of 0x80 or more would otherwise index before the array.
  const auto upperByte = [](char c) {
    return static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  };
  // "Total" has five letters: TRUNC sets bit 5 for the first letter T, but no five-letter function
  // ends with L, so the search stops here. "Limit" gets through, thanks to LOWER and RIGHT, and is
  // left for the table to refuse.
  if (((table.lengths[upperByte(name.front())] & table.endings[upperByte(name.back())]) >>
           name.size() &
       1) == 0)
    return nullptr;
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    hash = (hash ^ static_cast<uint8_t>(upper[i])) * 16777619u;
  }
  const std::string_view key(upper, name.size());
  // Ends at the matching name or at the first empty slot, whose null pointer is then the result.
  // The whole name is compared because different names can share a slot.
  for (size_t slot = hash % kFormSlots;; slot = (slot + 1) % kFormSlots) {
    const FunctionForm* form = table.slots[slot];
    if (form == nullptr || form->name == key) return form;
  }
}

}  // namespace

// Returns nullptr with nothing consumed when the current token is no function name, so the caller
// can try another reading. A match commits the parser: from then on a missing separator or closing
// parenthesis is an error. The caller owns the returned token.
TExpToken* TExpressionParser::ParseFunction(uint8_t options) {
  if (!IsToken(ett::Identifier)) return nullptr;
  const FunctionForm* found = findFunctionForm(TokenView());
  if (found == nullptr) return nullptr;
  if (found->form == fAggregate && (options & epo::Aggregates) == 0) ErrorInvalid();
  // Made while the function name is still the current token, before NextToken moves on. The smart
  // pointer holds the token and the arguments already attached to it until release, so an
  // exception from a nested parse frees them.
  TExpressionPtr token(NewToken());
  token->Kind = tkFunction;
  token->Code = found->code;
  token->DataType = found->type;
  token->SetSize(found->size);
  NextToken();
  if (found->form == fCase) {
    ParseCase(token.get(), options);
    return token.release();
  }
  // CURRENT_DATE and CURRENT_DATE() are both accepted and give the same kind of token.
  if (found->form == fNoArgs || found->form == fRand) {
    if (SkipToken('(')) {
      if (found->form == fRand) {
        // RANGE is skipped and leaves no trace in the token: RAND(RANGE 10) and RAND(10) both have
        // 10 as argument 0, while RAND and RAND() have no argument.
        if (IsKeyword("RANGE")) NextToken();
        if (!IsToken(')')) token->SetArgument(0, ParseSum(epo::NoStar(options)));
      }
      ExpectToken(')');
    }
    return token.release();
  }
  ExpectToken('(');
  // A star allowed by the surrounding expression must not reach the arguments; fCount is the one
  // case that starts from options and adds the star.
  const uint8_t sum = epo::NoStar(options);
  // Appends at the end, so the argument positions follow the order of the calls below, not the
  // keywords.
  auto append = [&](TExpToken* argument) { token->SetArgument(token->ArgumentCount(), argument); };
  switch (found->form) {
    case fAggregate:
      append(ParseSum(sum));
      // Only LIST reads a second argument. In SUM(a, b) the comma stays unread and the closing
      // ExpectToken refuses it.
      if (found->code == ecList && SkipToken(',')) append(ParseSum(sum));
      break;
    case fCount:
      append(ParseSum(options | epo::Star));
      break;
    case fOne:
      append(ParseSum(sum));
      break;
    case fTwo:
      append(ParseSum(sum));
      ExpectSeparator(found->keyword, found->errorText);
      append(ParseSum(sum));
      break;
    case fSubstring:
      append(ParseSum(sum));
      ExpectSeparator("FROM", "FROM or ,");
      append(ParseSum(sum));
      // Without this part the token has two arguments, not a null third one.
      if (IsKeyword("FOR") || IsToken(',')) {
        NextToken();
        append(ParseSum(sum));
      }
      break;
    case fReplace:
      append(ParseSum(sum));
      ExpectSeparator("WITH", "WITH or ,");
      append(ParseSum(sum));
      ExpectSeparator("IN", "IN or ,");
      append(ParseSum(sum));
      break;
    case fCast:
      // Must come first: the expression becomes argument 0, and ParseDataType writes its values to
      // arguments 1 and 2.
      append(ParseExpression(sum));
      ExpectSeparator("AS", "AS or ,");
      ParseDataType(token.get(), options, false);
      break;
    case fTrim: {
      // The keyword only chooses the code. Argument 0 is what to trim and argument 1 the text to
      // trim it from, the layout that fShortTrim reproduces.
      if (IsKeyword("LEADING")) {
        token->Code = ecLeadingTrim;
      } else if (IsKeyword("TRAILING")) {
        token->Code = ecTrailingTrim;
      } else if (IsKeyword("BOTH")) {
        token->Code = ecBothTrim;
      } else {
        ErrorExpected("LEADING, TRAILING, or BOTH");
      }
      NextToken();
      append(ParseFactor(sum));
      ExpectSeparator("FROM", "FROM or ,");
      append(ParseSum(sum));
      break;
    }
    case fShortTrim: {
      // LTRIM(x) gets the same code and arguments as TRIM(LEADING ' ' FROM x). The blank does not
      // occur in the source text, so it borrows the position of the function name.
      auto* blank = new TExpToken;
      blank->Kind = tkConstant;
      blank->DataType = edtString;
      blank->Text = " ";
      blank->SetStringValue(" ");
      blank->Line = token->Line;
      blank->Column = token->Column;
      append(blank);
      append(ParseSum(sum));
      break;
    }
    case fExtract: {
      // Stays -1 when no part matches. ErrorExpected must not return in that case, or the code
      // would become ecExtractYear - 1.
      int part = -1;
      for (int i = 0; i < 10; ++i)
        if (IsKeyword(extractParts[i])) part = i;
      if (part < 0)
        ErrorExpected(
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      token->Code = static_cast<TExpTokenCode>(ecExtractYear + part);
      NextToken();
      ExpectSeparator("FROM", "FROM or ,");
      append(ParseSum(sum));
      break;
    }
    case fRoundTo:
      append(ParseSum(sum));
      if (IsKeyword("TO") || IsToken(',')) {
        NextToken();
        append(ParseFactor(sum));
      }
      break;
    case fComma:
      append(ParseSum(sum));
      ExpectSeparator("", ",");
      append(ParseSum(sum));
      break;
    case fIf: {
      // IF and IFNULL share this grammar, but only IF reads its three parts with the Extended
      // option.
      const uint8_t expr = found->code == ecIf ? sum | epo::Extended : sum;
      append(ParseExpression(expr));
      ExpectSeparator("THEN", "THEN or ,");
      append(ParseExpression(expr));
      ExpectSeparator("ELSE", "ELSE or ,");
      append(ParseExpression(expr));
      break;
    }
    case fNullIf:
      append(ParseExpression(sum));
      ExpectSeparator("", ",");
      append(ParseExpression(sum));
      break;
    case fCoalesce:
      // At least one argument is read; after each one a comma decides whether another follows.
      do {
        append(ParseExpression(sum));
      } while (SkipToken(','));
      break;
    case fTextSearch:
      append(ParseSum(sum));
      ExpectSeparator("IN", "IN or ,");
      append(ParseFactor(sum));
      break;
    case fFactor:
      append(ParseFactor(sum));
      break;
    default:
      break;
  }
  ExpectToken(')');
  return token.release();
}

// Entered with the token after CASE current, and reads through END. "CASE x WHEN 1 THEN 'a' END"
// gives the conditions [x = 1] and the results ['a', NULL]. The results have one entry more than
// the conditions, and that last entry is the ELSE value.
void TExpressionParser::ParseCase(TExpToken* token, uint8_t options) {
  const uint8_t expr = epo::NoStar(options);
  // Both lists are made at CASE, so that the CASE token owns everything read from here on. They
  // carry the text and position of CASE.
  TExpToken* conditions = CopyCaseList(*token, ecCaseWhen);
  token->SetArgument(0, conditions);
  TExpToken* results = CopyCaseList(*token, ecCaseThen);
  token->SetArgument(1, results);
  TExpressionPtr operand;
  if (!IsKeyword("WHEN")) operand.reset(ParseExpression(expr));
  // Tests the keyword without consuming it, since the loop looks at it again; this makes at least
  // one WHEN mandatory.
  CheckKeyword("WHEN");
  while (IsKeyword("WHEN")) {
    NextToken();
    TExpressionPtr condition(ParseExpression(expr));
    // With an operand, each WHEN value is rewritten as "operand = value", so both spellings of
    // CASE yield plain conditions. Every comparison needs its own copy of the operand because a
    // token has one owner; the original is freed on return.
    if (operand) {
      TExpressionPtr equal(new TExpToken);
      equal->Text = "=";
      equal->DataType = edtBoolean;
      // The position is read here, before condition is released into the comparison.
      equal->Line = condition->Line;
      equal->Column = condition->Column;
      TExpressionPtr tested(CopyExpression(operand.get()));
      MakeBinaryToken(*equal, ecEqual, tested.release(), condition.release());
      condition = std::move(equal);
    }
    conditions->SetArgument(conditions->ArgumentCount(), condition.release());
    CheckKeyword("THEN");
    NextToken();
    results->SetArgument(results->ArgumentCount(), ParseExpression(expr));
  }
  if (IsKeyword("ELSE")) {
    NextToken();
    results->SetArgument(results->ArgumentCount(), ParseExpression(expr));
  } else {
    // A missing ELSE becomes an explicit NULL constant, which keeps the extra last result in
    // place. It takes the position of the current token, where END is expected.
    auto* null = new TExpToken;
    null->Kind = tkConstant;
    null->IsNull = true;
    null->Text = "NULL";
    null->Line = Line();
    null->Column = Column();
    results->SetArgument(results->ArgumentCount(), null);
  }
  CheckKeyword("END");
  NextToken();
}

// Sets type and subtype on token and stores the values in parentheses as arguments 1 and 2,
// leaving argument 0 to the caller. With optional set, an unknown name returns false with the
// token unchanged and nothing consumed.
bool TExpressionParser::ParseDataType(TExpToken* token, uint8_t options, bool optional) {
  const DataTypeName* found = nullptr;
  for (const DataTypeName& name : dataTypeNames)
    if (IsKeyword(name.name)) {
      found = &name;
      break;
    }
  if (found == nullptr) {
    if (optional) return false;
    // The lines below dereference found, so they rely on this call not returning.
    ErrorExpected("SQL data type");
  }
  token->DataType = found->type;
  token->SubType = found->subType;
  const bool isInteger = found->type == edtInteger && found->subType == estNone;
  NextToken();
  // INTEGER IDENTITY ends up like AUTOINC: edtInteger with estAutoInc. AUTOINC is excluded by its
  // subtype, so an IDENTITY after it stays unread.
  if (isInteger && IsKeyword("IDENTITY")) {
    token->SubType = estAutoInc;
    NextToken();
  }
  const uint8_t factor = epo::NoStar(options);
  if (found->arguments == DataTypeName::requiredLength) {
    ExpectToken('(');
    token->SetArgument(1, ParseFactor(factor));
    ExpectToken(')');
  } else if (found->arguments == DataTypeName::optionalPrecision && SkipToken('(')) {
    token->SetArgument(1, ParseFactor(factor));
    ExpectToken(',');
    token->SetArgument(2, ParseFactor(factor));
    ExpectToken(')');
  }
  return true;
}

}  // namespace kura
