// The page cache of one table file: TBuffer, one cached unit, and TBufferedFile, the cache.
//
// A table file is a header followed by units of equal size numbered from 1 (records, index pages,
// BLOB blocks). The cache finds buffers by unit number in a two-level table (unit_table.h) and
// keeps them in a most-recently-used chain. A hit costs one table lookup and never touches the
// file; it moves the buffer to the head of the chain only when the buffer is not among the newest
// eighth of a large cache already (the order is exact in a cache of fewer than 64 buffers). A miss
// reads a run of units (read-ahead) in one read. Changed buffers are queued when released and
// written back in runs of consecutive units, one positioned write per run (an exclusive file
// sorts its queue by unit first). Buffers are reused rather than freed: the oldest clean unpinned
// buffer is the victim; a shared file keeps a reserve of buffers free of changes and grows the
// cache rather than write changes before their time; Trim shrinks it back after a burst. An
// exclusive file held in memory grows its cache up to a few megabytes before it gives up any
// buffer: writing a buffer to the file's memory only to read it back is pure cost there.
//
// A file may keep a copy of its bytes in a unit store (unit_store.h, GetStoreBudget): the cache
// then keeps few buffers (a sixteenth of its limit) and gives the rest of its budget to the store,
// which holds far more units in the same bytes. Beyond that share a new buffer takes the place of
// the oldest clean one; the cache grows to its limit only when none is free. A miss of a single
// unit reads the store's block around it (one read, as for the unit alone) and takes the unit from
// there, as long as the store has room or wants the block (TUnitStore::Admit); otherwise it reads
// the unit alone. A run read ahead goes to the buffers as before, unless the store holds the unit
// missed.
// A reader that only copies a unit out (a lookup) takes it without a buffer (CopyUnit): from the
// store, or read alone; a unit copied again soon gets its buffer as any miss, from the bytes just
// read while no write to the file and no refresh came between.
// The units of an enciphered file (a table with a password) are kept deciphered in the store: a
// unit read once is deciphered once for as long as the store holds it (UnitsEnciphered). A block
// read for a miss is stored as read and each of its units deciphered the first time it is taken.
// A unit taken from the store needs no read lock (PrepareRead), just as a hit needs none: the store
// holds the file's bytes as the buffers do, kept up to date by the file's own writes, and goes with
// the buffers whenever the table is refreshed after a change by another user.
//
// A walk that goes on past the run the cache places (a run stays within a quarter of its buffers)
// reads the units it takes next with that run, in one read, into a window of the file's own
// (GetWalkWindowBytes, beside the cache's limit): the runs that follow are placed from there as
// from a read, each after its PrepareRead as before, without a read of their own. The window holds
// the file's bytes as read (enciphered or not), kept up to date by the file's own writes, and goes
// with the store. A walk that copies units out of it (CopyWalkUnit) deciphers those of an
// enciphered file a run at a time into a clear copy beside it, as far as the walk reads them. Only
// a walk whose read-ahead answer fills a whole run is asked how far it goes on (GetReadAheadCount
// with the window's units): a walk that takes only a few units, or units spread apart, reads as
// before.
//
// Memory: a record or BLOB block buffer is one slot, the object followed by its bytes, carved from
// the file's slabs (MakeInlineBuffer, buffer_slabs.h); it keeps no pointer to its bytes, which
// start at the file's inline offset from the object. A buffer made without bytes (an index page,
// whose content is its decoded entries) has them allocated in the file's table on first use of
// Data().
//
// Subclasses (data, index and BLOB files) give the unit geometry, the cache limits and the header
// operations; the owner table (IBufferedFileOwner) gives the names for errors and decides when
// short reads are tolerated.
//
// Thread-safety: a buffered file is used by one thread at a time under its table's locking; it has
// no lock of its own. LockFile serialises the shared file pointer with other users of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/files/buffer_slabs.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/files/unit_store.h"
#include "engine/storage/files/unit_table.h"

namespace kura {

class TBufferedFile;

// The reader on whose behalf the page cache reads a miss (a cursor). The cache asks it to get
// ready for a read from disk and how many units to read ahead; it never owns the reader.
class IUnitReader {
 public:
  // Called before a miss is read. False when the table changed since the reader last looked (the
  // caller then starts its search again).
  virtual bool PrepareRead() = 0;
  // How many units to read on a miss in direction (1 forward, 2 backward), at most limit; with
  // runDirection, the direction the run takes through the file.
  virtual uint32_t GetRecordReadAhead(uint32_t limit, int direction, int* runDirection) = 0;
  // The leading bytes of each unit the reader takes from the units of a walk (0: all of them).
  // When not 0, a run read for it from an enciphered file leaves its units enciphered in their
  // buffers (TBuffer::CopyClearPrefix deciphers the part asked for; Data() the whole unit).
  virtual uint32_t ClearPrefix() const { return 0; }
  // Of those leading bytes, the 8-byte cipher blocks the reader reads (bit b: block b); 0: all of
  // them. A walk that copies units out of the walk window of an enciphered file deciphers only
  // these and leaves zeros in place of the others (TBufferedFile::CopyWalkUnit).
  virtual uint64_t ClearBlocks() const { return 0; }
  // False while the read-ahead answer cannot tell where the walk stops (the answer counts units
  // the walk may pass over or never reach): the cache then reads no walk window for it.
  virtual bool KnowsWalkAhead() const { return true; }

