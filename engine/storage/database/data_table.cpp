#include "engine/storage/database/data_table.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <utility>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/lock_file.h"
#include "engine/storage/database/table_file_swap.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_error_codes.h"

namespace kura {

namespace {

constexpr uint32_t kInitialRecordBits = 8192;

}  // namespace

TDataTable::TDataTable(TDataDirectory& database, std::string name, std::string displayName)
    : database_(database),
      name_(std::move(name)),
      displayName_(std::move(displayName)),
      password_(&database.Session()),
      fileSettings_(TableFileSettingsOf(database.Session().Engine())) {
  lockedRecords_.SetSize(kInitialRecordBits);
  pendingUnlocks_.SetSize(kInitialRecordBits);
  localLocks_.SetSize(kInitialRecordBits);
  semaphores_.SetSize(static_cast<uint32_t>(fileSettings_.layout.MaxSemaphore));
}

TDataTable::~TDataTable() {
  try {
    inTransaction_ = false;
    openCount_ = 0;
    Close(true, true);
  } catch (...) {
    // A destructor cannot report; the files close with their objects below.
  }
}

TDataSession& TDataTable::GetSession() const { return database_.Session(); }

bool TDataTable::IsRemote() const { return database_.IsRemote(); }

std::string TDataTable::GetDatabaseName() const { return database_.GetDatabaseName(); }

bool TDataTable::ForceBufferFlush() const { return GetSession().ForceBufferFlush(); }

bool TDataTable::PrepareRead(IUnitReader* cursor) {
  // A miss read by the table alone (maintenance under the write lock) needs nothing.
  return cursor == nullptr || cursor->PrepareRead();
}

int32_t TDataTable::LockSlotNumber() const { return slot_ == nullptr ? 0 : slot_->Slot(); }

std::string TDataTable::FilePath(const std::string& extension) const {
  const TEngineSettings& settings = fileSettings_.engine;
  return database_.Directory() + ForceFileExtension(name_, settings.TableDataExtension, extension);
}

void TDataTable::raise(uint16_t code) const {
  TErrorContext context;
  context.errorCode = code;
  context.tableName = GetDisplayName();
  context.databaseName = GetDatabaseName();
  EngineRaiseError(context);
}

// ---- Files ----

namespace {

uint64_t nextFilesStamp() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

}  // namespace

bool TDataTable::FilesInMemory() const {
  if (database_.IsMemory()) return true;
  if (IsRemote()) return false;
  // Open files answer for themselves: files are neither moved between memory and disk nor
  // replaced while they are open.
  if (data_ && data_->IsOpen()) return data_->InMemory();
  const TEngineSettings& settings = fileSettings_.engine;
  return database_.Session().Engine().FileExists(
      FilePath(temporary_ ? settings.TableDataTempExtension : settings.TableDataExtension), true);
}

void TDataTable::prepareDataFile(bool setTemporaryAttribute, bool inMemory) {
  const TEngineSettings& settings = fileSettings_.engine;
  std::string extension =
      temporary_ ? settings.TableDataTempExtension : settings.TableDataExtension;
  data_ = std::make_unique<TDataFile>(database_.Session().Engine().FileServices(),
                                      FilePath(extension), inMemory, this, fileSettings_);
  filesNamedFor_ = name_;
  filesNamedTemporary_ = temporary_;
  filesStamp_ = nextFilesStamp();
  data_->SetExclusive(exclusive_);
  data_->SetReadOnly(readOnly_);
  data_->SetTemporary(setTemporaryAttribute && temporary_);
  data_->SetPasswordFinder([this](const std::array<uint8_t, 16>& check) -> TTableCipher* {
    return CheckPassword(check) ? cipher_.get() : nullptr;
  });
}

void TDataTable::prepareIndexAndBlob(uint32_t pageSize, uint32_t blockSize,
                                     bool setTemporaryAttribute) {
  const TEngineSettings& settings = fileSettings_.engine;
  TFileServices& services = database_.Session().Engine().FileServices();
  // The index and BLOB files live where the data file does.
  const bool inMemory = data_->InMemory();
  index_ = std::make_unique<TIndexFile>(
      services,
      FilePath(temporary_ ? settings.TableIndexTempExtension : settings.TableIndexExtension),
      inMemory, this, fileSettings_, pageSize, data_.get());
  filesStamp_ = nextFilesStamp();
  // Index pages idle for long (those of indexes the lookups do not use) give their room to the
  // records kept in memory.
  index_->LendRoomTo(data_.get());
  blob_ = std::make_unique<TBlobFile>(
      services,
      FilePath(temporary_ ? settings.TableBlobTempExtension : settings.TableBlobExtension),
      inMemory, this, fileSettings_, blockSize);
  for (TEngineFile* file :
       {static_cast<TEngineFile*>(index_.get()), static_cast<TEngineFile*>(blob_.get())}) {
    file->SetExclusive(exclusive_);
    file->SetReadOnly(readOnly_);
    file->SetTemporary(setTemporaryAttribute && temporary_);
  }
  TTableCipher* cipher = data_->ActiveCipher();
  index_->SetCipher(cipher);
  blob_->SetCipher(cipher);
}

void TDataTable::openIndexFile() {
  try {
    index_->Open();
  } catch (const EKuraEngineError& error) {
    if (error.ErrorCode() != KURA_OSENOENT && error.ErrorCode() != KURA_READERR) throw;
    // A lost or unreadable index file is made anew, empty; the cursor redefines the indexes.
    indexesMissing_ = true;
    index_->Close();
    index_->CreateFile();
    index_->WriteHeader(true);
    index_->WriteDescriptors(true);
    index_->Close();
    index_->Open();
  }
}

void TDataTable::Open(bool noReference, bool verifyHeaders) {
  if (!noReference) ++openCount_;
  if (open_) return;
  if (IsRemote()) {
    open_ = true;
    return;
  }
  if (retained_) {
    retained_ = false;
    if ((headersVerified_ || !verifyHeaders) && reclaimFiles()) return;
    closeFiles();
  }
  try {
    indexesMissing_ = false;
    open_ = true;
    // A swap of the table's files that a killed process left half done is settled first. Files
    // kept in memory for a disk database (a scratch result) were never swapped on disk.
    const bool inMemory = FilesInMemory();
    if (database_.IsMemory() || !inMemory) SettleTableSwap(database_, name_);
    prepareDataFile(true, inMemory);
    data_->Open();
    prepareIndexAndBlob(data_->Header().indexPageSize, data_->Header().blobBlockSize, true);
    openIndexFile();
    if (HasBlobs()) blob_->Open();
    markOpenedFiles();
    bool tookRead = slot_ != nullptr && slot_->ReadLock();
    try {
      // The files have just read their headers; only a shared open reads them again, under the
      // read lock, as one consistent set.
      if (!exclusive_) ReadHeaders();
      if (data_->Header().commitPending != 0) {
        finishInterruptedCommit();
        ReadHeaders();
      } else if (finishSealedCommit()) {
        ReadHeaders();
      }
      // An exclusive writer killed before its commit leaves the bytes its spills overwrote.
      rollBackSpills();
      headersVerified_ = false;
      if (verifyHeaders) {
        data_->VerifyHeader();
        if (!indexesMissing_) index_->VerifyHeader();
        if (HasBlobs()) blob_->VerifyHeader();
        headersVerified_ = true;
      }
    } catch (...) {
      if (tookRead) slot_->ReadUnlock();
      throw;
    }
    if (tookRead) slot_->ReadUnlock();
  } catch (...) {
    try {
      Close(true, noReference);
    } catch (...) {
      // The first failure is the one to report.
    }
    if (!noReference && openCount_ > 0) --openCount_;
    closeFiles();
    throw;
  }
}

bool TDataTable::retainable() const {
  return !exclusive_ && !temporary_ && !scratch_ && !indexesMissing_ && !database_.IsMemory() &&
         !FilesInMemory() && data_ && data_->IsOpen() && index_ && index_->IsOpen() &&
         data_->Header().headerChanged == 0 && index_->Header().headerChanged == 0 &&
         data_->DirtyCount() == 0 && index_->DirtyCount() == 0 &&
         (!HasBlobs() ||
          (blob_->IsOpen() && blob_->DirtyCount() == 0 && blob_->Header().headerChanged == 0));
}

bool TDataTable::reclaimFiles() {
  if (exclusive_ || temporary_ || scratch_) return false;
  try {
    for (TEngineFile* file :
         {static_cast<TEngineFile*>(data_.get()), static_cast<TEngineFile*>(index_.get()),
          static_cast<TEngineFile*>(HasBlobs() ? blob_.get() : nullptr)}) {
      if (file == nullptr) continue;
      file->SetExclusive(false);
      if (!file->Reclaim()) return false;
    }
    open_ = true;
    readOnly_ = readOnly_ || readOnlyAttribute_ || data_->ReadOnly() || index_->ReadOnly() ||
                (HasBlobs() && blob_->ReadOnly());
    // The lock file's list only grows and never renames a slot while the database is open: the
    // slot the table had when it was kept is still its slot, found without the lock file.
    if (readOnlyAttribute_ || database_.Locks() == nullptr) {
      slot_ = nullptr;
    } else if (slot_ == nullptr) {
      slot_ = &database_.Locks()->FindOrAddTable(name_);
    }
    // Another writer's commit always rewrites the data header (its change counter): the same
    // header means the cached headers, descriptors and units are still what the files hold. A
    // data file certainly untouched since the last reopen (which found its header the same, or
    // was itself untouched) has the same header without a read.
    // Otherwise the header is read, without the slot's read lock. What only an exclusive opener may
    // change (descriptors, password, indexes) was written before it let go of its share mode, which
    // this process holds again now. A shared writer's commit may be under way: a header caught
    // in it differs from the kept one (the open from scratch then waits for the commit under
    // the read lock) or is still the old one, and then the statement's first read, under the
    // read lock, finds the change counter moved and drops the caches, as on a table kept open.
    bool same = data_->ReclaimedUntouched();
    if (!same) {
      uint8_t before[kDataHeaderSize];
      uint8_t after[kDataHeaderSize];
      EncodeDataHeader(data_->Header(), before);
      data_->ReadHeader();
      EncodeDataHeader(data_->Header(), after);
      same = std::memcmp(before, after, kDataHeaderSize) == 0;
    }
    same = same && data_->Header().commitPending == 0;
    // An encrypted table keeps its cipher only while the session still holds its password (it
    // may have been removed meanwhile); otherwise the open from scratch asks for it again.
    if (same && data_->Header().encrypted != 0) same = holdsPassword();
    if (!same) open_ = false;
    return same;
  } catch (...) {
    // The open from scratch that follows meets the same failure, if it is one, and reports it.
    open_ = false;
    return false;
  }
}

bool TDataTable::hideFiles() {
  TBufferedFile* files[3] = {data_.get(), index_.get(), HasBlobs() ? blob_.get() : nullptr};
  for (TBufferedFile* file : files) {
    if (file == nullptr) continue;
    // Hidden only when this table is the file's one opener (as it is of a scratch table's).
    if (!file->IsOpen() || !file->InMemory() || file->RegisteredFile()->OpenCount() != 1)
      return false;
  }
  journalFile_.reset();
  bool hidden = true;
  for (TBufferedFile* file : files) {
    if (file == nullptr) continue;
    hidden = file->Hide() && hidden;
  }
  if (!hidden) {
    closeFiles();
    return false;
  }
  indexesMissing_ = false;
  written_ = false;
  open_ = false;
  filesHidden_ = true;
  return true;
}

bool TDataTable::HiddenFilesReusable() const {
  const TDataEngine& engine = database_.Session().Engine();
  return filesHidden_ && data_ && fileSettings_.signatureDigest == engine.EngineSignatureDigest() &&
         fileSettings_.engine == engine.Settings();
}

bool TDataTable::renameHiddenFiles(bool inMemory) {
  // The engine's settings were checked as the table was taken for reuse (NewResultTable).
  if (!data_ || !index_ || !blob_ || data_->InMemory() != inMemory) {
    closeFiles();
    return false;
  }
  filesHidden_ = false;
  // The next result mostly takes the name its files had (the lowest free one).
  if (name_ == filesNamedFor_ && temporary_ == filesNamedTemporary_) return true;
  filesNamedFor_ = name_;
  filesNamedTemporary_ = temporary_;
  const TEngineSettings& settings = fileSettings_.engine;
  data_->SetName(
      FilePath(temporary_ ? settings.TableDataTempExtension : settings.TableDataExtension));
  index_->SetName(
      FilePath(temporary_ ? settings.TableIndexTempExtension : settings.TableIndexExtension));
  blob_->SetName(
      FilePath(temporary_ ? settings.TableBlobTempExtension : settings.TableBlobExtension));
  return true;
}

void TDataTable::closeFiles() {
  filesHidden_ = false;
  retained_ = false;
  journalFile_.reset();
  if (index_) index_->Close();
  if (blob_) blob_->Close();
  if (data_) data_->Close();
  indexesMissing_ = false;
  written_ = false;
  open_ = false;
}

void TDataTable::Close(bool discardTemporary, bool noReference) {
  if (!open_) return;
  if (!noReference && openCount_ > 0) --openCount_;
  if (inTransaction_ || openCount_ > 0) return;
  if (IsRemote()) {
    UnlockAll(false);
    open_ = false;
    return;
  }
  if (exclusive_ && !readOnly_ && data_ && data_->IsOpen()) {
    if ((discardTemporary && temporary_) || dropFilesAtClose_) {
      DiscardChanges(true, false);
    } else {
      WriteChanges(true);
    }
  }
  if (data_ && data_->IsOpen()) {
    UnlockAll(false);
    UnlockAllSemaphores();
  }
  EndRead();
  EndWrite();
  if (database_.KeepTablesOpen() && !noReference && !exclusive_) return;
  if (!noReference && retainable()) {
    journalFile_.reset();
    // A kept cache is held to the size an open one settles at.
    forEachTableFile([](TBufferedFile& file) {
      file.Trim();
      file.Retain();
    });
    open_ = false;
    written_ = false;
    retained_ = true;
    return;
  }
  if (dropFilesAtClose_ && fileTemplate_ != nullptr && hideFiles()) {
    dropFilesAtClose_ = false;
    return;
  }
  closeFiles();
  if (std::exchange(dropFilesAtClose_, false)) {
    try {
      DeleteFiles();
    } catch (...) {
      // Files that cannot be deleted now stay behind, as after a failed DeleteTable.
    }
  }
}

void TDataTable::CreateFiles(const TTableCreateParams& params) {
  ++openCount_;
  open_ = true;
  if (IsRemote()) return;
  try {
    prepareDataFile(true, FilesInMemory());
    data_->CreateFile();
    std::array<uint8_t, 16> check{};
    if (params.encrypted) {
      GetSession().AddPassword(params.password);
      check = UsePassword(params.password);
      data_->SetCipher(cipher_.get());
    }
    data_->SetFieldDescriptors(params.fields);
    data_->SetTableProperties(
        params.localeId, params.userMajorVersion, params.userMinorVersion, params.encrypted, check,
        params.description, params.indexPageSize, params.blobBlockSize,
        params.lastAutoIncValue < 0 ? 0 : static_cast<uint32_t>(params.lastAutoIncValue));
    data_->WriteHeader(true);
    data_->WriteFieldDescriptors();
    data_->ResetStatistics();
    prepareIndexAndBlob(params.indexPageSize, params.blobBlockSize, true);
    index_->CreateFile();
    for (size_t i = 0; i < params.indexes.size(); ++i) {
      if (i == 0) {
        index_->SetIndexDefinition(kPrimaryIndexSlot, params.indexes[0]);
      } else {
        index_->AddIndexDefinition(params.indexes[i]);
      }
    }
    index_->SetIndexDefinition(kFullTextIndexSlot, EmptyFullTextIndex());
    WriteNewTextIndexParams(*index_, params.textIndex, params.localeId);
    index_->WriteBack();
    index_->WriteHeader(true);
    index_->WriteDescriptors(true);
    index_->ResetStatistics();
    if (HasBlobs()) {
      blob_->CreateFile();
      blob_->WriteHeader(true);
      blob_->ResetStatistics();
    }
    if (!exclusive_ && database_.Locks() != nullptr) {
      slot_ = &database_.Locks()->FindOrAddTable(name_);
    }
  } catch (...) {
    for (TEngineFile* file :
         {static_cast<TEngineFile*>(index_.get()), static_cast<TEngineFile*>(blob_.get()),
          static_cast<TEngineFile*>(data_.get())}) {
      if (file == nullptr) continue;
      try {
        file->Close();
        if (file->Exists()) file->Delete();
      } catch (...) {
        // Removing what was made is best effort; the first failure is reported.
      }
    }
    if (openCount_ > 0) --openCount_;
    open_ = false;
    throw;
  }
}

// The marks of a table whose files have just been opened: read-only when any file is (readOnly_
// stays set when it was), and the read-only attribute, which makes the table read-only too, when
// any file carries it. A shared table that may be written finds its lock slot.
void TDataTable::markOpenedFiles() {
  const TEngineFile* blob = HasBlobs() ? blob_.get() : nullptr;
  readOnly_ =
      readOnly_ || data_->ReadOnly() || index_->ReadOnly() || (blob != nullptr && blob->ReadOnly());
  readOnlyAttribute_ = data_->ReadOnlyAttribute() || index_->ReadOnlyAttribute() ||
                       (blob != nullptr && blob->ReadOnlyAttribute());
  if (readOnlyAttribute_) readOnly_ = true;
  slot_ = nullptr;
  if (!exclusive_ && !readOnlyAttribute_ && database_.Locks() != nullptr) {
    slot_ = &database_.Locks()->FindOrAddTable(name_);
  }
}

void TDataTable::OpenNewFiles(
    bool inMemory, uint32_t indexPageSize, uint32_t blobBlockSize,
    const std::function<bool(TDataFile&, TIndexFile&, TBlobFile&)>& write) {
  ++openCount_;
  try {
    indexesMissing_ = false;
    retained_ = false;
    open_ = true;
    if (!filesHidden_ || !renameHiddenFiles(inMemory)) {
      prepareDataFile(true, inMemory);
      prepareIndexAndBlob(indexPageSize, blobBlockSize, true);
    }
    if (!write(*data_, *index_, *blob_)) {
      data_->ReadBack();
      index_->ReadBack();
      if (HasBlobs()) blob_->ReadBack();
    }
    markOpenedFiles();
    headersVerified_ = false;
  } catch (...) {
    if (openCount_ > 0) --openCount_;
    closeFiles();
    throw;
  }
}

void TDataTable::DeleteFiles() {
  if (IsRemote()) return;
  const TEngineSettings& settings = fileSettings_.engine;
  TDataEngine& engine = GetSession().Engine();
  bool inMemory = FilesInMemory();
  for (const std::string* extension : {&settings.TableDataExtension, &settings.TableIndexExtension,
                                       &settings.TableBlobExtension}) {
    TEngineFile file(engine.FileServices(), FilePath(*extension), inMemory);
    if (extension == &settings.TableBlobExtension && !file.Exists()) continue;
    file.Delete();
  }
  // Files kept in memory never had a journal on disk.
  if (inMemory) {
    journalFile_.reset();
    journalMayBeLive_ = false;
  } else {
    deleteJournalFile();
  }
}

void TDataTable::RenameFiles(TDataDirectory& target, const std::string& newName, bool backupNames) {
  if (IsRemote()) return;
  const TEngineSettings& s = fileSettings_.engine;
  TDataEngine& engine = GetSession().Engine();
  bool inMemory = FilesInMemory();
  const std::string* kinds[3][2] = {{&s.TableDataExtension, &s.TableDataBackupExtension},
                                    {&s.TableIndexExtension, &s.TableIndexBackupExtension},
                                    {&s.TableBlobExtension, &s.TableBlobBackupExtension}};
  // A failure part-way moves the files moved so far back: a table is never left split between
  // two names.
  std::vector<std::pair<std::string, std::string>> moved;
  try {
    for (auto& kind : kinds) {
      std::string newPath = target.Directory() +
                            ForceFileExtension(ExtractFileNameNoExt(newName, s.TableDataExtension),
                                               s.TableDataExtension, *kind[backupNames ? 1 : 0]);
      if (backupNames) {
        TEngineFile existing(engine.FileServices(), newPath, target.IsMemory());
        if (existing.Exists()) existing.Delete();
      }
      TEngineFile file(engine.FileServices(), FilePath(*kind[0]), inMemory);
      if (!file.Exists()) continue;
      file.Rename(newPath);
      moved.emplace_back(newPath, FilePath(*kind[0]));
    }
  } catch (...) {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      try {
        TEngineFile file(engine.FileServices(), it->first, inMemory);
        file.Rename(it->second);
      } catch (...) {
        // The first failure is the one reported; this file stays under its new name.
      }
    }
    throw;
  }
  deleteJournalFile();
}

