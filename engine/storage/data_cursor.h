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
#include <memory>
#include <string>
#include <vector>

#include "engine/library/data_bitmap.h"
#include "engine/storage/btree.h"
#include "engine/storage/computed_fields.h"
#include "engine/storage/field_descriptor.h"
#include "engine/storage/field_values.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/table_creation.h"

namespace kura {

class TDataDirectory;
class TDataSession;
class TDataTable;
class TRemoteMessage;
struct TTreePosition;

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

class TDataCursor : public ITableMaintenanceGuards {
 public:
  // A closed cursor of directory. A remote cursor that is not attached to a cursor the server
  // made asks the server for a cursor of its own (its handle becomes ServerHandle()). Use
  // TDataDirectory::CreateCursor, which keeps the cursor.
  TDataCursor(TDataDirectory& directory, bool attachToServerCursor);
  // Closes the table and, remotely, frees the server's cursor (failures swallowed).
  ~TDataCursor() override;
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
  // With the session's StrictChangeDetection: BeginRead. Otherwise ResyncIfChanged, no lock.
  void StartRead();
  // The table's read bracket (not for Exclusive or NoLocks cursors), resyncing after a change.
  // Every BeginRead needs its EndRead, also on failure.
  void BeginRead();
  void EndRead();
  // The read bracket without any resync; false for Exclusive or NoLocks cursors (and then no
  // EndRead is due).
  bool TryBeginRead();
  void BeginWrite();
  void EndWrite();
  // Called by the page cache before it reads a miss for this cursor: false when the table
  // changed since the cursor last looked (the caller then starts its search again).
  bool PrepareRead();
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

  // ---- Current index and keys ----
  // 0 primary, 1..30 secondary, 31 full text, 255 physical order, 128 none chosen yet.
  int CurrentIndex() const { return currentIndex_; }
  bool IsPhysicalOrder() const { return currentIndex_ == kPhysicalOrderSlot; }
  // Makes slot current and sets the key layout to it. Raises 10022 for a slot the table does
  // not define.
  void SetCurrentIndex(int slot);
  TIndexKeys& Keys();
  TBTree& Tree();
  void BuildKey(const uint8_t* record, uint8_t* key) const;
  int CompareKeys(const uint8_t* a, const uint8_t* b, uint32_t length) const;
  uint16_t GetBookmarkSize() const;
  bool IsUniqueIndex(int slot) const;
  bool PrimaryIsRecordID() const;
  int GetSecondaryIndexCount() const;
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
  // not deleted. BOF / EOF mean before the first / after the last record of the range; both set
  // means no current record. Every operation runs locally inside StartRead ... EndRead, remotely
  // as one request. Record reads answer 0, 8705 (KURA_BOF), 8706 (KURA_EOF) or 8709
  // (KURA_NOCURRREC); index corruption met on the way raises 8965.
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
  // the fields (the last String field compared over partialLength characters when above 0).
  // True and the record copied to out when found; false when no index serves the fields.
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
  // The current / next / prior record into buffer (RecordSize bytes): 0, 8705, 8706 or 8709, the
  // buffer zero-filled unless 0. Remotely next and prior ask for RemoteReadSize records at once
  // and serve the following calls from that reply.
  int ReadCurrent(uint8_t* buffer);
  int GetNextRecord(uint8_t* buffer);
  int GetPriorRecord(uint8_t* buffer);
  // Server: one group of a record read reply (result, cursor state, record).
  void WriteRecordGroup(TRemoteMessage& reply, int result, const uint8_t* record) const;