 protected:
  ~IUnitReader() = default;
};

// One cached unit of a buffered file: owner.GetDataSize() bytes of data and the cache's marks.
//
// A buffer has no virtual table: one is cached per record, so every byte of the object counts.
// What a kind of buffer (record, index page, BLOB block) does beyond the common part, its file
// does (TBufferedFile::AssignBuffer and the like): the file knows the kind of the buffers it makes.
class TBuffer {
 public:
  // The data bytes are allocated, zeroed, on first use of Data(); until then they read as zeros.
  explicit TBuffer(TBufferedFile& owner);
  // bytes: owner.GetDataSize() bytes right after the object, in the same heap block or slab slot
  // (MakeInlineBuffer); Clear zeroes them, as the cache does before it uses a new buffer.
  TBuffer(TBufferedFile& owner, uint8_t* bytes);
  ~TBuffer();
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // A buffer is made on the heap or in a slab slot (MakeInlineBuffer); deleting it runs the
  // destructor of its kind (TBufferedFile::DestroyBuffer) and gives back the whole block or slot,
  // the inline bytes included.
  static void* operator new(size_t size) { return ::operator new(size); }
  static void operator delete(void* block) { ::operator delete(block); }
  static void operator delete(TBuffer* buffer, std::destroying_delete_t);

  // As the buffer's kind does them (its file's AssignBuffer, ClearBuffer, LoadBuffer and
  // SaveBuffer); the common part of each is below.
  void Assign(const TBuffer& other);
  void Clear(int initValue);
  void LoadFromDisk(const uint8_t* source);
  void SaveToDisk(uint8_t* destination);

  // Copies the dirty flag, the unit number and the common bytes of other.
  void AssignCommon(const TBuffer& other);
  // Zeroes the data and clears dirty, queued and skip-next-load. initValue is for the kinds.
  void ClearCommon(int initValue);
  // What ClearCommon does but zeroing the data: the bytes stay as they are, taken as clear.
  void ClearMarks();
  // Takes the data from source (the unit's bytes as read), unless the buffer is pinned, dirty or
  // marked skip-next-load (the mark is used up then).
  void LoadCommon(const uint8_t* source);
  // Copies the data to destination and clears dirty and queued (MarkSaved).
  void SaveCommon(uint8_t* destination);
  // Clears dirty and queued: for a kind that writes the bytes of its unit itself.
  void MarkSaved();

  // Copies Size() bytes in and marks the buffer dirty.
  void SetData(const void* data);
  // Copies Size() bytes out.
  void GetData(void* out) const;
  // Zeroes the data without allocating bytes not made yet; the marks stay.
  void ZeroData();
  bool EqualsBuffer(const TBuffer& other) const;
  bool EqualsData(const void* data) const;

  TBufferedFile& Owner() const { return owner_; }
  // The data bytes, allocated now when the buffer has none yet.
  // A buffer left enciphered by a run read (IUnitReader::ClearPrefix) is deciphered first.
  uint8_t* Data() {
    if (enciphered_) [[unlikely]]
      decipher();
    return bytes();
  }
  const uint8_t* Data() const {
    if (enciphered_) [[unlikely]]
      decipher();
    return bytes();
  }
  // Copies the first length bytes of the data (at most Size()) to out, clear: of a buffer left
  // enciphered only the cipher blocks that hold them are deciphered, into out; the buffer stays as
  // it is. out holds length rounded up to 8 bytes (at most Size()); the bytes beyond length that
  // this takes are left undefined.
  void CopyClearPrefix(uint8_t* out, uint32_t length) const;
  // True while the buffer holds its unit as the file does, enciphered (see Data()).
  bool Enciphered() const { return enciphered_; }
  // True once the buffer has its data bytes.
  bool HasData() const;
  uint32_t Size() const { return size_; }
  uint32_t UnitNumber() const { return unit_; }
  uint16_t PinCount() const { return pinCount_; }
  bool Dirty() const { return dirty_; }
  bool Queued() const { return queued_; }
  bool SkipNextLoad() const { return skipNextLoad_; }
  void SetDirty(bool value) { dirty_ = value; }

 private:
  friend class TBufferedFile;

  // The data bytes as they are held, enciphered or not.
  uint8_t* bytes() const { return inline_ ? inlineBytes() : heapBytes(); }
  // Deciphers the bytes of a buffer left enciphered, in place.
  void decipher() const;
  // The bytes after the object (an inline buffer).
  uint8_t* inlineBytes() const;
  // The bytes the owner keeps for a buffer made without them, allocated on first use.
  uint8_t* heapBytes() const;

  // Laid out to keep the object small: one is cached per record. An inline buffer finds its bytes
  // at the owner's inline offset from the object; a buffer made without bytes, which is rare (index
  // pages keep their decoded entries instead), finds them in the owner's table.
  TBufferedFile& owner_;
  TBuffer* older_ = nullptr;  // most-recently-used chain
  TBuffer* newer_ = nullptr;
  uint32_t unit_ = 0;
  uint32_t size_;
  uint16_t pinCount_ = 0;
  uint16_t slot_ = 0;  // number in its slab (TBufferSlabs), 0 for a heap block
  // The file's push count when the buffer was last put at the head of the chain (see
  // TBufferedFile::touch); with the flags in one 32-bit word.
  uint32_t pushStamp_ : 24 = 0;
  bool dirty_ : 1 = false;
  bool queued_ : 1 = false;
  bool skipNextLoad_ : 1 = false;
  bool inline_ : 1 = false;  // the bytes follow the object (MakeInlineBuffer)
  bool orphan_ : 1 = false;  // dropped from the cache while pinned (see FreeAllBuffers)
  // Holds the unit's bytes as read from an enciphered file, not deciphered yet (see Data()).
  bool enciphered_ : 1 = false;
};

// What a buffered file asks of the table that owns it.
class IBufferedFileOwner {
 public:
  virtual ~IBufferedFileOwner() = default;
  virtual std::string GetTableName() const = 0;
  virtual std::string GetDatabaseName() const = 0;
  // True once the table has written to its files in this process.
  virtual bool HasWritten() const = 0;
  virtual void MarkWritten() = 0;
  virtual bool InTransaction() const = 0;
  // True when the session wants every write flushed at once.
  virtual bool ForceBufferFlush() const = 0;
  // Called before a miss is read: takes the table's read lock for cursor unless the session does
  // strict change detection. False when the table changed since the cursor last looked.
  virtual bool PrepareRead(IUnitReader* cursor) = 0;
  // Called before an exclusive file writes count changed bytes at offset in place to make room in
  // its cache (a spill, outside any commit). Base: nothing.
  virtual void BeforeSpill(TBufferedFile& /*file*/, int64_t /*offset*/, int64_t /*count*/) {}
};

class TBufferedFile : public TEngineFile {
  friend class TBuffer;