void TDataTable::EmptyFiles() {
  if (IsRemote()) return;
  // The change counters start again from 0: no older journal may match them.
  retireSpills();
  journalMayBeLive_ = true;
  retireJournalDurably();
  if (data_ && data_->IsOpen()) data_->Truncate();
  if (index_ && index_->IsOpen()) index_->Truncate();
  if (HasBlobs() && blob_->IsOpen()) blob_->Truncate();
  DiscardChanges(true, false);
}

// ---- Headers and buffers ----

void TDataTable::ReadHeaders() {
  if (IsRemote()) return;
  data_->ReadHeader();
  index_->ReadHeader();
  if (HasBlobs() && blob_->IsOpen()) blob_->ReadHeader();
}

bool TDataTable::RefreshIfChanged() {
  if (IsRemote() || !data_ || !data_->IsOpen()) return false;
  bool changed = data_->RefreshHeader();
  // A writer that died inside a commit left the mark: its journal finishes the commit first.
  if (data_->Header().commitPending != 0 && finishInterruptedCommitLocked()) changed = true;
  if (!changed) return false;
  data_->FreeAllBuffers();
  if (index_ && index_->IsOpen()) {
    index_->ReadHeader();
    index_->FreeAllBuffers();
  }
  if (HasBlobs() && blob_->IsOpen()) {
    blob_->ReadHeader();
    blob_->FreeAllBuffers();
  }
  return true;
}

