// Verification of CREATE TABLE, CREATE INDEX and ALTER TABLE: the column and index records of the
// statement become the storage engine's field and index definitions. ALTER TABLE starts from the
// table's current definitions and applies its actions in written order, noting whether anything
// changes at all. Whether the definitions are acceptable is the storage engine's check when the
// table is made or changed.
#include <algorithm>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_names.h"
#include "engine/sql/table_open_scope.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"

namespace kura {

namespace {

// Both limits count bytes, and the cut falls between characters: a 61-byte name ending in a
// two-byte character is cut to 59 bytes, not 60.
constexpr size_t kMaxNameLength = 60;
constexpr size_t kMaxTextLength = 100;
// The full-text index is read from this slot of its own, apart from the primary and secondary
// slots that are copied into IndexDefs.
constexpr int kFullTextSlot = 31;

TFieldDescriptor fieldDefinition(const TCreateField& field, int16_t number) {
  TFieldDescriptor d;
  d.number = number;
  d.name = CutToBytes(field.ColumnName, kMaxNameLength);
  d.description = CutToBytes(field.Description, kMaxTextLength);
  d.type = field.DataType;
  d.subType = field.SubType;
  // Size and decimals are taken over for the types listed here; for other types the descriptor's
  // initial values stand, whatever the column record holds.
  if (d.type == edtString || d.type == edtBytes || d.type == edtVarBytes) d.size = field.Size;
  if (d.type == edtBcd) d.decimals = field.Scale;
  d.computed = 0;
  d.charCase = field.CharCase;
  d.required = field.Required ? 1 : 0;
  d.defaultText = CutToBytes(field.DefaultValue, kMaxTextLength);
  d.minimumText = CutToBytes(field.MinValue, kMaxTextLength);
  d.maximumText = CutToBytes(field.MaxValue, kMaxTextLength);
  d.compression = field.CompressLevel;
  return d;
}

// The default primary index: the single key field RecordID.
TIndexDescriptor recordIdIndex() {
  TIndexDescriptor d;
  d.keyFieldCount = 1;
  d.fieldNumbers[0] = kRecordIDFieldNumber;
  return d;
}

}  // namespace

// The key fields of an index record, looked up by name among fields.
static void setKeyFields(TDataQuery& query, TIndexDescriptor& d, const TCreateIndex& index,
                         const std::vector<TFieldDescriptor>& fields) {
  // ALTER TABLE passes in the table's existing primary index, so the old keys must be cleared
  // first; otherwise they would linger behind a shorter new key.
  d.keyFieldCount = 0;
  d.descending = 0;
  d.fieldNumbers.fill(0);
  d.fieldDescending.fill(0);
  for (const auto& key : index.Fields) {
    int16_t number = 0;
    // The two system names are tested before the column list, so they win over a column of the
    // same name.
    if (SameSqlName(key->ColumnName, "RecordID")) {
      number = kRecordIDFieldNumber;
    } else if (SameSqlName(key->ColumnName, "RecordHash")) {
      number = kRecordHashFieldNumber;
    } else {
      for (const TFieldDescriptor& field : fields) {
        if (SameSqlName(field.name, key->ColumnName)) {
          number = field.number;
          break;
        }
      }
    }
    // Zero means that no name matched, since columns are numbered from 1 and the system fields
    // have constants of their own. The error is placed at the key column's own token.
    if (number == 0) query.Statement->Verifier->ErrorExpected(key->Column.get(), "column name");
    if (d.keyFieldCount >= kMaxIndexKeyFields) break;
    d.fieldNumbers[d.keyFieldCount] = number;
    d.fieldDescending[d.keyFieldCount] = key->Descending ? 1 : 0;
    // This flag sums up the whole index: keys A ascending and B descending give fieldDescending 0,
    // 1 and descending 1.
    if (key->Descending) d.descending = 1;
    ++d.keyFieldCount;
  }
}

static TIndexDescriptor indexDefinition(TDataQuery& query, const TCreateIndex& index,
                                        const std::vector<TFieldDescriptor>& fields) {
  TIndexDescriptor d;
  d.name = CutToBytes(index.IndexName, kMaxNameLength);
  d.unique = index.Unique ? 1 : 0;
  d.caseInsensitive = index.NoCase ? 1 : 0;
  d.compression = index.Compression;
  d.noKeyStatistics = index.NoKeyStats ? 1 : 0;
  setKeyFields(query, d, index, fields);
  return d;
}

// The name and compression are fixed here; of the written record, just the key columns are used.
static TIndexDescriptor textIndexDefinition(TDataQuery& query, const TCreateIndex& index,
                                            const std::vector<TFieldDescriptor>& fields) {
  TIndexDescriptor d;
  d.name = "Sys Text";
  d.compression = icFull;
  setKeyFields(query, d, index, fields);
  // Must follow setKeyFields, which sets these from the written keys; a text index carries no
  // descending keys.
  d.descending = 0;
  d.fieldDescending.fill(0);
  return d;
}

// The lists are emptied first so that preparing again does not append to the earlier result.
// Fields come before indexes because index keys are looked up by name in the finished FieldDefs.
void TDataQuery::PrepareCreateTable() {
  FieldDefs.clear();
  IndexDefs.clear();
  TextIndexDef = TIndexDescriptor();
  ResolveTargetTable();
  int16_t number = 0;
  for (const auto& field : CreateFields) {
    field->FieldNo = ++number;
    FieldDefs.push_back(fieldDefinition(*field, number));
  }
  if (CreateIndexes.empty()) {
    // IndexDefs is not left empty: a table created without a written index gets RecordID as its
    // key.
    IndexDefs.push_back(recordIdIndex());
  } else {
    for (const auto& index : CreateIndexes)
      IndexDefs.push_back(indexDefinition(*this, *index, FieldDefs));
  }
  if (TextIndex != nullptr) TextIndexDef = textIndexDefinition(*this, *TextIndex, FieldDefs);
}

void TDataQuery::PrepareCreateIndex() {
  FieldDefs.clear();
  IndexDefs.clear();
  TextIndexDef = TIndexDescriptor();
  ResolveTargetTable();
  // The table is opened just to read its columns, against which the key names are resolved. An
  // unknown column raises inside the scope, which closes the table again. FieldDefs stays empty.
  WithTableOpen(*ResultCursor, true, [&] {
    std::vector<TFieldDescriptor> fields = ResultCursor->CursorFields();
    if (!CreateIndexes.empty())
      IndexDefs.push_back(indexDefinition(*this, *CreateIndexes.front(), fields));
  });
}

void TDataQuery::PrepareAlterTable() {
  FieldDefs.clear();
  IndexDefs.clear();
  TextIndexDef = TIndexDescriptor();
  ResolveTargetTable();
  TDataCursor& cursor = *ResultCursor;
  cursor.SetExclusive(true);
  // With IF EXISTS and no such table the method ends here, with the definition lists empty and no
  // change noted.
  if (IfExists && !TargetDirectory->TableExists(cursor.TableName())) return;
  WithTableOpen(cursor, true, [&] {
    TFieldValues& values = cursor.FieldValues();
    // Table options: a written one is a change, the others keep the table's values.
    if (EncryptedGiven) {
      ChangesPresent = true;
    } else {
      // The password goes with the encryption option: both come from the table, or both stay as
      // the statement set them.
      Encrypted = values.GetEncrypted();
      Password = cursor.GetTablePassword();
    }
    if (LocaleGiven) {
      ChangesPresent = true;
    } else {
      LocaleID = values.GetLocaleID();
    }
    if (IndexPageSizeGiven) {
      ChangesPresent = true;
    } else {
      IndexPageSize = static_cast<int32_t>(values.GetIndexPageSize());
    }
    if (BlobBlockSizeGiven) {
      ChangesPresent = true;
    } else {
      BlobBlockSize = static_cast<int32_t>(values.GetBlobBlockSize());
    }
    if (DescriptionGiven) {
      ChangesPresent = true;
    } else {
      Description = values.GetDescription();
    }
    if (UserMajorVersionGiven) {
      ChangesPresent = true;
    } else {
      UserMajorVersion = values.GetUserMajorVersion();
    }
    if (UserMinorVersionGiven) {
      ChangesPresent = true;
    } else {
      UserMinorVersion = values.GetUserMinorVersion();
    }
    if (StopWordsGiven || SpaceCharsGiven || IncludeCharsGiven) ChangesPresent = true;

    // Column actions.
    int16_t highest = 0;
    const int count = static_cast<int>(values.GetFieldCount());
    for (int n = 1; n <= count; ++n) {
      const TFieldDescriptor& d = *values.GetTableFieldDefinition(n);
      // Hidden fields count here although they are left out of FieldDefs, so a new column cannot
      // get a hidden one's number: with columns 1 and 2 and hidden field 3, the next added column
      // is 4.
      highest = std::max(highest, d.number);
      if (d.hidden == 0) FieldDefs.push_back(d);
    }
    TExpressionVerifier& verifier = *Statement->Verifier;
    // Searches the list as the earlier actions left it and returns a place in it, not a field
    // number. A dropped name can therefore be added again, and a renamed column is found under its
    // new name.
    auto find = [&](const std::string& name) {
      for (size_t i = 0; i < FieldDefs.size(); ++i)
        if (SameSqlName(FieldDefs[i].name, name)) return static_cast<int>(i);
      return -1;
    };
    for (const auto& owned : CreateFields) {
      TCreateField& field = *owned;
      const int at = find(field.ColumnName);
      const TExpToken* column = field.Column.get();
      if (field.IsAdd) {
        if (at >= 0) {
          if (!field.IfNotExists) {
            verifier.ErrorAt(column->Line, column->Column,
                             "Duplicate " + field.ColumnName + " column not allowed");
          }
          // Skipping before ChangesPresent is set means that an ADD of a column already there does
          // not count as a change.
          continue;
        }
        ChangesPresent = true;
        // Numbers are not reused within the statement: dropping column 3 of three and then adding
        // one gives the new column 4.
        field.FieldNo = ++highest;
        TFieldDescriptor d = fieldDefinition(field, field.FieldNo);
        const size_t newCount = FieldDefs.size() + 1;
        // AtPosition is 1-based. With three columns, 2 inserts before the second and 4 puts the
        // new one last; 0 or 5 also appends.
        if (field.AtPosition >= 1 && field.AtPosition <= newCount) {
          FieldDefs.insert(FieldDefs.begin() + (field.AtPosition - 1), std::move(d));
        } else {
          FieldDefs.push_back(std::move(d));
        }
      } else if (field.IsRedefine) {
        if (at < 0) {
          if (!field.IfExists) verifier.ErrorExpected(column, "column name");
          continue;
        }
        size_t place = static_cast<size_t>(at);
        // The column keeps its number through a rename, move or type change, so list order and
        // number order may differ afterwards.
        field.FieldNo = FieldDefs[place].number;
        if (field.AtPosition >= 1) {
          // The column is copied out before the erase, and the position counts in the list without
          // it. Moving B of A, B, C, D to position 3 leaves A, C, D and inserts at index 2, giving
          // A, C, B, D. A position past the end puts it last.
          TFieldDescriptor moved = FieldDefs[place];
          FieldDefs.erase(FieldDefs.begin() + static_cast<std::ptrdiff_t>(place));
          place =
              field.AtPosition <= FieldDefs.size() + 1 ? field.AtPosition - 1u : FieldDefs.size();
          FieldDefs.insert(FieldDefs.begin() + static_cast<std::ptrdiff_t>(place),
                           std::move(moved));
          ChangesPresent = true;
        }
        // Taken after the move, since erasing and inserting would invalidate an earlier reference.
        TFieldDescriptor& d = FieldDefs[place];
        // edtNull means that no type was written, and type, size and decimals stay. A new type
        // sets all three, so a size left from a string column does not survive a change to a type
        // without one.
        if (field.DataType != edtNull) {
          d.type = field.DataType;
          d.subType = field.SubType;
          d.size =
              (d.type == edtString || d.type == edtBytes || d.type == edtVarBytes) ? field.Size : 0;
          d.decimals = d.type == edtBcd ? field.Scale : 0;
          ChangesPresent = true;
        }
        if (!field.NewName.empty()) {
          d.name = CutToBytes(field.NewName, kMaxNameLength);
          ChangesPresent = true;
        }
        // The Given flags tell an option left out from one written as empty: an empty description
        // that was given clears the old text.
        if (field.DescriptionGiven) {
          d.description = CutToBytes(field.Description, kMaxTextLength);
          ChangesPresent = true;
        }
        if (field.CharCaseGiven) {
          d.charCase = field.CharCase;
          ChangesPresent = true;
        }
        if (field.RequiredGiven) {
          d.required = field.Required ? 1 : 0;
          ChangesPresent = true;
        }
        if (field.DefaultValueGiven) {
          d.defaultText = CutToBytes(field.DefaultValue, kMaxTextLength);
          ChangesPresent = true;
        }
        if (field.MinValueGiven) {
          d.minimumText = CutToBytes(field.MinValue, kMaxTextLength);
          ChangesPresent = true;
        }
        if (field.MaxValueGiven) {
          d.maximumText = CutToBytes(field.MaxValue, kMaxTextLength);
          ChangesPresent = true;
        }
        if (field.CompressLevelGiven) {
          d.compression = field.CompressLevel;
          ChangesPresent = true;
        }
      } else if (field.IsDrop) {
        if (at < 0) {
          if (!field.IfExists) verifier.ErrorExpected(column, "column name");
          continue;
        }
        ChangesPresent = true;
        // The remaining columns are not renumbered: dropping the second of three leaves numbers 1
        // and 3.
        FieldDefs.erase(FieldDefs.begin() + at);
      }
    }

    // Primary-key actions.
    const int secondary = cursor.GetSecondaryIndexCount();
    // Slot 0 is the primary index and the secondary ones follow, hence the inclusive bound: two
    // secondary indexes give three definitions.
    for (int slot = 0; slot <= secondary; ++slot)
      IndexDefs.push_back(cursor.GetIndexDefinition(slot));
    bool dropped = false;
    for (const auto& index : CreateIndexes) {
      ChangesPresent = true;
      if (index->IsDrop) {
        // Dropping the primary index puts the default one in its place, so slot 0 stays filled.
        IndexDefs[0] = recordIdIndex();
        dropped = true;
        continue;
      }
      // The cursor still describes the table as it was opened, so dropped is needed to let a DROP
      // followed by an ADD in one statement pass. Without a DROP, ADD is accepted when the primary
      // index is the default RecordID one.
      if (index->IsAdd && !cursor.PrimaryIsRecordID() && !dropped) {
        verifier.ErrorAt(index->Line, index->Column,
                         "Cannot REDEFINE an existing primary index using the ADD keyword");
      }
      // The definition is changed in place, so what is not assigned below keeps the table's value.
      TIndexDescriptor& primary = IndexDefs[0];
      primary.name = CutToBytes(index->IndexName, kMaxNameLength);
      primary.unique = index->Unique ? 1 : 0;
      primary.caseInsensitive = index->NoCase ? 1 : 0;
      primary.compression = index->Compression;
      primary.noKeyStatistics = index->NoKeyStats ? 1 : 0;
      // Keys are looked up after the column actions: they may name a column added by this
      // statement, and a renamed column goes by its new name.
      setKeyFields(*this, primary, *index, FieldDefs);
    }
    // The table's text index is the starting point and stays when none was written; a written one
    // replaces it whole.
    TextIndexDef = cursor.GetIndexDefinition(kFullTextSlot);
    if (TextIndex != nullptr) {
      ChangesPresent = true;
      TextIndexDef = textIndexDefinition(*this, *TextIndex, FieldDefs);
    }
  });
}

}  // namespace kura