 public:
  // owner may be nullptr (a file without a table: names come from the file, nothing is tolerated).
  TBufferedFile(TFileServices& services, std::string name, bool inMemory,
                IBufferedFileOwner* owner);
  ~TBufferedFile() override;

  // Opens when not open yet and resets the cache limits.
  void Open() override;
  // Frees every buffer (changes not written back are dropped), then closes.
  void Close() override;
  // Frees every buffer as Close does, then hides the file (TEngineFile::Hide).
  bool Hide() override;
  void CreateFile() override;

  // Gives unit's buffer, pinned, in buffer; returns true. Unit GetUnitCount() + 1 is appended
  // (nothing read). A miss reads a run: direction 0 none, 1 forward, 2 backward, when
  // readAheadAllowed, of GetReadAheadCount units at most, in the direction it settles (the
  // walk's, or the other way when the units ahead lie that way); a run never passes the last unit
  // or unit 1 and stops before a unit the cache holds. Returns false with no buffer when the
  // owner's PrepareRead reports a change. Raises the corruption error for unit 0, 9217 for a short
  // read, 9479 when an append would grow the file beyond its limits.
  bool GetBuffer(IUnitReader* cursor, int initValue, TBuffer*& buffer, int direction,
                 bool readAheadAllowed, uint32_t unit);
  // Appends unit GetUnitCount() + 1 as GetBuffer does and gives its buffer, pinned and not
  // marked changed, without zeroing its bytes: they are undefined until the caller sets every one
  // of them, which it does before anything else reads them or can fail (a new record copied in
  // whole). Only for a file whose buffers keep nothing beside their bytes (the base ClearBuffer).
  // Raises 9479 as GetBuffer does.
  TBuffer* AppendUnitForOverwrite();
  // Unpins buffer (not below 0) and queues it for write-back when dirty. Nothing for nullptr.
  void ReleaseBuffer(TBuffer* buffer);
  // What CopyUnit did.
  enum class TUnitCopy {
    Copied,       // destination holds the unit's bytes
    Changed,      // the owner's PrepareRead reported a change: nothing was read
    NeedsBuffer,  // nothing copied: the caller reads the unit through GetBuffer
  };
  // For a reader that only copies unit out (a lookup): copies the unit's GetUnitSize() bytes as
  // the file holds them into destination without making a buffer: from the unit store, or read
  // alone from the file, after the owner's PrepareRead(cursor) as a miss of GetBuffer takes it, as
  // long as the store does not take the unit's block (read and stored as GetBuffer would). A miss
  // spread at random over a file larger than the cache almost never comes back to its unit: a
  // buffer made for it would only push an older one out, unlink and relink the chain and be
  // dropped again. A unit copied out again within the last copies (about a quarter of the buffers
  // kept beside the store) is in demand: it is not copied but left to GetBuffer, which makes its
  // buffer as for any miss, from the bytes last read from the file when they are the unit's (an
  // update reads the record it looked up again for its edit): a record read again and again stays
  // cached and is read from the file once. NeedsBuffer also when the file keeps no unit store
  // (held in memory, or of a kind without one), unit is 0 or beyond GetUnitCount(), a buffer
  // holds it (it may hold changes not written yet), or the read ends short. Raises 9217 (after
  // PrepareRead) as GetBuffer would when the file cannot be read.
  TUnitCopy CopyUnit(IUnitReader* cursor, uint32_t unit, uint8_t* destination);
  // For a walk in direction (1 forward, 2 backward) over units the walk window holds: copies
  // unit's GetUnitSize() bytes from the window into destination without making a buffer. Where
  // GetBuffer would miss, the owner's PrepareRead(cursor) comes first as for that miss, and the
  // run GetBuffer would place from the window is noted: its other units are copied later as hits
  // of their buffers would be given, without a preparation, for as long as the window holds them
  // (every write to the file updates it; a drop of the cache or a new window read forgets them).
  // Of an enciphered file the run's units are deciphered side by side from the window when the
  // first of them is copied (into a clear copy of the run beside the window, which stays as the
  // file holds it), as far as the reader takes them (IUnitReader::ClearPrefix: the cipher blocks
  // that hold the prefix, and zeros after them in destination; of those only the blocks named by
  // IUnitReader::ClearBlocks where the cipher deciphers blocks alone, zeros in place of the
  // others); a run GetBuffer would place in the unit store (whole units, while the store has
  // room) is left to it.
  // Copied when done; Changed, nothing copied, when PrepareRead reported a change; NeedsBuffer,
  // nothing copied, when the window does not hold the unit or its run, a buffer holds the unit
  // (it may hold changes not written yet), or the store or the last copy out holds it.
  TUnitCopy CopyWalkUnit(IUnitReader* cursor, uint32_t unit, int direction, uint8_t* destination);
  // Whether the walk window holds any units (CopyWalkUnit may copy one).
  bool WalkWindowOpen() const { return walkWindow_.count != 0; }
  // Counts the buffers that left the unit table: reused for another unit, freed, or dropped with
  // the whole cache. While the count stays what it was when GetBuffer gave a unit's buffer, that
  // buffer is still the unit's, its object alive, and a caller that kept it may pin it again with
  // PinHeld instead of looking the unit up.
  uint64_t BufferDrops() const { return bufferDrops_; }
  // Pins buffer as a hit of GetBuffer does. REQUIRES: GetBuffer gave buffer, and BufferDrops has
  // not changed since.
  void PinHeld(TBuffer* buffer) {
    touch(buffer);
    ++buffer->pinCount_;
  }
  // Writes the queued buffers in runs of consecutive units. True when anything was written. On a
  // failure the buffers not written stay dirty and queued.
  bool WriteBack();
  // Buffers that WriteBack handed to a write sink (a commit's journal) are kept in a list until
  // the commit is over: RestoreGathered makes them changed and queued again (the commit failed
  // before anything reached the file), ForgetGathered drops the list.
  void RestoreGathered();
  void ForgetGathered() { gathered_.clear(); }
  // Frees clean unpinned buffers, oldest first, until the cache is back at GetMaxBuffers.
  void Trim();
  // Frees every buffer and empties the chain and the dirty list. A buffer still pinned (a reader
  // that holds it while the table is refreshed under it) leaves the cache at once but lives on,
  // unchanged, until its last ReleaseBuffer.
  void FreeAllBuffers();
  // GetDataOffset() + GetUnitCount() * GetUnitSize().
  int64_t LogicalSize();