  // ---- Default indexes ----
  // Rebuilds the primary index from the records: slot 0 made current, the active record count
  // recounted, one key inserted per record not deleted; leaves the cursor in physical order.
  // REQUIRES: the table's write lock (or an Exclusive cursor) and slot 0's tree empty.
  void RebuildPrimaryIndex();
  // Restores the indexes of a table whose index file was made anew: the default primary index,
  // rebuilt from the records, and the empty full-text index. Runs in the write bracket and
  // writes the changes in every case. Secondary indexes of the lost file are not recreated.
  void RebuildDefaultIndexes();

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
  // Reads the cursor state that ends a positioned reply.
  void ReadCursorState();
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
  std::string normalisedName(const std::string& name) const;
  bool skipsLocks() const { return exclusive_ || noLocks_; }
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
  // One record of a kept read-ahead reply.
  struct TKeptRead {
    int result = 0;
    uint32_t logical = 0;
    uint32_t physical = 0;
    uint32_t count = 0;
    std::vector<uint8_t> key;
    bool bof = false;
    bool eof = false;
    std::vector<uint8_t> record;
  };
  void setEmpty();
  void computeRangeBounds();
  void rebuildVisibleSet();
  bool isVisible(uint32_t record) const;
  void reposition();
  // SetToBegin (last false) and SetToEnd.
  void setToEnd(bool last);
  void goToFirst();
  void goToLast();
  void goToRecordNumber(int64_t n);
  void goToNearestPhysical(uint32_t n);
  void moveLocal(int64_t n);
  bool seekLocal(const uint8_t* key, bool nearest, bool keepFlags);
  void takePosition(const TTreePosition& pos);
  void takePhysical(uint32_t record, uint32_t logical);
  void takeUpPosition(const uint8_t* key, bool bof, bool eof);
  int slotOfIndexName(const std::string& name) const;
  bool inRange(const uint8_t* key) const;
  void readCurrentRecord(int direction);
  void skipRejected(int direction);
  int currentResult() const;
  bool locateByIndex(int slot, const uint8_t* values, uint8_t* out, int partialLength,
                     int fieldCount);
  // Runs work between StartRead and EndRead (EndRead also when it throws).
  template <typename Work>
  auto inReadBracket(Work work) {
    StartRead();
    struct TEnd {
      TDataCursor& cursor;
      ~TEnd() { cursor.EndRead(); }
    } end{*this};
    return work();
  }
  int readRemote(uint16_t code, uint8_t* buffer);
  // REQUEST_FIND: kind 0 LookupRecord, 1 FindPartialKey (n fields), 2 FindNearest.
  bool findRemote(int kind, int n, const uint8_t* values, uint8_t* out);

  TDataDirectory& directory_;
  TDataTable* table_ = nullptr;
  uint32_t serverHandle_ = 0;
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

  std::array<std::vector<uint8_t>, 4> records_;
  TCallbackPair<TStatusProc> status_;
  TCallbackPair<TLogProc> log_;
  TCallbackPair<TProgressProc> progress_;
  TCallbackPair<TDataLossProc> dataLoss_;

  int currentIndex_ = kNoIndexChosen;
  std::unique_ptr<TIndexKeys> keys_;
  std::unique_ptr<TBTree> tree_;
  std::vector<uint8_t> currentKey_;
  uint32_t logicalPosition_ = 0;
  uint32_t physicalRecord_ = 0;
  uint32_t rangeStart_ = 0;
  uint32_t rangeEnd_ = 0;
  bool rangeSet_ = false;
  uint32_t filteredCount_ = 0;
  bool bof_ = false;
  bool eof_ = false;

  std::unique_ptr<TFieldValues> fieldValues_;
  TComputedFields computedFields_;
  int fieldCount_ = 0;
  uint32_t recordSize_ = 0;
  uint32_t localeId_ = 0;
  bool hasConstraints_ = false;
  bool hasDefaults_ = false;
  bool hasComputedFields_ = false;
  bool hasAutoIncField_ = false;

  // Navigation: the range keys, the visible records of physical order, the kept record reads.
  std::vector<uint8_t> rangeStartKey_;
  std::vector<uint8_t> rangeEndKey_;
  TDataBitmap visible_;
  std::vector<TKeptRead> kept_;
  size_t keptNext_ = 0;
  uint32_t serverRecordCount_ = 0;
  uint16_t lastRequestCode_ = 0;
  uint32_t remoteReadSize_ = 1;
  uint32_t readAheadMinimum_ = 1;
};

}  // namespace kura
