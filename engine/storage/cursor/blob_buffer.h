// BLOB handles of a cursor: TBlobBuffer, the in-memory copy of one open BLOB, and TBlobHandles,
// the cursor's container of them with the operations on a record buffer's BLOB fields.
//
// A BLOB field in a record buffer is the has-value byte at the field's offset, then 4 bytes
// holding the first block of the value's chain (0: none) or, while the BLOB is open in this
// cursor, the negated handle of its TBlobBuffer, then the 4-byte BlobId. Opening a field reads
// the whole value into a TBlobBuffer and stores the negated handle; reads and writes work on the
// copy; the modified copies reach the BLOB file when a record operation calls
// WriteModifiedBlobs; freeing the last use puts the first block number back into the field.
//
// Thread-safety: one thread at a time, like the cursor that owns the container.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/library/handle_objects.h"
#include "engine/storage/cursor/field_values.h"
#include "engine/storage/tables/blob_chain.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/table_creation.h"

namespace kura {

class TDataCursor;

// How a BLOB is opened.
enum TBlobOpenMode : uint8_t {
  boRead = 1,       // read only
  boReadWrite = 2,  // read and write
  boRecord = 3,     // record-wide access for triggers: never written back
};

// ---- The BLOB field of a record buffer ----

// The 4 bytes after the has-value byte: a block number, or a negated handle while open.
int32_t GetBlobReference(const uint8_t* record, const TFieldDescriptor& field);
// Stores a first block number (REQUIRES: >= 0); the has-value byte stays as it is.
void SetBlobBlockReference(uint8_t* record, const TFieldDescriptor& field, uint32_t block);
// Stores the negated handle; the has-value byte becomes 0 for an empty BLOB, else 1.
void SetBlobHandleReference(uint8_t* record, const TFieldDescriptor& field, int32_t handle,
                            uint32_t size);
uint32_t GetRecordBlobId(const uint8_t* record, const TFieldDescriptor& field);
void SetRecordBlobId(uint8_t* record, const TFieldDescriptor& field, uint32_t blobId);
// The physical record number in the record header (bytes 1-4).
uint32_t GetRecordNumber(const uint8_t* record);

// One open BLOB of a cursor: a copy of the whole value.
class TBlobBuffer : public THandleObject {
 public:
  explicit TBlobBuffer(TDataCursor* cursor) : Cursor(cursor) {}

  uint32_t Size() const { return static_cast<uint32_t>(Data.size()); }
  // When n differs from Size: Modified, the copy grows with zeros or is cut to n bytes (n <= 0
  // empties it).
  void SetSize(int64_t n);
  void AddUse() { ++UseCount; }
  // Not below 0.
  void RemoveUse() {
    if (UseCount > 0) --UseCount;
  }
  // Keeps a copy of the contents as read, for the full-text maintenance of a modify.
  void SaveOldCopy() { OldData = Data; }

  TDataCursor* Cursor;
  bool Modified = false;
  uint32_t BlobId = 0;
  TFieldDescriptor FieldDef;
  uint32_t FirstBlock = 0;
  uint32_t RecordNumber = 0;
  std::vector<uint8_t> Data;  // always the uncompressed contents
  std::vector<uint8_t> OldData;
  uint8_t Mode = boRead;
  uint16_t UseCount = 0;
  bool Temporary = false;
  int32_t ServerHandle = 0;
};

// What opening a BLOB asks of the cursor when a chain turns out stale.
class IBlobRecordSource {
 public:
  virtual ~IBlobRecordSource() = default;
  // Checks whether another writer changed the table and refreshes the caches when it did.
  virtual void RefreshIfChanged() = 0;
  // Reads record recordNumber from the file. False when it is deleted or its RecordID is not that
  // of record; otherwise gives the field's stored first block and BlobId.
  virtual bool ReadStoredBlobReference(uint32_t recordNumber, const uint8_t* record,
                                       const TFieldDescriptor& field, uint32_t& firstBlock,
                                       uint32_t& blobId) = 0;
};

// The BLOB handles of one cursor (at most 256 open BLOBs).
class TBlobHandles {
 public:
  static constexpr int32_t kCapacity = 256;

  // names go into the errors; cursor is stored in every buffer (may be nullptr).
  explicit TBlobHandles(TDefinitionNames names, TDataCursor* cursor = nullptr);
  // Frees every buffer.
  ~TBlobHandles();
  TBlobHandles(const TBlobHandles&) = delete;
  TBlobHandles& operator=(const TBlobHandles&) = delete;