  std::string GetTableName() const;
  std::string GetDatabaseName() const;
  IBufferedFileOwner* OwnerTable() const { return owner_; }

  // Set on index files: an exclusive file then grows rather than write back to find a victim.
  void SetNoWriteBackOnEvict(bool value) { noWriteBackOnEvict_ = value; }
  // Lets the unit store of borrower (a table's data file) use the room this file's cache leaves
  // below its limit (GetMaxBuffers, each buffer costing GetBufferBytes), and shed this file's idle
  // buffers to make more: a buffer at the tail of the chain that was not used while the cache
  // turned over eight times, or once while the cache is beyond its limit. Where a table's lookups
  // go through one index, the pages of its other indexes then give their room to the records. The
  // cache has the first claim on its room: a new buffer of this file shrinks the borrower's store
  // to what is left. The room goes the other way too: a full cache of this file grows by a buffer
  // rather than drop one while the borrower's budget has room that neither its buffers nor its
  // store take (spareRoom: while records are appended the store holds little, and the pages of an
  // index filled in random order need all the room they can get). Trim keeps such buffers while
  // that room lasts; the store takes it back from them as they fall idle (shedIdle). The link goes
  // when either file goes; nullptr unlinks.
  void LendRoomTo(TBufferedFile* borrower);

  // Writes to the file and passes the written bytes to the unit store. A write the store cannot
  // place (WriteBuffer, at the file pointer) or one that fails empties the store.
  void WriteBufferAt(int64_t offset, const void* buffer, int64_t count) override;
  void WriteBuffer(const void* buffer, int64_t count) override;
  void CopyFromFile(const std::string& sourceName, const TCopyProgress& progress) override;
  void CopyOutOfStream(TEngineFile& stream, int64_t byteCount,
                       const TCopyProgress& progress) override;

  // Cached buffers, the cache limit and the reserve.
  size_t BufferCount() const { return units_.Size(); }
  size_t PageCapacity() const { return pageCapacity_; }
  uint32_t ReserveCount() const { return reserveCount_; }
  size_t DirtyCount() const { return dirty_.size(); }
  // Buffers kept before a new one takes the place of a clean one: PageCapacity, or its share
  // beside a unit store. The bytes the unit store holds.
  size_t KeptBuffers() const { return keptBuffers_; }
  int64_t StoreBytes() const { return store_.Bytes(); }
  // True when unit has a cached buffer. Changes nothing.
  bool Holds(uint32_t unit) const { return units_.Find(unit) != nullptr; }
  // The cached buffer of unit, or nullptr. Changes nothing (neither pins nor counts as a use).
  TBuffer* CachedBuffer(uint32_t unit) const { return units_.Find(unit); }
  // Misses read from the file since the file object was made, one read each, and the units
  // those reads asked for (a run's length, read-ahead included).
  uint64_t RunReads() const { return runReads_; }
  uint64_t RunUnits() const { return runUnits_; }
  // Buffers the searches for a buffer to reuse looked at since the file object was made.
  uint64_t VictimSteps() const { return victimSteps_; }

  // The bytes one cached buffer costs: its object and data, the heap's bookkeeping for its blocks
  // and its entry in the unit table. inlineBytes: made by MakeInlineBuffer (a slab slot when
  // small); otherwise the object and the data (or what stands for it) are two heap blocks.
  static int64_t BufferCost(uint32_t objectSize, uint32_t dataSize, bool inlineBytes);
  // The most bytes of buffers (GetBufferBytes each, or a held record's bytes) an exclusive file
  // held in memory grows its cache to, whatever its limit (see growsInMemory). Below it a unit is
  // never written to the file's memory to make room and read back from there later, which costs
  // a result as it is filled and read about as much as its appends; beyond it the cache evicts as
  // any other, so a large result takes no more than this besides its file.
  static constexpr int64_t kMaxMemoryFileCacheBytes = int64_t{4} << 20;
  // The normal cache size for a buffer-size and a buffer-count setting:
  // max(1, min(bufferSize / BufferCost(objectSize, dataSize, inlineBytes), bufferCount));
  // bufferCount when dataSize is 0.
  static uint32_t ComputeMaxBuffers(int64_t bufferSize, uint32_t bufferCount, uint32_t dataSize,
                                    uint32_t objectSize, bool inlineBytes);

  // A buffer of type T (a TBuffer taking (owner, bytes)) and owner.GetDataSize() bytes in one slab
  // slot (one heap block when large), the bytes right after the object. owner is this file as the
  // type T takes. The bytes are not zeroed here: the cache clears every new buffer before use.
  template <class T, class TOwner>
  std::unique_ptr<TBuffer> MakeInlineBuffer(TOwner& owner);

