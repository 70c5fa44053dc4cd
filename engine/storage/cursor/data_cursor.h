// TDataCursor: one open view of one table of a database. Many cursors of a session share one
// TDataTable (data_table.h); each keeps its own position, current index, record buffers, copy of
// the field definitions and the change counters it last saw of the table's three files.
//
// Every operation has two forms. On a local session it works on the shared table inside the
// table's read or write bracket (BeginRead/EndRead, BeginWrite/EndWrite), which hold the
// cross-process table locks and re-read headers that another process changed; the cursor then
// re-establishes its position when the change counters moved. On a remote session the operation
// is one request to the server, which runs a cursor of its own on the same table; the server's
// progress, status, log and data-loss callbacks reach this cursor's callback pairs while the
// request runs.
//
// The cursor owns one TIndexKeys (key layout of the current index) and one TBTree over it,
// passing itself to the tree for the page cache's change detection. Its own key and tree methods
// are one-line forwards with the same names.
//
// A cursor belongs to its database (TDataDirectory::CreateCursor, FreeCursor), which frees the
// cursors it still holds when it closes.
//
// Thread-safety: a cursor is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "engine/library/data_bitmap.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/handle_objects.h"
#include "engine/library/md5.h"
#include "engine/library/recycled_block.h"
#include "engine/storage/btree/btree.h"
#include "engine/storage/btree/index_keys.h"
#include "engine/storage/cursor/blob_buffer.h"
#include "engine/storage/cursor/computed_fields.h"
#include "engine/storage/cursor/data_filter.h"
#include "engine/storage/cursor/field_values.h"
#include "engine/storage/cursor/visible_set.h"
#include "engine/storage/engine_object/component_services.h"
#include "engine/storage/tables/blob_chain.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/table_creation.h"

