// TDataTable: one physical table of a database as one session sees it. It owns the table's three
// files (data, index, and BLOB when the table has BLOB fields), its slot in the database lock file,
// the record locks, table lock and semaphores this session holds on it, its part in a running
// transaction and the cipher of an encrypted table.
//
// Every cursor and statement of one session on the same table of one database shares one
// TDataTable; the database (data_directory.h) makes it on first open and frees it when unused.
// Other sessions and processes meet it only in the files (one registered file per name and
// process) and in byte-range locks. A table of a remote session holds no files and takes no locks
// on disk: the server does that; it only keeps its marks.
//
// Lock bytes of the data file: record n is DataFileLockTop - n, the whole table the
// MaxRecordCount bytes from TableFileLockStart, semaphore n the byte TableFileLockStart - n. They
// are tried once and then up to the session's LockRetryCount times, LockWaitTime ms apart.
// Inside a transaction record and table unlocks are deferred: the bytes stay locked (marked
// "unlock pending") until commit or rollback.
//
// A record beyond the table's committed end (numbered from the data file's next record number as
// the transaction began) exists only in this transaction's buffers: no other session or process
// can see it, so nobody else can ask for its lock before the commit. Its lock is kept in this
// object alone, without a byte-range lock, as long as the table holds one real record lock in the
// transaction (that one keeps every other table lock out, as the record locks would). At the end
// of the transaction such a lock still held becomes a real one before the transaction lock goes;
// an intermediate commit, which makes the records visible, turns them all into real ones.
//
// A transaction that has taken many real record locks on the table tries once, without waiting,
// to lock the whole-table range in their place (the record bytes are all inside it; the
// semaphore bytes are not). Taken, it keeps every other session and process from locking any
// record or the table until the transaction ends, and every further record lock is kept in this
// object alone. An intermediate commit keeps the range. At the end of the transaction the records
// still held get their own byte-range locks back as the rest of the range is released, without a
// moment in which they are free.
//
// Thread-safety: used by one thread of its session at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/data_bitmap.h"
#include "engine/storage/database/data_password.h"
#include "engine/storage/tables/blob_file.h"
#include "engine/storage/tables/commit_journal.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/joint_commit_record.h"
#include "engine/storage/tables/spill_undo.h"
#include "engine/storage/tables/text_index_params.h"