  // --- What a file kind defines ---
  // A new buffer of the kind; the cache clears it (Clear) before it uses it.
  virtual std::unique_ptr<TBuffer> NewBuffer() = 0;
  // What TBuffer's Assign, Clear, LoadFromDisk and SaveToDisk do for a buffer of this file (made
  // by its NewBuffer). Base: the common part alone (TBuffer::AssignCommon and the like).
  virtual void AssignBuffer(TBuffer& buffer, const TBuffer& other) { buffer.AssignCommon(other); }
  virtual void ClearBuffer(TBuffer& buffer, int initValue) { buffer.ClearCommon(initValue); }
  virtual void LoadBuffer(TBuffer& buffer, const uint8_t* source) { buffer.LoadCommon(source); }
  virtual void SaveBuffer(TBuffer& buffer, uint8_t* destination) { buffer.SaveCommon(destination); }
  // Runs the destructor of buffer's kind; the memory stays. Base: TBuffer's.
  virtual void DestroyBuffer(TBuffer* buffer) { buffer->~TBuffer(); }
  // Raises the file's corruption error (8962, 8965 or 8963) with the table name.
  [[noreturn]] virtual void RaiseBuffersCorrupt() = 0;
  // Raises 9479 when the file may not grow by one unit. Base: nothing.
  virtual void CheckCanGrow() {}
  // Accounts for a unit appended at the end (GetUnitCount grows by one).
  virtual void AfterAppend() = 0;
  virtual uint32_t GetMaxBuffers() = 0;
  // Base: 1.
  virtual uint32_t GetReserveCount() { return 1; }
  // The bytes GetMaxBuffers counts for one buffer; 0 (the base): the file lends no room.
  virtual int64_t GetBufferBytes() { return 0; }
  // The bytes that the buffers and a unit store of the file's bytes share; 0 (the base): no store.
  // A file in memory keeps no store.
  virtual int64_t GetStoreBudget() { return 0; }
  // Whether the file holds its units enciphered (base: false). Such a file keeps them deciphered
  // in its store (from their first use) and in the bytes CopyUnit read last, so that a unit read
  // again is not deciphered again: CopyUnit copies out clear units, and a buffer made from the
  // store is loaded with LoadClearBuffer. The file itself, and every write to it, stays enciphered.
  virtual bool UnitsEnciphered() { return false; }
  // Deciphers count units of bytes in place (each on its own, as the file enciphers them).
  virtual void DecipherUnits(uint8_t* /*bytes*/, uint32_t /*count*/) {}
  // Loads buffer with clear, its unit's bytes deciphered already. Base: LoadBuffer.
  virtual void LoadClearBuffer(TBuffer& buffer, const uint8_t* clear) { LoadBuffer(buffer, clear); }
  // Copies the first length bytes of unit (a unit's bytes as the file holds them; length at most
  // the unit size) to out, deciphered (a unit is enciphered from a fresh chain, so its first
  // blocks decipher without the rest); out holds length rounded up to 8 bytes, at most the unit
  // size. Base: copies them as they are.
  virtual void DecipherPrefix(const uint8_t* unit, uint8_t* out, uint32_t length);
  // Deciphers count pieces of pieceLength bytes (a multiple of the cipher's 8-byte blocks) laid end
  // to end, each the first bytes of a unit as the file holds it: each from a fresh chain, side by
  // side. Base: nothing.
  virtual void DecipherPieces(uint8_t* /*bytes*/, uint32_t /*pieceLength*/, uint32_t /*count*/) {}
  // Deciphers of each of count units of units (as the file holds them, laid end to end) only the
  // 8-byte blocks whose bit is set in blocks, into out: unit i's block b at out + i * outStride +
  // 8 * b; the other bytes of out stay. False, nothing done, where the cipher cannot decipher a
  // block alone (the base: always).
  virtual bool DecipherUnitBlocks(const uint8_t* /*units*/, uint32_t /*count*/, uint64_t /*blocks*/,
                                  uint8_t* /*out*/, uint32_t /*outStride*/) {
    return false;
  }
  // Frees every buffer that a run read left enciphered (IUnitReader::ClearPrefix); one in use
  // (pinned or changed) is deciphered instead. A reader that took prefixes calls it when its walk
  // ends: no buffer outlives the walk enciphered (the table's key may change afterwards), and none
  // is deciphered whole that nobody asks for.
  void DropEncipheredBuffers();
  virtual uint32_t GetUnitSize() = 0;
  virtual uint32_t GetDataSize() = 0;
  virtual int64_t GetDataOffset() = 0;
  virtual uint32_t GetUnitCount() = 0;
  // Base: 0.
  virtual uint32_t GetChangeCount() { return 0; }
  // Base: 32.
  virtual uint32_t GetGrowStep() { return 32; }
  // Units to read on a miss in direction (1 forward, 2 backward); may turn direction when the
  // units ahead of the walk lie the other way through the file. walkLimit: the most units the
  // caller can take from the walk at once (its window, 0 for none); the file's own limit holds
  // when it is larger. Base: 1.
  virtual uint32_t GetReadAheadCount(IUnitReader* cursor, int& direction, uint32_t walkLimit);
  // The bytes of the window a walk reads ahead into (see the file comment); 0 (the base): none.
  // Only a file with a unit store (on disk) uses one.
  virtual uint32_t GetWalkWindowBytes() { return 0; }
  // Base: cache limit and dirty capacity GetMaxBuffers, reserve GetReserveCount, the store's
  // budget and the buffers kept beside it.
  virtual void ResetStatistics();
  // Header operations; the base does nothing (WriteHeader and RefreshHeader return false,
  // VerifyHeader true).
  virtual void ReadHeader() {}
  virtual bool WriteHeader(bool) { return false; }
  virtual void MarkHeaderChanged() {}
  // Base: the file ends at GetDataOffset(); flushed when the owner asks for it.
  virtual void Truncate();
  virtual bool VerifyHeader() { return true; }
  virtual void RepairHeader() {}
  virtual bool RefreshHeader() { return false; }

