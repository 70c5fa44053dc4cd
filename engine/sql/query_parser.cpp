// The frame of the statement grammar: the kind from the first words, the end of a statement, and
// the pieces several kinds share (names, IF [NOT] EXISTS, correlation names, JOIN clauses, the
// LOCALE and ENCRYPTED options).
#include "engine/sql/query_parser.h"

#include <exception>

#include "engine/library/engine_error.h"
#include "engine/library/exp_evaluator.h"
#include "engine/library/number_text.h"
#include "engine/library/paths.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

void upperAscii(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// Puts the statement start and the error context back after a nested query was read, so that
// the outer statement's text and messages stay its own.
class NestedParseScope {
 public:
  // Both contexts are copied, not referenced, because chooseKind overwrites them for the nested
  // query.
  NestedParseScope(TExpressionParser& parser, TExpressionVerifier& verifier)
      : parser_(parser),
        verifier_(verifier),
        start_(parser.StatementStartPosition()),
        parserContext_(parser.ContextText),
        verifierContext_(verifier.ContextText) {}
  // Runs on an error too, so an exception leaving the nested parse finds the outer statement's
  // start and contexts in place again.
  ~NestedParseScope() {
    parser_.SetStatementStartPosition(start_);
    parser_.ContextText = parserContext_;
    verifier_.ContextText = verifierContext_;
  }
  NestedParseScope(const NestedParseScope&) = delete;
  NestedParseScope& operator=(const NestedParseScope&) = delete;

 private:
  TExpressionParser& parser_;
  TExpressionVerifier& verifier_;
  size_t start_;
  std::string parserContext_;
  std::string verifierContext_;
};

}  // namespace

void TDataQuery::Parse(TDataQuery* parent) {
  if (SelectExecuted) return;
  TQueryParser(*this, *Statement->Parser, *Statement->Verifier).Parse(parent);
}

void TQueryParser::Parse(TDataQuery* parent) {
  q_.ParentQuery = parent;
  if (parent == nullptr) {
    chooseKind();
    runKindParser();
    return;
  }
  // Sub-queries nest by recursion: a bound keeps a hostile text from exhausting the stack.
  int depth = 0;
  // Counts the enclosing queries: a sub-query directly in the outermost statement has depth 1, so
  // 40 levels pass and the 41st is refused.
  for (const TDataQuery* outer = parent; outer != nullptr; outer = outer->ParentQuery) ++depth;
  if (depth > kMaxQueryNesting) p_.ErrorAtToken("Statement is nested too deeply");
  NestedParseScope scope(p_, v_);
  chooseKind();
  runKindParser();
  // Has to be read before scope ends, because its destructor moves the statement start back to
  // that of the outer query.
  q_.StatementText = p_.StatementText();
}