namespace kura {

class TDataDirectory;
class TDataSession;
class TDataTableLocks;
class TRemoteMessage;
struct TTableFileTemplate;

// What a new table is made of. The checks of field and index definitions are the caller's.
struct TTableCreateParams {
  // Fields with number, name, type, size and offset set (offsets from 25 on).
  std::vector<TFieldDescriptor> fields;
  // The primary index first (DefaultPrimaryIndex() when it is the record id), then the secondary
  // indexes.
  std::vector<TIndexDescriptor> indexes{DefaultPrimaryIndex()};
  uint32_t localeId = 0;
  uint16_t userMajorVersion = 0;
  uint16_t userMinorVersion = 0;
  std::string description;
  uint32_t indexPageSize = 1024;
  uint32_t blobBlockSize = 512;
  int64_t lastAutoIncValue = 0;  // -1 is stored as 0
  bool encrypted = false;
  std::string password;         // when encrypted
  TTextIndexOptions textIndex;  // stored in the new index file (the defaults when not given)
};

class TDataTable final : public IBufferedFileOwner {
 public:
  // A closed table of database named name (at most 60 characters, as the database lists it);
  // displayName is used in messages, name when empty.
  TDataTable(TDataDirectory& database, std::string name, std::string displayName = {});
  // Closes the table (discarding a temporary one's changes) and frees its files.
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // ---- Lifecycle and files ----
  // Adds a reference unless noReference, then opens the files when not open: the data file (11010
  // when missing), the index file (a missing or unreadable one is made anew, empty, and
  // IndexesMissing set), the BLOB file when the table has BLOB fields. Takes the lock slot unless
  // Exclusive or the files carry the read-only attribute, and reads the headers under the slot's
  // read lock, verifying them when verifyHeaders. On failure the table is closed again.
  void Open(bool noReference, bool verifyHeaders);
  // Drops a reference unless noReference. When none is left and no transaction holds the table:
  // an Exclusive table writes its changes (or discards them when discardTemporary and Temporary),
  // every lock and semaphore is released, and the files are closed unless the database keeps
  // tables open (then only with noReference or when Exclusive). Without noReference, a shared
  // table of a disk database (not temporary or scratch, nothing unwritten) is retained
  // rather than closed: to every other opener it is closed, but its object keeps the files'
  // descriptors, headers, descriptors and caches (an encrypted table's in clear, and its cipher).
  // The next Open takes the files back when nobody has replaced, moved or changed them meanwhile
  // (same inodes under the names, same sizes and times, the same data header; a shared writer's
  // commit meanwhile is found by the first read, under the read lock, as on a table kept open)
  // and, for an encrypted table, the session still holds its password; otherwise it opens them
  // anew.
  void Close(bool discardTemporary, bool noReference);
  // Whether the closed table kept its files and caches for the next Open (see Close): its files
  // are retained by the registry (file_registry.h), held without share mode or lock.
  bool Retained() const { return retained_; }
  // Makes the three files from params and leaves the table open with one reference. Any failure
  // deletes the files made so far.
  void CreateFiles(const TTableCreateParams& params);
  // Opens the closed table on files that write makes through the table's own file objects (in
  // memory when inMemory, sized by indexPageSize and blobBlockSize; the BLOB file only when write
  // makes it; the file objects of hidden files (FilesHidden), renamed for the table's current
  // name, when their sizes and place are those), without closing and opening them again: write
  // leaves the files it made open, and
  // their headers and descriptors are read back (unless write answers true: it has set them as a
  // read would, AdoptReadBack), so the table ends as Open would leave it (with
  // one reference; the headers not verified, as this process has just written them). On failure
  // the table is closed again, its files closed; the caller deletes them.
  // REQUIRES: the table is closed and not encrypted.
  void OpenNewFiles(bool inMemory, uint32_t indexPageSize, uint32_t blobBlockSize,
                    const std::function<bool(TDataFile&, TIndexFile&, TBlobFile&)>& write);
  // Deletes the (closed) table's files; the BLOB file only when it exists.
  void DeleteFiles();
  // Moves the (closed) table's files to target's folder under newName, or, with backupNames, to
  // the backup extensions (replacing files of those names).
  void RenameFiles(TDataDirectory& target, const std::string& newName, bool backupNames);
  // Cuts every open file back to its header and drops the buffers.
  void EmptyFiles();
  // Writes the changes, then copies the index file to the table's index backup name in target's
  // folder (replacing an older backup).
  void BackupIndexFile(TDataDirectory& target);
  // Unless keepIndex, the index file becomes a copy of the backup in source's folder (its cached
  // pages dropped; the caller re-reads header and descriptors). Then, with deleteBackup, the
  // backup is deleted; otherwise a backup in another database than the table's moves to the
  // table's own folder.
  void RestoreIndexFile(TDataDirectory& source, bool keepIndex, bool deleteBackup);
  // The path of the table's index backup in database's folder.
  std::string IndexBackupPath(const TDataDirectory& database) const;

  void AddRef() { ++openCount_; }
  void Release() {
    if (openCount_ > 0) --openCount_;
  }
  void AddCursorRef() { ++cursorCount_; }
  void ReleaseCursorRef() {
    if (cursorCount_ > 0) --cursorCount_;
  }

  // ---- Headers and buffers ----
  // Reads the headers of the open files.
  void ReadHeaders();
  // Re-reads the data header; when its change counter moved, drops every cached buffer and
  // re-reads the index and BLOB headers. True when another writer changed the table.
  bool RefreshIfChanged();
  // Writes the dirty buffers, headers and descriptors of every open file (the forced headers
  // always), flushing to disk when forceFlush or the session's ForceBufferFlush; any index or BLOB
  // change rewrites the data header too, so its change counter tells every change. Inside a
  // transaction only marks the headers changed. Nothing when Read-only.
  void WriteChanges(bool trimBuffers = false, bool forceDataHeader = false,
                    bool forceIndexHeader = false, bool forceBlobHeader = false,
                    bool forceFlush = false);
  void MarkChanged(bool data, bool index, bool blob);
  // Drops every buffer of the open files without writing, re-reading the headers when asked.
  void DiscardChanges(bool trimBuffers, bool rereadHeaders);
  void FlushFiles();

