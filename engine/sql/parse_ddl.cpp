// The CREATE TABLE, ALTER TABLE and CREATE INDEX grammar: column definitions with their options,
// index definitions and the table options.
#include "engine/library/strings.h"
#include "engine/sql/query_parser.h"

namespace kura {

namespace {

// A copy of a column token without the type arguments it carries.
TExpressionPtr columnTokenCopy(const TExpToken* column) {
  TExpressionPtr copy(CopyExpression(column));
  // The list holds plain pointers, so clearing it alone would not free the arguments.
  for (TExpToken*& argument : copy->Args) FreeExpression(argument);
  copy->Args.clear();
  return copy;
}

}  // namespace

// The columns, one optional table-level key and the table options all stand inside the same
// parentheses, in that order.
void TQueryParser::parseCreateTable() {
  ifNotExists(q_.IfNotExists);
  q_.TargetTableName = tableName();
  p_.ExpectToken('(');
  // These words open the key or the options, so they end the column list. In (a INTEGER, PRIMARY
  // KEY (a)) the comma brings the loop back here and PRIMARY stops it; without the comma,
  // columnOptions would read PRIMARY KEY as the key of column a.
  while (!anyWord({"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION", "BLOB",
                   "LOCALE", "ENCRYPTED", "USER"}) &&
         !p_.IsToken(')')) {
    q_.CreateFields.push_back(std::make_unique<TCreateField>(&q_));
    TCreateField& field = *q_.CreateFields.back();
    columnNameAndType(field, true);
    if (!p_.IsToken(',')) columnOptions(field);
    if (!p_.SkipToken(',')) break;
  }
  if (anyWord({"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"}))
    primaryKeyConstraint(newIndex(), true);
  tableOptions(false);
  p_.ExpectToken(')');
  endOfStatement();
}

// Fills either the column's own name or, with newName, the name it is to get; a type that follows
// goes into the same field in both cases.
void TQueryParser::columnNameAndType(TCreateField& field, bool typeRequired, bool newName) {
  p_.MarkClauseStart();
  TExpressionPtr column(p_.ParseFactor(0));
  // Taken before the type is parsed, so the text covers the name alone.
  const std::string text = p_.ClauseText();
  v_.CheckColumnName(column.get());
  // The plain pointer stays valid after the token's ownership moves into the field, which lets the
  // type be parsed into the stored token.
  TExpToken* typed = column.get();
  if (newName) {
    field.NewName = column->ColumnName;
    field.NewNameToken = std::move(column);
  } else {
    field.ClauseText = text;
    field.ColumnName = column->ColumnName;
    field.Column = std::move(column);
  }
  // Without a type the field's type members stay as they were, which is how a name on its own
  // passes in DROP and REDEFINE.
  if (!p_.ParseDataType(typed, 0, !typeRequired)) return;
  v_.VerifyTypeSize(typed);
  field.DataType = typed->DataType;
  field.SubType = typed->SubType;
  if (typed->DataType == edtString) {
    // The token's string size is one more than the size the field keeps, so 21 is stored as 20.
    // Byte types are stored unchanged.
    field.Size = static_cast<uint16_t>(typed->Size - 1);
  } else if (typed->DataType == edtBytes || typed->DataType == edtVarBytes) {
    field.Size = static_cast<uint16_t>(typed->Size);
  }
  if (typed->DataType == edtBcd) field.Scale = typed->Scale;
}

// Each option is tried once, in this fixed order: NOT NULL after DEFAULT is not picked up here and
// is left for the caller. The Given flags tell an option that was written from one left out, even
// when its value equals the default, as with CHARCASE NOCHANGE, which stores 0.
void TQueryParser::columnOptions(TCreateField& field) {
  if (skipWord("DESCRIPTION")) {
    field.Description = p_.TokenString();
    field.DescriptionGiven = true;
    next();
  }
  if (skipWord("NOT")) {
    expectWord("NULL");
    field.Required = true;
    field.RequiredGiven = true;
  } else if (skipWord("NULLABLE")) {
    field.Required = false;
    field.RequiredGiven = true;
  }
  if (word("PRIMARY") || word("UNIQUE")) {
    // Called while PRIMARY or UNIQUE is still the current token, so the index records the position
    // of that word.
    TCreateIndex& index = newIndex();
    if (skipWord("PRIMARY")) {
      expectWord("KEY");
    } else {
      next();
      // A UNIQUE column index takes the column's name; a PRIMARY KEY gets no name here.
      index.Unique = true;
      index.IndexName = field.ColumnName;
    }
    auto key = std::make_unique<TCreateIndexField>(&q_);
    // The field goes on owning its column token, so the key needs one of its own.
    key->Column = columnTokenCopy(field.Column.get());
    key->ColumnName = field.ColumnName;
    key->ClauseText = field.ClauseText;
    index.Fields.push_back(std::move(key));
  }
  if (skipWord("DEFAULT")) {
    field.DefaultValue = constantText("default expression");
    field.DefaultValueGiven = true;
  }
  if (skipWord("MIN") || skipWord("MINIMUM")) {
    field.MinValue = constantText("minimum expression");
    field.MinValueGiven = true;
  }
  if (skipWord("MAX") || skipWord("MAXIMUM")) {
    field.MaxValue = constantText("maximum expression");
    field.MaxValueGiven = true;
  }
  if (skipWord("CHARCASE")) {
    if (word("UPPER")) {
      field.CharCase = 2;
    } else if (word("LOWER")) {
      field.CharCase = 1;
    } else if (word("NOCHANGE")) {
      field.CharCase = 0;
    } else {
      p_.ErrorExpected("UPPER, LOWER, or NOCHANGE");
    }
    field.CharCaseGiven = true;
    // The tests above only look at the word; this step moves past whichever of the three matched.
    next();
  }
  if (skipWord("COMPRESS")) {
    const int32_t level = integer();
    // Limited before narrowing to one byte: 300 becomes 255, where a bare cast would give 44.
    field.CompressLevel = static_cast<uint8_t>(level > 255 ? 255 : level);
    field.CompressLevelGiven = true;
  }
}

// Returns the constant as text without evaluating it. A leading sign is joined to what follows, so
// "- 5" gives "-5", and words such as CURRENT_DATE are kept as written.
std::string TQueryParser::constantText(std::string_view what) {
  std::string sign;
  if (p_.IsToken('-') || p_.IsToken('+')) {
    sign = p_.TokenText();
    next();
    if (p_.IsToken(ett::End)) p_.ErrorExpected(what);
  } else if (!anyWord({"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID", "TRUE",
                       "FALSE"}) &&
             !p_.IsToken(ett::String) && !p_.IsToken(ett::Integer) && !p_.IsToken(ett::Float)) {
    p_.ErrorExpected(what);
  }
  std::string text = sign + p_.TokenString();
  next();
  return text;
}

// The position stored is that of the current token, so call this before reading past the words an
// error should point at. The reference stays valid when more indexes are added, because the list
// holds pointers to them.
TCreateIndex& TQueryParser::newIndex() {
  auto index = std::make_unique<TCreateIndex>(&q_);
  index->Line = p_.Line();
  index->Column = p_.Column();
  q_.CreateIndexes.push_back(std::move(index));
  return *q_.CreateIndexes.back();
}

// Reads CONSTRAINT name UNIQUE NOCASE PRIMARY KEY (columns), everything before PRIMARY being
// optional but in this order. CREATE TABLE and ALTER TABLE share it.
void TQueryParser::primaryKeyConstraint(TCreateIndex& index, bool passConstraintName) {
  if (passConstraintName && skipWord("CONSTRAINT")) next();  // the name is not kept
  if (skipWord("UNIQUE")) index.Unique = true;
  if (skipWord("NOCASE")) index.NoCase = true;
  expectWord("PRIMARY");
  expectWord("KEY");
  indexColumns(index);
  indexOptions(index);
}

void TQueryParser::indexColumns(TCreateIndex& index) {
  p_.ExpectToken('(');
  // Only the text index may have an empty list, and it is recognised by address. tableOptions
  // therefore has to store it in q_.TextIndex before calling this method.
  const bool mayBeEmpty = &index == q_.TextIndex.get();
  if (!(mayBeEmpty && p_.IsToken(')'))) {
    do {
      p_.MarkClauseStart();
      auto field = std::make_unique<TCreateIndexField>(&q_);
      field->Column = columnFactor(0);
      if (skipWord("ASC") || skipWord("ASCENDING")) {
        field->Descending = false;
      } else if (skipWord("DESC") || skipWord("DESCENDING")) {
        field->Descending = true;
      }
      // Taken after the direction, so the text includes a written ASC or DESC.
      field->ClauseText = p_.ClauseText();
      field->ColumnName = field->Column->ColumnName;
      index.Fields.push_back(std::move(field));
    } while (p_.SkipToken(','));
  }
  p_.ExpectToken(')');
}

// COMPRESS has to come before NOKEYSTATS. Without COMPRESS the index keeps the Compression it was
// created with.
void TQueryParser::indexOptions(TCreateIndex& index) {
  if (skipWord("COMPRESS")) {
    if (word("FULL")) {
      index.Compression = 3;
    } else if (word("DUPBYTE")) {
      index.Compression = 1;
    } else if (word("TRAILBYTE")) {
      index.Compression = 2;
    } else if (word("NONE")) {
      index.Compression = 0;
    } else {
      p_.ErrorExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
    }
    next();
  }
  if (skipWord("NOKEYSTATS")) index.NoKeyStats = true;
}

// The options are optional but have a fixed order, and those for stop words and characters are
// read only after TEXT INDEX. With alter, NOBACKUP is accepted as well.
void TQueryParser::tableOptions(bool alter) {
  if (skipWord("TEXT")) {
    expectWord("INDEX");
    q_.TextIndex = std::make_unique<TCreateIndex>(&q_);
    indexColumns(*q_.TextIndex);
    auto evaluated = [&] {
      TExpressionPtr expression(p_.ParseSum(0));
      // Uses the locale as set at this point; the LOCALE option comes later in the clause.
      return evaluateToText(expression.get(), q_.LocaleID);
    };
    if (skipWord("STOP")) {
      expectWord("WORDS");
      SplitStringToList(evaluated(), " ", q_.StopWords);
      q_.StopWordsGiven = true;
    }
    if (skipWord("SPACE")) {
      expectWord("CHARS");
      q_.SpaceChars = StringToCharSet(evaluated());
      q_.SpaceCharsGiven = true;
    }
    if (skipWord("INCLUDE")) {
      expectWord("CHARS");
      q_.IncludeChars = StringToCharSet(evaluated());
      q_.IncludeCharsGiven = true;
    }
  }
  if (skipWord("DESCRIPTION")) {
    q_.Description = p_.TokenString();
    q_.DescriptionGiven = true;
    next();
  }
  if (skipWord("INDEX")) {
    expectWord("PAGE");
    expectWord("SIZE");
    q_.IndexPageSize = integer();
    q_.IndexPageSizeGiven = true;
  }
  if (skipWord("BLOB")) {
    expectWord("BLOCK");
    expectWord("SIZE");
    q_.BlobBlockSize = integer();
    q_.BlobBlockSizeGiven = true;
  }
  if (word("LOCALE")) localeOption();
  if (word("ENCRYPTED")) encryptedOption();
  // At most two USER clauses are read, in either order: MAJOR then MINOR or the reverse.
  for (int written = 0; written < 2 && skipWord("USER"); ++written) {
    const bool major = word("MAJOR");
    if (!major && !word("MINOR")) p_.ErrorExpected("MAJOR or MINOR");
    next();
    expectWord("VERSION");
    if (!p_.IsToken(ett::Integer)) p_.ErrorExpected("Integer");
    const int32_t version = integer();
    // Checked before narrowing to 16 bits: 65535 is accepted, while 65536 is an error and not cut
    // to 0.
    if (version > UINT16_MAX) p_.ErrorExpected("Integer");
    if (major) {
      q_.UserMajorVersion = static_cast<uint16_t>(version);
      q_.UserMajorVersionGiven = true;
    } else {
      q_.UserMinorVersion = static_cast<uint16_t>(version);
      q_.UserMinorVersionGiven = true;
    }
  }
  if (skipWord("LAST")) {
    expectWord("AUTOINC");
    q_.LastAutoInc = integer();
    q_.ChangesPresent = true;
  }
  if (alter && skipWord("NOBACKUP")) q_.NoBackup = true;
}

void TQueryParser::parseCreateIndex() {
  TCreateIndex& index = newIndex();
  if (skipWord("UNIQUE")) q_.IndexUnique = true;
  if (skipWord("NOCASE")) q_.IndexNoCase = true;
  index.Unique = q_.IndexUnique;
  index.NoCase = q_.IndexNoCase;
  // After UNIQUE or NOCASE the word INDEX is still to be read; the plain form starts directly at
  // IF NOT EXISTS or the name.
  if (q_.IndexUnique || q_.IndexNoCase) expectWord("INDEX");
  ifNotExists(q_.IfNotExists);
  q_.IndexName = name("index name");
  index.IndexName = q_.IndexName;
  expectWord("ON");
  q_.TargetTableName = tableName();
  indexColumns(index);
  indexOptions(index);
  endOfStatement();
}

void TQueryParser::parseAlterTable() {
  ifExists(q_.IfExists);
  q_.TargetTableName = tableName();
  while (anyWord({"ADD", "REDEFINE", "DROP"})) {
    // Both words are tested before next() moves on; when neither matches, the action is REDEFINE.
    const bool add = word("ADD");
    const bool drop = word("DROP");
    next();
    if (drop && anyWord({"CONSTRAINT", "PRIMARY"})) {
      TCreateIndex& index = newIndex();
      // Dropping the primary key names no columns, so the entry carries only its flag and
      // position.
      index.IsDrop = true;
      if (skipWord("CONSTRAINT")) next();
      expectWord("PRIMARY");
      expectWord("KEY");
    } else if (!drop && anyWord({"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"})) {
      TCreateIndex& index = newIndex();
      index.IsAdd = add;
      index.IsRedefine = !add;
      primaryKeyConstraint(index, true);
    } else {
      skipWord("COLUMN");
      q_.CreateFields.push_back(std::make_unique<TCreateField>(&q_));
      TCreateField& field = *q_.CreateFields.back();
      field.IsAdd = add;
      field.IsDrop = drop;
      field.IsRedefine = !add && !drop;
      if (add) {
        ifNotExists(field.IfNotExists);
      } else {
        ifExists(field.IfExists);
      }
      columnNameAndType(field, add);
      // After REDEFINE, a word that is not in this list is read as the column's new name, as b in
      // REDEFINE a b INTEGER. Any new column or table option must be added here, or its keyword
      // would be taken for a name.
      if (field.IsRedefine && !p_.IsToken(ett::End) && !p_.IsToken(';') && !p_.IsToken(',') &&
          !anyWord({"AT",        "DESCRIPTION", "NOT",     "NULLABLE", "DEFAULT",  "MIN",
                    "MINIMUM",   "MAX",         "MAXIMUM", "CHARCASE", "COMPRESS", "TEXT",
                    "STOP",      "SPACE",       "INCLUDE", "INDEX",    "BLOB",     "LOCALE",
                    "ENCRYPTED", "USER",        "LAST",    "NOBACKUP"}))
        columnNameAndType(field, false, true);
      if (!drop && !p_.IsToken(',')) {
        if (skipWord("AT")) {
          const int32_t position = integer();
          // Positions beyond 16 bits are limited, not wrapped: 70000 becomes 65535.
          field.AtPosition = static_cast<uint16_t>(position > UINT16_MAX ? UINT16_MAX : position);
        }
        columnOptions(field);
      }
    }
    if (!p_.SkipToken(',')) break;
  }
  // Table options follow the last action, whether or not a comma stands between them.
  tableOptions(true);
  endOfStatement();
}

}  // namespace kura