 protected:
  // Frees every buffer, the orphans whatever their pins (the file closes or goes). A file whose
  // buffers are of a kind of their own calls it from its destructor, while DestroyBuffer still
  // runs the kind's destructor.
  void FreeBuffersForGood();

 private:
  void unlink(TBuffer* buffer);
  void pushHead(TBuffer* buffer);
  void moveToHead(TBuffer* buffer);
  // A hit: moves buffer to the head unless it was put there within the last recentWindow()
  // pushes, when it is among the newest buffers already (see pushCount_).
  void touch(TBuffer* buffer) {
    if (pushCount_ - buffer->pushStamp_ > recentWindow()) moveToHead(buffer);
  }
  // Pushes within which a hit leaves a buffer where it stands: capacity / 8, and 0 (exact
  // most-recently-used order) for a cache of fewer than kMinApproximateCapacity buffers.
  uint32_t recentWindow() const {
    return pageCapacity_ >= kMinApproximateCapacity ? static_cast<uint32_t>(pageCapacity_ >> 3) : 0;
  }
  // Restarts the push count before it outgrows the 24-bit stamps (see pushCount_).
  void restartPushCount();
  // The oldest clean unpinned buffer, searched from scanStart_ on; moves scanStart_ past the
  // queued buffers it walks over, and the buffers in use it passes to the head of the chain.
  TBuffer* findVictim();
  // A buffer of the chain left its queued state: the buffers behind scanStart_ must be searched
  // again.
  void forgetScanStart() { scanStart_ = nullptr; }
  // Takes victim out of the unit table and the chain; raises the corruption error when the table
  // does not hold it.
  void detach(TBuffer* victim);
  // A cleared buffer for unit, reused or new, at the head of the chain and in the unit table.
  // Without zero, its marks are cleared but its bytes left as they are (AppendUnitForOverwrite).
  TBuffer* freshBuffer(int initValue, uint32_t unit, bool zero = true);
  // True when a full cache takes one more buffer instead of giving one up: the file is held in
  // memory and opened exclusively (a statement's result as it is filled and read), and its
  // buffers stay within kMaxMemoryFileCacheBytes.
  bool growsInMemory();
  // Reads count units around unit into buffers; with clearPrefix (not 0) an enciphered file's
  // units stay enciphered in them and their first clearPrefix bytes are deciphered into the
  // prefix window (the reader takes prefixes, IUnitReader::ClearPrefix).
  // span: the units the walk takes in a row from unit on in its direction, count among them; a
  // span beyond count reads them all into the walk window at once.
  TBuffer* readRun(int initValue, uint32_t unit, uint32_t count, int direction,
                   uint32_t clearPrefix, uint32_t span);
  // The run a miss of unit reads for a walk in direction (1 forward, 2 backward; set to the way
  // the run goes through the file): its unit count, from the reader's read-ahead answer within
  // the cache's limits, stopped at a cached unit and at the file's end; span the units the walk
  // takes in a row (GetReadAheadCount with the window's units), asked only while the window does
  // not hold the run.
  uint32_t planRun(IUnitReader* cursor, uint32_t unit, int& direction, uint32_t& span);
  // Puts the bytes of the count units from first into readRun_, from the walk window when it
  // holds them, else from the file (with the window read first when span goes beyond count).
  // Returns the bytes that were there, as the read of them would.
  int64_t runBytes(uint32_t first, uint32_t count, int direction, uint32_t span);
  // The window's bytes of the count units from first, or nullptr when it does not hold them all.
  const uint8_t* walkWindowOf(uint32_t first, uint32_t count);
  void forgetWalkWindow() {
    walkWindow_.count = 0;
    walkWindow_.runCount = 0;
    walkWindow_.clearLength = 0;
  }
  // The bytes of each unit a walk copies from the window of an enciphered file deciphers for
  // reader: its prefix in whole cipher blocks, or the whole unit.
  uint32_t walkClearLength(const IUnitReader* reader);
  // Deciphers the first length bytes of each unit of the window's run into its clear copy, of
  // them only the cipher blocks in blocks where it is not 0.
  void decipherWalkRun(uint32_t length, uint64_t blocks);
  // Puts into clear the count units of units (as the file holds them) as the clear copy of the
  // window's run holds them (its clearLength and clearBlocks).
  void decipherWalkUnits(const uint8_t* units, uint32_t count, uint8_t* clear);
  // Brings the window's copy of the count bytes written at offset up to date.
  void patchWalkWindow(int64_t offset, const void* buffer, int64_t count);
  // Forgets the bytes kept beside the buffers that a write or a drop of the cache makes stale.
  void forgetReadBytes() {
    forgetLastRead();
    forgetWalkWindow();
  }
  // Fills the prefix window with the first clearPrefix bytes (rounded up to whole cipher blocks,
  // at most the unit's) of the count units of bytes, unit first the first of them.
  void takePrefixes(const uint8_t* bytes, uint32_t first, uint32_t count, uint32_t clearPrefix);
  // Copies to out the first length bytes of unit, clear, from the prefix window, rounded up to
  // whole cipher blocks: when the window holds unit that far and enciphered (the bytes of its
  // buffer, as the file holds them) begins with the very bytes the window's prefix came from.
  // False, nothing copied, otherwise.
  bool copyWindowPrefix(uint32_t unit, const uint8_t* enciphered, uint8_t* out,
                        uint32_t length) const;
  // A unit missed by a file with a unit store, from the store: a buffer for it, unpinned, loaded
  // with the stored bytes; nullptr, nothing placed, when the store does not hold it (making room
  // for the buffer may drop its block). Never reads the file, so it needs no read lock.
  TBuffer* takeStored(int initValue, uint32_t unit);
  // A buffer for unit, unpinned, loaded with the bytes bytesOf() gives, asked again once the buffer
  // is made; nullptr, nothing placed, when it gives none either time.
  template <class BytesOf>
  TBuffer* placeLoaded(int initValue, uint32_t unit, const BytesOf& bytesOf);
  // Copies the store's bytes of unit into destination; false when the store does not hold it.
  bool copyStored(uint32_t unit, uint8_t* destination);
  // The bytes CopyUnit last read from the file when they are unit's as the file holds it now
  // (lastRead_), else nullptr.
  const uint8_t* lastReadOf(uint32_t unit);
  // A buffer for unit, unpinned, loaded with lastReadOf(unit); nullptr, nothing placed, when there
  // are none. Unit's bytes are forgotten: the buffer holds the unit from now on.
  TBuffer* takeLastRead(int initValue, uint32_t unit);
  // Forgets the bytes CopyUnit last read (lastRead_).
  void forgetLastRead() { lastRead_.unit = 0; }
  // The slot of recentCopies_ for unit: multiplicative hashing, the top bits, so that neighbouring
  // units fall into slots far apart.
  size_t recentSlot(uint32_t unit) const { return (unit * 0x9E3779B9u) >> recentShift_; }
  // Reads the store's block of unit, up to the last unit of the file, and stores it; false when
  // the store does not take the block now (TUnitStore::Admit: the caller reads the unit alone) or
  // the read ends before unit. With onlyIntoRoom, false as well when the block would drop another.
  bool readBlock(uint32_t unit, bool onlyIntoRoom = false);
  void writeRun(size_t first, size_t end, uint32_t unitSize);
  // A lender's room below its limit, in bytes (LendRoomTo); negative by the room its buffers beyond
  // the limit borrowed.
  int64_t unusedRoom();
  // A lender frees idle buffers from the tail of its chain, clean and unpinned, until bytes are
  // free or the tail is a buffer in use.
  void shedIdle(int64_t bytes);
  // The store's limit: its budget less what the buffers take, plus the lender's unused room.
  int64_t storeLimit(int64_t buffersCost);
  // A borrower's room that its lender may still take for buffers beyond the lender's limit: the
  // budget that neither the buffers (at least the share kept, even before they are made) nor the
  // store take, the lender's use deducted. 0 without a store budget.
  int64_t spareRoom();
  // A borrower drops its oldest blocks until its store fits its limit again.
  void fitStore();