  // ---- Record, table and semaphore locks ----
  // Locks record (from 1). True when taking the read lock found the table changed. Raises 10258
  // for record 0, a record this table holds already, or when the retries are used up. Returns
  // false at once while the table lock is held.
  bool LockRecord(uint32_t record);
  // Releases record (deferred inside a transaction). Raises 10242 when it is not held.
  void UnlockRecord(uint32_t record);
  // Releases every record lock and the table lock; with endOfTransaction the pending ones.
  void UnlockAll(bool endOfTransaction);
  // Locks the whole table. True when the table was found changed. Raises 10241 when locked
  // already, when record locks are held, or when the retries are used up.
  bool LockTable();
  // Raises 10242 when the table is not locked; deferred inside a transaction.
  void UnlockTable();
  // Semaphores 1..MaxSemaphore; false when out of range or not taken / not released.
  bool LockSemaphore(int32_t number);
  bool UnlockSemaphore(int32_t number);
  void UnlockAllSemaphores();
  bool IsRecordLocked(uint32_t record) const;
  bool IsRecordUnlockPending(uint32_t record) const;
  bool TableLocked() const { return tableLocked_; }

  // The read and write brackets through the lock slot. BeginRead and BeginWrite return whether
  // the table was refreshed because another writer changed it.
  bool BeginRead();
  void EndRead();
  // The read lock for a read of units from disk, taken only when the slot holds none of its
  // locks (a lock held already covers the read). True when taken (an EndRead is then due);
  // refreshed tells whether the table was refreshed because another writer changed it.
  bool BeginReadIfFree(bool& refreshed);
  bool BeginWrite();
  void EndWrite();

  // ---- The table's part in a database transaction (called by the database) ----
  // restricted: the transaction covers a named list of tables and takes this table's transaction
  // byte (10229 when it cannot); otherwise the database-wide transaction lock is held already.
  void StartTransaction(bool restricted);
  // Writes the changes; with endTransaction also releases the transaction byte (restricted) and
  // the deferred unlocks. A restricted commit whose write lock fails stays in the transaction.
  void Commit(bool forceFlush, bool endTransaction, bool restricted);
  // Drops every buffered change, re-reads the headers, carries out the deferred unlocks and
  // releases the transaction byte (restricted).
  void Rollback(bool restricted);

  // ---- A commit over several tables at once (joint_commit_record.h; called by the database) ----
  // True when a commit now would write this table through its journal: it is in a transaction,
  // may write, journals its commits and holds changes to write.
  bool WritesJointly() const;
  // The slot's write lock for a restricted joint commit: true when taken by this call (nothing
  // without a slot). The release also releases the transaction byte when withTransaction.
  bool TakeJointWriteLock();
  void ReleaseJointWriteLock(bool withTransaction);
  // Step 1, under the write lock: makes the transaction's record locks real, gathers the commit
  // into the journal file (flushed with forceFlush or ForceBufferFlush) and sets the joint mark.
  // part gets the journal's identity. False, nothing written, when there is nothing to write.
  // On failure the changes stay pending and the mark is cleared again.
  bool PrepareJointCommit(bool forceFlush, bool endTransaction, TJointCommitPart& part);
  // A prepared commit that will not happen: the mark is cleared (as far as the disk allows) and
  // the changes stay pending in the transaction. Never raises.
  void AbandonJointCommit() noexcept;
  // Step 3, after the record is on the disk: writes the prepared journal in place, flushing as
  // the prepare did; trimBuffers as WriteChanges. A failure leaves the commit to the journal.
  void ApplyJointCommit(bool trimBuffers);
  // The table's transaction after a joint commit: ended (deferred unlocks carried out) or, for
  // an intermediate commit, going on.
  void FinishJointCommit(bool endTransaction);

  // ---- Passwords ----
  // True when a password of the session matches the 16 stored bytes; the table then uses it.
  bool CheckPassword(const std::array<uint8_t, 16>& stored);
  // Makes text the table's password and gives the 16 bytes to store.
  std::array<uint8_t, 16> UsePassword(const std::string& text);
  std::string GetPassword() const { return password_.Text(); }

  // ---- Remote state (table_remote_state.cpp) ----
  // Server: writes the read-only and read-only-attribute flags, then the definitions of the data,
  // index and (when the table has BLOB fields) BLOB file.
  void WriteRemoteState(TRemoteMessage& reply) const;
  // Client: reads what WriteRemoteState wrote into file objects that are never opened, so that
  // the table's cursors find its definitions. Read-only is set when either flag is.
  void ReadRemoteState(TRemoteMessage& reply);

