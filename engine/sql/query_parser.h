// TQueryParser: the grammar of SQL statements, reading one statement into its TDataQuery with the
// statement's expression parser and verifier. One object per TDataQuery::Parse call; the
// frame and the pieces shared by several kinds are in query_parser.cpp, SELECT in
// parse_select.cpp, INSERT, UPDATE and DELETE in parse_dml.cpp, CREATE, ALTER and CREATE INDEX
// in parse_ddl.cpp, the maintenance and transaction statements in parse_maintenance.cpp.
//
// Every error is the parser's (11949 with line and column); the first one ends the parse. Trees
// in flight are held by TExpressionPtr, so an error leaks nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/library/exp_parser.h"
#include "engine/library/exp_verifier.h"
#include "engine/sql/data_query.h"

namespace kura {

// The deepest nesting of sub-queries a statement may have.
inline constexpr int kMaxQueryNesting = 40;
// The most tables one query may name (FROM and its joins): planning a join costs about the cube
// of its tables.
inline constexpr size_t kMaxQueryTables = 64;
// The most SELECTs one statement may chain by UNION, INTERSECT and EXCEPT.
inline constexpr size_t kMaxSetOperands = 256;

class TQueryParser {
 public:
  TQueryParser(TDataQuery& query, TExpressionParser& parser, TExpressionVerifier& verifier)
      : q_(query), p_(parser), v_(verifier) {}

  // TDataQuery::Parse after its SelectExecuted test.
  void Parse(TDataQuery* parent);

 private:
  // ---- frame (query_parser.cpp) ----
  void chooseKind();
  void runKindParser();
  // ";" passed over, or the end of the text; else the expected-error "end of statement".
  void endOfStatement();
  bool word(std::string_view w) const { return p_.IsKeyword(w); }
  bool anyWord(std::initializer_list<std::string_view> words) const;
  void next() { p_.NextToken(); }
  // CheckKeyword(w), then the next token.
  void expectWord(std::string_view w);
  // Passes over w when it stands here.
  bool skipWord(std::string_view w);
  // A table name: a name, optionally "\" and a second name (joined by "\").
  std::string tableName();
  // A name token's text, or the expected-error what.
  std::string name(std::string_view what);
  // An integer token's value (the expected-error "Integer" otherwise).
  int32_t integer();
  // IF EXISTS / IF NOT EXISTS.
  void ifExists(bool& exists);
  void ifNotExists(bool& notExists);
  // The correlation name after a table: AS name, or a bare name that is none of stopWords.
  void correlationName(TSourceTable& table, std::initializer_list<std::string_view> stopWords);
  // "Duplicate table or table correlation name" at the earlier table of the same name.
  void checkDuplicateCorrelation(const TSourceTable& table);
  // A new source table with the next FROM number at the current token's position.
  TSourceTable& newSourceTable(bool keepPosition = true);
  // The JOIN clauses after a table item; parenthesisCount is the FROM clause's "(" count.
  void joinClauses(int& parenthesisCount);
  // A single factor that must be a column name.
  TExpressionPtr columnFactor(uint8_t options);
  // Evaluates a copy of an expression once (columns read as NULL) into its text; a computation
  // that fails is a text error at the expression.
  std::string evaluateToText(TExpToken* tree, uint32_t locale);
  // LOCALE CODE n or LOCALE name, and ENCRYPTED WITH 'password', entered at their first word
  // (SELECT options and table options alike).
  void localeOption();
  void encryptedOption();

  // ---- SELECT (parse_select.cpp) ----
  void parseSelect();
  void selectItem();
  void aggregateRules(TResultField& field, TExpToken* aggregate);
  void collectHiddenAggregates(TExpToken* token);
  void fromClause(std::initializer_list<std::string_view> stopWords);
  void orderBy();
  void groupBy();
  void selectOptions();
  void setOperations();
  void whereClause();

  // ---- INSERT, UPDATE, DELETE (parse_dml.cpp) ----
  void parseInsert();
  void parseUpdate();
  void parseDelete();
  void commitClause();
  // The end of UPDATE and DELETE: WHERE, COMMIT, NOJOINOPTIMIZE, JOINOPTIMIZECOSTS, the end.
  void dmlTail();
  void insertSelect(bool parenthesised);

  // ---- CREATE, ALTER, CREATE INDEX (parse_ddl.cpp) ----
  void parseCreateTable();
  void parseAlterTable();
  void parseCreateIndex();
  // Name and type of a column definition into field; typeRequired per the statement.
  void columnNameAndType(TCreateField& field, bool typeRequired, bool newName = false);
  void columnOptions(TCreateField& field);
  std::string constantText(std::string_view what);
  TCreateIndex& newIndex();
  void primaryKeyConstraint(TCreateIndex& index, bool passConstraintName);
  void indexColumns(TCreateIndex& index);
  void indexOptions(TCreateIndex& index);
  void tableOptions(bool alter);

  // ---- maintenance and transactions (parse_maintenance.cpp) ----
  void parseMaintenance();
  void fileOptions();
  char characterOption();
  void parseStartTransaction();

  TDataQuery& q_;
  TExpressionParser& p_;
  TExpressionVerifier& v_;
};

}  // namespace kura
