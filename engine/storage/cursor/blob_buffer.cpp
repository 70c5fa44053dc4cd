/*
 * Holds whole BLOB values in memory while the fields of a record refer to them. The sign of a
 * field's 4-byte reference picks the path: zero or above leads through loadContents to the chain,
 * below zero through findBuffer to the open copy. Edits change the copy and set Modified, and
 * WriteModifiedBlobs later hands the modified copies to the chains. The record operations work on
 * a list such as RecordBuffers builds, which must be collected while the fields still hold
 * handles. Freeing a buffer ends every pointer taken from the container.
 */
#include "engine/storage/cursor/blob_buffer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/tables/table_codec.h"

namespace kura {

namespace {

// Field layout after the has-value byte at the field's offset.
constexpr uint32_t kReferenceOffset = 1;
// With field.offset 20, the reference fills bytes 21 to 24 and the BlobId bytes 25 to 28, so
// storing a handle leaves the BlobId in place.
constexpr uint32_t kBlobIdOffset = 5;
constexpr uint64_t kMaxBlobSize = INT32_MAX;

// INT32_MIN is excluded because callers negate the reference to get the handle (-3 gives handle
// 3), and negating INT32_MIN overflows int32_t.
bool isOpenHandle(int32_t reference) { return reference < 0 && reference != INT32_MIN; }

}  // namespace

// ---- The BLOB field of a record buffer ----

int32_t GetBlobReference(const uint8_t* record, const TFieldDescriptor& field) {
  // The stored bytes are read as signed: 0xFFFFFFFB comes back as -5, meaning handle 5, while
  // 0x0000000C comes back as block 12.
  return static_cast<int32_t>(DecodeFixed32(record + field.offset + kReferenceOffset));
}

// A block above 2,147,483,647 would read back as negative and be taken for a handle.
void SetBlobBlockReference(uint8_t* record, const TFieldDescriptor& field, uint32_t block) {
  EncodeFixed32(record + field.offset + kReferenceOffset, block);
}

// size must be the current length of the copy, so PutBlob and TruncateBlob call this again after
// each edit to keep the has-value byte in step.
void SetBlobHandleReference(uint8_t* record, const TFieldDescriptor& field, int32_t handle,
                            uint32_t size) {
  record[field.offset] = size == 0 ? 0 : 1;
  EncodeFixed32(record + field.offset + kReferenceOffset, static_cast<uint32_t>(-handle));
}

uint32_t GetRecordBlobId(const uint8_t* record, const TFieldDescriptor& field) {
  return DecodeFixed32(record + field.offset + kBlobIdOffset);
}

void SetRecordBlobId(uint8_t* record, const TFieldDescriptor& field, uint32_t blobId) {
  EncodeFixed32(record + field.offset + kBlobIdOffset, blobId);
}

uint32_t GetRecordNumber(const uint8_t* record) {
  return DecodeFixed32(record + kRecordLinkOffset);
}

// ---- TBlobBuffer ----

void TBlobBuffer::SetSize(int64_t n) {
  // Negative lengths are clamped before they reach the unsigned type, where -1 would turn into a
  // huge size.
  const uint64_t size = n <= 0 ? 0 : static_cast<uint64_t>(n);
  if (size == Data.size()) return;
  Modified = true;
  Data.resize(size);
  // resize(0) alone keeps the capacity, so a large BLOB that was emptied would go on holding its
  // memory.
  if (size == 0) Data.shrink_to_fit();
}

// ---- TBlobHandles ----

TBlobHandles::TBlobHandles(TDefinitionNames names, TDataCursor* cursor)
    : names_(std::move(names)), cursor_(cursor) {}

TBlobHandles::~TBlobHandles() { FreeAllBlobs(true); }

void TBlobHandles::raise(uint16_t code) const {
  RaiseTableError(code, names_.tableName, names_.databaseName);
}

// The downcast holds because OpenBlob is the only place that adds to handles_, and it adds
// TBlobBuffer objects. The result is null for a handle that is not open, and callers test for
// that.
TBlobBuffer* TBlobHandles::findBuffer(int32_t handle) const {
  return static_cast<TBlobBuffer*>(handles_.Find(handle));
}

// A field holding a block number, 0 included, raises just like an unknown handle, so the BLOB has
// to be opened before it is read, changed or freed.
TBlobBuffer& TBlobHandles::bufferOf(const TFieldDescriptor& field, const uint8_t* record) {
  const int32_t reference = GetBlobReference(record, field);
  TBlobBuffer* buffer = isOpenHandle(reference) ? findBuffer(-reference) : nullptr;
  if (buffer == nullptr) raise(KURA_INVALIDBLOBHANDLE);
  return *buffer;
}

TBlobBuffer& TBlobHandles::GetBlobBuffer(int32_t handle) {
  TBlobBuffer* buffer = findBuffer(handle);
  if (buffer == nullptr) raise(KURA_INVALIDBLOBHANDLE);
  return *buffer;
}

// The walk resumes from position inside the container, so visitors only collect pointers and must
// not free buffers along the way.
template <typename Visit>
void TBlobHandles::forEachBuffer(Visit visit) const {
  int32_t position = 0;
  THandleObject* object = nullptr;
  while (handles_.FindNext(position, object)) visit(*static_cast<TBlobBuffer*>(object));
}

// The handle is released first, so the container does not keep a pointer to a deleted buffer.
void TBlobHandles::freeBuffer(TBlobBuffer* buffer) {
  handles_.Release(buffer);
  delete buffer;
}

std::vector<TBlobBuffer*> TBlobHandles::OpenBuffers() const {
  std::vector<TBlobBuffer*> buffers;
  forEachBuffer([&](TBlobBuffer& buffer) { buffers.push_back(&buffer); });
  return buffers;
}

// Makes at most two passes. If the record names block 12 and that read is not Done, source
// supplies the stored reference, say 40, and the second pass reads from 40. The caller gets 40
// back through firstBlock.
void TBlobHandles::loadContents(TBlobChains* chains, IBlobRecordSource* source,
                                const uint8_t* record, const TFieldDescriptor& field,
                                uint32_t& firstBlock, uint32_t& blobId,
                                std::vector<uint8_t>& contents) {
  contents.clear();
  // Block 0 means there is no chain, so an empty value loads even when chains is null.
  if (firstBlock == 0) return;
  // A table without a BLOB file has no chain to name.
  if (chains == nullptr) raise(KURA_MEMOCORRUPT);
  for (int attempt = 0;; ++attempt) {
    const TBlobChainRead result =
        chains->ReadBlobChain(firstBlock, blobId, field.compression, contents);
    if (result == TBlobChainRead::Done) return;
    // A second failure, or a first one with nobody to ask for the stored reference, ends the loop
    // with an error.
    if (attempt > 0 || source == nullptr) chains->File().RaiseBuffersCorrupt();
    // The record buffer is an old copy or the table moved on: take the reference the record
    // holds on disk now.
    if (result == TBlobChainRead::Stale) source->RefreshIfChanged();
    // Comes after the refresh, so that the reference is not taken from caches that another writer
    // has outdated.
    if (!source->ReadStoredBlobReference(GetRecordNumber(record), record, field, firstBlock,
                                         blobId)) {
      raise(KURA_KEYORRECDELETED);
    }
    if (firstBlock == 0) return;
  }
}

uint32_t TBlobHandles::OpenBlob(TBlobChains* chains, IBlobRecordSource* source,
                                const TFieldDescriptor& field, uint8_t* record, bool temporary,
                                uint8_t mode, bool keepOldCopy) {
  const int32_t reference = GetBlobReference(record, field);
  if (reference < 0) {
    TBlobBuffer* shared = isOpenHandle(reference) ? findBuffer(-reference) : nullptr;
    // A handle left in a record buffer after its BLOB was freed.
    if (shared == nullptr) raise(KURA_INVALIDBLOBOFFSET);
    // A lasting open takes over the use that the temporary open counted. UseCount stays 1, and a
    // single FreeBlob then ends the BLOB.
    if (mode == boReadWrite && shared->Temporary && !temporary) {
      shared->Temporary = false;
    } else {
      shared->AddUse();
    }
    return shared->Size();
  }

  // The unique_ptr frees the buffer if Add throws. After release() the catch block below takes
  // over that duty.
  auto owned = std::make_unique<TBlobBuffer>(cursor_);
  TBlobBuffer& buffer = *owned;
  handles_.Add(owned.get());
  owned.release();  // the container holds it now
  try {
    // The buffer keeps its own descriptor, so BindToRecordChains and StoreBlobBlockNumbers can
    // find the field from the buffer alone.
    buffer.FieldDef = field;
    buffer.RecordNumber = GetRecordNumber(record);
    buffer.Mode = mode;
    buffer.Temporary = temporary;
    uint32_t firstBlock = static_cast<uint32_t>(reference);
    uint32_t blobId = GetRecordBlobId(record, field);
    loadContents(chains, source, record, field, firstBlock, blobId, buffer.Data);
    // loadContents may have switched to the reference stored on disk. The record takes it over
    // here, and its BlobId stays readable in the field while the BLOB is open.
    if (firstBlock != static_cast<uint32_t>(reference) ||
        blobId != GetRecordBlobId(record, field)) {
      SetBlobBlockReference(record, field, firstBlock);
      SetRecordBlobId(record, field, blobId);
    }
    buffer.FirstBlock = firstBlock;
    buffer.BlobId = blobId;
    buffer.Modified = false;
    buffer.AddUse();
    if (keepOldCopy) buffer.SaveOldCopy();
  } catch (...) {
    freeBuffer(&buffer);
    throw;
  }
  // The handle goes into the field only after loading has succeeded, so a failed open leaves a
  // block number there and not a dead handle.
  SetBlobHandleReference(record, field, buffer.Handle, buffer.Size());
  return buffer.Size();
}

// While other uses remain, the field keeps its handle: after two opens, the first call only lowers
// UseCount to 1. Edits that were not written before the last call are dropped with the buffer.
void TBlobHandles::FreeBlob(const TFieldDescriptor& field, uint8_t* record) {
  TBlobBuffer& buffer = bufferOf(field, record);
  buffer.RemoveUse();
  if (buffer.UseCount > 0) return;
  // Both values are read from the buffer, so they must be put back before it is deleted.
  SetBlobBlockReference(record, field, buffer.FirstBlock);
  SetRecordBlobId(record, field, buffer.BlobId);
  freeBuffer(&buffer);
}

uint32_t TBlobHandles::GetBlob(const TFieldDescriptor& field, const uint8_t* record, uint32_t n,
                               uint8_t* destination, uint32_t offset) {
  const TBlobBuffer& buffer = bufferOf(field, record);
  // This test also keeps the unsigned subtraction below from wrapping. With 10 bytes, offset 8 and
  // n 5, the count is 2.
  if (offset >= buffer.Size()) return 0;
  const uint32_t count = std::min(n, buffer.Size() - offset);
  std::memcpy(destination, buffer.Data.data() + offset, count);
  return count;
}

void TBlobHandles::PutBlob(const TFieldDescriptor& field, uint8_t* record, uint32_t n,
                           const uint8_t* source, uint32_t offset) {
  TBlobBuffer& buffer = bufferOf(field, record);
  if (buffer.Mode != boReadWrite) return;
  // Summed in 64 bits, since offset 4,294,967,295 plus 2 would wrap to 1 in 32 bits and pass the
  // limit.
  const uint64_t end = uint64_t{offset} + n;
  if (end > kMaxBlobSize) raise(KURA_INVALIDBLOBLEN);
  buffer.Modified = true;
  // Bytes between the old end and offset become zero: 4 bytes, then 3 written at offset 10, give
  // 13 bytes with 4 to 9 zeroed. Growing may move the data, so source must not point into this
  // copy.
  if (buffer.Data.size() < end) buffer.Data.resize(end);
  if (n > 0) std::memcpy(buffer.Data.data() + offset, source, n);
  SetBlobHandleReference(record, field, buffer.Handle, buffer.Size());
}

void TBlobHandles::TruncateBlob(const TFieldDescriptor& field, uint8_t* record, uint32_t n) {
  // A length past the longest BLOB is refused as a write past it is, before anything is allocated.
  if (n > kMaxBlobSize) raise(KURA_INVALIDBLOBLEN);
  TBlobBuffer& buffer = bufferOf(field, record);
  if (buffer.Mode != boReadWrite) return;
  // Set here because SetSize leaves the flag alone when the length is already n. Clearing a BLOB
  // that is already empty therefore still counts as a change.
  buffer.Modified = true;
  buffer.SetSize(n);
  SetBlobHandleReference(record, field, buffer.Handle, buffer.Size());
}

uint32_t TBlobHandles::GetBlobSize(const TFieldDescriptor& field, const uint8_t* record) {
  return bufferOf(field, record).Size();
}

void TBlobHandles::FreeAllBlobs(bool all) {
  // Collected first and freed afterwards, because freeing changes the container that the walk runs
  // over.
  std::vector<TBlobBuffer*> doomed;
  forEachBuffer([&](TBlobBuffer& buffer) {
    if (all || buffer.Temporary) doomed.push_back(&buffer);
  });
  for (TBlobBuffer* buffer : doomed) freeBuffer(buffer);
}

// ---- Record operations ----

void TBlobHandles::ClearRecordBlobs(TBlobChains* chains, IBlobRecordSource* source, uint8_t* record,
                                    const std::vector<TFieldDescriptor>& fields) {
  for (const TFieldDescriptor& field : fields) {
    if (field.type != edtBlob) continue;
    // The open is needed although the contents are dropped: it fills in FirstBlock and BlobId,
    // which WriteModifiedBlobs passes to WriteEmptyBlob.
    OpenBlob(chains, source, field, record, true, boReadWrite, false);
    TruncateBlob(field, record, 0);
  }
}

// Handles in the BLOB fields of newRecord are overwritten, so its open copies must be collected
// with RecordBuffers beforehand.
void TBlobHandles::InheritSlotBlobs(const uint8_t* slotRecord, uint8_t* newRecord,
                                    const std::vector<TFieldDescriptor>& fields) {
  for (const TFieldDescriptor& field : fields) {
    if (field.type != edtBlob) continue;
    // A stored record never holds a handle: a negative number there is damage.
    const int32_t block = GetBlobReference(slotRecord, field);
    if (block < 0) raise(KURA_MEMOCORRUPT);
    SetBlobBlockReference(newRecord, field, static_cast<uint32_t>(block));
    SetRecordBlobId(newRecord, field, GetRecordBlobId(slotRecord, field));
  }
}

// Fields without an open handle are skipped, not refused as in bufferOf. The pointers come in
// field order and hold until their buffers are freed.
std::vector<TBlobBuffer*> TBlobHandles::RecordBuffers(
    const uint8_t* record, const std::vector<TFieldDescriptor>& fields) const {
  std::vector<TBlobBuffer*> buffers;
  for (const TFieldDescriptor& field : fields) {
    if (field.type != edtBlob) continue;
    const int32_t reference = GetBlobReference(record, field);
    TBlobBuffer* buffer = isOpenHandle(reference) ? findBuffer(-reference) : nullptr;
    if (buffer != nullptr) buffers.push_back(buffer);
  }
  return buffers;
}

void TBlobHandles::BindToRecordChains(const uint8_t* ownChains, uint32_t recordNumber,
                                      const std::vector<TBlobBuffer*>& buffers) {
  for (TBlobBuffer* buffer : buffers) {
    if (buffer->Mode == boRecord) continue;
    // A stored record never holds a handle; a slot being filled holds none yet.
    const int32_t own = std::max(GetBlobReference(ownChains, buffer->FieldDef), 0);
    // A copy opened from a record with chain 12 and now written to one whose field names 30 takes
    // 30 and is marked modified, so its bytes do get written there.
    if (buffer->FirstBlock != static_cast<uint32_t>(own)) {
      buffer->FirstBlock = static_cast<uint32_t>(own);
      buffer->Modified = true;
    }
    // Gives the copies one common number, which WriteModifiedBlobs demands before it writes.
    buffer->RecordNumber = recordNumber;
  }
}

void TBlobHandles::StoreBlobBlockNumbers(uint8_t* record, bool takeFromRecord,
                                         const std::vector<TBlobBuffer*>& buffers) {
  for (TBlobBuffer* buffer : buffers) {
    if (buffer->Mode == boRecord) continue;
    if (!takeFromRecord) {
      // This replaces the negated handle, so from here on the field no longer leads to the buffer.
      SetBlobBlockReference(record, buffer->FieldDef, buffer->FirstBlock);
    } else if (buffer->FirstBlock == 0) {
      const int32_t block = GetBlobReference(record, buffer->FieldDef);
      // A negative number is a handle and 0 is no chain, so in both cases FirstBlock stays 0.
      if (block > 0) buffer->FirstBlock = static_cast<uint32_t>(block);
    }
  }
}

// Has to run before WriteModifiedBlobs, which passes BlobId on to the chain. In the reverse order
// the chain would get the old id while the record held the new one.
void TBlobHandles::AssignNewBlobIds(uint8_t* record, TDataFile& table,
                                    const std::vector<TBlobBuffer*>& buffers) {
  for (TBlobBuffer* buffer : buffers) {
    if (!buffer->Modified || buffer->Mode == boRecord) continue;
    buffer->BlobId = table.IncrementLastBlobId();
    SetRecordBlobId(record, buffer->FieldDef, buffer->BlobId);
  }
}

bool TBlobHandles::WriteModifiedBlobs(TBlobChains& chains,
                                      const std::vector<TBlobBuffer*>& buffers) {
  std::vector<TBlobBuffer*> modified;
  for (TBlobBuffer* buffer : buffers) {
    if (buffer->Modified && buffer->Mode != boRecord) modified.push_back(buffer);
  }
  // Checked before anything is written: one record's BLOBs per write.
  for (const TBlobBuffer* buffer : modified) {
    if (buffer->RecordNumber != modified.front()->RecordNumber) raise(KURA_MEMOCORRUPT);
  }
  for (TBlobBuffer* buffer : modified) {
    if (buffer->Size() == 0) {
      chains.WriteEmptyBlob(buffer->FirstBlock, buffer->BlobId);
    } else {
      // The chain may start at a different block after the write. The record learns of it through
      // StoreBlobBlockNumbers without takeFromRecord, or when FreeBlob drops the last use.
      buffer->FirstBlock = chains.WriteBlobChain(buffer->FirstBlock, buffer->BlobId,
                                                 buffer->FieldDef.compression, buffer->Data);
      buffer->Modified = false;
    }
  }
  return !modified.empty();
}

void TBlobHandles::FreeUnmodifiedBlobs(uint8_t* record,
                                       const std::vector<TFieldDescriptor>& fields) {
  for (const TFieldDescriptor& field : fields) {
    if (field.type != edtBlob) continue;
    const int32_t reference = GetBlobReference(record, field);
    TBlobBuffer* buffer = isOpenHandle(reference) ? findBuffer(-reference) : nullptr;
    // A modified copy that is not temporary stays open, so its edits survive. FreeBlob drops one
    // use only, so a shared buffer can stay open as well.
    if (buffer != nullptr && (!buffer->Modified || buffer->Temporary)) FreeBlob(field, record);
  }
}

void TBlobHandles::ReleaseRecordBlobs(uint8_t* record,
                                      const std::vector<TFieldDescriptor>& fields) {
  // With no copy open no field can name one: a walk that reads BLOB fields without opening them
  // pays one look at the handles per record, not one per field.
  if (handles_.Count() == 0) return;
  for (const TFieldDescriptor& field : fields) {
    if (field.type != edtBlob) continue;
    const int32_t reference = GetBlobReference(record, field);
    // The lookup comes first because FreeBlob raises for a handle that is not open.
    if (isOpenHandle(reference) && findBuffer(-reference) != nullptr) FreeBlob(field, record);
  }
}

// The returned reader keeps this, chains and source as plain pointers, so it must not be called
// after any of them is gone.
TBlobContentReader TBlobHandles::ContentReader(TBlobChains* chains, IBlobRecordSource* source) {
  return [this, chains, source](const TFieldDescriptor& field, const uint8_t* record) {
    const int32_t reference = GetBlobReference(record, field);
    if (reference < 0) {
      TBlobBuffer* buffer = isOpenHandle(reference) ? findBuffer(-reference) : nullptr;
      if (buffer == nullptr) raise(KURA_INVALIDBLOBOFFSET);
      return buffer->Data;
    }
    // The record is const here, so a reference refreshed by loadContents stays in these locals. No
    // handle is opened, and the caller gets its own copy of the bytes.
    uint32_t firstBlock = static_cast<uint32_t>(reference);
    uint32_t blobId = GetRecordBlobId(record, field);
    std::vector<uint8_t> contents;
    loadContents(chains, source, record, field, firstBlock, blobId, contents);
    return contents;
  };
}

}  // namespace kura
