// TDataCursor: names, open and close, change detection, access brackets, record locks, buffers
// and callbacks. The remote forms are in data_cursor_remote.cpp, the default-index rebuild in
// data_cursor_indexes.cpp.
#include "engine/storage/cursor/data_cursor.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <functional>
#include <optional>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/database/lock_file.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/table_definition_wire.h"
#include "engine/storage/tables/index_file.h"

namespace kura {

TDataCursor::TDataCursor(TDataDirectory& directory, bool attachToServerCursor)
    : directory_(directory) {
  attached_ = IsRemote() && attachToServerCursor;
  if (IsRemote() && !attachToServerCursor) createRemote();
}

TDataCursor::~TDataCursor() {
  try {
    CloseTable(true);
  } catch (...) {
    // A destructor cannot report; closing swallows remote failures itself.
  }
  if (IsRemote() && !resultCursor_) freeRemote();
}

TDataSession& TDataCursor::GetSession() const { return directory_.Session(); }

bool TDataCursor::IsRemote() const { return directory_.IsRemote(); }

bool TDataCursor::HasActiveCallbackFilter() const {
  return filters_ != nullptr && filters_->AnyActiveCallback();
}

std::string TDataCursor::GetDatabaseName() const { return directory_.GetDatabaseName(); }

int64_t TDataCursor::GetServerVersion() const { return GetSession().ServerVersion(); }

int TDataCursor::GetProgressStep() const { return GetSession().ProgressPercentStep(); }

void TDataCursor::raise(uint16_t code, const std::string& indexName) const {
  TErrorContext context;
  context.errorCode = code;
  context.tableName = GetDisplayName();
  context.databaseName = GetDatabaseName();
  context.indexName = indexName;
  EngineRaiseError(context);
}

void TDataCursor::RaiseIndexCorrupt() const { raise(KURA_INDEXCORRUPT); }

// ---- Names ----

std::string TDataCursor::normalisedName(const std::string& name) const {
  const std::string& extension = GetSession().Engine().Settings().TableDataExtension;
  std::string bare = ExtractFileNameNoExt(name, extension);
  return bare.substr(0, Utf8CutLength(bare, kMaxCursorTableName));
}

void TDataCursor::SetTableName(const std::string& name) {
  if (open_) raise(KURA_TABLEOPEN);
  if (name != tableName_) tableName_ = normalisedName(name);
}

void TDataCursor::SetDisplayName(const std::string& name) {
  if (name != displayName_) displayName_ = normalisedName(name);
}

// ---- Open and close ----

void TDataCursor::OpenTable(bool nested, bool tableGiven) {
  if (open_) return;
  currentIndex_ = kNoIndexChosen;
  try {
    if (!tableGiven) {
      table_ = &directory_.OpenTable(tableName_, displayName_, exclusive_, !noIndexAtOpen_,
                                     noReference_, temporary_, sourceCursor_, resultCursor_);
    }
    if (table_ == nullptr) raise(KURA_OSENOENT);
    open_ = true;
    if (IsRemote()) {
      openRemote(nested);
    } else {
      openLocal();
    }
  } catch (...) {
    try {
      CloseTable(true);
    } catch (...) {
      // The failure of the open is the one to report.
    }
    table_ = nullptr;
    throw;
  }
}

TDefinitionNames TDataCursor::definitionNames() const {
  return {GetDisplayName(), GetDatabaseName()};
}

void TDataCursor::copyFieldDefinitions() {
  TDataFile& data = *table_->DataFile();
  localeId_ = data.Header().localeId;
  fieldCount_ = data.Header().fieldCount;
  bool sameFields = false;
  if (keptFieldValues_ != nullptr && keptFilesStamp_ == table_->FilesStamp() && !IsRemote() &&
      keptFieldValues_->Names().tableName == tableName_) {
    // The same file object under the same name: the kept values start again on it.
    fieldValues_ = std::move(keptFieldValues_);
    sameFields = fieldValues_->Restart();
  } else {
    keptFieldValues_.reset();
    std::string sourceDirectory = IsRemote() ? directory_.Name() : directory_.Directory();
    fieldValues_ = std::make_unique<TFieldValues>(
        data, TDefinitionNames{tableName_, GetDatabaseName()}, sourceDirectory);
  }
  // definitionNames(), kept by the computed fields, copied only when they changed.
  computedFields_.Install(*fieldValues_, displayName_.empty() ? tableName_ : displayName_,
                          directory_.GetDatabaseName(), localeId_, this);
  const TDefinitionNames& names = computedFields_.Names();
  takeFieldMarkers();
  // The digest's ranges follow the table's descriptors alone: those of the last open still hold
  // on descriptors known to be the same.
  if (!sameFields) hashRanges_ = maskedHashRanges();
  assert(hashRanges_ == maskedHashRanges());
  setUpBlobs(names);
}

void TDataCursor::takeFieldMarkers() {
  recordSize_ = fieldValues_->CursorRecordSize();
  hasConstraints_ = hasDefaults_ = hasAutoIncField_ = false;
  hasComputedFields_ = fieldValues_->HasComputedFields();
  for (const TFieldDescriptor& field : fieldValues_->CursorFields()) {
    if (field.type == edtInteger && field.subType == estAutoInc) hasAutoIncField_ = true;
    if (field.required != 0 || !field.minimumText.empty() || !field.maximumText.empty()) {
      hasConstraints_ = true;
    }
    if (!field.defaultText.empty()) hasDefaults_ = true;
  }
}

void TDataCursor::SetCursorFields(std::vector<TFieldDescriptor> fields) {
  fieldValues_->SetCursorFields(std::move(fields));
  takeFieldMarkers();
  for (auto& record : records_) record.resize(recordSize_, 0);
}

// ---- Creation and guards ----

void TDataCursor::CommitPendingTransaction() {
  if (resultCursor_ && !sourceCursor_) return;
  if (directory_.InTransaction()) directory_.Commit();
}

// The names for the error are copied only when the guard raises: every creation and maintenance
// call passes these guards.
void TDataCursor::RequireExclusive() {
  if (!exclusive_) RaiseUnlessExclusive(false, definitionNames());
}

void TDataCursor::RequireWritable() {
  if (readOnly_) RaiseIfReadOnly(true, definitionNames());
}

void TDataCursor::RequireClosed() {
  if (open_) RaiseIfTableOpen(true, definitionNames());
}

void TDataCursor::CreateTable(TTableDefinition& definition, bool leaveOpen) {
  RequireClosed();
  if (IsRemote()) {
    // Checked here first, so a bad definition fails without a round trip; the server's cursor
    // makes the files and answers what only it can see (an existing table, its file errors).
    PrepareTableDefinition(GetSession().Engine(), GetDatabaseName(), definition, this);
    runRemote([&] {
      BeginRequest(REQUEST_CREATETABLE);
      TRemoteMessage& request = GetSession().Request();
      request.WriteUInt32(serverHandle_);
      WriteCreateTableRequest(request, definition);
      Exchange();
    });
  } else {
    TTableLocation location{
        directory_.Directory(), GetDatabaseName(),
        directory_.IsMemory() || (definition.scratch && definition.keepInMemory)};
    // The result table of a canned SQL result, held in memory, is opened on the files as they are
    // made: closing them and opening them again would only read back what was just written.
    std::function<TDataTable*(const TTableFileTemplate*)> openTable;
    TDataTable* newTable = nullptr;
    if (leaveOpen && resultCursor_ && !sourceCursor_ && exclusive_ && !noReference_ &&
        !temporary_ && !definition.temporary && definition.scratch && location.inMemory) {
      openTable = [&](const TTableFileTemplate* shape) {
        return newTable = directory_.NewResultTable(definition.tableName, displayName_, shape);
      };
    }
    TDataTable* made = nullptr;
    try {
      made = kura::CreateTable(GetSession().Engine(), location, definition, this, openTable,
                               &GetSession().TableFileTemplates());
    } catch (...) {
      if (newTable != nullptr) directory_.CloseTable(*newTable, true, true);
      throw;
    }
    if (made != nullptr) {
      SetTableName(definition.tableName);
      table_ = made;
      OpenTable(false, true);
      return;
    }
  }
  if (!leaveOpen) return;
  SetTableName(definition.tableName);
  temporary_ = definition.temporary;
  OpenTable();
}

void TDataCursor::makeKeys() {
  const uint32_t locale = table_->DataFile()->Header().localeId;
  if (keptKeys_ != nullptr && keptFilesStamp_ == table_->FilesStamp() && keptLocale_ == locale) {
    // Key layouts are checked against the index's descriptors as they are taken.
    keys_ = std::move(keptKeys_);
  } else {
    keptKeys_.reset();
    const TCollationTable& collation = GetSession().Engine().GetCollationTable(locale);
    keys_ = std::make_unique<TIndexKeys>(*table_->DataFile(), *table_->IndexFile(), &collation);
  }
  tree_ = std::make_unique<TBTree>(*table_->IndexFile(), *keys_, this);
}

void TDataCursor::openLocal() {
  readOnly_ = readOnly_ || table_->ReadOnly();
  // A table whose files are used without locks cannot be written either.
  noLocks_ = table_->ReadOnlyAttribute();
  if (noLocks_) readOnly_ = true;
  copyFieldDefinitions();
  SnapshotChangeCounters();
  for (auto& record : records_) record.assign(recordSize_, 0);
  makeKeys();
  // A key kept whole is all zero already (clearState).
  if (currentKey_.size() != kMaxIndexKeySize) currentKey_.assign(kMaxIndexKeySize, 0);
  currentKeyUsed_ = 0;  // all zero: the first position taken copies and clears its key alone
  filteredCount_ = 0;
  rangeSet_ = false;
  refreshRangeAndPosition();
  // The files must be writable: a read-only cursor of a writable table still restores them.
  if (table_->IndexesMissing() && !table_->ReadOnly()) {
    RebuildDefaultIndexes();
    refreshRangeAndPosition();
  }
  if (noIndexAtOpen_) return;
  SetCurrentIndex(sourceCursor_ ? kPhysicalOrderSlot : kPrimaryIndexSlot);
  refreshRangeAndPosition();
}

void TDataCursor::refreshRangeAndPosition() {
  // Before the first record of the whole table; ranges and filters narrow this with navigation.
  logicalPosition_ = 1;
  physicalRecord_ = 0;
  rangeStart_ = 1;
  rangeEnd_ = IsRemote() ? serverRecordCount_ : table_->DataFile()->Header().activeRecordCount;
  bof_ = true;
  eof_ = rangeEnd_ == 0;
  if (!IsRemote() && IsPhysicalOrder()) {
    computeRangeBounds();
    eof_ = rangeEnd_ == 0;
  }
}

void TDataCursor::clearState() {
  textParams_.reset();
  textParamsChanged_ = false;
  for (auto& record : records_) {
    if (keepPartsAtClose_) {
      record.clear();
    } else {
      std::vector<uint8_t>().swap(record);
    }
  }
  tree_.reset();
  keys_.reset();
  // A key kept (CloseTable) is all zero already.
  if (!keepPartsAtClose_ || currentKey_.size() != kMaxIndexKeySize) currentKey_.clear();
  logicalPosition_ = physicalRecord_ = rangeStart_ = rangeEnd_ = filteredCount_ = 0;
  rangeSet_ = bof_ = eof_ = false;
  fieldValues_.reset();
  fieldCount_ = 0;
  recordSize_ = 0;
  hasConstraints_ = hasDefaults_ = hasComputedFields_ = hasAutoIncField_ = false;
  status_ = {};
  log_ = {};
  progress_ = {};
  dataLoss_ = {};
  currentIndex_ = kNoIndexChosen;
  forgetKeptPosition();
  fillOrder_.tracking = fillOrder_.valid = false;
}

void TDataCursor::CloseTable(bool discardTemporary) {
  if (!open_) return;
  // Parameters changed through this cursor go into the index file; the table closes whatever
  // happens, and a failure is reported afterwards.
  std::exception_ptr failure;
  try {
    SaveTextIndexParams();
  } catch (...) {
    failure = std::current_exception();
  }
  if (IsRemote() && !resultCursor_) closeRemote();
  TDataTable* table = table_;
  table_ = nullptr;
  open_ = false;
  closeBlobs();
  freeAllFilters();
  if (keepPartsAtClose_ && table != nullptr && !IsRemote()) {
    keptFieldValues_ = std::move(fieldValues_);
    keptKeys_ = std::move(keys_);
    keptFilesStamp_ = table->FilesStamp();
    keptLocale_ = table->DataFile()->Header().localeId;
    // The key stays whole for the next open, cleared where it may hold bytes: the part in use and
    // what a key of any of the table's indexes covers.
    size_t dirty = std::min(currentKeyUsed_, currentKey_.size());
    try {
      if (TIndexFile* index = table->IndexFile(); index != nullptr && index->IsOpen()) {
        const int count = std::min<int>(index->GetSecondaryIndexCount(), kMaxSecondaryIndexes);
        for (int k = 0; k <= count; ++k)
          dirty = std::max<size_t>(dirty, index->GetIndexDescriptor(k).keySize);
        dirty = std::max<size_t>(dirty, index->GetIndexDescriptor(kFullTextIndexSlot).keySize);
      }
    } catch (...) {
      dirty = currentKey_.size();  // a descriptor that cannot be read: the whole key
    }
    std::fill_n(currentKey_.begin(), std::min(dirty, currentKey_.size()), uint8_t{0});
  }
  clearState();
  if (table != nullptr) {
    directory_.CloseTable(*table, discardTemporary, noReference_, sourceCursor_, resultCursor_);
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- Change detection and brackets ----

TChangeSnapshot TDataCursor::changeCountersNow() const {
  TChangeSnapshot now;
  now.data = table_->DataFile()->GetChangeCount();
  now.index = table_->IndexFile() != nullptr ? table_->IndexFile()->GetChangeCount() : 0;
  now.blob = table_->HasBlobs() ? table_->BlobFile()->GetChangeCount() : 0;
  return now;
}

void TDataCursor::SnapshotChangeCounters() {
  if (table_ == nullptr || IsRemote()) return;
  snapshot_ = changeCountersNow();
}

bool TDataCursor::TableChanged() const {
  if (skipsLocks() || table_ == nullptr || IsRemote()) return false;
  return !(changeCountersNow() == snapshot_);
}

void TDataCursor::ResyncCursor() {
  SnapshotChangeCounters();
  if (IsRemote() || currentIndex_ == kNoIndexChosen) return refreshRangeAndPosition();
  // The range bounds and the visible set anew, then the cursor back on its record.
  if (filters_ != nullptr) filters_->stale = true;
  computeRangeBounds();
  reposition();
}

bool TDataCursor::ResyncIfChanged() {
  const bool filtersStale = filters_ != nullptr && filters_->stale && filtersActive();
  if (suppressResync_ || (!TableChanged() && !filtersStale)) return false;
  ResyncCursor();
  return true;
}

bool TDataCursor::StartRead() {
  if (GetSession().StrictChangeDetection()) {
    BeginRead();
    return true;
  }
  ResyncIfChanged();
  if (skipsLocks() || IsRemote() || table_ == nullptr) return false;
  // The read lock is taken by the first read of a unit from disk (PrepareRead); reads served by
  // the cache need none.
  ++lazyReadDepth_;
  return true;
}

bool TDataCursor::tableLockHeld() const {
  const TDataTableLocks* slot = table_->LockSlot();
  return slot != nullptr && slot->Held() != 0;
}

void TDataCursor::keepReadStart(bool withRecord) {
  TReadStart& saved = readStart_;
  saved.key.assign(currentKey_.begin(),
                   currentKey_.begin() + std::min(currentKeyUsed_, currentKey_.size()));
  // A key-only walk leaves the record buffer unread: there is nothing of it to keep.
  saved.recordKept = withRecord && !recordBehindKey_;
  if (saved.recordKept) saved.record.assign(records_[0].begin(), records_[0].end());
  saved.physicalRecord = physicalRecord_;
  saved.logicalPosition = logicalPosition_;
  saved.bof = bof_;
  saved.eof = eof_;
  saved.recordBehindKey = recordBehindKey_;
}

void TDataCursor::restoreReadStart() {
  const TReadStart& saved = readStart_;
  setCurrentKey(saved.key.data(), saved.key.size());
  if (saved.recordKept) records_[0].assign(saved.record.begin(), saved.record.end());
  physicalRecord_ = saved.physicalRecord;
  logicalPosition_ = saved.logicalPosition;
  bof_ = saved.bof;
  eof_ = saved.eof;
  recordBehindKey_ = saved.recordBehindKey;
  if (!saved.recordKept && !recordBehindKey_) {
    // The record buffer was not kept: as after a key-only walk, a resync finds the position by
    // the current key, and the run again reads the record.
    recordBehindKey_ = true;
    recordBehindKeySlot_ = currentIndex_;
  }
}

void TDataCursor::FinishRead() {
  if (lazyReadDepth_ == 0) return EndRead();
  if (--lazyReadDepth_ > 0 || !lazyReadHeld_) return;
  lazyReadHeld_ = false;
  table_->EndRead();
}

bool TDataCursor::YieldSectionReadLock() {
  if (lazyReadDepth_ == 0 || !lazyReadHeld_) return false;
  lazyReadHeld_ = false;
  table_->EndRead();
  return true;
}

void TDataCursor::enterBracket(bool (TDataTable::*begin)(), void (TDataTable::*end)()) {
  if (skipsLocks() || IsRemote() || table_ == nullptr) return;
  bool refreshed = (table_->*begin)();
  try {
    // A callback filter may answer differently at every read: its bitmaps are built anew.
    const bool askFilters =
        begin == &TDataTable::BeginRead &&
        (HasActiveCallbackFilter() || (filters_ != nullptr && filters_->stale && filtersActive()));
    if ((refreshed || askFilters || TableChanged()) && !suppressResync_) ResyncCursor();
  } catch (...) {
    (table_->*end)();
    throw;
  }
}

void TDataCursor::BeginRead() { enterBracket(&TDataTable::BeginRead, &TDataTable::EndRead); }

void TDataCursor::EndRead() {
  if (skipsLocks() || IsRemote() || table_ == nullptr) return;
  table_->EndRead();
}

bool TDataCursor::TryBeginRead() {
  if (skipsLocks() || IsRemote() || table_ == nullptr) return false;
  table_->BeginRead();
  return true;
}

void TDataCursor::BeginWrite() { enterBracket(&TDataTable::BeginWrite, &TDataTable::EndWrite); }

void TDataCursor::EndWrite() {
  if (skipsLocks() || IsRemote() || table_ == nullptr) return;
  table_->EndWrite();
}

bool TDataCursor::PrepareRead() {
  // Inside a read section without the strict detection, a read from disk takes the table's read
  // lock until the section ends, so that no writer's commit is half read; a change found on the
  // way refreshes the table and sends the caller back to its start.
  if (lazyReadDepth_ > 0 && !lazyReadHeld_) {
    bool refreshed = false;
    lazyReadHeld_ = table_->BeginReadIfFree(refreshed);
    if (refreshed) return false;
  }
  return !TableChanged();
}

void TDataCursor::Refresh() {
  if (!open_) return;
  if (IsRemote()) {
    refreshRemote();
    return;
  }
  BeginRead();
  EndRead();
}

// ---- Record locks ----

void TDataCursor::LockRecord(uint32_t n) {
  if (skipsLocks() || table_ == nullptr) return;
  if (n == 0) n = physicalRecord_;
  bool changed = table_->LockRecord(n);
  if (IsRemote()) return;
  if ((changed || TableChanged()) && !suppressResync_) ResyncCursor();
}

void TDataCursor::UnlockRecord(uint32_t n, bool skipRequest) {
  if (skipsLocks() || table_ == nullptr) return;
  if (n == 0) n = physicalRecord_;
  if (IsRemote() && !skipRequest) unlockRecordRemote(n);
  table_->UnlockRecord(n);
}

// ---- Buffers ----

void TDataCursor::FlushBuffers(bool evenIfExclusive, bool trimCache, bool dataHeader,
                               bool indexHeader, bool blobHeader) {
  if (table_ == nullptr) return;
  if (IsRemote()) {
    flushBuffersRemote(evenIfExclusive, trimCache, dataHeader, indexHeader, blobHeader);
    return;
  }
  if (!exclusive_ || evenIfExclusive) {
    table_->WriteChanges(trimCache, dataHeader, indexHeader, blobHeader);
  } else {
    table_->MarkChanged(dataHeader, indexHeader, blobHeader);
  }
  // The counters as SnapshotChangeCounters takes them, without asking again whether the table is
  // remote: an exclusive fill comes here once per row.
  snapshot_ = changeCountersNow();
}

void TDataCursor::DiscardBuffers(bool trimCache, bool rereadHeaders) {
  if (table_ == nullptr || IsRemote()) return;
  table_->DiscardChanges(trimCache, rereadHeaders);
  if (keys_ && currentIndex_ != kNoIndexChosen) keys_->SetKeyLayout(currentIndex_);
}

// ---- Callbacks ----

void TDataCursor::ReportStatus(const std::string& message, int percent) {
  if (status_.proc != nullptr) status_.proc(status_.owner, message, percent);
}

void TDataCursor::ReportLog(const std::string& line) {
  if (log_.proc != nullptr) log_.proc(log_.owner, line);
}

void TDataCursor::ReportProgress(int percent) {
  if (progress_.proc != nullptr) progress_.proc(progress_.owner, percent);
}

void TDataCursor::stepProgress(int percent, int& last) {
  if (percent >= last + GetProgressStep()) {
    ReportProgress(percent);
    last = percent;
  }
}

void TDataCursor::ReportDataLoss(TDataLossCause cause, const std::string& context, bool& continueOn,
                                 bool& stopAsking) {
  if (dataLoss_.proc != nullptr) {
    dataLoss_.proc(dataLoss_.owner, cause, context, continueOn, stopAsking);
  }
}

// ---- The database's cursors (defined here, where the cursor type is complete) ----

void TDataDirectory::freeCursors() {
  parked_.clear();
  parkedSources_.clear();
  // Newest first; each cursor closes its table (swallowing failures) as it goes.
  while (!cursors_.empty()) cursors_.pop_back();
}

TDataCursor& TDataDirectory::CreateCursor(bool attachToServerCursor) {
  TOwnedCursor made(new TDataCursor(*this, attachToServerCursor),
                    [](TDataCursor* cursor) { delete cursor; });
  cursors_.push_back(std::move(made));
  return *cursors_.back();
}

bool TDataCursor::ReusableAsResult() const {
  return !IsRemote() && resultCursor_ && !sourceCursor_ && exclusive_ && !readOnly_ &&
         !temporary_ && !noReference_ && !noIndexAtOpen_ && !suppressResync_ && !unplacedWrites_ &&
         !keepRecordIDs_ && !attached_ && !filling_ && lazyReadDepth_ == 0 && !lazyReadHeld_ &&
         restartableDepth_ == 0;
}

bool TDataCursor::ReusableAsSource() const {
  return !IsRemote() && Handle == 0 && !resultCursor_ && !sourceCursor_ && !temporary_ &&
         !noReference_ && !noIndexAtOpen_ && !suppressResync_ && !unplacedWrites_ &&
         !keepRecordIDs_ && !noTriggers_ && !attached_ && !filling_ && lazyReadDepth_ == 0 &&
         !lazyReadHeld_ && restartableDepth_ == 0 && displayName_.empty();
}

void TDataCursor::CloseKeepingParts() {
  keepPartsAtClose_ = true;
  try {
    CloseTable(true);
  } catch (...) {
    keepPartsAtClose_ = false;
    throw;
  }
  keepPartsAtClose_ = false;
}

void TDataCursor::ResetForReuse() {
  // The saved positions as a new cursor has them; their buffers stay for the next use.
  auto clearSavedPosition = [](TSavedPosition& saved) {
    saved.slot = kNoIndexChosen;
    saved.key.clear();
    saved.record.clear();
    saved.logical = saved.physical = 0;
    saved.bof = saved.eof = false;
  };
  auto clearTreePosition = [](TTreePosition& position) {
    position.page = 0;
    position.slot = 0;
    position.position = 0;
    position.key.clear();
    position.record = 0;
  };
  // The filter set stays, emptied (CloseTable freed its filters) and as a new one starts.
  if (filters_ != nullptr) filters_->Restart();
  snapshot_ = {};
  recordBehindKey_ = false;
  recordBehindKeySlot_ = kNoIndexChosen;
  clearSavedPosition(writeStart_);
  clearSavedPosition(fillStart_);
  fillLast_ = 0;
  fillBlobFields_.clear();
  fillBlobFieldsTaken_ = false;
  lookupSavedKey_.clear();
  readStart_.key.clear();
  readStart_.record.clear();
  readStart_.physicalRecord = readStart_.logicalPosition = 0;
  readStart_.bof = readStart_.eof = readStart_.recordBehindKey = readStart_.recordKept = false;
  clearTreePosition(movePos_);
  clearTreePosition(moveLast_);
  clearTreePosition(seekPos_);
  clearPrefix_ = 0;
  clearBlocks_ = 0;
  clearPrefixLookups_ = false;
  kept_.clear();
  keptNext_ = 0;
  remoteReadSize_ = 1;
  readAheadMinimum_ = 1;
  visibleWalkRecord_ = 0;
  readingWalkRecord_ = false;
  readAheadCalls_ = 0;
  readAheadRecords_ = 0;
}

std::optional<TDataDirectory::TOwnedCursor> TDataDirectory::unlistCursor(TDataCursor* cursor) {
  auto found = std::find_if(cursors_.begin(), cursors_.end(),
                            [&](const auto& entry) { return entry.get() == cursor; });
  if (found == cursors_.end()) return std::nullopt;
  TOwnedCursor owned = std::move(*found);
  cursors_.erase(found);
  return owned;
}

bool TDataDirectory::parkCursor(TDataCursor& cursor) {
  try {
    cursor.CloseKeepingParts();
    cursor.ResetForReuse();
  } catch (...) {
    return false;  // closed by now; freed as its owner goes, as FreeCursor would
  }
  return true;
}

void TDataDirectory::ParkResultCursor(TDataCursor* cursor) {
  std::optional<TOwnedCursor> owned = unlistCursor(cursor);
  if (!owned || !cursor->ReusableAsResult()) return;  // freed as owned goes
  if (!parkCursor(*cursor)) return;
  parked_.clear();
  parked_.push_back(std::move(*owned));
}

void TDataDirectory::ParkSourceCursor(TDataCursor* cursor) {
  std::optional<TOwnedCursor> owned = unlistCursor(cursor);
  if (!owned || !cursor->ReusableAsSource()) return;  // freed as owned goes
  if (!parkCursor(*cursor)) return;
  if (parkedSources_.size() >= kMaxParkedSourceCursors)
    parkedSources_.erase(parkedSources_.begin());
  parkedSources_.push_back(std::move(*owned));
}

TDataCursor& TDataDirectory::TakeSourceCursor(const std::string& tableName) {
  // The newest first: of two statements on one table, the one parked last.
  for (auto it = parkedSources_.rbegin(); it != parkedSources_.rend(); ++it) {
    if ((*it)->TableName() != tableName) continue;
    cursors_.push_back(std::move(*it));
    parkedSources_.erase(std::next(it).base());
    return *cursors_.back();
  }
  return CreateCursor();
}

TDataCursor& TDataDirectory::TakeResultCursor() {
  if (parked_.empty()) return CreateCursor();
  cursors_.push_back(std::move(parked_.back()));
  parked_.pop_back();
  return *cursors_.back();
}

void TDataDirectory::FreeCursor(TDataCursor* cursor) { unlistCursor(cursor); }

}  // namespace kura