  // ---- Accessors ----
  TDataDirectory& Database() const { return database_; }
  TDataSession& GetSession() const;
  bool IsRemote() const;
  const std::string& TableName() const { return name_; }
  void SetTableName(std::string name) { name_ = std::move(name); }
  void SetDisplayName(std::string name) { displayName_ = std::move(name); }
  std::string GetDisplayName() const { return displayName_.empty() ? name_ : displayName_; }
  uint16_t OpenCount() const { return openCount_; }
  uint16_t CursorCount() const { return cursorCount_; }
  bool IsOpen() const { return open_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return readOnly_; }
  bool ReadOnlyAttribute() const { return readOnlyAttribute_; }
  bool Temporary() const { return temporary_; }
  bool IndexesMissing() const { return indexesMissing_; }
  bool InTransactionNow() const { return inTransaction_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  void SetTemporary(bool value) { temporary_ = value; }
  // A scratch table is private to one user and thrown away after use (an SQL result table): a
  // crash may lose it whole, so its commits write no journal.
  bool Scratch() const { return scratch_; }
  void SetScratch(bool value) { scratch_ = value; }
  // Whether the table's last Close throws its files away: what its cache holds unwritten is
  // dropped instead of written, and the files are deleted once closed (one that cannot be deleted
  // stays behind). For a scratch table whose files are in memory and no longer wanted.
  // A table made from a file template (FileTemplate) hides its files instead of deleting them:
  // they leave the memory registry's names with their pages (TEngineFile::Hide) and FilesHidden
  // is set, so that its database may keep the closed table for the next result of the same
  // template (OpenNewFiles then makes the same file objects again under the table's new name).
  // Freeing the table lets the hidden files go.
  void SetDropFilesAtClose(bool value) { dropFilesAtClose_ = value; }
  bool FilesHidden() const { return filesHidden_; }
  // The template the table's files were made from (table_file_template.h); nullptr for a table
  // made any other way.
  const TTableFileTemplate* FileTemplate() const { return fileTemplate_.get(); }
  void SetFileTemplate(std::shared_ptr<const TTableFileTemplate> shape) {
    fileTemplate_ = std::move(shape);
  }
  // Whether the closed table with hidden files may take new ones of its template under the
  // engine's current settings: the settings its file objects were made with are still the
  // engine's.
  bool HiddenFilesReusable() const;
  // A stamp of the table's file objects, new (process-wide) whenever they are made: what a
  // cursor built on them is known to still refer to the same objects while the stamp stays.
  uint64_t FilesStamp() const { return filesStamp_; }
  // Whether the table's files live in the engine's memory registry: always for the in-memory
  // database; for a local disk database when the memory registry holds its data file (a scratch
  // table created with TTableDefinition::keepInMemory).
  bool FilesInMemory() const;
  // The lock slot, nullptr when none (Exclusive, read-only attribute, remote).
  TDataTableLocks* LockSlot() const { return slot_; }
  // Slot number for ordering restricted transactions: 0 without a slot.
  int32_t LockSlotNumber() const;
  // The files; null while closed (index and BLOB) or for a remote table.
  TDataFile* DataFile() const { return data_.get(); }
  TIndexFile* IndexFile() const { return index_.get(); }
  TBlobFile* BlobFile() const { return blob_.get(); }
  bool HasBlobs() const { return data_ && data_->Header().blobFieldCount > 0; }
  // The path a file of this table has: the database folder and the name with extension.
  std::string FilePath(const std::string& extension) const;

  // ---- IBufferedFileOwner ----
  std::string GetTableName() const override { return GetDisplayName(); }
  std::string GetDatabaseName() const override;
  bool HasWritten() const override { return written_; }
  void MarkWritten() override { written_ = true; }
  bool InTransaction() const override { return inTransaction_; }
  bool ForceBufferFlush() const override;
  bool PrepareRead(IUnitReader* cursor) override;
  // An exclusive table that journals its commits keeps the bytes a spill overwrites in its undo
  // file first (spill_undo.h).
  void BeforeSpill(TBufferedFile& file, int64_t offset, int64_t count) override;

 private:
  // Makes the three file objects for the current name and flags; the index and BLOB file take
  // their unit sizes from the open data file (or from the creation values). The data file goes
  // to the memory registry when inMemory (FilesInMemory, asked once by the caller), the index and
  // BLOB files with it.
  void prepareDataFile(bool setTemporaryAttribute, bool inMemory);
  void prepareIndexAndBlob(uint32_t pageSize, uint32_t blockSize, bool setTemporaryAttribute);
  void openIndexFile();
  void markOpenedFiles();
  void closeFiles();
  // Close's end for a table whose files are to be dropped and that was made from a template: the
  // open files hidden (see SetDropFilesAtClose). False, nothing changed, when a file cannot be.
  bool hideFiles();
  // The file objects of hidden files take the paths of the table's current name: true when they
  // are in that place (inMemory); otherwise the objects are let go (their hidden files with them).
  // REQUIRES: HiddenFilesReusable() (the engine's settings are still theirs).
  bool renameHiddenFiles(bool inMemory);
  // Whether Close may retain the table instead of closing its files.
  bool retainable() const;
  // Open's cheap path for a retained table: the files taken back and the data header read again
  // under the read lock, unchanged. False, with nothing raised, when anything differs; the caller
  // then closes the files and opens them anew.
  bool reclaimFiles();
  // Whether the session holds an active password of the open data file, the one whose cipher
  // the table keeps (asks no hook).
  bool holdsPassword() const;
  // Runs the retry loop of the data-file lock bytes: a try, then up to LockRetryCount retries.
  // Between tries, betweenTries runs (it may release and retake locks).
  template <typename Try, typename Between>
  bool retryLock(Try tryLock, Between betweenTries);
  [[noreturn]] void raise(uint16_t code) const;
  void growBitmap(TDataBitmap& bitmap, uint32_t record);
  bool anyRecordHeld() const;
  // Whether the lock of record, free now, is to be kept in this object alone (see above).
  bool locksLocally(uint32_t record) const;
  bool isLocalLock(uint32_t record) const;
  // Tries once to lock the whole record range in place of the real record locks held; they
  // become local ones (see above). Nothing changes when refused.
  void widenRecordLocks();
  // Gives up the whole record range: the records still held (locked or unlock pending) become
  // real locks again, the rest of the range is released.
  void narrowRecordLocks();
  // Takes the byte-range locks of the records locked in this object alone: the held ones, and with
  // pendingToo those whose unlock is pending; the others' marks are dropped. False when a lock
  // could not be taken (its record stays marked as locked locally).
  bool makeLocalLocksReal(bool pendingToo);

  // ---- Commit journal (commit_journal.h) ----
  // Whether commits go through the journal: tables on disk that outlive the session.
  bool journalsCommits() const;
  // Writes the changed units and the headers that changed (or are forced) to the files, or to the
  // sink bound to them. Bit 0, 1, 2: the data, index, BLOB file was written.
  uint8_t writeChangedUnits(bool forceDataHeader, bool forceIndexHeader, bool forceBlobHeader);
  // Binds the open files to the journal (or unbinds them with nullptr).
  void bindJournal(IWriteSink* sink);
  // The journal file, opened (made first when create and missing).
  TEngineFile& journalFile(bool create);
  // Writes the gathered commit: the rest of the journal file, the mark in the data header, then
  // the entries in place, gathered into runs (coalesced_writes.h); the data header's entry,
  // written last, clears the mark. With flush the journal is sealed and flushed first, each file
  // written is flushed once at the end, and the journal is then retired (see
  // data_table_journal.cpp).
  void writeJournaled(bool flush);
  // The part of writeJournaled after the mark: the journal's entries in place, the data header's
  // last; with flush the files written are flushed and the journal retired.
  void applyJournal(bool flush);
  // With the joint mark set: whether a whole record of a joint commit names this table with the
  // identity of its journal, while the data header's counter stands at the commit's base or
  // final value.
  bool jointCommitConfirmed();
  // The open file a journal entry of target belongs to; raises 8961 when there is none.
  TBufferedFile& entryFile(TJournalTarget target);
  // Writes a journal entry in place; the bit of its file (as writeChangedUnits). With
  // flushBeforeHeader, the files are forced out before the first entry over the data header
  // (headerPhase tells whether that happened).
  uint8_t writeEntry(const TJournalEntry& entry, bool flushBeforeHeader, bool& headerPhase);
  // Forces file's writes to the disk; raises 9218 when that fails.
  void flushOrRaise(TEngineFile& file);
  // flushOrRaise for each file whose bit is in written (as writeChangedUnits).
  void flushWritten(uint8_t written);
  // At open, with no mark set: a sealed journal that the data header's change counter still
  // matches is written again, as a power loss may have kept only part of its in-place writes
  // (a read-only table raises 8961 unless the journal would change nothing). True when written.
  bool finishSealedCommit();
  // Before a write outside the journal: a sealed journal that may still be whole on the disk is
  // retired there for good, so that it is never written over the later change.
  void retireJournalDurably();
  // Finishes a commit whose writer died while writing it in place: writes its journal again. The
  // caller keeps every writer out (read, write or transaction lock, or an exclusive table).
  void finishInterruptedCommit();
  // finishInterruptedCommit under a read lock taken here when this process holds no lock of the
  // table; false when the mark was gone by then.
  bool finishInterruptedCommitLocked();
  // Deletes the journal file and the undo file of a closed table, if there are.
  void deleteJournalFile();
  // The undo file of the table (spill_undo.h).
  std::string undoPath() const;
  // Puts back the bytes a whole undo file made since the last commit kept (the data header's
  // counter on the disk at its base, no commit in progress), cuts the files back to their sizes
  // then, and drops the cache; then deletes the undo file. True when bytes were put back. The
  // caller keeps every writer out (as for finishInterruptedCommit).
  bool rollBackSpills();
  // After a commit: the undo file is of no use any more.
  void retireSpills();
  // Visits the open files of the table.
  void forEachTableFile(const std::function<void(TBufferedFile&)>& visit);
  // After a failed WriteChanges: when nothing reached the files, the gathered changes are made
  // pending again; else the cache is dropped (the journal finishes the commit).
  void keepOrDropGathered();

  TDataDirectory& database_;
  std::string name_;
  std::string displayName_;
  uint16_t openCount_ = 0;
  uint16_t cursorCount_ = 0;
  bool open_ = false;
  bool retained_ = false;
  // The last open from scratch verified the headers (a retained table skips that when unchanged).
  bool headersVerified_ = false;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool readOnlyAttribute_ = false;
  bool temporary_ = false;
  bool scratch_ = false;
  bool dropFilesAtClose_ = false;
  bool filesHidden_ = false;
  std::shared_ptr<const TTableFileTemplate> fileTemplate_;
  bool indexesMissing_ = false;
  bool inTransaction_ = false;
  bool written_ = false;
  bool tableLocked_ = false;
  bool tableUnlockPending_ = false;
  TDataTableLocks* slot_ = nullptr;
  TDataBitmap lockedRecords_;
  TDataBitmap pendingUnlocks_;
  // Records of lockedRecords_ or pendingUnlocks_ locked in this object alone (transaction only).
  TDataBitmap localLocks_;
  // The data file's next record number as the transaction began or last committed: records from
  // it on are beyond the committed end.
  uint32_t committedEnd_ = 0;
  // A byte-range record lock is held until the transaction ends (unlocks are deferred in it).
  bool realRecordHeld_ = false;
  // Real record locks taken in this transaction, and whether it tried to lock the whole record
  // range in their place.
  uint32_t realLocksTaken_ = 0;
  bool widenTried_ = false;
  // The whole record range is locked in place of this table's record locks (transaction only).
  bool recordRangeHeld_ = false;
  TDataBitmap semaphores_;
  TDataPassword password_;
  std::unique_ptr<TTableCipher> cipher_;
  TTableFileSettings fileSettings_;
  std::unique_ptr<TDataFile> data_;
  std::unique_ptr<TIndexFile> index_;
  std::unique_ptr<TBlobFile> blob_;
  uint64_t filesStamp_ = 0;
  // The table name and temporary mark the file objects' names were made for.
  std::string filesNamedFor_;
  bool filesNamedTemporary_ = false;
  TCommitJournal journal_;
  // Whether the last WriteChanges reached the table's files (for a journaled commit: set the
  // mark), so that a failure leaves the commit made, to be finished from the journal.
  bool writeReachedFiles_ = false;
  // Set while Commit ends the transaction: a write that fails before reaching the files then
  // keeps the transaction's changes.
  bool committingTransaction_ = false;
  std::unique_ptr<TEngineFile> journalFile_;
  // The journal file may hold a sealed journal whose retirement has not reached the disk.
  bool journalMayBeLive_ = false;
  TSpillUndo spillUndo_;
  // A joint commit was prepared (PrepareJointCommit) and flushes as it was asked to.
  bool jointFlush_ = false;
};

}  // namespace kura