  // Opens field of record and returns the BLOB's length. A field already holding a known negated
  // handle shares that buffer (one more use; a temporary buffer opened for good in boReadWrite
  // stops being temporary instead). Otherwise a new buffer reads the chain through chains; when
  // the chain is stale or the table changed, source gives the record's stored reference, which
  // goes into record too, and the chain is read once more (8708 when the record is gone or
  // replaced, 8963 when the second read fails too, or when there is no source). keepOldCopy
  // keeps the contents as read (fields of the full-text index). The field then holds the negated
  // handle. Raises 9998 for a negated handle that is not open, 8963 without chains for a field
  // naming a chain; on any failure the new handle is released.
  uint32_t OpenBlob(TBlobChains* chains, IBlobRecordSource* source, const TFieldDescriptor& field,
                    uint8_t* record, bool temporary, uint8_t mode, bool keepOldCopy);
  // Drops one use of the field's BLOB; at the last one the field gets the first block number and
  // the BlobId back (as the last post left them) and the buffer is freed. 10030 when the field
  // holds no open handle.
  void FreeBlob(const TFieldDescriptor& field, uint8_t* record);
  // Copies up to n bytes from offset into destination; the count copied (0 at or past the end).
  uint32_t GetBlob(const TFieldDescriptor& field, const uint8_t* record, uint32_t n,
                   uint8_t* destination, uint32_t offset);
  // In boReadWrite only (otherwise nothing): writes n bytes at offset, growing the copy with zeros
  // as needed, and stores the field again. 10029 when offset + n passes 2,147,483,647 bytes.
  void PutBlob(const TFieldDescriptor& field, uint8_t* record, uint32_t n, const uint8_t* source,
               uint32_t offset);
  // In boReadWrite only: makes the copy n bytes long and stores the field again.
  void TruncateBlob(const TFieldDescriptor& field, uint8_t* record, uint32_t n);
  uint32_t GetBlobSize(const TFieldDescriptor& field, const uint8_t* record);
  // The buffer of handle; 10030 when it is not open.
  TBlobBuffer& GetBlobBuffer(int32_t handle);
  // Frees every buffer (all) or only the temporary ones. Record buffers are not touched.
  void FreeAllBlobs(bool all);
  size_t OpenCount() const { return handles_.Count(); }
  const TDefinitionNames& Names() const { return names_; }
  // The open buffers in handle order.
  std::vector<TBlobBuffer*> OpenBuffers() const;

  // ---- Record operations (fields: the table's BLOB fields of the record) ----

  // The open buffers whose negated handles fields of record hold: the copies of that record, the
  // only ones a record operation on it may touch (copies of other records stay as they are).
  std::vector<TBlobBuffer*> RecordBuffers(const uint8_t* record,
                                          const std::vector<TFieldDescriptor>& fields) const;
  // Binds the copies of a record about to be written (buffers, not in boRecord) to the record's
  // own chains, which the BLOB fields of ownChains name (the stored record, or the slot a new
  // record takes over). A copy holding another chain (that of the record it was opened from, or
  // none) takes the record's chain and counts as modified: its bytes are written there and the
  // chain of another record is never touched. Every such copy takes recordNumber.
  static void BindToRecordChains(const uint8_t* ownChains, uint32_t recordNumber,
                                 const std::vector<TBlobBuffer*>& buffers);
  // Opens every BLOB field of record in boReadWrite, temporary, and empties it (before a delete).
  void ClearRecordBlobs(TBlobChains* chains, IBlobRecordSource* source, uint8_t* record,
                        const std::vector<TFieldDescriptor>& fields);
  // The new record takes over the chains (first block and BlobId) of the record in its slot.
  void InheritSlotBlobs(const uint8_t* slotRecord, uint8_t* newRecord,
                        const std::vector<TFieldDescriptor>& fields);
  // For every buffer of the record (RecordBuffers) not in boRecord: with takeFromRecord one
  // without a chain takes the field's block number of record as its FirstBlock; otherwise its
  // FirstBlock goes into record.
  static void StoreBlobBlockNumbers(uint8_t* record, bool takeFromRecord,
                                    const std::vector<TBlobBuffer*>& buffers);
  // Every modified buffer of the record not in boRecord gets a new BlobId from table, in the
  // buffer and in record.
  static void AssignNewBlobIds(uint8_t* record, TDataFile& table,
                               const std::vector<TBlobBuffer*>& buffers);
  // Writes every modified buffer of the record not in boRecord into its chain; true when there
  // was any. 8963 when they come from different records.
  bool WriteModifiedBlobs(TBlobChains& chains, const std::vector<TBlobBuffer*>& buffers);
  // Frees the fields of record holding a known handle whose buffer is unmodified or temporary.
  void FreeUnmodifiedBlobs(uint8_t* record, const std::vector<TFieldDescriptor>& fields);
  // FreeBlob for every field of record holding a known handle.
  void ReleaseRecordBlobs(uint8_t* record, const std::vector<TFieldDescriptor>& fields);

  // A reader of whole BLOB contents for the column resolver of field values: an open handle gives
  // its copy, a chain is read through chains (nullptr: only open handles can be read).
  TBlobContentReader ContentReader(TBlobChains* chains, IBlobRecordSource* source);

 private:
  // The buffer of the negated handle in field; 10030 when there is none.
  TBlobBuffer& bufferOf(const TFieldDescriptor& field, const uint8_t* record);
  TBlobBuffer* findBuffer(int32_t handle) const;
  void freeBuffer(TBlobBuffer* buffer);
  // Reads the chain of firstBlock / blobId into contents, with one retry through source.
  // firstBlock and blobId come back as the record stores them when source had to be asked.
  void loadContents(TBlobChains* chains, IBlobRecordSource* source, const uint8_t* record,
                    const TFieldDescriptor& field, uint32_t& firstBlock, uint32_t& blobId,
                    std::vector<uint8_t>& contents);
  template <typename Visit>
  void forEachBuffer(Visit visit) const;
  [[noreturn]] void raise(uint16_t code) const;

  TDefinitionNames names_;
  TDataCursor* cursor_;
  THandleObjects handles_{kCapacity};
};

}  // namespace kura