// Every branch stops on the last word that decides the kind, and a single call of next then passes
// it, so the kind's own parser begins at the token after it. Errors throw, so StatementKind is set
// just when a kind was found.
void TQueryParser::chooseKind() {
  if (p_.IsToken('(')) {
    next();
    // The start is marked after the bracket, which keeps it out of the statement's text; the
    // closing bracket is not read here.
    p_.MarkStatementStart();
    p_.MarkClauseStart();
    q_.InParentheses = true;
    if (!word("SELECT")) p_.ErrorExpected("SELECT");
    q_.StatementKind = skSelect;
    next();
  } else {
    p_.MarkStatementStart();
    p_.MarkClauseStart();
    // A sub-query or set operand is always a SELECT.
    if (q_.ParentQuery != nullptr && !word("SELECT")) p_.ErrorExpected("SELECT");
    struct SingleWord {
      std::string_view word;
      TStatementKind kind;
    };
    static constexpr SingleWord singles[] = {{"SELECT", skSelect},     {"INSERT", skInsert},
                                             {"UPDATE", skUpdate},     {"DELETE", skDelete},
                                             {"ROLLBACK", skRollback}, {"COMMIT", skCommit}};
    static constexpr SingleWord tableWords[] = {
        {"ALTER", skAlterTable},   {"EMPTY", skEmptyTable},     {"OPTIMIZE", skOptimizeTable},
        {"EXPORT", skExportTable}, {"IMPORT", skImportTable},   {"VERIFY", skVerifyTable},
        {"REPAIR", skRepairTable}, {"UPGRADE", skUpgradeTable}, {"RENAME", skRenameTable}};
    // The first word names at most one kind: the search stops at the word found.
    TStatementKind kind = skNone;
    for (const SingleWord& single : singles) {
      if (!word(single.word)) continue;
      kind = single.kind;
      break;
    }
    for (const SingleWord& tableWord : tableWords) {
      if (kind != skNone) break;
      if (!word(tableWord.word)) continue;
      next();
      if (!word("TABLE")) p_.ErrorExpected("TABLE");
      kind = tableWord.kind;
    }
    if (kind == skNone && word("CREATE")) {
      next();
      if (word("TABLE")) {
        kind = skCreateTable;
      } else if (word("INDEX")) {
        kind = skCreateIndex;
      } else if (word("UNIQUE")) {
        kind = skCreateIndex;
        q_.IndexUnique = true;
      } else if (word("NOCASE")) {
        kind = skCreateIndex;
        q_.IndexNoCase = true;
      } else {
        p_.ErrorExpected("TABLE, INDEX, UNIQUE, or NOCASE");
      }
    } else if (kind == skNone && word("DROP")) {
      next();
      if (word("TABLE")) {
        kind = skDropTable;
      } else if (word("INDEX")) {
        kind = skDropIndex;
      } else {
        p_.ErrorExpected("TABLE or INDEX");
      }
    } else if (kind == skNone && word("START")) {
      next();
      if (!word("TRANSACTION")) p_.ErrorExpected("TRANSACTION");
      kind = skStartTransaction;
    }
    if (kind == skNone) {
      p_.ErrorExpected(
          "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
          "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT");
    }
    q_.StatementKind = kind;
    next();
  }
  // Made at its full length at once: the words of the kind upper-cased, then the suffix.
  const std::string words = p_.ClauseText();
  constexpr std::string_view suffix = " SQL statement";
  std::string context;
  context.reserve(words.size() + suffix.size());
  // For "create table" the result is "CREATE TABLE SQL statement".
  context += words;
  upperAscii(context);
  context += suffix;
  // The verifier gets its copy first, since the move into the parser's context gives this string's
  // text away.
  v_.ContextText = context;
  p_.ContextText = std::move(context);
}

void TQueryParser::runKindParser() {
  switch (q_.StatementKind) {
    case skSelect:
      parseSelect();
      break;
    case skInsert:
      parseInsert();
      break;
    case skUpdate:
      parseUpdate();
      break;
    case skDelete:
      parseDelete();
      break;
    case skCreateTable:
      parseCreateTable();
      break;
    case skAlterTable:
      parseAlterTable();
      break;
    case skCreateIndex:
      parseCreateIndex();
      break;
    case skStartTransaction:
      parseStartTransaction();
      break;
    // Takes every kind without a case above, such as COMMIT, DROP TABLE or EMPTY TABLE; a kind
    // newly added to chooseKind ends up here until it has its own case.
    default:
      parseMaintenance();
      break;
  }
}

void TQueryParser::endOfStatement() {
  if (!p_.IsToken(';') && !p_.IsToken(ett::End)) p_.ErrorExpected("end of statement");
  q_.StatementText = p_.StatementText();
  p_.SkipToken(';');
}

bool TQueryParser::anyWord(std::initializer_list<std::string_view> words) const {
  for (std::string_view w : words)
    if (word(w)) return true;
  return false;
}

void TQueryParser::expectWord(std::string_view w) {
  p_.CheckKeyword(w);
  next();
}

bool TQueryParser::skipWord(std::string_view w) {
  if (!word(w)) return false;
  next();
  return true;
}

