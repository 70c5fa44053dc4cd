// TDataCursor: copying a table into another database or under another name, and optimising a
// table by rewriting it in the order of an index into a work table whose files then replace the
// table's (table_file_swap.h).
#include <cmath>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/database/table_file_swap.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/remote_message.h"
#include "platform/os_error_codes.h"

namespace kura {

namespace {

// The creation values a copy of source's table takes: its settings, its password and its
// full-text parameters; fields and indexes are the caller's.
TTableDefinition copySettings(TDataCursor& source, const std::string& name) {
  // The source must be open, because its data file header is read here without a check. Both
  // CopyTable and OptimizeTable start from these values and then add their own fields and indexes.
  TTableDefinition d;
  const TDataHeader& h = source.Table()->DataFile()->Header();
  d.tableName = name;
  d.localeId = h.localeId;
  d.userMajorVersion = h.userMajorVersion;
  d.userMinorVersion = h.userMinorVersion;
  d.description = h.description;
  d.encrypted = h.encrypted != 0;
  // On an open cursor GetTableHeader finds the password by looking up the header's digest among
  // the session's passwords, since this code has no password text of its own to pass on.
  if (d.encrypted) d.password = source.GetTableHeader().password;
  d.indexPageSize = h.indexPageSize;
  d.blobBlockSize = h.blobBlockSize;
  d.lastAutoIncValue = h.lastAutoIncValue;
  d.overwrite = true;
  const TTextIndexParams& params = source.TextIndexParams();
  // The flag goes with the list, so an empty stop word list in the source is passed on as a
  // chosen, empty list.
  d.textIndex.hasStopWords = true;
  for (size_t i = 0; i < params.stopWords.Count(); ++i) {
    d.textIndex.stopWords.push_back(params.stopWords.Strings(i));
  }
  d.textIndex.spaceChars = params.spaceChars;
  d.textIndex.includeChars = params.includeChars;
  return d;
}

// A database opened for a copy and closed again on every path (nothing for the cursor's own).
struct TDatabaseHolder {
  TDataSession& session;
  // Stays null when opening the database raises, and the destructor then has nothing to close.
  TDataDirectory* database = nullptr;
  bool own = true;
  ~TDatabaseHolder() {
    if (database != nullptr && !own) session.CloseDatabase(database);
  }
};

}  // namespace

// Appends a copy of every record of source from its first one in its current order (range
// included) to target: field j of target from source field fieldMap[j - 1] (cursor fields),
// BLOBs by their contents, RecordIDs kept. Reports progress; returns the count of records copied.
static uint32_t copyRecords(TDataCursor& source, TDataCursor& target,
                            const std::vector<int>& fieldMap) {
  // The two records can differ in size and layout, because CopyTable leaves hidden fields out of
  // the target. That is why values move field by field and never as a whole record.
  std::vector<uint8_t> from(source.RecordSize());
  std::vector<uint8_t> to(target.RecordSize());
  std::vector<uint8_t> value(8192);
  std::vector<uint8_t> contents;
  const auto& targetFields = target.CursorFields();
  const uint32_t total = source.GetRecordCount();
  int lastReported = 0;
  uint32_t copied = 0;
  source.SetToBegin();
  while (source.GetNextRecord(from.data()) == 0) {
    target.InitRecord(to.data());
    for (size_t j = 0; j < fieldMap.size(); ++j) {
      const int field = static_cast<int>(j) + 1;
      const int sourceField = fieldMap[j];
      bool isNull = false;
      if (targetFields[j].type == edtBlob) {
        // OpenBlob gives the size, which sets the length of the contents buffer before GetBlob
        // fills it. The source's BLOB is freed straight after, so its buffers do not pile up over
        // the run.
        const uint32_t size = source.OpenBlob(sourceField, from.data(), false, true, false, boRead);
        contents.assign(size, 0);
        source.GetBlob(sourceField, from.data(), false, size, contents.data(), 0);
        source.FreeBlob(sourceField, from.data(), false);
        bool sourceNull = false;
        source.GetFieldValue(sourceField, from.data(), sourceNull, value.data());
        // Only a BLOB that is null and has no bytes is stored as null. One that is empty but not
        // null goes on through open, truncate and put with a size of 0.
        if (sourceNull && size == 0) {
          target.SetFieldValue(field, to.data(), true, false, nullptr);
          continue;
        }
        target.OpenBlob(field, to.data(), false, true, true, boReadWrite);
        target.TruncateBlob(field, to.data(), true, 0);
        target.PutBlob(field, to.data(), true, size, contents.data(), 0);
        continue;
      }
      source.GetFieldValue(sourceField, from.data(), isNull, value.data());
      // A null value travels as a null pointer; the value buffer still holds bytes of an earlier
      // field then and must not be passed.
      target.SetFieldValue(field, to.data(), false, false, isNull ? nullptr : value.data());
    }
    // The ID has to be in the record before the append, and the target must have
    // SetKeepRecordIDs(true), which both callers set.
    TDataCursor::SetRecordID(to.data(), TDataCursor::GetRecordID(from.data()));
    target.AppendRecord(to.data(), false, true, true, true);
    target.FreeAllBlobs(false, true);
    ++copied;
    if (total > 0) {
      // With 200 records and a step of 5, record 9 gives 4.5, which rounds to 5 and is the first
      // report. Record 199 already rounds to 100, so the check after the loop does not report 100
      // a second time.
      const int percent = static_cast<int>(std::lround(100.0 * copied / total));
      if (percent >= lastReported + source.GetProgressStep()) {
        source.ReportProgress(percent);
        lastReported = percent;
      }
    }
  }
  source.FreeAllBlobs(false, true);
  if (lastReported != 100) source.ReportProgress(100);
  return copied;
}

// Works on the open table and leaves the cursor where it stood. With copyData false the work ends
// once the empty table has been created.
void TDataCursor::CopyTable(const std::string& targetDatabase, const std::string& newName,
                            bool copyData, bool reserved, bool copyIndexes) {
  CommitPendingTransaction();
  if (!open_) raise(KURA_OSENOENT);  // a closed cursor has no table to work on
  if (IsRemote()) {
    runRemote([&] {
      BeginRequest(REQUEST_COPYTABLE);
      TRemoteMessage& request = GetSession().Request();
      request.WriteUInt32(serverHandle_);
      request.WriteString(targetDatabase);
      request.WriteString(newName);
      request.WriteUInt8(copyIndexes ? 1 : 0);
      request.WriteUInt8(reserved ? 1 : 0);
      // Servers before kVersionCopyData are not sent this byte. It comes last, so the bytes before
      // it keep their places for every server.
      if (GetServerVersion() >= kVersionCopyData) request.WriteUInt8(copyData ? 1 : 0);
      Exchange();
      ReadCursorState();
    });
    kept_.clear();
    return;
  }
  // EndRead is due only if this call began the read itself; the guard then ends it on every way
  // out, exceptions included.
  const bool bracket = TryBeginRead();
  struct TEnd {
    TDataCursor& cursor;
    bool due;
    ~TEnd() {
      if (due) cursor.EndRead();
    }
  } end{*this, bracket};
  // Trailing backslashes go before the target is judged, so "data\\" and "data" name the same
  // database. A target that is empty, or becomes empty this way, means the cursor's own directory.
  std::string target = targetDatabase;
  while (!target.empty() && target.back() == '\\') target.pop_back();
  TDatabaseHolder database{GetSession()};
  if (target.empty()) {
    database.database = &directory_;
  } else if (IsMemoryDatabaseName(target)) {
    database.database = &GetSession().OpenDatabase("Memory", "");
    database.own = false;
  } else {
    database.database = &GetSession().OpenDatabase(target, target);
    database.own = false;
  }
  TTableDefinition definition = copySettings(*this, newName);
  std::vector<int> fieldMap;
  for (const TFieldDescriptor& field : CursorFields()) {
    if (field.hidden != 0) continue;
    TFieldDescriptor copy = field;
    // Target numbers follow the order of the list, while fieldMap keeps the source number at the
    // same position. With fields 1 to 4 visible and 5 hidden, the copy gets fields 1 to 4 and
    // fieldMap is {1, 2, 3, 4}.
    copy.number = static_cast<int16_t>(definition.fields.size() + 1);
    // The copy receives the values as plain data, so the computed and expression marks must not
    // come along.
    copy.computed = 0;
    copy.expression = 0;
    definition.fields.push_back(copy);
    fieldMap.push_back(field.number);
  }
  TIndexFile& index = *table_->IndexFile();
  if (copyIndexes) {
    // Slot 0 is the primary index and the secondary ones follow, hence the inclusive bound: two
    // secondary indexes mean slots 0, 1 and 2.
    for (int slot = 0; slot <= index.GetSecondaryIndexCount(); ++slot) {
      const TIndexDescriptor& d = index.GetIndexDescriptor(slot);
      bool fits = true;
      for (int16_t number : d.fieldNumbers) {
        // An index on a field beyond the cursor's own field count is left out. With a count of 5,
        // a key on field 7 drops the index, while the negative RecordID and RecordHash numbers
        // pass.
        if (number > fieldCount_) fits = false;
      }
      if (fits) definition.indexes.push_back(d);
    }
    definition.fullTextIndex = index.GetIndexDescriptor(kFullTextIndexSlot);
  }
  // Reached when copyIndexes is false or no index fitted; a table is not created without a primary
  // index.
  if (definition.indexes.empty()) definition.indexes.push_back(DefaultPrimaryIndex());
  // Declared after the database holder, so the lease is given back before the holder closes the
  // database it came from.
  TCursorLease copy = database.database->LeaseCursor();
  copy->SetExclusive(true);
  copy->SetDisplayName(GetDisplayName());
  copy->CreateTable(definition, copyData);
  if (!copyData) return;
  copy->SetNoTriggers(true);
  copy->SetKeepRecordIDs(true);
  copy->SetCurrentIndex(kPhysicalOrderSlot);
  // copyRecords runs this same cursor from its first record to its end, so the position is saved
  // here and restored at the end.
  const std::vector<uint8_t> bookmark = GetBookmark();
  copyRecords(*this, *copy, fieldMap);
  TDataFile& data = *copy->Table()->DataFile();
  // Both counters are set after the appends, so the copy ends with the source's values whatever
  // the appends did to them.
  data.SetLastAutoIncValue(table_->DataFile()->Header().lastAutoIncValue);
  data.SetLastRecordID(table_->DataFile()->Header().lastRecordID);
  copy->FlushBuffers(true, false, true);
  copy->CloseTable();
  SetToBookmark(bookmark.data(), true);
}

// Returns 0 for a remote table, because no count is read from the reply.
uint32_t TDataCursor::OptimizeTable(const std::string& indexName, bool noBackup, bool reserved) {
  CommitPendingTransaction();
  RequireClosed();
  RequireExclusive();
  RequireWritable();
  if (IsRemote()) {
    runRemote([&] {
      BeginRequest(REQUEST_OPTIMIZETABLE);
      TRemoteMessage& request = GetSession().Request();
      request.WriteUInt32(serverHandle_);
      request.WriteString(tableName_);
      request.WriteString(indexName);
      request.WriteUInt8(noBackup ? 1 : 0);
      request.WriteUInt8(reserved ? 1 : 0);
      Exchange();
    });
    return 0;
  }
  // The work table lives in the table's own folder: the swap only renames within it.
  const std::string work = directory_.UniqueTableName();
  uint32_t counter = 1;
  {
    OpenTable();
    struct TClose {
      TDataCursor& cursor;
      ~TClose() { cursor.CloseTable(); }
    } closeAtEnd{*this};
    // The chosen index decides the order in which copyRecords reads, and so the physical order of
    // the new files.
    SetIndexName(indexName);
    TTableDefinition definition = copySettings(*this, work);
    std::vector<int> fieldMap;
    // Taken from the data file and not from the cursor's fields, with no field skipped, since the
    // work table is to replace the original.
    for (const TFieldDescriptor& field : table_->DataFile()->FieldDescriptors()) {
      definition.fields.push_back(field);
      fieldMap.push_back(field.number);
    }
    TIndexFile& index = *table_->IndexFile();
    for (int slot = 0; slot <= index.GetSecondaryIndexCount(); ++slot) {
      definition.indexes.push_back(index.GetIndexDescriptor(slot));
    }
    definition.fullTextIndex = index.GetIndexDescriptor(kFullTextIndexSlot);
    TCursorLease copy = openWorkCopy(definition, GetDisplayName());
    counter += copyRecords(*this, *copy, fieldMap);
    TDataFile& data = *copy->Table()->DataFile();
    data.SetLastAutoIncValue(table_->DataFile()->Header().lastAutoIncValue);
    data.SetLastRecordID(table_->DataFile()->Header().lastRecordID);
    // The work table must be written out and closed before the swap. Leaving this block also
    // closes the original, so neither table is open here when the files are renamed.
    copy->FlushBuffers(true, false, true, true, true);
    copy->CloseTable();
  }
  for (const std::string& left :
       SwapTableFiles(directory_, tableName_, work,
                      noBackup ? TReplacedFiles::Deleted : TReplacedFiles::Backup)) {
    ReportLog(LeftAsideLine(left));
  }
  return counter;
}

// Sets the work table up to take records as they are: no triggers fire, RecordIDs are kept and no
// index order is in use. CreateTable leaves it open, and the caller closes it before using its
// files.
TCursorLease TDataCursor::openWorkCopy(TTableDefinition& definition,
                                       const std::string& displayName) {
  TCursorLease copy = directory_.LeaseCursor();
  copy->SetExclusive(true);
  copy->SetDisplayName(displayName);
  copy->CreateTable(definition, true);
  copy->SetNoTriggers(true);
  copy->SetKeepRecordIDs(true);
  copy->SetCurrentIndex(kPhysicalOrderSlot);
  return copy;
}

}  // namespace kura
