// The INSERT, UPDATE and DELETE grammar. The table written is the first source table; RequestLive
// is set so that the tables open writable.
#include <algorithm>

#include "engine/library/expression_services.h"
#include "engine/library/paths.h"
#include "engine/sql/query_parser.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

// Room made at once for the columns and values a statement lists: most list a few, and growing
// the lists one by one cost an allocation at every doubling.
constexpr size_t kListedColumnsReserved = 16;

// The update field of an INSERT without a column list: "*", replaced by every column of the
// target when the statement is prepared.
std::unique_ptr<TUpdateField> allColumnsField(TDataQuery* query) {
  auto field = std::make_unique<TUpdateField>(query);
  field->ColumnName = "*";
  field->Column.reset(new TExpToken);
  // The token is built by hand because the statement has no text to parse for it; the field and
  // its token both carry the "*".
  field->Column->Kind = tkColumn;
  field->Column->ColumnName = "*";
  field->Column->Text = "*";
  return field;
}

}  // namespace

// Accepts the target alone, with a column list, or followed by a SELECT in parentheses. The
// numbers of columns and values are not compared here.
void TQueryParser::parseInsert() {
  q_.RequestLive = true;
  expectWord("INTO");
  TSourceTable& target = newSourceTable();
  target.SetTableName(tableName());
  correlationName(target, {"EXCLUSIVE", "VALUES", "SELECT"});
  if (skipWord("EXCLUSIVE")) target.Exclusive = true;
  bool selectInParentheses = false;
  // The parenthesis may open a column list or a SELECT, and only the next word tells which. INSERT
  // INTO t (SELECT ...) has no column list, so it gets the "*" field, and insertSelect is told
  // about the open parenthesis.
  if (p_.SkipToken('(')) {
    if (word("SELECT")) {
      selectInParentheses = true;
      q_.UpdateFields.push_back(allColumnsField(&q_));
    } else {
      q_.UpdateFields.reserve(kListedColumnsReserved);
      do {
        p_.MarkClauseStart();
        TExpressionPtr column = columnFactor(epo::QualifiedNames);
        auto field = std::make_unique<TUpdateField>(&q_);
        // Taken before the comma is skipped, so the text covers this column only.
        field->ClauseText = p_.ClauseText();
        field->TableName = column->TableName;
        field->ColumnName = column->ColumnName;
        field->Column = std::move(column);
        q_.UpdateFields.push_back(std::move(field));
      } while (p_.SkipToken(','));
      p_.ExpectToken(')');
    }
  } else {
    q_.UpdateFields.push_back(allColumnsField(&q_));
  }
  if (selectInParentheses || word("SELECT")) {
    insertSelect(selectInParentheses);
  } else if (skipWord("VALUES")) {
    p_.ExpectToken('(');
    // Room for the larger of the two counts: 3 listed columns reserve 16 values, 20 listed columns
    // reserve 20.
    q_.UpdateValues.reserve(std::max(q_.UpdateFields.size(), kListedColumnsReserved));
    do {
      p_.MarkClauseStart();
      auto value = std::make_unique<TUpdateValue>(&q_);
      // Unlike the values of an UPDATE, these are parsed without the QualifiedNames option.
      value->Value.reset(p_.ParseExpression(epo::Extended | epo::Parameters));
      value->ClauseText = p_.ClauseText();
      q_.UpdateValues.push_back(std::move(value));
    } while (p_.SkipToken(','));
    p_.ExpectToken(')');
  } else {
    p_.ErrorExpected("VALUES or SELECT");
  }
  // INSERT has no WHERE clause or join options, so it reads the commit clause directly and does
  // not use dmlTail.
  commitClause();
  endOfStatement();
}