  // An exclusive file's write-back to make room: each run is announced to the owner first.
  bool spillBack();

  IBufferedFileOwner* owner_;
  // Set while spillBack runs.
  bool spilling_ = false;
  std::vector<uint8_t> readRun_;
  int64_t readLength_ = 0;
  int64_t readOffset_ = 0;
  bool readWindow_ = false;
  // Set while the window of readRun holds its whole units deciphered (an enciphered file).
  bool readWindowClear_ = false;
  uint64_t runReads_ = 0;
  uint64_t runUnits_ = 0;
  uint64_t victimSteps_ = 0;
  // The longest run WriteBack writes to the file at once: writeRun_ keeps its size.
  static constexpr size_t kMaxWriteRunBytes = size_t{128} << 10;
  std::vector<uint8_t> writeRun_;
  TBuffer* head_ = nullptr;  // newest; the chain owns every cached buffer
  TBuffer* tail_ = nullptr;  // oldest
  // Where the search for a victim starts (nullptr: at the tail). Every buffer older than it is
  // queued, so none of them can be reused until it is written. In a long transaction the changed
  // buffers gather at the tail; without this each search would walk past all of them again.
  // A buffer stays queued until it is written, cleared or freed, and each of these forgets the
  // start; buffers enter the chain only at the head, and unlink moves the start off a buffer that
  // leaves.
  TBuffer* scanStart_ = nullptr;
  // Counts the buffers put at the head of the chain; each takes the count as its stamp, then the
  // count goes up. At most pushCount_ - stamp - 1 buffers stand before a buffer in the chain
  // (buffers leaving the chain only bring it nearer the head), so a buffer whose stamp is within
  // recentWindow() of the count is among the newest recentWindow() buffers: a hit on it leaves
  // the chain as it is, which spares unlinking it and touching its neighbours. Its place is then
  // at most recentWindow() behind the exact most-recently-used place: the victims, taken from the
  // tail, are the buffers not used for longest as before, give or take the newest eighth of the
  // cache. Always below kStampLimit, so that stamps compare without wrapping.
  static constexpr uint32_t kStampLimit = 1u << 24;
  static constexpr size_t kMinApproximateCapacity = 64;
  // The fewest buffers kept beside a unit store.
  static constexpr size_t kMinKeptBuffers = 256;
  uint32_t pushCount_ = 0;
  TUnitTable units_;
  // Buffers that left the unit table (see BufferDrops).
  uint64_t bufferDrops_ = 0;
  TBufferSlabs slabs_;  // slots of the inline buffers
  // Where an inline buffer's bytes start, counted from the object: the size of the buffer type
  // MakeInlineBuffer makes (a file makes one type); 0 until it made one.
  uint32_t inlineOffset_ = 0;
  // The bytes of the buffers made without them, from their first use to their deletion.
  std::unordered_map<const TBuffer*, std::unique_ptr<uint8_t[]>> heapBytes_;
  size_t pageCapacity_ = 1;
  std::vector<TBuffer*> dirty_;
  std::vector<TBuffer*> gathered_;
  std::vector<TBuffer*> orphans_;  // pinned buffers dropped by FreeAllBuffers
  // Set when a run read left buffers enciphered, until DropEncipheredBuffers.
  bool heldEnciphered_ = false;
  // The leading bytes of the units of the last run read for a reader that takes prefixes,
  // deciphered side by side when the run was read rather than one unit at a time as the reader
  // takes them, beside the enciphered bytes they came from (a unit's clear prefix depends on its
  // enciphered prefix alone). Emptied with the buffers left enciphered, before the table's key can
  // change (DropEncipheredBuffers, FreeAllBuffers).
  struct TPrefixWindow {
    uint32_t first = 0;               // the unit of the first prefix
    uint32_t count = 0;               // 0: the window is empty
    uint32_t length = 0;              // the bytes of each prefix, whole cipher blocks
    std::vector<uint8_t> enciphered;  // count prefixes as the file holds them
    std::vector<uint8_t> clear;       // the same, deciphered
  } prefixWindow_;
  uint32_t reserveCount_ = 1;
  bool noWriteBackOnEvict_ = false;
  // The file's bytes by blocks of units, when GetStoreBudget gives it a budget (storeBudget_).
  TUnitStore store_;
  int64_t storeBudget_ = 0;
  size_t keptBuffers_ = 1;
  // The units CopyUnit copied out lately, a slot per hash of the number (0 for none): a later copy
  // takes the slot, so only the recent ones stay.
  std::vector<uint32_t> recentCopies_;
  int recentShift_ = 26;  // 32 less the bits of the slot count, set by ResetStatistics
  // The bytes CopyUnit read last from the file, as the file holds them, while nothing can have
  // changed them: every write to the file and every drop of the store forgets them (unit 0).
  struct TLastRead {
    uint32_t unit = 0;
    int64_t offset = 0;
    std::vector<uint8_t> bytes;
  } lastRead_;
  // The units a walk read ahead (see the file comment), as the file holds them; count 0: none.
  // Kept with the geometry they were read with (a restructure changes it).
  struct TWalkWindow {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t unitSize = 0;
    int64_t dataOffset = 0;
    size_t capacity = 0;  // bytes allocated
    std::unique_ptr<uint8_t[]> bytes;
    // The units of the run CopyWalkUnit placed last (count 0: none): taken from the window as
    // hits, without the preparation of a read, while the window holds them.
    uint32_t runFirst = 0;
    uint32_t runCount = 0;
    // Of an enciphered file: the first clearLength bytes of each unit of that run, deciphered,
    // laid end to end (clearLength 0: none yet). Kept up to date by the file's writes as the
    // window is; gone with the run.
    uint32_t clearLength = 0;
    // The cipher blocks of them deciphered (IUnitReader::ClearBlocks; zeros in place of the
    // others), 0: all of them.
    uint64_t clearBlocks = 0;
    uint64_t clearAsked = 0;  // the blocks the reader asked for (IUnitReader::ClearBlocks)
    std::vector<uint8_t> clear;
  } walkWindow_;
  TBufferedFile* lender_ = nullptr;    // whose room the store may use (LendRoomTo)
  TBufferedFile* borrower_ = nullptr;  // whose store may use this file's room
};

// A buffered file whose buffers are all of type T (made by its NewBuffer): the buffer operations
// are T's own Assign, Clear, LoadFromDisk, SaveToDisk and destructor.
// REQUIRES: T declares the four itself (TBuffer's own would come back here).
template <class T>
class TBufferedFileOf : public TBufferedFile {
 public:
  using TBufferedFile::TBufferedFile;
  ~TBufferedFileOf() override { FreeBuffersForGood(); }