void TDataTable::MarkChanged(bool data, bool index, bool blob) {
  if (data && data_ && data_->IsOpen()) data_->MarkHeaderChanged();
  if (index && index_ && index_->IsOpen()) index_->MarkHeaderChanged();
  if (blob && HasBlobs() && blob_->IsOpen()) blob_->MarkHeaderChanged();
}

uint8_t TDataTable::writeChangedUnits(bool forceDataHeader, bool forceIndexHeader,
                                      bool forceBlobHeader) {
  uint8_t written = 0;
  bool dataHeaderWritten = false;
  bool otherHeaderWritten = false;
  if (data_ && data_->IsOpen()) {
    bool wrote = data_->WriteBack();
    dataHeaderWritten = data_->WriteHeader(forceDataHeader || wrote);
    bool descriptors = data_->WriteFieldDescriptors();
    if (wrote || dataHeaderWritten || descriptors) written |= 1;
  }
  if (index_ && index_->IsOpen()) {
    bool wrote = index_->WriteBack();
    bool header = index_->WriteHeader(forceIndexHeader || wrote);
    bool descriptors = index_->WriteDescriptors(false);
    otherHeaderWritten = header;
    if (wrote || header || descriptors) written |= 2;
  }
  if (HasBlobs() && blob_->IsOpen()) {
    bool wrote = blob_->WriteBack();
    bool header = blob_->WriteHeader(forceBlobHeader || wrote);
    otherHeaderWritten = otherHeaderWritten || header;
    if (wrote || header) written |= 4;
  }
  // Other sessions see changes through the data header's counter alone.
  if (!dataHeaderWritten && otherHeaderWritten && data_ && data_->IsOpen()) {
    data_->WriteHeader(true);
    written |= 1;
  }
  return written;
}