std::string TQueryParser::name(std::string_view what) {
  if (!p_.IsName()) p_.ErrorExpected(what);
  std::string text = p_.TokenString();
  next();
  return text;
}

std::string TQueryParser::tableName() {
  std::string text = name("table name");
  // Text such as sales\orders is read as two names and comes back as one string; a backslash
  // without a name after it is an error.
  if (p_.SkipToken('\\')) text += "\\" + name("table name");
  return text;
}

int32_t TQueryParser::integer() {
  int32_t value = 0;
  if (!p_.IsToken(ett::Integer) || !TryReadInt32Text(p_.TokenView(), value))
    p_.ErrorExpected("Integer");
  next();
  return value;
}

// Leaves the flag as the caller set it when IF is missing; once IF is read, EXISTS is mandatory.
void TQueryParser::ifExists(bool& exists) {
  if (!skipWord("IF")) return;
  expectWord("EXISTS");
  exists = true;
}

void TQueryParser::ifNotExists(bool& notExists) {
  if (!skipWord("IF")) return;
  expectWord("NOT");
  expectWord("EXISTS");
  notExists = true;
}

// The stop words guard just the bare form: in "JOIN orders ON" the word ON would otherwise be
// taken as the correlation name of orders. After AS they are not consulted. Without either form
// the table keeps the correlation name it has.
void TQueryParser::correlationName(TSourceTable& table,
                                   std::initializer_list<std::string_view> stopWords) {
  if (skipWord("AS")) {
    table.SetCorrelationName(name("table correlation name"));
  } else if (p_.IsName() && !anyWord(stopWords)) {
    table.SetCorrelationName(p_.TokenString());
    next();
  }
}

void TQueryParser::checkDuplicateCorrelation(const TSourceTable& table) {
  for (const auto& other : q_.SourceTables) {
    // The table under test is already in the list, so it is told apart by its address; otherwise
    // it would count as a duplicate of itself.
    if (other.get() == &table ||
        SameTextCompare(other->CorrelationName, table.CorrelationName) != 0)
      continue;
    p_.ErrorAt(other->Line, other->Column,
               "Duplicate table or table correlation name " + table.CorrelationName);
  }
}

TSourceTable& TQueryParser::newSourceTable(bool keepPosition) {
  // Checked before the table is added, so that the check of its name against the others stays
  // bounded too.
  if (q_.SourceTables.size() >= kMaxQueryTables)
    p_.ErrorAtToken("Too many tables in one query (at most " + std::to_string(kMaxQueryTables) +
                    ")");
  auto table = std::make_unique<TSourceTable>(&q_);
  // Numbers begin at 1, and the limit above keeps them within 64, so the cast loses nothing.
  table->FromNumber = static_cast<uint16_t>(q_.SourceTables.size() + 1);
  if (keepPosition) {
    table->Line = p_.Line();
    table->Column = p_.Column();
  }
  q_.SourceTables.push_back(std::move(table));
  // The list holds pointers to the tables, so this reference stays valid when later tables make
  // the list grow.
  return *q_.SourceTables.back();
}