  void AssignBuffer(TBuffer& buffer, const TBuffer& other) override {
    static_cast<T&>(buffer).Assign(other);
  }
  void ClearBuffer(TBuffer& buffer, int initValue) override {
    static_cast<T&>(buffer).Clear(initValue);
  }
  void LoadBuffer(TBuffer& buffer, const uint8_t* source) override {
    static_cast<T&>(buffer).LoadFromDisk(source);
  }
  void SaveBuffer(TBuffer& buffer, uint8_t* destination) override {
    static_cast<T&>(buffer).SaveToDisk(destination);
  }
  void DestroyBuffer(TBuffer* buffer) override { static_cast<T*>(buffer)->~T(); }
};

inline void TBuffer::Assign(const TBuffer& other) { owner_.AssignBuffer(*this, other); }
inline void TBuffer::Clear(int initValue) { owner_.ClearBuffer(*this, initValue); }
inline void TBuffer::LoadFromDisk(const uint8_t* source) { owner_.LoadBuffer(*this, source); }
inline void TBuffer::SaveToDisk(uint8_t* destination) { owner_.SaveBuffer(*this, destination); }

inline uint8_t* TBuffer::inlineBytes() const {
  return reinterpret_cast<uint8_t*>(const_cast<TBuffer*>(this)) + owner_.inlineOffset_;
}

template <class T, class TOwner>
std::unique_ptr<TBuffer> TBufferedFile::MakeInlineBuffer(TOwner& owner) {
  static_assert(std::is_base_of_v<TBuffer, T>);
  // The bytes are found again from the object: every inline buffer of a file has one offset.
  if (inlineOffset_ == 0) inlineOffset_ = sizeof(T);
  if (inlineOffset_ != sizeof(T)) RaiseBuffersCorrupt();
  const size_t dataSize = owner.GetDataSize();
  const size_t stride = (sizeof(T) + dataSize + 7) & ~size_t{7};
  uint16_t slot = 0;
  void* block = stride <= TBufferSlabs::kMaxStride
                    ? slabs_.Take(static_cast<uint32_t>(stride), slot)
                    : TBuffer::operator new(stride);
  uint8_t* bytes = static_cast<uint8_t*>(block) + sizeof(T);
  T* buffer;
  try {
    buffer = ::new (block) T(owner, bytes);
  } catch (...) {
    if (slot != 0) {
      TBufferSlabs::Give(block, slot, static_cast<uint32_t>(stride));
    } else {
      TBuffer::operator delete(block);
    }
    throw;
  }
  static_cast<TBuffer*>(buffer)->slot_ = slot;
  return std::unique_ptr<TBuffer>(buffer);
}

}  // namespace kura