void TDataTable::WriteChanges(bool trimBuffers, bool forceDataHeader, bool forceIndexHeader,
                              bool forceBlobHeader, bool forceFlush) {
  if (readOnly_ || IsRemote()) return;
  if (inTransaction_) {
    MarkChanged(forceDataHeader, forceIndexHeader, forceBlobHeader);
    return;
  }
  bool flush = forceFlush || ForceBufferFlush();
  uint8_t written = 0;
  writeReachedFiles_ = false;
  if (journalsCommits()) {
    journal_.Begin([this]() -> TEngineFile& { return journalFile(true); }, flush);
    bindJournal(&journal_);
    try {
      written = writeChangedUnits(forceDataHeader, forceIndexHeader, forceBlobHeader);
      // The data header's write ends every journaled commit: it clears the mark.
      if (!journal_.Empty() && !journal_.CoversDataHeader()) {
        data_->WriteHeader(true);
        written |= 1;
      }
      bindJournal(nullptr);
      if (!journal_.Empty()) writeJournaled(flush);
    } catch (...) {
      bindJournal(nullptr);
      journal_.Clear();
      keepOrDropGathered();
      throw;
    }
    journal_.Clear();
    forEachTableFile([](TBufferedFile& file) { file.ForgetGathered(); });
    // writeJournaled flushed what it wrote.
    written = 0;
  } else {
    retireJournalDurably();
    writeReachedFiles_ = true;
    written = writeChangedUnits(forceDataHeader, forceIndexHeader, forceBlobHeader);
  }
  TBufferedFile* files[3] = {data_.get(), index_.get(), HasBlobs() ? blob_.get() : nullptr};
  for (int i = 0; i < 3; ++i) {
    if (files[i] == nullptr || !files[i]->IsOpen()) continue;
    if (flush && (written & (1 << i)) != 0) flushOrRaise(*files[i]);
    if (trimBuffers) files[i]->Trim();
  }
  // The spills are part of what the table holds now.
  retireSpills();
}

