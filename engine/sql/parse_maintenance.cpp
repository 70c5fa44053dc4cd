// The grammar of the maintenance statements (EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR,
// UPGRADE, DROP and RENAME TABLE, DROP INDEX) and of the transaction statements.
#include "engine/library/exp_allowed_types.h"
#include "engine/sql/query_parser.h"

namespace kura {

// Rollback and commit return from the first switch because they name no table; the other kinds
// fall through to the shared table name before their own clauses are read.
void TQueryParser::parseMaintenance() {
  switch (q_.StatementKind) {
    case skRollback:
      skipWord("WORK");
      endOfStatement();
      return;
    case skCommit:
      skipWord("WORK");
      if (skipWord("FLUSH")) q_.CommitFlush = true;
      endOfStatement();
      return;
    default:
      break;
  }
  ifExists(q_.IfExists);
  q_.TargetTableName = tableName();
  switch (q_.StatementKind) {
    case skOptimizeTable:
      if (skipWord("ON")) q_.IndexName = name("index name");
      if (skipWord("NOBACKUP")) q_.NoBackup = true;
      break;
    case skExportTable:
    case skImportTable:
      if (skipWord("EXCLUSIVE")) q_.FileExclusive = true;
      // EXPORT and IMPORT share this branch and differ only in the direction word: TO for an
      // export, FROM for an import.
      expectWord(q_.StatementKind == skExportTable ? "TO" : "FROM");
      q_.FileName = name("file name");
      fileOptions();
      break;
    case skRepairTable:
      if (skipWord("FORCEINDEXREBUILD")) q_.ForceIndexRebuild = true;
      break;
    case skRenameTable:
      expectWord("TO");
      q_.NewTableName = tableName();
      break;
    case skDropIndex:
      // The index name is attached to the table name by a dot. Without the dot IndexName is left
      // as it was.
      if (p_.SkipToken('.')) q_.IndexName = name("index name");
      break;
    default:
      break;
  }
  endOfStatement();
}

char TQueryParser::characterOption() {
  TExpressionPtr value(p_.ParseFactor(0));
  v_.CheckOperandType(value.get(), TypeSet({edtString}), ets::Plain(), false);
  v_.CheckConstant(value.get());
  // '' is a NULL string: the character 0.
  const std::string text = value->IsNull ? std::string() : value->StringValue();
  // Only the first byte counts, so ';|' gives ';'.
  return text.empty() ? '\0' : text[0];
}

// The clauses are optional but their order is fixed, as each is tried once. With DATE written
// before COLUMNS, COLUMNS stays unread and endOfStatement() is the next to meet it.
void TQueryParser::fileOptions() {
  if (skipWord("DELIMITER")) q_.Delimiter = characterOption();
  if (skipWord("WITH")) {
    expectWord("HEADERS");
    q_.WithHeaders = true;
  }
  if (skipWord("COLUMNS")) {
    p_.ExpectToken('(');
    if (q_.ColumnList == nullptr) q_.ColumnList = std::make_unique<std::vector<std::string>>();
    do {
      q_.ColumnList->push_back(name("column name"));
    } while (p_.SkipToken(','));
    p_.ExpectToken(')');
  }
  if (skipWord("DATE")) {
    if (!p_.IsStringLiteral()) p_.ErrorExpected("date format string");
    // The literal has to be copied before next() moves the parser off it.
    q_.DateFormat = p_.TokenString();
    next();
  }
  if (skipWord("TIME")) {
    if (!p_.IsStringLiteral()) p_.ErrorExpected("time format string");
    q_.TimeFormat = p_.TokenString();
    next();
  }
  if (skipWord("DECIMAL")) q_.DecimalSeparator = characterOption();
}

void TQueryParser::parseStartTransaction() {
  if (skipWord("WITH")) {
    if (q_.TransactionTables == nullptr) {
      q_.TransactionTables = std::make_unique<std::vector<std::string>>();
    } else {
      // A list left from an earlier parse is emptied, so that its tables do not mix with the new
      // ones.
      q_.TransactionTables->clear();
    }
    do {
      q_.TransactionTables->push_back(tableName());
    } while (p_.SkipToken(','));
  }
  endOfStatement();
}

}  // namespace kura
