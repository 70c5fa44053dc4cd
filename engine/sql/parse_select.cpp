// The SELECT grammar: select list with aliases and aggregates, INTO, FROM with correlation names
// and JOIN clauses, WHERE, GROUP BY, HAVING, ORDER BY, the trailing options and the chaining of
// further SELECTs by UNION, INTERSECT and EXCEPT.
#include <utility>

#include "engine/library/exp_prepare.h"
#include "engine/sql/query_parser.h"

namespace kura {

namespace {

// Relies on the aggregate codes from ecSum to ecStdDev standing together in the enumeration;
// ecList lies apart and is tested by itself.
bool isAggregate(const TExpToken* token) {
  return token != nullptr && token->Kind == tkFunction &&
         ((token->Code >= ecSum && token->Code <= ecStdDev) || token->Code == ecList);
}

// Runs parse with the parser's current query switched to query, restoring it also on an error.
template <typename Parse>
void withCurrentQuery(TExpressionParser& parser, TDataQuery* query, Parse&& parse) {
  THandleObject* saved = parser.Query;
  parser.Query = query;
  try {
    parse();
  } catch (...) {
    parser.Query = saved;
    throw;
  }
  parser.Query = saved;
}

}  // namespace

// Reads the clauses strictly in the order of the grammar. The same method serves the statement,
// its sub-queries and the operands of set operations; the differences come from ParentQuery,
// SubQueryKind, SetOperation and InParentheses, which must be set before it runs.
void TQueryParser::parseSelect() {
  if (p_.SkipToken('@')) {
    if (!p_.SkipToken('@')) p_.ErrorExpected("IDENTITY");
    expectWord("IDENTITY");
    q_.SelectIdentity = true;
    // A nested query leaves the tokens behind it to the outer one, so only the outermost may
    // demand the end of the statement.
    if (q_.ParentQuery == nullptr) endOfStatement();
    return;
  }
  skipWord("ALL");
  if (skipWord("DISTINCT")) q_.Distinct = true;
  do {
    selectItem();
  } while (p_.SkipToken(','));
  // True only for a lone star: "SELECT *, a" makes two result fields and leaves it false.
  q_.SelectStar = q_.ResultFields.size() == 1 && q_.ResultFields[0]->ColumnName == "*";

  if (word("INTO")) {
    // Only the statement's own query makes a result table.
    if (q_.ParentQuery != nullptr || q_.SubQueryKind != sqkStatement) p_.ErrorInvalid();
    next();
    q_.TargetTableName = tableName();
    q_.RequestLive = false;
  }
  // The SELECT of an INSERT, or a set operand directly below it, may have COMMIT behind its
  // tables. COMMIT is then a stop word too, so that it is not read as a correlation name. Looking
  // one level up is enough, because operands never chain operands of their own.
  const bool insertSelect = q_.SubQueryKind == sqkInsertSelect ||
                            (q_.ParentQuery != nullptr && q_.SetOperation != soNone &&
                             q_.ParentQuery->SubQueryKind == sqkInsertSelect);
  if (insertSelect) {
    fromClause({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING",
                "TOP", "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "INTERSECT",
                "EXCEPT", "COMMIT"});
  } else {
    fromClause({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING",
                "TOP", "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "INTERSECT",
                "EXCEPT"});
  }
  whereClause();
  groupBy();
  if (skipWord("HAVING")) {
    q_.HasHaving = true;
    q_.HavingGiven = true;
    q_.HavingCondition.reset(
        p_.ParseExpression(epo::Aggregates | epo::Extended | epo::QualifiedNames));
  }
  // An operand reads neither ORDER BY nor further set operations; both are left to the first
  // SELECT. So "a UNION b UNION c" becomes a flat list, with b and c both in the MergeQueries of
  // a.
  const bool setOperand = q_.SetOperation != soNone;
  bool orderWritten = false;
  if (!setOperand) {
    // Noted before orderBy() consumes the word. A written ORDER BY also ends the chain: no UNION,
    // INTERSECT or EXCEPT is looked for after it.
    orderWritten = word("ORDER");
    orderBy();
  }
  if (!orderWritten && q_.SubQueryKind == sqkIn) {
    // An IN sub-query is ordered by its one column.
    q_.HasOrderBy = true;
    q_.ImplicitOrderBy = true;
    q_.OrderByNoCase = false;
    auto field = std::make_unique<TOrderByField>(&q_);
    field->ClauseText = "1";
    field->ColumnNumber = 1;
    // Builds by hand the token that a written "ORDER BY 1" would give, so that later steps find
    // the same shape. The 1 goes into the first of four bytes, the low one of a little-endian
    // integer.
    field->Item.reset(new TExpToken);
    field->Item->Kind = tkConstant;
    field->Item->Text = "1";
    field->Item->DataType = edtInteger;
    field->Item->SetSize(4);
    field->Item->Value()[0] = 1;
    q_.OrderByFields.push_back(std::move(field));
  }
  selectOptions();
  // The closing parenthesis belongs to this SELECT alone, so it is taken before a set operation is
  // looked for.
  if (q_.InParentheses) p_.ExpectToken(')');
  if (!setOperand && !orderWritten) {
    setOperations();
    if (!q_.MergeQueries.empty()) {
      // ORDER BY and the options after the last operand apply to the merged result.
      orderBy();
      selectOptions();
    }
  }
  if (q_.ParentQuery == nullptr) endOfStatement();
}

void TQueryParser::selectItem() {
  p_.MarkClauseStart();
  TExpressionPtr expression(
      p_.ParseExpression(epo::Aggregates | epo::Star | epo::Extended | epo::QualifiedNames));
  // The text must be taken before the alias is read, otherwise "a AS b" would put the alias into
  // ClauseText.
  std::string itemText = p_.ClauseText();
  TExpressionPtr alias;
  // AS may be left out: in "SELECT a b FROM t" the name b is the alias. INTO and FROM are excluded
  // because they open the next clause.
  if (skipWord("AS") || (p_.IsName() && !word("INTO") && !word("FROM")))
    alias = columnFactor(epo::QualifiedNames);

  // Room for a usual select list at once, instead of growing through every power of two.
  if (q_.ResultFields.empty()) q_.ResultFields.reserve(16);
  q_.ResultFields.push_back(std::make_unique<TResultField>(&q_));
  TResultField& field = *q_.ResultFields.back();
  field.ClauseText = std::move(itemText);
  // Borrowed from expression, which keeps the tree alive until it moves into the field below. The
  // item falls into one of four cases: a column, an aggregate such as SUM(x), an expression around
  // aggregates such as SUM(x) + 1, or any other expression.
  TExpToken* tree = expression.get();
  if (tree->Kind == tkColumn) {
    // Most columns are written without their table: nothing to copy then.
    if (!tree->TableName.empty()) field.TableName = tree->TableName;
    field.SetColumnName(tree->ColumnName);
  } else if (isAggregate(tree)) {
    aggregateRules(field, tree);
  } else if (ContainsAggregate(tree)) {
    collectHiddenAggregates(tree);
    field.IsExpression = true;
    field.ContainsAggregate = true;
    q_.HasExpressionColumns = true;
    q_.HasAggregateExpressions = true;
  } else {
    field.IsExpression = true;
    q_.HasExpressionColumns = true;
  }
  field.Expression = std::move(expression);
  if (alias != nullptr) {
    field.Alias = alias->ColumnName;
    field.AliasIsDefault = false;
    field.AliasToken = std::move(alias);
  }
}

// Fills the aggregate part of field from a token that isAggregate() has accepted. It serves both
// visible select items and the hidden fields of collectHiddenAggregates().
void TQueryParser::aggregateRules(TResultField& field, TExpToken* aggregate) {
  TExpToken* first = aggregate->GetArgument(0);
  // MAX(SUM(x)) is refused here, with the position of the outer function.
  if (first != nullptr && ContainsAggregate(first))
    p_.ErrorAt(aggregate->Line, aggregate->Column, "Invalid nesting of aggregate functions");
  switch (aggregate->Code) {
    case ecSum:
      field.AggregateKind = akSum;
      break;
    case ecRunSum:
      field.AggregateKind = akRunSum;
      q_.HasRunSum = true;
      break;
    case ecMin:
      field.AggregateKind = akMin;
      break;
    case ecMax:
      field.AggregateKind = akMax;
      break;
    case ecAvg:
      field.AggregateKind = akAvg;
      q_.HasAvg = true;
      break;
    case ecStdDev:
      field.AggregateKind = akStdDev;
      q_.HasStdDev = true;
      break;
    case ecCount:
      field.AggregateKind = akCount;
      break;
    // Reached by ecList, and by any code in the aggregate range without a case above; a new
    // aggregate code therefore needs its own case, or it is treated as a list.
    default:
      field.AggregateKind = akList;
      break;
  }
  if (field.AggregateKind == akList) {
    TExpToken* separator = aggregate->GetArgument(1);
    // The separator is worked out once, while parsing, and not per row; a comma serves when the
    // second argument is missing.
    field.ListSeparator = separator != nullptr ? evaluateToText(separator, q_.LocaleID) : ",";
  }
  // SUM(a) can read its column directly, while SUM(a * b) needs the argument evaluated first and
  // so counts as an expression. A missing first argument takes the second path too.
  if (first != nullptr && first->Kind == tkColumn) {
    field.IsExpression = false;
    field.TableName = first->TableName;
    field.ColumnName = first->ColumnName;
    field.Alias.clear();  // named from the aggregate when the result columns are laid out
  } else {
    field.IsExpression = true;
    q_.HasExpressionColumns = true;
  }
}

// Walks an expression and gives each aggregate in it a hidden result field. SUM(a) + MAX(b) * 2
// yields two hidden fields; SUM(a) + b is an error at b, because a bare column has no single value
// for a group.
void TQueryParser::collectHiddenAggregates(TExpToken* token) {
  if (token == nullptr) return;
  if (isAggregate(token)) {
    auto hidden = std::make_unique<TResultField>(&q_);
    hidden->IsHidden = true;
    // The hidden field owns a copy, since the original token stays part of the visible expression.
    hidden->Expression.reset(CopyExpression(token));
    hidden->ClauseText = ExpressionToText(token);
    aggregateRules(*hidden, token);
    // Ties the token to its hidden field without owning it. The address stays valid when the
    // unique_ptr moves into the list, as only the pointer moves and not the field.
    token->SourceTable = hidden.get();
    q_.AggregateReferences.push_back(std::move(hidden));
    // Stopping here keeps the columns inside the aggregate's arguments away from the column check
    // below.
    return;
  }
  if (token->Kind == tkColumn)
    p_.ErrorAt(token->Line, token->Column, "Invalid use of non-aggregated column in expression");
  collectHiddenAggregates(token->Left);
  collectHiddenAggregates(token->Right);
  for (TExpToken* argument : token->Args) collectHiddenAggregates(argument);
}

void TQueryParser::fromClause(std::initializer_list<std::string_view> stopWords) {
  expectWord("FROM");
  // Counts the parentheses opened in front of table names and is handed to joinClauses(), across
  // all comma-separated parts of the list.
  int parentheses = 0;
  for (;;) {
    while (p_.SkipToken('(')) ++parentheses;
    TSourceTable& table = newSourceTable();
    table.SetTableName(tableName());
    correlationName(table, stopWords);
    if (skipWord("EXCLUSIVE")) table.Exclusive = true;
    checkDuplicateCorrelation(table);
    joinClauses(parentheses);
    if (!p_.SkipToken(',')) break;
    // "FROM a, b" counts as a join even though no JOIN word appears.
    q_.HasJoins = true;
  }
}

void TQueryParser::whereClause() {
  if (!skipWord("WHERE")) return;
  q_.HasWhere = true;
  // Unlike HAVING, a WHERE condition may hold parameters and sub-queries but no aggregates, since
  // it is applied before rows are grouped.
  q_.WhereCondition.reset(
      p_.ParseExpression(epo::Extended | epo::Parameters | epo::SubQueries | epo::QualifiedNames));
}

namespace {

// The column or result-column number of an ORDER BY or GROUP BY item.
template <typename Field>
void readItem(TExpressionVerifier& verifier, Field& field, TExpressionPtr item) {
  verifier.CheckColumnOrConstant(item.get());
  // "ORDER BY name" stores a name, "ORDER BY 2" a column number. The number is not compared with
  // the select list here.
  if (item->Kind == tkColumn) {
    field.TableName = item->TableName;
    field.ColumnName = item->ColumnName;
  } else {
    verifier.CheckIntegerOperand(item.get(), false);
    field.ColumnNumber = ExpIntegerValue(*item);
  }
  field.Item = std::move(item);
}

}  // namespace

void TQueryParser::groupBy() {
  if (!skipWord("GROUP")) return;
  expectWord("BY");
  q_.Grouped = true;
  do {
    p_.MarkClauseStart();
    TExpressionPtr item(p_.ParseFactor(epo::QualifiedNames));
    auto field = std::make_unique<TGroupByField>(&q_);
    field->ClauseText = p_.ClauseText();
    readItem(v_, *field, std::move(item));
    q_.GroupByFields.push_back(std::move(field));
  } while (p_.SkipToken(','));
}

void TQueryParser::orderBy() {
  if (!skipWord("ORDER")) return;
  expectWord("BY");
  q_.HasOrderBy = true;
  q_.OrderByFields.reserve(4);
  do {
    p_.MarkClauseStart();
    TExpressionPtr item(p_.ParseFactor(epo::QualifiedNames));
    auto field = std::make_unique<TOrderByField>(&q_);
    // Taken before the direction is read, so ClauseText holds the item without ASC or DESC.
    field->ClauseText = p_.ClauseText();
    if (skipWord("ASC") || skipWord("ASCENDING")) {
      field->Descending = false;
    } else if (skipWord("DESC") || skipWord("DESCENDING")) {
      field->Descending = true;
    }
    readItem(v_, *field, std::move(item));
    q_.OrderByFields.push_back(std::move(field));
  } while (p_.SkipToken(','));
  // NOCASE stands once after the whole list and holds for all its items.
  if (skipWord("NOCASE")) q_.OrderByNoCase = true;
}

// Each option is tried once, in this order; an option written out of order stays unread.
void TQueryParser::selectOptions() {
  if (skipWord("TOP")) q_.TopCount = integer();
  if (word("LOCALE")) localeOption();
  if (word("ENCRYPTED")) encryptedOption();
  if (skipWord("NOJOINOPTIMIZE")) q_.NoJoinOptimize = true;
  if (skipWord("JOINOPTIMIZECOSTS")) q_.JoinOptimizeCosts = true;
}

void TQueryParser::setOperations() {
  while (anyWord({"UNION", "INTERSECT", "EXCEPT"})) {
    // The first SELECT counts as an operand too, hence the 1 added to the number of merge queries.
    if (q_.MergeQueries.size() + 1 >= kMaxSetOperands)
      p_.ErrorAtToken("Too many SELECTs joined by UNION, INTERSECT or EXCEPT (at most " +
                      std::to_string(kMaxSetOperands) + ")");
    uint8_t operation = word("UNION") ? soUnion : word("INTERSECT") ? soIntersect : soExcept;
    next();
    if (skipWord("ALL")) {
      // Depends on each ALL form directly following its distinct form in the enumeration: soUnion
      // plus one must be the code of UNION ALL, and likewise for the other two.
      ++operation;
    } else {
      skipWord("DISTINCT");
    }
    // Stored before it is parsed, so q_ already owns the operand if parsing throws.
    q_.MergeQueries.push_back(std::make_unique<TDataQuery>(q_.Statement));
    TDataQuery* merge = q_.MergeQueries.back().get();
    merge->RequestLive = true;
    merge->SetOperation = operation;
    withCurrentQuery(p_, merge, [&] { merge->Parse(&q_); });
  }
}

void TQueryParser::insertSelect(bool parenthesised) {
  auto select = std::make_unique<TDataQuery>(q_.Statement);
  select->RequestLive = true;
  // Must be set before Parse(), because parseSelect() picks its stop words by it.
  select->SubQueryKind = sqkInsertSelect;
  // The plain pointer is kept because release() empties select when the query is handed to
  // AddSubQuery().
  TDataQuery* query = select.get();
  q_.AddSubQuery(select.release());
  withCurrentQuery(p_, query, [&] { query->Parse(&q_); });
  if (parenthesised) p_.ExpectToken(')');
}

}  // namespace kura