void TDataTable::DiscardChanges(bool trimBuffers, bool rereadHeaders) {
  if (IsRemote()) return;
  TBufferedFile* files[3] = {data_.get(), index_.get(), HasBlobs() ? blob_.get() : nullptr};
  for (TBufferedFile* file : files) {
    if (file == nullptr || !file->IsOpen()) continue;
    file->FreeAllBuffers();
    // The index's trees go back to what the disk holds: positions found in them are stale.
    if (file == index_.get()) index_->NoteTreeEdit();
    if (trimBuffers) file->ResetStatistics();
    if (rereadHeaders) file->ReadHeader();
  }
}

void TDataTable::FlushFiles() {
  if (IsRemote()) return;
  if (data_ && data_->IsOpen()) data_->Flush();
  if (index_ && index_->IsOpen()) index_->Flush();
  if (HasBlobs() && blob_->IsOpen()) blob_->Flush();
}

// ---- Passwords ----

bool TDataTable::CheckPassword(const std::array<uint8_t, 16>& stored) {
  TDataPassword* found = GetSession().FindPasswordByDigest(stored.data());
  if (found == nullptr && GetSession().AskPassword()) {
    found = GetSession().FindPasswordByDigest(stored.data());
  }
  if (found == nullptr) return false;
  password_.Assign(*found);
  cipher_ = std::make_unique<TTableCipher>(GetSession().Engine(), found->Digest());
  return true;
}

bool TDataTable::holdsPassword() const {
  const TDataPassword* found =
      GetSession().FindPasswordByDigest(data_->Header().passwordCheck.data());
  return found != nullptr && cipher_ != nullptr && found->Digest() == cipher_->Digest();
}

std::array<uint8_t, 16> TDataTable::UsePassword(const std::string& text) {
  TDataPassword* found = GetSession().FindPasswordByText(text);
  if (found != nullptr) {
    password_.Assign(*found);
  } else {
    password_.SetText(text);
  }
  cipher_ = std::make_unique<TTableCipher>(GetSession().Engine(), password_.Digest());
  return cipher_->PasswordCheck();
}

}  // namespace kura