void TQueryParser::joinClauses(int& parenthesisCount) {
  bool any = false;
  while (anyWord({"JOIN", "INNER", "LEFT", "RIGHT"})) {
    any = true;
    q_.HasJoins = true;
    uint8_t type = jtInner;
    if (!skipWord("JOIN")) {
      if (word("LEFT")) type = jtLeftOuter;
      if (word("RIGHT")) type = jtRightOuter;
      next();
      // OUTER is optional after LEFT and RIGHT but not accepted after INNER, where the check for
      // JOIN fails on it.
      if (type != jtInner) skipWord("OUTER");
      expectWord("JOIN");
    }
    TSourceTable& table = newSourceTable();
    table.SetTableName(tableName());
    correlationName(table, {"EXCLUSIVE", "ON"});
    if (skipWord("EXCLUSIVE")) table.Exclusive = true;
    checkDuplicateCorrelation(table);
    expectWord("ON");
    auto join = std::make_unique<TJoinExpression>(&q_);
    join->JoinType = type;
    join->Table = &table;
    join->Condition.reset(
        p_.ParseExpression(epo::Extended | epo::Parameters | epo::QualifiedNames));
    q_.JoinExpressions.push_back(std::move(join));
    // In "((a JOIN b ON x) JOIN c ON y)" the count comes in as 2; the bracket after x makes it 1
    // and the one after y makes it 0. Stopping at 0 leaves a bracket that closes an enclosing
    // sub-query to the outer parser, and the count, passed by reference, tells the caller what is
    // still open.
    while (p_.IsToken(')') && parenthesisCount > 0) {
      next();
      --parenthesisCount;
    }
  }
  if (!any) return;
  if (word("FULL")) p_.ErrorInvalid();
  // The loop above has taken every closing bracket it could, so a count still above 0 means that
  // the current token is not a bracket, and this check raises the error for the missing one.
  if (parenthesisCount > 0) p_.CheckToken(')');
}

TExpressionPtr TQueryParser::columnFactor(uint8_t options) {
  // The pointer owns the factor before the check, which throws when the factor is no column name.
  TExpressionPtr token(p_.ParseFactor(options));
  v_.CheckColumnName(token.get());
  return token;
}

std::string TQueryParser::evaluateToText(TExpToken* tree, uint32_t locale) {
  // Verification and evaluation write into the tree, so they run on a copy and the caller's tree
  // stays as parsed.
  TExpressionPtr copy(CopyExpression(tree));
  try {
    v_.Verify(copy.get(), true, false);
    EvaluateExpression(
        copy.get(), nullptr, nullptr,
        [](THandleObject*, const uint8_t*, TExpToken* column) { column->IsNull = true; }, locale);
  } catch (const EKuraEngineError&) {
    // Engine errors pass on unchanged; just the other exceptions are turned into an error at the
    // expression's position.
    throw;
  } catch (const std::exception& error) {
    // A computation that fails (a division by zero, an overflow) is an error of the text.
    p_.ErrorAt(tree->Line, tree->Column, error.what());
  }
  // NULL comes back as an empty text, so the caller cannot tell it from an empty string.
  if (copy->IsNull) return {};
  if (copy->DataType == edtString) return copy->StringValue();
  TExpToken text;
  text.DataType = edtString;
  text.SetSize(MaxStringFieldLength + 1);
  EvaluateCast(text, *copy);
  return text.IsNull ? std::string() : text.StringValue();
}

void TQueryParser::localeOption() {
  TDataEngine& engine = q_.Statement->Directory->Session().Engine();
  next();
  if (skipWord("CODE")) {
    int64_t id = -1;
    // The range is tested on the 64-bit value before the cast: 4294967297 would otherwise wrap to
    // 1 and could pass as the code of another locale.
    if (!p_.IsToken(ett::Integer) || !TryReadInt64Text(p_.TokenView(), id) || id < 0 ||
        id > UINT32_MAX || !TDataEngine::LocaleAvailable(static_cast<uint32_t>(id)))
      p_.ErrorExpected("locale code");
    q_.LocaleID = static_cast<uint32_t>(id);
    next();
  } else {
    if (!p_.IsName() || !engine.LocaleNameExists(p_.TokenString()))
      p_.ErrorExpected("locale constant");
    q_.LocaleID = engine.FindLocaleID(p_.TokenString());
    next();
  }
  q_.LocaleGiven = true;
}

void TQueryParser::encryptedOption() {
  next();
  expectWord("WITH");
  if (!p_.IsStringLiteral()) p_.ErrorExpected("String");
  q_.Password = p_.TokenString();
  // An empty password is accepted and turns encryption off, yet the option still counts as given.
  q_.Encrypted = !q_.Password.empty();
  q_.EncryptedGiven = true;
  next();
}

}  // namespace kura