// The target is created before SET is read, which makes it the first source table; tables from
// FROM come after it.
void TQueryParser::parseUpdate() {
  q_.RequestLive = true;
  if (!p_.IsName()) p_.ErrorExpected("table name");
  TSourceTable& target = newSourceTable();
  target.SetTableName(tableName());
  correlationName(target, {"EXCLUSIVE", "SET"});
  if (skipWord("EXCLUSIVE")) target.Exclusive = true;
  expectWord("SET");
  q_.UpdateFields.reserve(kListedColumnsReserved);
  q_.UpdateValues.reserve(kListedColumnsReserved);
  // Each round adds one field and one value, so the two lists run in step: in SET a = 1, b = 2 the
  // entry at index 1 of both belongs to b. Code that adds to one list must add to the other.
  do {
    p_.MarkClauseStart();
    TExpressionPtr column = columnFactor(epo::QualifiedNames);
    auto field = std::make_unique<TUpdateField>(&q_);
    field->ClauseText = p_.ClauseText();
    field->TableName = column->TableName;
    field->ColumnName = column->ColumnName;
    field->Column = std::move(column);
    q_.UpdateFields.push_back(std::move(field));
    p_.ExpectToken('=');
    p_.MarkClauseStart();
    auto value = std::make_unique<TUpdateValue>(&q_);
    value->Value.reset(p_.ParseExpression(epo::Extended | epo::Parameters | epo::QualifiedNames));
    value->ClauseText = p_.ClauseText();
    q_.UpdateValues.push_back(std::move(value));
  } while (p_.SkipToken(','));

  if (skipWord("FROM")) {
    int parentheses = 0;
    bool first = true;
    for (;;) {
      while (p_.SkipToken('(')) ++parentheses;
      // No source table is made for this name. Creating one would list the target twice and join
      // it with itself.
      if (first) {
        // The first FROM table names the target again.
        const int32_t line = p_.Line();
        // Position and text are saved before tableName() reads past them, so a mismatch is
        // reported at the name itself.
        const int32_t column = p_.Column();
        const std::string found = p_.TokenText();
        const std::string written = tableName();
        const std::string file =
            ExtractFileNameNoExt(ForwardToBackSlashes(written), ExpressionTableDataExtension());
        // The comparison uses the bare name without folder and extension, so either may be written
        // in FROM.
        if (SameTextCompare(file, target.TableName) != 0)
          p_.ErrorAt(line, column, "Expected UPDATE table name but instead found " + found);
        const bool viaAs = skipWord("AS");
        // AS makes a correlation name compulsory. Without it, a name is taken only when it is none
        // of these words; otherwise WHERE in FROM t WHERE would be read as one.
        if (viaAs || (p_.IsName() && !anyWord({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN",
                                               "WHERE", "COMMIT", "NOJOINOPTIMIZE"}))) {
          if (!p_.IsName()) p_.ErrorExpected("table correlation name");
          // The target already has its correlation name from the UPDATE part, so FROM may only
          // repeat it, not give another.
          if (SameTextCompare(p_.TokenString(), target.CorrelationName) != 0)
            p_.ErrorExpected("UPDATE table correlation name");
          next();
        }
        if (skipWord("EXCLUSIVE")) target.Exclusive = true;
        checkDuplicateCorrelation(target);
      } else {
        TSourceTable& table = newSourceTable();
        table.SetTableName(tableName());
        correlationName(table, {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT",
                                "NOJOINOPTIMIZE"});
        if (skipWord("EXCLUSIVE")) table.Exclusive = true;
        checkDuplicateCorrelation(table);
      }
      first = false;
      joinClauses(parentheses);
      if (!p_.SkipToken(',')) break;
      // A further table after a comma marks the statement as joined, even when no JOIN word was
      // written.
      q_.HasJoins = true;
    }
  }
  dmlTail();
}

// The first table in FROM is the one rows are deleted from, and unlike in UPDATE it is named just
// once. The parenthesis count runs on over the whole list and is handed to joinClauses for every
// table.
void TQueryParser::parseDelete() {
  q_.RequestLive = true;
  expectWord("FROM");
  int parentheses = 0;
  for (;;) {
    while (p_.SkipToken('(')) ++parentheses;
    const std::string written = tableName();
    // DELETE keeps no position for its tables.
    TSourceTable& table = newSourceTable(false);
    table.SetTableName(written);
    correlationName(table, {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT",
                            "NOJOINOPTIMIZE"});
    if (skipWord("EXCLUSIVE")) table.Exclusive = true;
    checkDuplicateCorrelation(table);
    joinClauses(parentheses);
    if (!p_.SkipToken(',')) break;
    q_.HasJoins = true;
  }
  dmlTail();
}

// Shared end of UPDATE and DELETE. The order is fixed: NOJOINOPTIMIZE written before COMMIT would
// leave COMMIT unread when the end of the statement is checked.
void TQueryParser::dmlTail() {
  whereClause();
  commitClause();
  if (skipWord("NOJOINOPTIMIZE")) q_.NoJoinOptimize = true;
  if (skipWord("JOINOPTIMIZECOSTS")) q_.JoinOptimizeCosts = true;
  endOfStatement();
}

// Does nothing when COMMIT is absent, but COMMIT alone is an error. COMMIT INTERVAL 100 FLUSH sets
// the interval and the flush; COMMIT FLUSH leaves CommitIntervalGiven unset, so the interval
// counts as not written.
void TQueryParser::commitClause() {
  if (!skipWord("COMMIT")) return;
  if (skipWord("INTERVAL")) {
    q_.CommitInterval = integer();
    q_.CommitIntervalGiven = true;
    if (skipWord("FLUSH")) q_.CommitFlush = true;
  } else if (skipWord("FLUSH")) {
    q_.CommitFlush = true;
  } else {
    p_.ErrorExpected("INTERVAL and/or FLUSH");
  }
}

}  // namespace kura