namespace kura {

class TCursorLease;
class TDataDirectory;
class TDataSession;
class TDataTable;
struct TAlterationPlan;
class TFilterVisibleSet;
class TRemoteMessage;

// A key of the leaf level of the current index: its page, slot, 1-based logical position, bytes
// and record number.
struct TTreePosition {
  uint32_t page = 0;
  int slot = 0;
  uint64_t position = 0;
  std::vector<uint8_t> key;
  uint32_t record = 0;
};

// Why the data-loss callback is asked.
enum TDataLossCause : uint8_t {
  dlcOtherError = 0,
  dlcKeyViolation = 1,
  dlcValidityCheck = 2,
  dlcFieldDeleted = 3,
  dlcFieldConversion = 4,
};

// The four callback pairs: an owner handed back to a plain procedure.
using TStatusProc = void (*)(void* owner, const std::string& message, int percent);
using TLogProc = void (*)(void* owner, const std::string& line);
using TProgressProc = void (*)(void* owner, int percent);
using TDataLossProc = void (*)(void* owner, TDataLossCause cause, const std::string& context,
                               bool& continueOn, bool& stopAsking);

// The current index of a cursor that has not chosen one yet.
inline constexpr int kNoIndexChosen = 128;
// The longest table name a cursor keeps.
inline constexpr size_t kMaxCursorTableName = 60;

// Change counters of the three files of a table as a cursor last saw them.
struct TChangeSnapshot {
  uint32_t data = 0;
  uint32_t index = 0;
  uint32_t blob = 0;
  bool operator==(const TChangeSnapshot&) const = default;
};

// What an import or export of a delimited text file is asked to do.
struct TTextTransfer {
  std::string fileName;
  char delimiter = ',';
  // The fields of the columns in order (import: an entry without a name skips its column). An
  // import with headerLine takes them from the first line instead.
  std::vector<TFieldDescriptor> fields;
  std::string dateFormat;
  std::string timeFormat;
  char decimalSeparator = '.';
  bool headerLine = false;
  bool reportProgress = false;  // travels to the server, which then sends progress callbacks
};

class TDataCursor : public THandleObject,
                    public ITableMaintenanceGuards,
                    public IBlobRecordSource,
                    public IUnitReader {
  // The filters' side of the visible set works on the cursor's navigation state.
  friend class TFilterVisibleSet;

 public:
  // A closed cursor of directory. A remote cursor that is not attached to a cursor the server
  // made asks the server for a cursor of its own (its handle becomes ServerHandle()). Use
  // TDataDirectory::CreateCursor, which keeps the cursor.
  TDataCursor(TDataDirectory& directory, bool attachToServerCursor);
  // Closes the table and, remotely, frees the server's cursor (failures swallowed).
  ~TDataCursor() override;
  // A statement prepared for every run opens and frees a cursor each time: its block is reused.
  static void* operator new(size_t size) { return TRecycledBlock<TDataCursor>::Allocate(size); }
  static void operator delete(void* block, size_t size) noexcept {
    TRecycledBlock<TDataCursor>::Free(block, size);
  }
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // ---- Names and flags (names change only while closed) ----
  // Stores the bare table name: any path dropped, the data-file extension removed, cut to 60
  // bytes (at a character boundary). Raises 10031 while open.
  void SetTableName(const std::string& name);
  // The same normalisation; allowed while open. The display name is the one errors carry.
  void SetDisplayName(const std::string& name);
  const std::string& TableName() const { return tableName_; }
  std::string GetDisplayName() const { return displayName_.empty() ? tableName_ : displayName_; }

  bool Open() const { return open_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return readOnly_; }
  bool NoLocks() const { return noLocks_; }
  bool Temporary() const { return temporary_; }
  bool NoIndexAtOpen() const { return noIndexAtOpen_; }
  // Set these before OpenTable.
  void SetExclusive(bool value) { exclusive_ = value; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  void SetTemporary(bool value) { temporary_ = value; }
  void SetNoReference(bool value) { noReference_ = value; }
  void SetNoIndexAtOpen(bool value) { noIndexAtOpen_ = value; }
  void SetResultCursor(bool value) { resultCursor_ = value; }
  void SetSourceCursor(bool value) { sourceCursor_ = value; }
  bool ResultCursor() const { return resultCursor_; }
  bool SourceCursor() const { return sourceCursor_; }
  void SetSuppressResync(bool value) { suppressResync_ = value; }
  // For a writer that needs no position after its writes (a statement appending rows, or
  // changing the one row it found by key, then searching anew): a local AppendRecord or
  // ModifyRecord leaves the cursor without a current record, whatever reposition says, and
  // spares finding a position. The range bounds and the visible set still take up the write.
  // Outside a fill only.
  void SetUnplacedWrites(bool value) { unplacedWrites_ = value; }

  // ---- Accessors ----
  TDataDirectory& Directory() const { return directory_; }
  TDataSession& GetSession() const;
  bool IsRemote() const;
  std::string GetDatabaseName() const;
  int64_t GetServerVersion() const;
  // 100 / the session's progress steps.
  int GetProgressStep() const;
  uint32_t ServerHandle() const { return serverHandle_; }
  // The shared table while open, else nullptr.
  TDataTable* Table() const { return table_; }
  uint16_t LastRequestCode() const { return lastRequestCode_; }
  uint32_t RemoteReadSize() const { return remoteReadSize_; }
  void SetRemoteReadSize(uint32_t value) { remoteReadSize_ = value == 0 ? 1 : value; }
  // The fewest records a miss of the data file reads for this cursor (1 after Create).
  uint32_t ReadAheadMinimum() const { return readAheadMinimum_; }
  void SetReadAheadMinimum(uint32_t value) { readAheadMinimum_ = value == 0 ? 1 : value; }

  // ---- Read-ahead of the data file (data_cursor_read_ahead.cpp) ----
  // How many records a miss of the data file reads in one run, the current record first, going
  // forward (direction 1) or backward (2), at most limit: in physical order CountVisibleAhead, in
  // index order the records of the current leaf slot on whose numbers follow the current one by
  // one (a page the index cache no longer holds, or a position the tree has moved away from,
  // gives 1); under a filter in index order the same count over the entries of the visible key
  // list from the current one; while the cursor reads the visible records in record order for
  // itself (building that list), CountVisibleAhead from the record being read. At least
  // ReadAheadMinimum(). Each call is counted in the statistics below.
  // With runDirection, the count may be of the records that follow in the other direction
  // through the file (index entries pointing at records backward), and *runDirection is the
  // direction (1 forward, 2 backward) the run takes through the file.
  uint32_t GetRecordReadAhead(uint32_t limit, int direction, int* runDirection = nullptr) final;
  // A walk in index order whose answer comes from the leaf's entries (every record behind them)
  // knows where it stops only without a filter or a range: those end it, or pass records over,
  // sooner than the leaf tells. A walk in physical order counts the visible set it steps through,
  // its filters' alone while they are active: it knows, but only for a read of its own current
  // record (ReadCurrentRecord); the records a filter reads as it is built lie elsewhere.
  bool KnowsWalkAhead() const final;
  // Physical order: 1 for the current record, plus the visible records that follow it in the
  // direction until limit is reached; a gap of at most limit / 4 + 2 invisible records between
  // two visible ones is passed over without counting, a longer gap or the end of the set ends
  // the count.
  uint32_t CountVisibleAhead(uint32_t limit, int direction) const;
  // CountVisibleAhead from record from instead of the current record.
  uint32_t CountVisibleAheadFrom(uint32_t from, uint32_t limit, int direction) const;
  // Calls of GetRecordReadAhead and the sum of its answers since the cursor was made.
  uint64_t ReadAheadCalls() const { return readAheadCalls_; }
  uint64_t ReadAheadRecords() const { return readAheadRecords_; }

  // ---- Cursors the server made (a query result), data_cursor_handles.cpp ----
  // Reads [4] ServerHandle, string TableName, [1] Exclusive, [1] Temporary, [1] ResultCursor,
  // [1] SourceCursor from message; WriteCursorHandle writes them with handle as ServerHandle.
  // REQUIRES for ReadCursorHandle: the cursor is closed.
  void ReadCursorHandle(TRemoteMessage& message);
  void WriteCursorHandle(TRemoteMessage& message, uint32_t handle) const;
  // Reads the cursor state that ends a positioned reply from the session's reply.
  void ReadCursorState();
  // Reads the state of a remote SELECT's result from the reply of its execution and drops what
  // was read ahead for an earlier execution, so that the next read starts where the server left
  // the result. atBegin: the server set the result to its beginning as the execution's last step
  // and nothing else can move it (a canned result, which its statement alone holds open): a
  // SetToBegin that comes next, before any other request or read of this cursor, then sends no
  // request, its answer being this very state.
  void ReadExecutedResultState(bool atBegin);
  // The cursor field list of a cursor the server made, as it travels: [2] count (at most 1024),
  // one 768-byte descriptor item per field and, after a computed field, [4] the size of its
  // expression stream and the stream item. ReadFieldDefinitions reads it (15002 when malformed);
  // InstallFieldDefinitions then makes it the cursor field list, the expressions loaded (servers
  // up to 40500 number token kinds the older way; a bad stream raises). REQUIRES for the latter:
  // the cursor is open.
  struct TRemoteField {
    TFieldDescriptor descriptor;
    std::string expressionStream;
  };
  static std::vector<TRemoteField> ReadFieldDefinitions(TRemoteMessage& message);
  void InstallFieldDefinitions(const std::vector<TRemoteField>& fields, int64_t serverVersion);
  // Writes the cursor field list as ReadFieldDefinitions reads it.
  void WriteFieldDefinitions(TRemoteMessage& message);

  // ---- Open and close ----
  // Nothing when open. Opens the table through the database (unless tableGiven: the table is
  // then the one set with SetGivenTable), copies the field definitions, sets up the record
  // buffers and, when the table's index file had to be made anew, rebuilds the default indexes.
  // Unless NoIndexAtOpen the primary index (physical order for a source cursor) becomes current
  // and the cursor stands before the first record. Remotely the server opens a cursor of its
  // own; nested means the caller holds the session's request lock already. On failure the
  // cursor is closed again and the error re-raised.
  void OpenTable(bool nested = false, bool tableGiven = false);
  void SetGivenTable(TDataTable* table) { table_ = table; }
  // Nothing when closed. Frees the buffers, gives the table back to the database and clears the
  // field list and the four callback pairs. Remote failures are swallowed.
  void CloseTable(bool discardTemporary = true);
  // The result cursor of a canned SQL result kept for the next result once its own is released
  // (TDataDirectory::ParkResultCursor). Reusable: a local result cursor with the options the
  // query gives it and nothing under way. CloseKeepingParts closes it as CloseTable does but
  // keeps its field values, key layouts and record buffers: the next open on the same file
  // objects (TDataTable::FilesStamp) starts from them instead of building them again.
  // ResetForReuse puts back what closing leaves of a used cursor (statistics, read settings) as a
  // new cursor has them; the names stay, for the taker to set (a name set again as it was costs
  // nothing).
  bool ReusableAsResult() const;
  // The same for the cursor of a statement's source table (TDataDirectory::ParkSourceCursor): a
  // local cursor with no handle, the options a source table gives it (read-only and exclusive
  // aside, which every open sets again) and nothing under way.
  bool ReusableAsSource() const;
  void CloseKeepingParts();
  void ResetForReuse();

  // ---- Table creation and maintenance guards ----
  // Makes a new table from definition in the cursor's database (the checks, limits and error
  // codes of table_creation.h), after CommitPendingTransaction, RequireExclusive and
  // RequireWritable. With leaveOpen the cursor ends open on the new table, else closed; a
  // failure leaves it closed. definition comes back completed by the checks. On a remote session
  // the checks run here, then the server's cursor makes the table in the server's database.
  void CreateTable(TTableDefinition& definition, bool leaveOpen);
  void CommitPendingTransaction() override;
  void RequireExclusive() override;
  void RequireWritable() override;
  void RequireClosed() override;

  // ---- Fields (copies of the table's definitions, taken at open) ----
  int FieldCount() const { return fieldCount_; }
  // The bytes of the cursor's record buffers: the table's record plus any computed fields.
  uint32_t RecordSize() const { return recordSize_; }
  uint32_t LocaleId() const { return localeId_; }
  // The cursor field list and the field values of the cursor's records (field_values.h).
  // REQUIRES: the cursor is open.
  const std::vector<TFieldDescriptor>& CursorFields() const { return fieldValues_->CursorFields(); }
  TFieldValues& FieldValues() { return *fieldValues_; }
  void GetFieldValue(int field, const uint8_t* record, bool& isNull, uint8_t* value) {
    fieldValues_->GetFieldValue(field, record, isNull, value);
  }
  void SetFieldValue(int field, uint8_t* record, bool blobIsNull, bool allowComputed,
                     const uint8_t* value) {
    fieldValues_->SetFieldValue(field, record, blobIsNull, allowComputed, value);
  }
  // Installs a cursor field list (computed fields allowed); the record buffers grow with it.
  void SetCursorFields(std::vector<TFieldDescriptor> fields);
  // The expressions of computed fields, evaluated into the record whenever a stored field is set:
  // AddExpression gives the reference that a computed field of SetCursorFields carries. Emptied
  // each time the cursor takes the table's field definitions (open).
  TComputedFields& ComputedFields() { return computedFields_; }
  bool HasConstraints() const { return hasConstraints_; }
  bool HasDefaults() const { return hasDefaults_; }
  bool HasComputedFields() const { return hasComputedFields_; }
  bool HasAutoIncField() const { return hasAutoIncField_; }
  // The current record buffer (RecordSize() bytes while open).
  std::vector<uint8_t>& CurrentRecord() { return records_[0]; }

  // ---- Change detection and access brackets ----
  // Stores the change counters of the table's three files.
  void SnapshotChangeCounters();
  const TChangeSnapshot& ChangeSnapshot() const { return snapshot_; }
  // False for an Exclusive or NoLocks cursor; else whether a counter differs from the snapshot.
  bool TableChanged() const;
  // Unless SuppressResync: when TableChanged, takes a new snapshot and re-establishes the
  // position. True when it did.
  bool ResyncIfChanged();
  // Snapshot, then the range bounds and the position set again.
  void ResyncCursor();
  // Begins a read section. With the session's StrictChangeDetection: BeginRead. Otherwise
  // ResyncIfChanged and no lock yet: the first read of a unit from disk takes the table's read
  // lock for the rest of the section (PrepareRead). True when a FinishRead is due (false for an
  // Exclusive, NoLocks or remote cursor without the strict detection).
  bool StartRead();
  // Ends a section of StartRead, releasing the read lock it holds.
  void FinishRead();
  // Inside a section of StartRead whose read lock a read from disk took (PrepareRead): gives the
  // lock up; the next read from disk takes it again, and finds a change made meanwhile. Reads
  // served by the cache meanwhile need no lock. False, nothing done, when the section holds none.
  bool YieldSectionReadLock();
  // The table's read bracket (not for Exclusive or NoLocks cursors), resyncing after a change.
  // Every BeginRead needs its EndRead, also on failure.
  void BeginRead();
  void EndRead();
  // The read bracket without any resync; false for Exclusive or NoLocks cursors (and then no
  // EndRead is due).
  bool TryBeginRead();
  void BeginWrite();
  void EndWrite();
  // Called by the page cache before it reads a miss for this cursor. Inside a section of
  // StartRead without the strict detection, takes the table's read lock (kept until the section
  // ends) when this session holds none on the table. False when the table changed since the
  // cursor last looked (the caller then starts its search again).
  bool PrepareRead() final;
  // Remote: the server's cursor refreshes. Local: BeginRead then EndRead.
  void Refresh();

  // ---- Record locks ----
  // Unless Exclusive or NoLocks: locks record n (0: the current record's physical number) with
  // the session's retries; 10258 when it cannot. A local cursor resyncs when the table changed.
  void LockRecord(uint32_t n = 0);
  // Unless Exclusive or NoLocks: releases record n (0: the current record). 10242 when this
  // session does not hold it. Remote, the server is asked first unless skipRequest.
  void UnlockRecord(uint32_t n = 0, bool skipRequest = false);

  // ---- Buffers ----
  // Writes the table's changes (unless an Exclusive cursor not asked to: then the named headers
  // are only marked changed), then takes a new snapshot.
  void FlushBuffers(bool evenIfExclusive = false, bool trimCache = false, bool dataHeader = false,
                    bool indexHeader = false, bool blobHeader = false);
  // Drops every cached page of the table unwritten, re-reading the headers when asked.
  void DiscardBuffers(bool trimCache, bool rereadHeaders);

  // ---- Callbacks ----
  void SetStatusCallback(void* owner, TStatusProc proc) { status_ = {owner, proc}; }
  void SetLogCallback(void* owner, TLogProc proc) { log_ = {owner, proc}; }
  void SetProgressCallback(void* owner, TProgressProc proc) { progress_ = {owner, proc}; }
  void SetDataLostCallback(void* owner, TDataLossProc proc) { dataLoss_ = {owner, proc}; }
  bool HasStatusCallback() const { return status_.proc != nullptr; }
  bool HasLogCallback() const { return log_.proc != nullptr; }
  bool HasProgressCallback() const { return progress_.proc != nullptr; }
  bool HasDataLostCallback() const { return dataLoss_.proc != nullptr; }
  // Each calls its pair; a pair without procedure is skipped (the flags then stay as they are).
  void ReportStatus(const std::string& message, int percent);
  void ReportLog(const std::string& line);
  void ReportProgress(int percent);
  void ReportDataLoss(TDataLossCause cause, const std::string& context, bool& continueOn,
                      bool& stopAsking);

  // ---- Full-text index (data_cursor_text.cpp) ----
  // The table's full-text parameters, loaded once while the cursor is open (remotely with one
  // request, REQUEST_TEXTINDEXPARAMS). Raises 8965 for damaged parameter pages.
  const TTextIndexParams& TextIndexParams();
  // Replaces the parameters (the engine's defaults where options give none); they are written
  // into the parameter pages when the cursor closes the table (SaveTextIndexParams). For table
  // creation, alteration and repair. Raises 11308 on a remote cursor, whose server keeps them.
  void SetTextIndexParams(const TTextIndexOptions& options);
  // Writes parameters changed by SetTextIndexParams into the index file (nothing otherwise).
  void SaveTextIndexParams();
  // Whether fieldNumber stands in the full-text index's field list.
  bool IsTextIndexField(int fieldNumber) const;
  // The words of text under the table's locale and the table's character sets (see
  // TDataEngine::SplitWords); fieldName goes to the word hook.
  void SplitTextWords(const std::string& fieldName, bool wildcard, bool counting,
                      TLocaleStringList& words, std::string_view text);
  // TEXTSEARCH: whether every search word (a trailing "*": every prefix) occurs among the words
  // of fieldText; stop words are ignored. TEXTOCCURS: how often the search words occur.
  bool TextSearch(const std::string& fieldName, std::string_view fieldText,
                  std::string_view searchText);
  int32_t TextOccurs(const std::string& fieldName, std::string_view fieldText,
                     std::string_view searchText);
  // The 68-byte key of word (upper-cased under the table's locale, cut at a character boundary
  // to 61 bytes) in field fieldNumber of the record with recordID.
  void BuildTextKey(int16_t fieldNumber, const std::string& word, uint32_t recordID,
                    uint8_t* key) const;

  // ---- Current index and keys ----
  // 0 primary, 1..30 secondary, 31 full text, 255 physical order, 128 none chosen yet.
  int CurrentIndex() const { return currentIndex_; }
  bool IsPhysicalOrder() const { return currentIndex_ == kPhysicalOrderSlot; }
  // Makes slot current and sets the key layout to it. Raises 10022 for a slot the table does
  // not define.
  void SetCurrentIndex(int slot);
  // The key layout and the tree of the current index (raise 10022 when none is chosen); inline,
  // as every step through an index asks for them.
  TIndexKeys& Keys() {
    if (keys_ == nullptr) raise(KURA_INVALIDINDEXNAME);
    return *keys_;
  }
  TBTree& Tree() {
    if (tree_ == nullptr) raise(KURA_INVALIDINDEXNAME);
    return *tree_;
  }
  void BuildKey(const uint8_t* record, uint8_t* key) const;
  int CompareKeys(const uint8_t* a, const uint8_t* b, uint32_t length) const;
  uint16_t GetBookmarkSize() const;
  bool IsUniqueIndex(int slot) const;
  bool PrimaryIsRecordID() const;
  int GetSecondaryIndexCount() const;
  // The definition of index slot (0 primary, 1..30 secondary, 31 full text) of the open table.
  // Raises 10022 for a slot outside 0..31 and on a closed cursor.
  const TIndexDescriptor& GetIndexDefinition(int slot) const;
  // The session password the open table was opened with; empty for a table without one and on a
  // closed cursor.
  std::string GetTablePassword() const;
  void SetSecondaryIndexCount(int count);

  // ---- Position (as far as opening sets it) ----
  uint32_t LogicalPosition() const { return logicalPosition_; }
  uint32_t PhysicalRecord() const { return physicalRecord_; }
  uint32_t RangeEnd() const { return rangeEnd_; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }

  // ---- Navigation, ranges, key search and bookmarks (data_cursor_navigation.cpp) ----
  // A cursor stands on one record of its table in the order of its current index, or in
  // physical order (slot 255), where it follows the set of visible records: every record that is
  // not deleted. While a filter is active only the records that pass it are visible, in every
  // order; counts and record numbers then count visible records. BOF / EOF mean before the first /
  // after the last record of the range; both set means no current record. Every operation runs
  // locally inside StartRead ... EndRead, remotely as one request. Record reads answer 0, 8705
  // (KURA_BOF), 8706 (KURA_EOF) or 8709 (KURA_NOCURRREC); index corruption met on the way raises
  // 8965.
  //
  // When slot differs from the current one: clears the range, makes slot current and stands on
  // the nearest record to the current one in the new order.
  void SwitchToIndex(int slot);
  // Slot 0..secondary count whose name equals name case-insensitively ("" the primary index);
  // 10022 for an unknown name. Nothing when it names the current index.
  void SetIndexName(const std::string& name);
  // On the first (last) record of the range with BOF (EOF) set; empty: both set.
  void SetToBegin();
  void SetToEnd();
  // Where SetToBegin (SetToEnd when last) leaves the cursor, but without reading the record there:
  // for a walk whose next read (GetNextRecord or GetNextKey; GetPriorRecord or GetPriorKey when
  // last) reads it, which SetToBegin would only read twice. A remote cursor runs SetToBegin
  // (SetToEnd).
  void StartWalk(bool last);
  // On logical record n of the range (1-based); true when reached.
  bool SetToRecordNumber(uint32_t n);
  // Moves n records (local cursors). Past the last record the cursor stays on it with EOF set,
  // before the first with BOF set; after a move inside the range both flags are clear.
  void MoveBy(int64_t n);
  // Seeks key (KeySize bytes of the current index): true on an equal key. With nearest the cursor
  // stands on the first key above it (EOF set and on the last record when there is none); with
  // keepFlags a BOF or EOF it had stays set when it lands on the first or last record.
  bool SeekKey(const uint8_t* key, bool nearest, bool keepFlags);
  // The record whose key equals that of values (a non-unique index ignores the RecordID); on it
  // and copied to out (RecordSize bytes, may be nullptr) when found.
  bool LookupRecord(const uint8_t* values, uint8_t* out);
  // On the first record whose first n key fields equal those of values (n 0 or all key fields:
  // the whole key, nearest); true only when such a record exists.
  bool FindPartialKey(const uint8_t* values, int n);
  // On the first record at or above the key of values.
  void FindNearest(const uint8_t* values);
  // On the first record whose fields equal those of values, through an index that starts with
  // the fields, else through a filter on them (data_cursor_filters.cpp); the last String field is
  // compared over partialLength characters when above 0. True and the record copied to out when
  // found.
  bool Locate(int fieldCount, const int16_t* fieldNumbers, uint8_t* out, int partialLength,
              bool caseInsensitive, const uint8_t* values);
  // Limits the cursor to the keys from start to end (records, or raw keys with rawKeys; a null
  // one leaves that side open). A count of 0 < n < key fields compares the first n fields only.
  void SetRange(bool rawKeys, const uint8_t* start, int startCount, const uint8_t* end,
                int endCount);
  void ResetRange();
  bool RangeActive() const { return rangeSet_; }
  // Visible records of the range; the table's active record count; the current record's number
  // in the range (0: none) and its physical number (0: none).
  uint32_t GetRecordCount() const;
  uint32_t GetTotalRecordCount() const;
  uint32_t GetRecordNumber() const;
  uint32_t GetPhysicalRecordNumber() const;
  // The current key (index order) or the 4-byte physical record number (physical order).
  std::vector<uint8_t> GetBookmark() const;
  // On the bookmarked record, or the next one when it is gone; true when it is the same record
  // (always with keepFlags).
  bool SetToBookmark(const uint8_t* bookmark, bool keepFlags = false, bool inReadBracket = false);
  int CompareBookmarks(const uint8_t* a, const uint8_t* b) const;
  // The next / prior record into buffer (RecordSize bytes): 0, 8705, 8706 or 8709, the buffer
  // zero-filled unless 0. Remotely they ask for RemoteReadSize records at once and serve the
  // following calls from that reply. The current record is read with GetCurrentRecord.
  int GetNextRecord(uint8_t* buffer);
  int GetPriorRecord(uint8_t* buffer);
  // ---- Key-only walks (data_cursor_key_reads.cpp) ----
  // Whether the key of index slot (0..30) holds the stored value of every table field of fields
  // exactly, so that a walk over its keys can give them without reading the records: each is a
  // key field of an integer type (SmallInt, Word, Integer, Date, Time, LargeInt), NULL included.
  // False on a remote or closed cursor. An empty list is held by every index.
  bool IndexKeyHoldsFields(int slot, const std::vector<int16_t>& fields) const;
  // Move as GetNextRecord / GetPriorRecord and answer the same, but read no record: the status
  // byte of buffer is set to that of an active record and each key field IndexKeyHoldsFields
  // would name gets its null flag and value from the current key; every other byte of buffer is
  // left as it is. On a remote cursor, in physical order, on the full-text index or under an
  // active filter they read the record as GetNextRecord / GetPriorRecord do.
  int GetNextKey(uint8_t* buffer);
  int GetPriorKey(uint8_t* buffer);
  // ---- Walks that read the leading bytes of records alone (data_cursor_records.cpp) ----
  // While bytes is not 0, a walk of this cursor over an enciphered table deciphers the records it
  // reads only as far as their first bytes bytes, rounded up to the cipher's blocks: the current
  // record (and what GetNextRecord and the like give) holds those bytes clear, its own number in
  // the link bytes, and zeros after them. The caller reads nothing beyond them. A lookup (not a
  // walk) still reads the whole record, unless lookups is set: then a record a lookup or a seek
  // takes from a buffer of the cache is read only that far too (one it reads alone may come
  // whole). Setting 0 ends it: the buffers the walk left enciphered leave the cache
  // (TBufferedFile::DropEncipheredBuffers) and the current record is read again whole. Nothing on
  // a remote or closed cursor, or on one with computed fields (they read the whole record).
  // blocks, when not 0, names the 8-byte blocks of those bytes the caller reads (bit b: bytes 8b
  // to 8b + 7): a record the walk copies out of the walk window may then hold zeros in the others
  // (TBufferedFile::CopyWalkUnit), its status byte and link bytes aside (block 0 is always read).
  void SetClearPrefix(uint32_t bytes, bool lookups = false, uint64_t blocks = 0);
  uint32_t ClearPrefix() const override { return clearPrefix_; }
  uint64_t ClearBlocks() const override { return clearBlocks_; }
  // Ends SetClearPrefix without reading: for a walk that failed. The current record keeps its
  // leading bytes and zeros; the next positioning reads records whole again.
  void AbandonClearPrefix() noexcept;
  // Server: one group of a record read reply (result, cursor state, record).
  void WriteRecordGroup(TRemoteMessage& reply, int result, const uint8_t* record) const;

  // ---- Filters (data_cursor_filters.cpp; remote forms data_cursor_filters_remote.cpp; bitmaps
  // filter_bitmaps.cpp, filter_optimizer.cpp, filter_key_ranges.cpp) ----
  // A filter narrows the records the cursor shows (its visible set) to those that pass every
  // active filter; navigation, counts, record numbers and Locate then work on that set in every
  // order. Filters are added inactive. Handles are 1..64; handle 0 means all filters.
  //
  // Adds one filter and gives its handle: text is parsed, checked and prepared (10051 with the
  // parser's or verifier's message; "filter expression must be a boolean expression" when it is
  // not Boolean); without text tree is used as given (the filter frees it only with
  // ownsExpression); without either callback is called per record (10051 "invalid filter
  // specified" when it is missing too). 9482 when the cursor has 64 filters. A caller that has
  // just run OptimizeFilter(tree, false) on this cursor passes treeOptimized: a filter without
  // estimates then keeps the levels already stored in the tree.
  void AddFilter(void* callbackOwner, const std::string& text, uint32_t& handle,
                 bool noPartialCompare, bool caseInsensitive, bool estimateCosts,
                 bool applyAfterOthers, TFilterCallback callback, bool ownsExpression,
                 TExpToken* tree, bool treeOptimized = false);
  // The filter of handle; 10050 when there is none.
  TFilter& GetFilter(uint32_t handle);
  // Frees one filter (all with 0); remotely the server's too unless withoutRequest.
  void DropFilter(uint32_t handle, bool withoutRequest = false);
  // The handles of the cursor's filters, in application order.
  std::vector<uint32_t> FilterHandles() const;
  // Where a rebuilt filter leaves a cursor: on the record it stood on (the nearest visible one
  // when that one left the set), or where SetToBegin / SetToEnd would leave it without reading
  // the record there (the next GetNextRecord / GetPriorRecord reads it).
  enum class TFilterPlace { Keep, Begin, End };
  // The filter (all with 0) takes part in the visible set, or no longer does; the cursor stands on
  // the nearest visible record afterwards, or where place says (a local cursor: a caller that
  // starts its walk over spares the reposition and its record read).
  void ActivateFilter(uint32_t handle, TFilterPlace place = TFilterPlace::Keep);
  // ActivateFilter placed at an edge (Begin or End), the cursor switched to slot first as
  // SwitchToIndex does (its range dropped). The activation of a local cursor's one filter, answered
  // from index keys alone, works out the visible set, range and position anew, so the switch then
  // spares its own (in physical order the visible set of the whole table); a failure leaves the
  // cursor on its own index and range, its filter as a failed ActivateFilter leaves it.
  void ActivateFilterOnIndex(uint32_t handle, int slot, TFilterPlace place);
  void DeactivateFilter(uint32_t handle);
  // Local cursors: the constants of the filter's tree that were computed from sub-expressions are
  // computed again with column and context, then the filter is rebuilt and the cursor placed as
  // place says; one placing spares a caller that starts over the reposition and its record read.
  // A filter wholly answered from indexes whose constants hold the values of its last build keeps
  // its bitmap (a join whose outer rows repeat a value). Answers whether it did so: false for a
  // remote cursor or a callback filter, which are left as they are.
  bool ReapplyFilter(uint32_t handle, uint32_t locale, const TColumnValueFunc& column,
                     THandleObject* context, TFilterPlace place = TFilterPlace::Keep);
  bool HasActiveCallbackFilter() const;
  // The number of visible records while a filter is active (GetRecordCount otherwise).
  uint32_t FilteredCount() const { return GetRecordCount(); }
  // Seconds the last activation took to build the bitmaps.
  double FilterTime() const;
  // The optimisation level of tree (stored in every token, with the estimated counts and costs
  // when estimate is set) on this cursor's indexes; the current index is kept.
  uint8_t OptimizeFilter(TExpToken* tree, bool estimate);
  static uint8_t CombineAndLevel(uint8_t a, uint8_t b);
  static uint8_t CombineOrLevel(uint8_t a, uint8_t b);
  // Off: filters never use an index and evaluate every term record by record (tests compare the
  // two paths). On by default.
  void SetFilterIndexUse(bool value);
  // The table changed under a read: the filter bitmaps are built anew by the next operation, and
  // records read meanwhile are tested again.
  void MarkFilterBitmapsStale() {
    if (filters_ != nullptr) filters_->stale = true;
  }
  // Whether record n (record: its contents) is visible; clears its bits when it is not.
  bool IsRecordVisible(uint32_t n, const uint8_t* record);
  // Server: checks a tree received in a filter request against this cursor's table (columns,
  // types, sizes, constants), fixing every column's definition from the table; 10051 when it does
  // not fit.
  void VerifyReceivedFilter(TExpToken* tree);

  // ---- Default indexes ----
  // Rebuilds the primary index from the records: slot 0 made current, the active record count
  // recounted, one key inserted per record not deleted; leaves the cursor in physical order.
  // REQUIRES: the table's write lock (or an Exclusive cursor) and slot 0's tree empty.
  void RebuildPrimaryIndex();
  // Restores the indexes of a table whose index file was made anew: the default primary index,
  // rebuilt from the records, and the empty full-text index. Runs in the write bracket and
  // writes the changes in every case. Secondary indexes of the lost file are not recreated.
  void RebuildDefaultIndexes();

  // ---- Table maintenance (table_maintenance.cpp, table_copy.cpp) ----
  // The data header of the cursor's table and the text of its password (empty when it has
  // none). Open: a copy of the table's header. Closed: read from the data file: 12036 for a
  // version above 6 or a foreign signature; an older header (versions below 6) is converted (see
  // older_data_header.h). A closed encrypted table needs its password among the session's, asked
  // of the password hook while it is missing: 10498 when the hook declines.
  struct TTableHeaderImage {
    std::array<uint8_t, kDataHeaderSize> image{};
    std::string password;
  };
  TTableHeaderImage GetTableHeader();
  // Delete or rename the closed table's files (10031 while open); an encrypted table needs its
  // password. A rename that fails half-way moves the files renamed back.
  void DeleteTable();
  void RenameTable(const std::string& newName);
  // Empties the open table (exclusive, writable) and keeps its full-text parameters; the cursor
  // ends before the first record of no range.
  void EmptyTable();
  // Copies the open table's visible fields (computed ones become stored) into a table newName of
  // targetDatabase: "" the cursor's own database, "Memory" the in-memory one, else the database
  // of that folder (on a server: a database name of its configuration). With copyIndexes the
  // indexes whose fields are all copied go along, else the default primary index. An existing
  // table of that name is replaced. With copyData the records from the current position's first
  // record of the current order, range included, are copied with their RecordIDs, hashes and
  // BLOBs. reserved changes nothing.
  void CopyTable(const std::string& targetDatabase, const std::string& newName, bool copyData,
                 bool reserved, bool copyIndexes);
  // Rewrites the closed table in the order of index indexName (10022 when there is none) into a
  // work table of its folder, then swaps the files safely (table_file_swap.h): the old files go to
  // the backup names, which stay unless noBackup. Returns the records copied + 1 (0 remotely).
  uint32_t OptimizeTable(const std::string& indexName, bool noBackup, bool reserved);

  // ---- Table alteration (table_alteration.cpp, table_alteration.h) ----
  // Gives the closed table definition (fields carry the numbers of the old fields whose values
  // they take; index key fields refer to those numbers). Guards as for OptimizeTable, then the
  // sizes rounded and the definition checks; 9985 for a key field naming no new field. A changed
  // record layout, primary index or file setting restructures the table into a work table whose
  // files replace the table's safely (kept under the backup names unless noBackup); changed
  // secondary or full-text indexes are rebuilt in place (the index file's backup kept unless
  // noBackup); otherwise only the stored definitions and settings are rewritten. Values that
  // cannot be carried over are reported to the data-loss callback, whose continue answer decides
  // between leaving them out and stopping; a stopped alteration leaves the table as it was. The
  // reserved flags travel to a server only. The cursor ends closed.
  void AlterTable(TTableDefinition& definition, bool noBackup = false, uint8_t firstReserved = 0,
                  uint8_t secondReserved = 0);
  // ---- Verify and repair (table_repair.cpp) ----
  // Checks the closed table (exclusive; a repair also writable) against itself: the headers of
  // its files, every record's RecordID and RecordHash, the BLOB chains, the indexes against the
  // records and their trees, the full-text parameters and the header counters. Each finding is
  // one log line (verifyOnly: the verify wording; otherwise the repair wording, and the finding
  // is mended: indexes that do not match are rebuilt from the records, a record whose key
  // violates a unique index then deleted). adoptBlobIds: a chain whose first block carries
  // another BlobId takes the record's. forceIndexRebuild rebuilds the indexes in any case.
  // wantsProgress and wantsLog travel to a server only. True when nothing was found wrong.
  bool RepairTable(bool verifyOnly, bool adoptBlobIds = false, bool wantsProgress = true,
                   bool wantsLog = true, bool forceIndexRebuild = false);
  // Checks (and unless verifyOnly mends) the chain from firstBlock of the record numbered n with
  // id; a repair may set firstBlock to 0. False when something was wrong. The chain's blocks are
  // added to chainBlocks when given.
  bool VerifyBlobChain(bool verifyOnly, uint32_t& firstBlock, bool adoptBlobIds, uint32_t id,
                       uint32_t n, uint32_t recordBlobId,
                       std::unordered_set<uint32_t>* chainBlocks = nullptr);

  // ---- Table upgrade (table_upgrade.cpp) ----
  // Converts the closed table of an older format version (0 to 5) into the current format: its
  // definitions, full-text parameters, records (RecordIDs kept) and BLOB contents go into a work
  // table of its folder, which replaces the table once complete; the old files stay under the
  // upgrade extensions. Logs its lines through the log callback and its steps through the status
  // callback (both cleared at the end). A table already at the current version or above is only
  // logged. Guards as for OptimizeTable; an encrypted older table needs its password (10498 when
  // the session lacks it and the password hook declines) and stays encrypted. The two flags travel
  // to a server only.
  void UpgradeTable(bool wantsProgress = true, bool wantsLog = true);

  // ---- Index maintenance (index_maintenance.cpp) ----
  // Adds definition as the last secondary index of the open table and builds its keys from every
  // record. Needs an exclusive (10253), writable (11013) cursor; 10010 without a name, 10026 for
  // a key width of 0, above 4106 or above (page size - 13) / 3, then the definition checks
  // (9487, 10022, 10023, 10027, 12292). definition comes back with its key size and key field
  // count. The index file is backed up first. A unique index that meets a key already built asks
  // the data-loss callback (cause key violation, context the index name) unless dropDuplicates
  // or an earlier answer stopped the asking: continue marks the record for removal, stop ends
  // the build. Marked records are removed only once every key is built. A stopped build, or one
  // failing for any other reason (the error is raised), puts the backup back: the table's files
  // are as they were. Ends with no range, the previous index current, before the first record.
  // The option bytes travel to a server only.
  void AddSecondaryIndex(TIndexDescriptor& definition, bool dropDuplicates = false,
                         uint8_t firstOption = 0, uint8_t secondOption = 0);
  // Deletes the index named name (trimmed, case-insensitive; "" the primary index) and gives its
  // pages back; a user primary index gives way to the default one, rebuilt from the records.
  // 10253, 11013 as above; 10022 for an unknown name. The primary index is then current.
  void DeleteIndex(const std::string& name);
  // Frees slot's tree (locally) and deletes its definition; removeSlot moves the later secondary
  // slots down. For slot 0 with rebuildPrimary a user primary index is replaced by the default
  // one, rebuilt from the records.
  void RemoveIndex(int slot, bool rebuildPrimary, bool removeSlot);
  // Frees page and, for an interior page, every child's subtree first. REQUIRES: the page
  // belongs to the current index.
  void FreePageSubtree(uint32_t page);

  // ---- Record operations (data_cursor_records.cpp, remote forms data_cursor_records_remote.cpp)
  // ----
  //
  // Record buffers passed in and out are RecordSize() bytes: the 25-byte record header (status,
  // own number, RecordID, RecordHash), then the fields. The cursor's own buffers have fixed
  // roles: the current record (as last read), the saved copy (the record as it was when an edit
  // or delete started), the work image (the record being checked and written) and the hash image.
  // An edit runs from GetCurrentRecord(forEdit) to ModifyRecord with releaseLock or CancelRecord;
  // under the pessimistic protocol the record stays locked for that span, under the optimistic
  // one only while ModifyRecord writes, a change in between being found by the RecordHash.
  // Writes run in the table's write bracket (or the transaction holding the table): the free
  // chain, the counters and the keys change atomically for other cursors and processes. Locks,
  // pins, the current index and the bracket are released on every path. Record triggers and the
  // record error hook are called through the engine unless the cursor is NoTriggers.

  // Zero-fills RecordSize() bytes.
  void ClearRecordBuffer(uint8_t* buffer) const;
  // A cleared buffer holding the default value of every table field that has a default text
  // (keywords CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP, CURRENT_GUID evaluated now); Bytes
  // and VarBytes fields with a default are marked non-null with zero bytes. A default that does
  // not convert raises the conversion error of the value readers.
  void InitRecord(uint8_t* buffer);
  // For each table field with a required flag or bounds: 9732 for a required field that is null
  // (an empty string is null), 9730 below the minimum, 9731 above the maximum; with field, table
  // and database names. Nothing unless HasConstraints.
  void CheckConstraints(const uint8_t* record);
  // Before the record is placed (stored false) a null auto-increment field receives the next
  // value; after it is placed (stored true) the table's last value takes up the record's.
  void AssignAutoInc(uint8_t* record, bool stored);
  // Before (stored false) the record gets the next RecordID unless KeepRecordIDs; after, the
  // table's last RecordID takes up the record's.
  void AssignRecordID(uint8_t* record, bool stored);
  // MD5 of the record's field bytes; with BLOB fields or on a result cursor, of an image holding
  // only the fields that are neither BLOB nor hidden (zeros elsewhere), digested in place.
  std::array<uint8_t, 16> ComputeRecordHash(const uint8_t* record);

  // Copies the current record into buffer: 0. At BOF and EOF together 8709, at BOF 8705, at EOF
  // 8706, and 8709 for a record that is deleted (a deleted record is never handed out); the
  // buffer is then zero-filled. forEdit starts an edit: the saved copy is taken and, under the
  // pessimistic protocol, the record locked (10258 when it cannot be). Unless Exclusive a record
  // whose RecordHash or RecordID differs from buffer's, or that was deleted, raises 8708.
  int GetCurrentRecord(uint8_t* buffer, bool forEdit);
  // Appends record: constraints checked, auto-increment value, RecordID and (computeHash)
  // RecordHash assigned, unique keys checked (9729 naming the index), the record placed in the
  // next free slot and its keys inserted. On return record's bytes 1-4 hold its physical number
  // (remotely only with reposition). The range bounds and the physical-order visible set take up
  // the new record; with reposition the cursor then stands on it (on the nearest record of the
  // range when it lies outside the range), otherwise it finds its previous record again.
  // 11013 for a read-only cursor.
  void AppendRecord(uint8_t* record, bool reposition = true, bool computeHash = true,
                    bool skipKeyChecks = false, bool keepAutoInc = false,
                    bool keepOwnNumber = false);
  // Sets the RecordHash of each of records (whole records of this cursor) to the one AppendRecord
  // computes for it: the records are digested side by side, in a fraction of the time of one by
  // one, and then appended with computeHash false. False, with nothing set, where appending
  // changes the digested bytes (an auto-increment field takes its value) or the records go to a
  // server.
  bool SetRecordHashes(std::span<uint8_t* const> records);
  // Appends records in turn, each as AppendRecord(record, false, computeHash, true) appends it.
  // In a fill, to a table that keys records by its primary index alone (no other index, no
  // constraint, no auto-increment field, no trigger), the records are placed in their slots one
  // after the other and their keys then added in one run (TBTree::InsertKeys): what each append
  // does once for the table (its write bracket, the changes noted, the index edge pinned) is done
  // once for all of them; the fill's first record is placed alone and settles the position as its
  // append would. A failure ends the fill as AbandonFill does, the records placed before it with
  // their keys.
  void AppendRecords(std::span<uint8_t* const> records, bool computeHash);
  // Replaces the record the edit started on with record (constraints, RecordHash, unique keys of
  // the changed indexes checked; changed keys replaced). Under the optimistic protocol a record
  // another session changed since the edit began raises 8708. releaseLock ends a pessimistic
  // edit's lock. The cursor is then placed as after AppendRecord. 11013 for a read-only cursor.
  void ModifyRecord(uint8_t* record, bool releaseLock = true, bool reposition = true,
                    bool skipKeyChecks = false);
  // A fill: a run of appends to a table that nothing reads while it runs, as a statement fills
  // its result table. Between BeginFill and EndFill an AppendRecord without reposition leaves the
  // cursor's position unsettled instead of finding its previous record again after every row, and
  // keeps the current index's key layout without checking it again. EndFill then places the
  // cursor where those appends would have left it. An append that fails ends the fill as
  // AbandonFill does. BeginFill does nothing on a remote cursor, one that is not exclusive, in
  // physical order or filtered; EndFill and AbandonFill do nothing outside a fill.
  // REQUIRES: until the fill ends the cursor is neither moved nor used for any record operation
  // other than AppendRecord without reposition, and no other cursor uses the table.
  void BeginFill();
  void EndFill();
  // Ends a fill on a failure path without raising: the cursor is placed as EndFill places it, or
  // left without a current record when that fails too.
  void AbandonFill() noexcept;
  // Deletes the current record: keys removed, active count - 1, the slot put at the head of the
  // free chain. 8709 without a current record; 8708 (unless Exclusive) when record's RecordHash
  // differs from the stored one or the record is deleted. The range bounds and the visible set
  // drop the record; with reposition the cursor then stands where the record was: on the record
  // that followed it, or on the last record with EOF set when none follows. Without reposition it
  // stays on the freed slot, which reads as 8709 until a move. 11013 for a read-only cursor.
  void DeleteRecord(uint8_t* record, bool reposition = true);
  // Ends an edit without writing: a pessimistic edit's lock is released.
  void CancelRecord();

  // Reads physical record n from the data file's cache into the current record buffer and stands
  // the cursor on it (its key as the current key, its logical position found again); n 0 leaves
  // the cursor without a record.
  void PlaceOnRecord(uint32_t n);
  // Re-reads the current record (by its physical number) into the current record buffer, then
  // evaluates the computed fields; without a record the buffer is zero-filled, and a record past
  // the end of the data file reads as deleted. direction is the read-ahead: 0 none, 1 forward,
  // 2 backward.
  void ReadCurrentRecord(int direction = 0);
  // Whether GetNextKey / GetPriorKey run as key-only walks (see there).
  bool keyReadsPossible() const;
  int readKey(uint8_t* buffer, bool forward);
  // One key forward or backward from the kept position (takePosition) when it is the current key
  // of an index order without range or key list and the tree is unchanged since: what moveLocal
  // would do, without finding the position again. False, the cursor untouched, where it does not
  // apply (moveLocal then moves).
  bool stepKeptPosition(bool forward);
  // One step forward or backward as moveLocal(1) / moveLocal(-1) takes it, by stepKeptPosition
  // where that applies: the next and prior reads of a walk in index order.
  void stepLocal(bool forward);
  // One step forward where a fill left index order and record numbers the same (fillOrder_): the
  // next record number and logical position, or EOF on the last record, without the tree; the
  // caller reads the record and takes its key (takeKeyOfRecord). False, the cursor untouched,
  // where it does not apply.
  bool stepInFillOrder();
  // The current key built from the current record, as the current index keys it.
  void takeKeyOfRecord();
  // Follows a record that a fill appended as number n with key (the current index's), after
  // the record with key before (nullptr: the first).
  void noteFillOrder(uint32_t n, const uint8_t* key, const uint8_t* before);
  // The cached record n, pinned, fetched again when the cache reports that the table changed
  // (the cursor resyncs in between). setOwnNumber writes n into an active record's bytes 1-4
  // without marking it changed. Give it back with ReleaseRecord.
  TRecord* FetchRecord(uint32_t n, int direction, bool setOwnNumber);
  void ReleaseRecord(TRecord* record);
  // The cached record of the next free slot (a new one past the end), pinned; the free-record
  // head moves on to its next-free link. REQUIRES: the write bracket.
  TRecord* AllocateRecordSlot();
  // Marks record deleted and puts it at the head of the free chain. REQUIRES: the write bracket.
  void FreeRecordSlot(TRecord* record);

  // Removes record (pinned, active) from the table while indexes are built or the table altered:
  // its keys leave indexes 0..indexCount-1, the active count drops and its slot is freed. The
  // current index is kept. REQUIRES: the write bracket.
  void RemoveRecordPhysically(TRecord* record, int indexCount);

  // Accessors of a caller's record buffer.
  static uint8_t GetRecordStatus(const uint8_t* record);
  static uint32_t GetRecordID(const uint8_t* record);
  static void SetRecordID(uint8_t* record, uint32_t id);
  static std::array<uint8_t, 16> GetRecordHash(const uint8_t* record);
  static void SetRecordHash(uint8_t* record, const std::array<uint8_t, 16>& hash);
  // The last auto-increment value of the open table.
  uint32_t GetLastAutoIncValue() const;
  // KeepRecordIDs: appended records keep the RecordID the caller gives (copies, restores).
  void SetKeepRecordIDs(bool value) { keepRecordIDs_ = value; }
  bool KeepRecordIDs() const { return keepRecordIDs_; }
  // NoTriggers: the engine's own work cursors call neither the record triggers nor the error hook.
  void SetNoTriggers(bool value) { noTriggers_ = value; }
  bool NoTriggers() const { return noTriggers_; }

  // ---- BLOBs (data_cursor_blobs.cpp, remote forms in data_cursor_blobs_remote.cpp) ----
  // A BLOB field of a record buffer is read and changed through a copy of the whole value: opening
  // the field gives the copy a handle whose negation the field holds until the last FreeBlob. The
  // copies of a record are written into the BLOB file when the record is appended, modified or
  // deleted. field is a field number of the table's fields (tableFields) or of the cursor's;
  // 9985 for an unknown field, 10753 for a field that is not a BLOB. The operations on an open
  // BLOB raise 10030 when the field holds no open handle of this cursor.
  //
  // Opens field of record in mode (boRead, boReadWrite, boRecord) and returns the BLOB's length.
  // A field holding an open handle shares it (one more use). Locally the chain is read inside the
  // read section; a stale record is re-read from the file (8708 when it was deleted or replaced).
  // Remotely one request brings the contents, unless noRequest (the copy then starts empty; once
  // written into, the next append or modify of the record opens the server's copy of it first, and
  // the copy's contents become the stored value).
  // temporary copies are freed by the next record operation. 9998 for a stale handle.
  uint32_t OpenBlob(int field, uint8_t* record, bool noRequest = false, bool temporary = false,
                    bool tableFields = true, uint8_t mode = boRead);
  // Drops one use; at the last one the field gets its first block number back and the copy is
  // freed (remotely the server's copy too). passThrough travels to the server only.
  void FreeBlob(int field, uint8_t* record, bool tableFields = true, bool passThrough = true);
  // Copies up to n bytes from offset; the count copied.
  uint32_t GetBlob(int field, const uint8_t* record, bool tableFields, uint32_t n,
                   uint8_t* destination, uint32_t offset);
  // Writes n bytes at offset (the copy grows with zeros). Nothing unless opened in boReadWrite.
  void PutBlob(int field, uint8_t* record, bool tableFields, uint32_t n, const uint8_t* source,
               uint32_t offset);
  // Makes the copy n bytes long. Nothing unless opened in boReadWrite.
  void TruncateBlob(int field, uint8_t* record, bool tableFields, uint32_t n);
  uint32_t GetBlobSize(int field, const uint8_t* record, bool tableFields = true);
  // The copy of handle; 10030 when it is not open. REQUIRES: the cursor is open.
  TBlobBuffer& GetBlobBuffer(int32_t handle);
  // Frees every copy (all) or the temporary ones; record buffers still naming them are stale.
  // Remotely the server frees its copies too unless noRequest.
  void FreeAllBlobs(bool all, bool noRequest = false);
  // Frees the open BLOBs of record (cursor fields) that are unmodified or temporary.
  void FreeUnmodifiedBlobs(uint8_t* record);
  // Opens every BLOB field of record in boRecord without a request (for triggers).
  void OpenAllBlobs(uint8_t* record, bool tableFields = true);
  // Drops one use of every open BLOB of record, without a request. A walk calls it for every
  // row it reads; with no copy open (none ever opened, or all freed) there is nothing to drop.
  void ReleaseRecordBlobs(uint8_t* record, bool tableFields = true) {
    if (blobHandlesDeferred_ || (blobHandles_ != nullptr && blobHandles_->OpenCount() == 0)) return;
    releaseRecordBlobs(record, tableFields);
  }
  // Copies the current record into buffer as a new record: 0, or 8709 without a current record
  // (buffer cleared). Auto-increment fields stay null; each BLOB field with a value becomes a new
  // BLOB opened in boReadWrite holding a copy of the contents (temporaryBlobs: temporary copies,
  // for the server's cursor whose client takes them over).
  int CloneCurrentRecord(uint8_t* buffer, bool temporaryBlobs = false);
  // IBlobRecordSource: how a stale BLOB reference is answered.
  void RefreshIfChanged() override;
  bool ReadStoredBlobReference(uint32_t recordNumber, const uint8_t* record,
                               const TFieldDescriptor& field, uint32_t& firstBlock,
                               uint32_t& blobId) override;
  // Server: the BLOB items of an append or modify request take the place of the contents of the
  // server's copies they name (written by the client's writeRemoteBlobItems).
  void ReadRemoteBlobItems(TRemoteMessage& request);
  // Server: after an append or modify, for each BLOB field of the cursor [4] first block and [4]
  // BlobId of the copy record names (as the write left it), else of the field itself.
  void WriteRemoteBlobReferences(const uint8_t* record, TRemoteMessage& reply);

  // ---- Import, export and streams (table_import.cpp, table_export.cpp, table_streams.cpp;
  // remote forms table_transfer_remote.cpp) ----
  //
  // ImportTable appends the lines of a delimited text file as records and answers how many it
  // appended; ExportTable writes the cursor's records, in its order, as such a file and answers the
  // number of record lines. file names are the session's (the server's for a remote cursor, whose
  // forms answer 0). Import errors are 11309 at the line and column of the text, export errors
  // 11310; records appended before an error stay. The cursor's progress callback is called.
  uint32_t ImportTable(const TTextTransfer& transfer);
  uint32_t ExportTable(const TTextTransfer& transfer);
  // The table stream of the cursor's records (mode 0 values only, mode 1 with each record's
  // number, RecordID, RecordHash and status).
  std::vector<uint8_t> SaveToStream(uint8_t mode, bool reportProgress);
  // Appends the records of a table stream; 11312 for a stream that is not sound (records appended
  // before it stay), 9985 for a field the cursor lacks. reserved travels to the server only.
  void LoadFromStream(const uint8_t* buffer, size_t size, uint8_t mode, bool reportProgress,
                      uint8_t reserved = 0);

  // ---- Remote (REQUIRES: the session's request lock from BeginRemote to EndRemote) ----
  void BeginRemote();
  void EndRemote();
  // Begins the request code: the request buffer emptied.
  void BeginRequest(uint16_t code);
  // Begins a positioned request: code, ServerHandle, the current key, BOF, EOF.
  void BeginPositionedRequest(uint16_t code);
  // Packs and sends the request and waits for the final reply, serving the server's callbacks
  // to this cursor; then checks the reply (raising the server's error).
  void Exchange();
  // Server: writes this cursor's state as ReadCursorState reads it.
  void WriteCursorState(TRemoteMessage& reply) const;
  // Server: reads the items that follow the handle of a positioned request (the client's
  // current key, BOF and EOF); the position they describe is the navigation's to take up.
  void ReadPositionedItems(TRemoteMessage& request);

 private:
  template <typename Proc>
  struct TCallbackPair {
    void* owner = nullptr;
    Proc proc = nullptr;
  };

  TDefinitionNames definitionNames() const;
  void takeFieldMarkers();
  [[noreturn]] void raise(uint16_t code, const std::string& indexName = {}) const;

 public:
  // Raises "index corrupt" (KURA_INDEXCORRUPT) with the cursor's table and database names: for
  // the index walks that find a page they cannot follow.
  [[noreturn]] void RaiseIndexCorrupt() const;

 private:
  std::string normalisedName(const std::string& name) const;
  bool skipsLocks() const { return exclusive_ || noLocks_; }
  // The change counters of the table's files as they are now. REQUIRES: an open local table.
  TChangeSnapshot changeCountersNow() const;
  // Runs work between BeginRemote and EndRemote.
  void runRemote(const std::function<void()>& work);
  // Runs a bracket's opening (true when the table was refreshed) and resyncs after a change;
  // closes the bracket again when the resync fails.
  void enterBracket(bool (TDataTable::*begin)(), void (TDataTable::*end)());
  void openLocal();
  void openRemote(bool nested);
  void closeRemote();
  void createRemote();
  void freeRemote();
  void unlockRecordRemote(uint32_t n);
  void refreshRemote();
  void flushBuffersRemote(bool evenIfExclusive, bool trimCache, bool dataHeader, bool indexHeader,
                          bool blobHeader);
  // Takes the table's definitions: locale, field count, record size and the cursor field list.
  void copyFieldDefinitions();
  // Makes the key objects over the table's files.
  void makeKeys();
  // Range bounds and position after open or a resync: before the first record of the table.
  void refreshRangeAndPosition();
  // Serves one server callback of kind (its items follow in the reply).
  void serveCallback(uint16_t kind);
  void clearState();

  // ---- Navigation state and steps (data_cursor_navigation.cpp) ----
  // One record of a kept read-ahead reply. Its key's leading bytes (zero after them) and its
  // record lie in keptBytes_, so a reply's records cost no allocation each.
  struct TKeptRead {
    int result = 0;
    uint32_t logical = 0;
    uint32_t physical = 0;
    uint32_t count = 0;
    size_t keyAt = 0;
    size_t keyLength = 0;
    size_t recordAt = 0;
    bool bof = false;
    bool eof = false;
  };
  void setEmpty();
  void computeRangeBounds();
  void rebuildVisibleSet();
  bool isVisible(uint32_t record) const;
  void reposition();
  // The range bounds and the physical-order visible set after this cursor wrote record n
  // (present: appended or modified; else deleted): the index current before the write made
  // current again, then, unless place, the position saved before the write taken back, then the
  // cursor repositioned (a deleted record without place: the cursor stays on its freed slot).
  struct TSavedPosition {
    int slot = kNoIndexChosen;
    std::vector<uint8_t> key;
    std::vector<uint8_t> record;
    uint32_t logical = 0;
    uint32_t physical = 0;
    bool bof = false;
    bool eof = false;
  };
  // Fills the cursor's kept position of a write (writeStart_, its buffers reused) and answers it.
  const TSavedPosition& savePosition();
  void settleAfterWrite(uint32_t n, bool present, bool place, const TSavedPosition& before);
  // The range bounds and the visible set after this cursor wrote record n (present as above).
  void takeUpWrite(uint32_t n, bool present);
  // After this cursor with UnplacedWrites wrote record n: index slot current again, the range
  // bounds and the visible set taken up, and the cursor without a current record.
  void settleUnplaced(uint32_t n, int slot);
  // SetToBegin (last false) and SetToEnd.
  void setToEnd(bool last);
  // The local work of setToEnd, inside a read bracket.
  void placeAtEdge(bool last);
  // True once when the state ReadExecutedResultState(true) read is still the cursor's, with no
  // request or read in between; clears that knowledge.
  bool takeRemoteBeginState();
  void goToFirst();
  void goToLast();
  // The first (last false) or last visible record of the range, or empty.
  void goToEdge(bool last);
  void goToRecordNumber(int64_t n);
  void goToNearestPhysical(uint32_t n);
  void moveLocal(int64_t n);
  bool seekLocal(const uint8_t* key, bool nearest, bool keepFlags);
  // Stands on pos and keeps it as the kept position; pos is left holding the position kept
  // before.
  void takePosition(TTreePosition& pos);
  // When key is the key of the tree position the cursor took last and the tree has not changed
  // since (TIndexFile::TreeEditCount), that position, which a lower-bound descent to key would
  // find again; else false.
  bool keptPositionOf(const uint8_t* key, TTreePosition& pos) const;
  // Whether key is the kept position's key (whatever has happened to the tree since).
  bool isKeptKey(const uint8_t* key) const;
  // Whether the cursor holds a kept position of the current index and its tree has not been
  // edited since it was taken.
  bool keptTreeUnchanged() const;
  void forgetKeptPosition() {
    keptSlot_ = kNoIndexChosen;
    keptLeaf_ = nullptr;
  }
  // What a walk's restart is judged by: the change counters and the current tree's edit count.
  struct TWalkState {
    TChangeSnapshot counters;
    uint64_t treeEdits = 0;
  };
  TWalkState walkState() const;
  // A walk found a page other than its link promised: when neither the counters moved from the
  // snapshot nor the tree was edited since since, reading again would find the same pages, and
  // the index is damaged (8965). Otherwise takes a new snapshot and since becomes now.
  void restartAfterChange(TWalkState& since);
  // When the only change of the current index's tree since the kept position was taken is the
  // cursor's own last insertion (TBTree::LastInsertion), moves the kept position over it, so
  // that it stays what a descent to its key would find.
  void carryKeptPosition();
  // When key is the key of the cursor's own last insertion into the current index's tree and the
  // kept position was carried over it (carryKeptPosition), the position a lower-bound descent to
  // key would find, counted from the kept one: the new key lies in the kept leaf, or in the leaf
  // its insertion split off the kept one. Else false (the caller descends).
  // REQUIRES: keptTreeUnchanged(), and an index with key statistics.
  bool insertedPositionOf(const uint8_t* key, TTreePosition& pos) const;
  // Makes the current key size bytes of key, zero after them; clears only the bytes the last
  // key may have left.
  void setCurrentKey(const uint8_t* key, size_t size);
  // After currentKey_ was written other than by setCurrentKey: any byte of it may be nonzero.
  void currentKeyWrittenWhole() { currentKeyUsed_ = currentKey_.size(); }
  // The cursor's two key buffers of kMaxIndexKeySize bytes for building keys (0 or 1), made once:
  // a record write or a lookup builds its keys there without allocating. Their bytes are not
  // initialised: whoever builds a key there writes or clears its whole width first (BuildKey,
  // BuildTextKey).
  uint8_t* scratchKey(int which);
  void takePhysical(uint32_t record, uint32_t logical);
  void takeUpPosition(const uint8_t* key, bool bof, bool eof);
  int slotOfIndexName(const std::string& name) const;
  // SwitchToIndex of a remote cursor: the server's cursor switches, this one takes its state.
  void switchToIndexRemote(int slot);
  bool inRange(const uint8_t* key) const;
  void skipRejected(int direction);
  // 8709 at BOF and EOF together, 8705 at BOF, 8706 at EOF, else 0.
  int currentResult() const;
  bool locateByIndex(int slot, const uint8_t* values, uint8_t* out, int partialLength,
                     int fieldCount);
  // Runs work between StartRead and the FinishRead it calls for (also when work throws). Without
  // the strict detection, a record read that finds the table changed by another process (the
  // read lock taken by that read refreshed the table) raises TChangedUnderRead: the outermost
  // bracket puts the cursor back where the operation found it, resyncs and runs work once more,
  // now under the read lock, so that an operation never combines an index of one state with a
  // record of another. An operation whose every run ends by reading the current record again
  // passes rereadsRecord: the run again then needs the position alone, not a copy of the record.
  // A bracket entered while the table's lock slot holds a lock already (another cursor of the
  // table in this session inside its read section) runs work once, as one inside a section that
  // took the read lock: no other user can change the table while that lock is held. So does one
  // around work that reads no record (readsRecord false: a walk over index keys alone), since only
  // a record read raises TChangedUnderRead; a change that a page read finds sends such a walk back
  // to its own start.
  struct TChangedUnderRead {};
  // Whether inReadBracket would only run its work: a cursor that takes no locks (exclusive, or
  // without locks), outside any read section, with no stale filters to rebuild.
  bool readBracketIdle() const;
  template <typename Work>
  auto inReadBracket(Work work, bool rereadsRecord = false, bool readsRecord = true) {
    struct TEnd {
      TDataCursor& cursor;
      bool due;
      bool restartable;
      ~TEnd() {
        if (restartable) --cursor.restartableDepth_;
        if (due) cursor.FinishRead();
      }
    } end{*this, StartRead(), false};
    if (!readsRecord || lazyReadDepth_ == 0 || restartableDepth_ > 0 || lazyReadHeld_ ||
        tableLockHeld())
      return work();
    ++restartableDepth_;
    end.restartable = true;
    keepReadStart(!rereadsRecord);
    try {
      return work();
    } catch (const TChangedUnderRead&) {
      restoreReadStart();
      --restartableDepth_;
      end.restartable = false;
      forgetKeptPosition();
      if (!ResyncIfChanged()) SnapshotChangeCounters();
      return work();
    }
  }
  // The position as an operation found it, kept for a run again after TChangedUnderRead; the
  // current record with it when withRecord (restoreReadStart then puts it back).
  void keepReadStart(bool withRecord);
  void restoreReadStart();
  // Whether the table's lock slot holds a read, write or transaction lock of this session now.
  bool tableLockHeld() const;
  int readRemote(uint16_t code, uint8_t* buffer);
  // REQUEST_FIND: kind 0 LookupRecord, 1 FindPartialKey (n fields), 2 FindNearest.
  bool findRemote(int kind, int n, const uint8_t* values, uint8_t* out);
  // The local run of RepairTable (table_repair.cpp).
  bool repairLocal(bool verifyOnly, bool adoptBlobIds, bool forceIndexRebuild);
  // Whether every word of record's full-text fields has its key in the full-text index.
  bool recordWordsIndexed(const uint8_t* record);
  // Rebuilds every index and the word keys from the records (repair); the active records left.
  uint32_t rebuildIndexes(bool& result, bool forced, const TTextIndexParams& params);
  // ---- Index maintenance (index_maintenance.cpp) ----
  // The end of every index maintenance: no range, slot current, before the first record.
  void endIndexMaintenance(int slot);
  // The key width check of a new index definition (completing its key size and field count).
  // Table alteration steps (table_alteration.cpp): each answers false when the data-loss
  // callback stopped it.
  bool restructureTable(const TAlterationPlan& plan, const std::string& work);
  bool copyAlteredRecords(TDataCursor& work, const TAlterationPlan& plan);
  // A new exclusive cursor of this database on a new table made from definition (overwriting),
  // named displayName in messages, without triggers, keeping RecordIDs, in physical order: the
  // work copy a rewrite of the table fills.
  TCursorLease openWorkCopy(TTableDefinition& definition, const std::string& displayName);
  bool rebuildAlteredIndexes(const TAlterationPlan& plan, const std::vector<int>& marked,
                             bool textMarked, bool noBackup);
  void rewriteStoredDefinitions(const TAlterationPlan& plan);
  void completeNewIndex(TIndexDescriptor& definition);
  // The local build of AddSecondaryIndex after the definition was added as slot.
  void buildNewIndex(int slot, bool dropDuplicates);
  // Rolls back a stopped index build or alteration: drops the cached pages, puts the index
  // backup back, discards the table's changes, re-reads the index descriptors and returns to
  // physical order. The table is as it was before the index work began.
  void restoreIndexBackup();
  // ---- Record operations (data_cursor_records.cpp) ----
  // The ranges of the record after its header that hold fields neither BLOB nor hidden, in
  // order, joined where they touch.
  std::vector<TByteRange> maskedHashRanges() const;
  std::vector<uint8_t>& savedCopy() { return records_[1]; }
  std::vector<uint8_t>& workImage() { return records_[2]; }
  // The stored record a modify compares with and takes its old keys from.
  std::vector<uint8_t>& storedImage() { return records_[3]; }
  // Runs attempt, answering its failures with the record error hook: re-raised, ended silently
  // or run again as the hook says.
  // Templates (defined where used) so that no callable is wrapped on the heap per record.
  template <typename RecordNumber, typename Attempt>
  void runWithErrorHook(TRecordErrorKind kind, const uint8_t* record,
                        const RecordNumber& recordNumber, const Attempt& attempt);
  void callTrigger(TRecordTriggerKind kind, uint8_t* record, const uint8_t* previous, int32_t n);
  // The write bracket of a record change: the transaction's resync, or BeginWrite.
  bool beginRecordWrite();
  void endRecordWrite(bool bracket);
  // Raises 9729 when a unique index holds record's key, unless unchanged has the same key there.
  // Answers the slot made current last (or kNoIndexChosen); its keys stay in scratchKey(0), (1).
  int checkUniqueKeys(const uint8_t* record, const uint8_t* unchanged);
  // Makes each index 0..secondary count current in turn and runs action with its slot. settled is
  // a slot made current earlier in the same record write (or kNoIndexChosen): while it is still
  // current its layout is not looked up again, as nothing changes the definitions meanwhile.
  template <typename Action>
  void forEachIndex(const Action& action, int settled = kNoIndexChosen);
  // Runs change on the pinned slot (it answers whether an index changed), then makes the slot's
  // contents the current record and writes the buffers. The slot is released on every path; on a
  // failure inside the write bracket the unwritten changes are dropped.
  template <typename Change>
  void writeSlot(TRecord* slot, bool bracket, const Change& change);
  // Sends a positioned record request: record (its fields naming the server's BLOB copies), then
  // the option bytes; reads the cursor state, and after an append or modify the written chains.
  void sendRecordRequest(uint16_t code, const uint8_t* record, std::initializer_list<bool> options);
  // The word keys of record n follow a change from oldRecord to newRecord (nullptr: none, as for
  // an append or a delete): the keys of words gone are deleted under the old RecordID, those of
  // new words inserted under the new one. A memo's new text is that of the modified copy that
  // blobOwner names (the write puts it into the record's chain), else what the chain that
  // ownChains names holds (both newRecord when not given). Runs before the record's BLOB copies
  // are written or freed, so that a memo's old text is still in its chain (data_cursor_text.cpp).
  void updateRecordWords(const uint8_t* oldRecord, const uint8_t* newRecord, uint32_t n,
                         const uint8_t* blobOwner = nullptr, const uint8_t* ownChains = nullptr);
  // The text of field in record as the record stores it (see updateRecordWords); false for a
  // null field.
  bool recordFieldText(const TFieldDescriptor& field, const uint8_t* record,
                       const uint8_t* blobOwner, const uint8_t* ownChains, std::string& text);
  // Writes the BLOB copies of record n (of owner instead when given: the caller's buffer of an
  // append, whose fields still name the copies after the slot's chains replaced them in record)
  // into the record's own chains, which ownChains names (record as it comes when not given); a
  // field without a copy keeps its own chain.
  void writeRecordBlobs(uint8_t* record, uint32_t n, bool deleting,
                        const uint8_t* ownChains = nullptr, const uint8_t* owner = nullptr);
  // The stored record n as it is now (after any resync), or empty when n is out of range.
  std::vector<uint8_t> storedRecord(uint32_t n);
  // The same into copy (resized to RecordSize, or emptied when n is out of range).
  void readStoredRecord(uint32_t n, std::vector<uint8_t>& copy);
  // A record read from disk found the table changed (the data file's PrepareRead): the filter
  // bitmaps go stale; a navigation that can run again raises TChangedUnderRead, any other read
  // takes the new counters and reads again, under the read lock now held, without a cursor.
  void recordChangedUnderRead();
  bool sameRecordVersion(const uint8_t* expected, const std::vector<uint8_t>& stored) const;
  // Each answers the physical number of the record written.
  uint32_t appendLocal(uint8_t* record, bool reposition, bool computeHash, bool skipKeyChecks,
                       bool keepAutoInc, bool keepOwnNumber);
  uint32_t modifyLocal(uint8_t* record, bool releaseLock, bool reposition, bool skipKeyChecks);
  // Takes fillStart_ for a fill whose first record (fillFirst_) went into a table that held none,
  // from no position: where the settling after its append would have placed the cursor.
  void startFillOnFirstRecord();
  // Whether AppendRecords may place records together (see there).
  bool appendsTogether() const;
  // AppendRecords' work on records placed together.
  void appendTogether(std::span<uint8_t* const> records, bool computeHash);
  void deleteLocal(uint8_t* record, bool reposition);
  int getCurrentRecordLocal(uint8_t* buffer, bool forEdit);
  // The bytes of a record buffer that requests carry and replies bring: the stored record, which
  // is all the server knows, without the cursor's computed fields behind it.
  uint32_t storedRecordSize() const;
  // After a remote read into buffer: its computed fields are evaluated here, over the stored part,
  // as a local read evaluates them.
  void fillComputedFields(uint8_t* buffer);
  // A positioned request with items, answered by [2] result, the cursor state and a record that
  // goes into buffer's stored part (cleared when the result is not 0); the result.
  int exchangeRecordRead(uint16_t code, uint8_t* buffer,
                         const std::function<void(TRemoteMessage&)>& items);
  int getCurrentRecordRemote(uint8_t* buffer, bool forEdit);
  void appendRemote(uint8_t* record, bool reposition);
  void modifyRemote(uint8_t* record, bool releaseLock, bool reposition);
  void deleteRemote(uint8_t* record, bool reposition);
  void cancelRemote();
  bool keepRecordIDs_ = false;
  bool noTriggers_ = false;
  // ---- Import, export and streams ----
  // The field argument of GetFieldValue and SetFieldValue for a cursor field.
  int fieldArgument(const TFieldDescriptor& field) const;
  // Raises code with the table name and message.
  [[noreturn]] void raiseTransfer(uint16_t code, const std::string& message,
                                  const std::string& fieldName = {}) const;
  // Reports percent through the progress callback when it is at least last + the progress step;
  // last then takes it up.
  void stepProgress(int percent, int& last);
  void transferRemote(uint16_t code, const TTextTransfer& transfer);
  std::vector<uint8_t> saveStreamRemote(uint8_t mode, bool reportProgress);
  void loadStreamRemote(const uint8_t* buffer, size_t size, uint8_t mode, bool reportProgress,
                        uint8_t reserved);
  // One record of a table stream at position (moved past it); fields are the stream's fields
  // matched with the cursor's. A record marked deleted (mode 1) is read but not stored.
  struct TStreamField;
  void loadStreamRecord(const uint8_t* buffer, size_t size, size_t& position, uint8_t mode,
                        int64_t version, const std::vector<TStreamField>& fields);
  // ---- BLOBs (data_cursor_blobs.cpp, data_cursor_blobs_remote.cpp) ----
  // Sets up the BLOB handles (and the chains of a table with a BLOB file) at open.
  // names: the cursor's definitionNames().
  void setUpBlobs(const TDefinitionNames& names);
  void closeBlobs();
  const TFieldDescriptor& blobField(int field, bool tableFields);
  TBlobHandles& blobHandles();
  // ReleaseRecordBlobs where a copy may be open.
  void releaseRecordBlobs(uint8_t* record, bool tableFields);
  // A new record takes the chains of the record that held its slot before.
  void inheritSlotBlobs(const uint8_t* slotRecord, uint8_t* newRecord);
  // REQUIRES: the remote lock. REQUEST_OPENBLOB for field of record: record takes the reply's
  // record (the field naming the server's copy), contents the BLOB's contents.
  void exchangeOpenBlob(int field, uint8_t* record, bool tableFields, bool temporary, uint8_t mode,
                        std::vector<uint8_t>& contents);
  // REQUIRES: the remote lock. REQUEST_FREEBLOB for the server's copy that field of named names.
  void exchangeFreeBlob(int field, const uint8_t* named, bool tableFields, bool passThrough);
  // The stored contents of the chain field of record names, through a temporary server copy.
  std::vector<uint8_t> readStoredBlobRemote(const TFieldDescriptor& d, const uint8_t* record);
  // REQUEST_OPENBLOB for field of record; the reply's contents become a local copy.
  uint32_t openBlobRemote(const TFieldDescriptor& d, int field, uint8_t* record, bool temporary,
                          bool tableFields, uint8_t mode);
  // Makes a local copy holding contents for field of record (which then holds its handle).
  uint32_t adoptBlob(const TFieldDescriptor& d, uint8_t* record, bool temporary, uint8_t mode,
                     uint32_t firstBlock, int32_t serverHandle, std::vector<uint8_t> contents);
  void freeBlobRemote(const TFieldDescriptor& d, int field, uint8_t* record, bool tableFields,
                      bool passThrough);
  void freeAllBlobsRemote(bool all);
  int cloneLocal(uint8_t* buffer, bool temporaryBlobs);
  int cloneRemote(uint8_t* buffer);
  // Client, REQUIRES the remote lock: every modified copy of record without a server copy gets
  // one, opened on the chain the copy was opened from, before the append or modify is sent.
  void openServerCopies(const uint8_t* record);
  // Client, after a failed record operation: the temporary copies (and, with recordCopies, the
  // modified copies of record) forget their server copies, which the server may have freed; the
  // next post opens new ones.
  void forgetDoubtfulServerCopies(const uint8_t* record, bool recordCopies);
  // Client: a copy of record whose fields name the server's copies instead of those here.
  std::vector<uint8_t> serverNamedRecord(const uint8_t* record);
  // Client: the modified copies of record as items of an append or modify request (10030 for one
  // without a server copy: its contents would be lost); after the request the copies take the
  // chains of the reply (WriteRemoteBlobReferences) and count as written.
  void writeRemoteBlobItems(TRemoteMessage& request, const uint8_t* record);
  void remoteBlobsWritten(TRemoteMessage& reply, const uint8_t* record);
  // ---- Filters (data_cursor_filters.cpp, data_cursor_visible_keys.cpp, filter_visible_set.cpp;
  // the key list's navigation data_cursor_key_list.cpp) ----
  // The cursor's visible set, made by the filters on first use.
  TVisibleSet& filterState();
  bool filtersActive() const { return filters_ != nullptr && filters_->AnyActive(); }
  void buildFilter(TFilter& filter);
  void computeVisibleSet();
  void freeAllFilters() {
    if (filters_ != nullptr) filters_->FreeAll();
  }
  // Filtered navigation in index order goes through the key list.
  bool keyListInUse() const {
    return filtersActive() && !IsPhysicalOrder() && currentIndex_ != kNoIndexChosen &&
           keys_ != nullptr;
  }
  // GetRecordReadAhead under a filter in index order: 1 for the current entry of the key list,
  // plus the entries after it in the direction whose records follow the current one by one.
  uint32_t countListAhead(uint32_t limit, int direction) const;
  void buildKeyList();
  // buildKeyList for few visible records: their keys built from the records and sorted, instead
  // of a walk over the index.
  void buildKeyListFromRecords(uint32_t visibleCount);
  void syncKeyList();
  void takeListEntry(size_t i);
  size_t listLowerBound(const uint8_t* key) const;
  void listGoToEdge(bool last);
  void listMove(int64_t n);
  bool listSeek(const uint8_t* key);
  void listInsertRecord(uint32_t n, const uint8_t* record);
  // Activation, deactivation and dropping end here: the visible set anew and the cursor on the
  // nearest visible record (or at an edge, as place says).
  // built's bitmap is built anew unless current (it still holds what a build would give).
  void filtersChanged(TFilter* built, bool all, TFilterPlace place = TFilterPlace::Keep,
                      bool current = false);
  bool locateByFilter(int fieldCount, const int16_t* fieldNumbers, uint8_t* out, int partialLength,
                      bool caseInsensitive, const uint8_t* values);
  void filterRequestRemote(uint16_t code, uint32_t serverHandle);
  void addFilterRemote(TFilter& filter);
  // Server callback kind 1: the record and its number from reply, answered by the first callback
  // filter (true without one).
  bool answerFilterCallback(TRemoteMessage& reply);
  std::unique_ptr<TVisibleSet> filters_;
  std::unique_ptr<TBlobChains> blobChains_;
  std::unique_ptr<TBlobHandles> blobHandles_;
  // A local table without BLOB fields makes its handles on first use (blobHandles), with the
  // names taken when the cursor opened: most such cursors never open a BLOB, and making and
  // freeing the handles cost every statement that opens one.
  bool blobHandlesDeferred_ = false;
  TDefinitionNames deferredBlobNames_;
  std::unique_ptr<TTextIndexParams> textParams_;  // loaded on first use while open
  bool textParamsChanged_ = false;                // set by SetTextIndexParams until saved

  TDataDirectory& directory_;
  TDataTable* table_ = nullptr;
  uint32_t serverHandle_ = 0;
  bool attached_ = false;  // remote: attached to a cursor the server made (a statement's result)
  std::string tableName_;
  std::string displayName_;
  TChangeSnapshot snapshot_;

  bool open_ = false;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool noLocks_ = false;
  bool resultCursor_ = false;
  bool sourceCursor_ = false;
  bool temporary_ = false;
  bool noReference_ = false;
  bool noIndexAtOpen_ = false;
  bool suppressResync_ = false;
  bool unplacedWrites_ = false;

  std::array<std::vector<uint8_t>, 4> records_;
  // A key-only walk moved the cursor without reading its record (or a read put the position
  // back for its run again without the record): records_[0] is not the record of the current key,
  // which then belongs to index slot recordBehindKeySlot_. Reading the current record clears it.
  bool recordBehindKey_ = false;
  int recordBehindKeySlot_ = kNoIndexChosen;
  // The byte ranges (after the record header) that ComputeRecordHash digests of a record with
  // BLOB or hidden fields: taken with the field definitions.
  std::vector<TByteRange> hashRanges_;
  TSavedPosition writeStart_;
  // During a fill (BeginFill): the position after its first append and the last record it
  // appended (0: none yet).
  bool filling_ = false;
  TSavedPosition fillStart_;
  uint32_t fillLast_ = 0;
  // The fill's first record (0: none yet), and whether fillStart_ is still to be taken from it at
  // the fill's end (startFillOnFirstRecord).
  uint32_t fillFirst_ = 0;
  bool fillFirstPending_ = false;
  // The keys and record numbers of the records AppendRecords placed together, kept for the next.
  // While the fill order is tracked the keys are those of all records the fill placed together,
  // which the reads of the filled table take (takeKeyOfRecord); else those of the last batch.
  std::vector<uint8_t> fillKeys_;
  std::vector<uint32_t> fillNumbers_;
  // The table's BLOB fields, taken once a fill for the records AppendRecords places together.
  std::vector<TFieldDescriptor> fillBlobFields_;
  bool fillBlobFieldsTaken_ = false;
  // A fill into a table that never held a record, whose records took the slots 1, 2, ... with
  // keys that all ascend (or all descend) in the current index, leaves that index's order the
  // order of the record numbers (or its reverse). While the tree and the table's record counts
  // stay as the fill left them, a read of the next record steps to the next (or prior) number
  // (stepInFillOrder) instead of through the tree.
  struct TFillOrder {
    bool tracking = false;  // during a fill: every record so far in order
    bool valid = false;     // after the fill: the orders correspond
    int direction = 0;      // 1: keys ascend with the numbers, -1: they descend, 0: not known yet
    int slot = kNoIndexChosen;
    const void* files = nullptr;  // the index file the fill wrote
    uint64_t treeEdits = 0;
    uint32_t count = 0;            // records appended in order
    std::vector<uint8_t> lastKey;  // the key of the last of them
  };
  TFillOrder fillOrder_;
  TCallbackPair<TStatusProc> status_;
  TCallbackPair<TLogProc> log_;
  TCallbackPair<TProgressProc> progress_;
  TCallbackPair<TDataLossProc> dataLoss_;

  int currentIndex_ = kNoIndexChosen;
  std::unique_ptr<TIndexKeys> keys_;
  std::unique_ptr<TBTree> tree_;
  std::vector<uint8_t> currentKey_;
  // Leading bytes of currentKey_ that may be nonzero; the rest is zero.
  size_t currentKeyUsed_ = kMaxIndexKeySize;
  std::unique_ptr<uint8_t[]> scratchKeys_;  // both scratch keys, one after the other
  std::vector<uint8_t> lookupSavedKey_;
  // Read sections of StartRead open without the strict detection, and whether the read lock
  // was taken by one of them (PrepareRead).
  int lazyReadDepth_ = 0;
  bool lazyReadHeld_ = false;
  // Brackets of inReadBracket that run their work again after TChangedUnderRead (at most the
  // outermost one), and the position it saved for that.
  int restartableDepth_ = 0;
  struct TReadStart {
    std::vector<uint8_t> key;
    std::vector<uint8_t> record;
    uint32_t physicalRecord = 0;
    uint32_t logicalPosition = 0;
    bool bof = false;
    bool eof = false;
    bool recordBehindKey = false;
    bool recordKept = false;
  } readStart_;
  // The tree position taken last (takePosition), with its index slot and the index file's tree
  // edit count then.
  TTreePosition keptPosition_;
  int keptSlot_ = kNoIndexChosen;
  uint64_t keptEdits_ = 0;
  // The cached buffer of the leaf the last step through the tree ended in (stepKeptPosition),
  // that leaf's page number and the tree edit count then; never pinned, so used only after the
  // cache has been asked whether it still holds that buffer for the page.
  const TBuffer* keptLeaf_ = nullptr;
  uint32_t keptLeafPage_ = 0;
  uint64_t keptLeafEdits_ = 0;
  // The positions a move in index order walks with (moveLocal), kept so that their key vectors
  // keep their capacity from one step to the next.
  TTreePosition movePos_;
  TTreePosition moveLast_;
  // The position a key search finds (seekLocal), kept for the same reason: every record write
  // settles the cursor with a search, and a fresh key vector cost an allocation each time.
  TTreePosition seekPos_;
  uint32_t logicalPosition_ = 0;
  uint32_t physicalRecord_ = 0;
  uint32_t rangeStart_ = 0;
  uint32_t rangeEnd_ = 0;
  bool rangeSet_ = false;
  uint32_t filteredCount_ = 0;
  bool bof_ = false;
  bool eof_ = false;

  std::unique_ptr<TFieldValues> fieldValues_;
  // Kept by CloseKeepingParts for the next open on the files of stamp keptFilesStamp_.
  std::unique_ptr<TFieldValues> keptFieldValues_;
  std::unique_ptr<TIndexKeys> keptKeys_;
  std::unique_ptr<TBlobHandles> keptBlobHandles_;  // holding no BLOB
  uint64_t keptFilesStamp_ = 0;
  uint32_t keptLocale_ = 0;
  bool keepPartsAtClose_ = false;
  TComputedFields computedFields_;
  int fieldCount_ = 0;
  uint32_t recordSize_ = 0;
  uint32_t localeId_ = 0;
  bool hasConstraints_ = false;
  bool hasDefaults_ = false;
  bool hasComputedFields_ = false;
  // SetClearPrefix: the leading bytes of records a walk takes (0: whole records), and whether
  // lookups take only them too.
  uint32_t clearPrefix_ = 0;
  uint64_t clearBlocks_ = 0;  // the blocks of them read, 0: all (SetClearPrefix)
  bool clearPrefixLookups_ = false;
  bool hasAutoIncField_ = false;

  // Navigation: the range keys, the visible records of physical order, the kept record reads.
  std::vector<uint8_t> rangeStartKey_;
  std::vector<uint8_t> rangeEndKey_;
  TDataBitmap visible_;
  std::vector<TKeptRead> kept_;
  std::vector<uint8_t> keptBytes_;  // the keys and records of kept_, refilled with it
  size_t keptNext_ = 0;
  uint32_t serverRecordCount_ = 0;
  uint16_t lastRequestCode_ = 0;
  // Set by ReadExecutedResultState(true) with the position it read; any request or read of this
  // cursor clears it (BeginRequest, readRemote).
  bool remoteStateAtBegin_ = false;
  using TRemotePosition = std::tuple<uint32_t, uint32_t, bool, bool, std::vector<uint8_t>>;
  TRemotePosition remotePosition() const {
    return {logicalPosition_, physicalRecord_, bof_, eof_, currentKey_};
  }
  TRemotePosition remoteBeginPosition_;
  uint32_t remoteReadSize_ = 1;
  uint32_t readAheadMinimum_ = 1;
  // The record a walk over the visible set in record order reads now (buildKeyListFromRecords);
  // 0 outside such a walk. The data file's read-ahead follows the visible set from it.
  uint32_t visibleWalkRecord_ = 0;
  // Set while ReadCurrentRecord reads the current record for a move (KnowsWalkAhead).
  bool readingWalkRecord_ = false;
  uint64_t readAheadCalls_ = 0;
  uint64_t readAheadRecords_ = 0;
  // Set when this cursor answered a server's data-loss callback with stop: a build the server
  // ran for it was stopped and undone.
  bool remoteBuildStopped_ = false;
};

}  // namespace kura
