// TBlobChains: the block chains of BLOB contents in a table's BLOB file, as a cursor fetches,
// allocates and releases their blocks and reads and writes whole values through them.
//
// A BLOB is stored as a chain of blocks linked through NextBlock. The chain's first block carries
// the BlobId that the owning record's field must match and the stored (possibly compressed)
// length; every block but the last one needed is full. A chain may run on past the last block
// needed: blocks left from a longer earlier value stay linked and the next longer write reuses
// them. Freed chains go to the head of the BLOB file's free-block chain, which allocation takes
// from before the file grows.
//
// A damaged chain - a block number outside the file, a loop, a block claiming more data than it
// holds, a stored length larger than the whole file - is refused with 8963 before anything is
// copied or changed beyond it; a chain that ends before its stored length raises 8711.
//
// Compression: with a level above 0 the contents are stored as the engine's compression
// procedure makes them and read back through its decompression procedure. The caller's contents
// are never replaced by the compressed form.
//
// Thread-safety: one thread at a time, under the table locks that the owning cursor holds (reads
// inside its read section, writes and frees inside a record operation's write lock).
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/storage/files/engine_compression.h"
#include "engine/storage/tables/blob_file.h"

namespace kura {

// The outcome of reading a chain.
enum class TBlobChainRead {
  Done,     // the contents were read
  Changed,  // another writer changed the table; the caches were refreshed, start again
  Stale,    // the chain's BlobId is not the record's: the record is an old copy
};

class TBlobChains {
 public:
  // file is the table's BLOB file, compression the engine's procedures (both must outlive this
  // object). cursor is handed to the page cache for its read lock and may be nullptr.
  TBlobChains(TBlobFile& file, const TEngineCompression& compression,
              IUnitReader* cursor = nullptr);

  TBlobChains(const TBlobChains&) = delete;
  TBlobChains& operator=(const TBlobChains&) = delete;

  TBlobFile& File() const { return file_; }
  // Data bytes per block: the block size - 18.
  uint32_t BlockDataSize() const { return file_.GetDataSize(); }

  // ---- Block access ----

  // The head of the free-block chain, or the next new block when the chain is empty.
  uint32_t GetFreeBlobBlock() const { return file_.GetFreeBlock(); }
  // Makes block the head of the free-block chain.
  void SetFreeBlobBlock(uint32_t block);

  // Records readAheadCount as the requested read-ahead and gives block n, pinned, reading forward.
  // n equal to the next new block appends a block. Returns false (no block) when the table was
  // found changed on disk and the caches were refreshed: the caller starts its work again.
  // Raises 8963 for 0 or a number beyond the next new block.
  bool FetchBlobBlock(uint32_t n, bool allowReadAhead, TBlock*& block, uint32_t readAheadCount);
  // Gives a pinned block with a zero header and zero data: the head of the free-block chain (which
  // advances to its next block) or, when the chain is empty, a block appended to the file. Raises
  // 8963 when the free chain is damaged (head or its link outside the file, a block linking to
  // itself) or the table changed under the write lock; 9479 when the file may not grow.
  void AllocateBlobBlock(TBlock*& block);
  // Unpins block; a changed block is queued for writing. Nothing for nullptr.
  void ReleaseBlobBlock(TBlock* block) { file_.ReleaseBuffer(block); }
  // The read-ahead the last fetch asked for.
  uint32_t RequestedReadAhead() const { return requestedReadAhead_; }

  // ---- Whole chains ----

  // Reads the value whose chain starts at firstBlock into contents (emptied first; nothing read
  // for block 0), decompressed when compressionLevel is above 0. Changed and Stale leave contents
  // empty and no block pinned. Raises 8963 for a damaged chain, 8711 for a chain shorter than its
  // stored length, 15002 for stored bytes that do not decompress.
  TBlobChainRead ReadBlobChain(uint32_t firstBlock, uint32_t blobId, int compressionLevel,
                               std::vector<uint8_t>& contents);

  // Writes contents (compressed into a separate buffer when compressionLevel is above 0) into
  // the chain that starts at firstBlock, reusing its blocks and taking new ones when it is too
  // short, or into a new chain when firstBlock is 0. The first block gets blobId and the stored
  // length. Returns the chain's first block. Empty contents go to WriteEmptyBlob.
  // REQUIRES: the table's write lock is held.
  // Raises 8963 for a damaged chain or free chain, 9479 when the file may not grow, 15001 when
  // compression fails. Blocks changed before a failure stay changed in the cache: the record
  // operation discards the table's changes.
  uint32_t WriteBlobChain(uint32_t firstBlock, uint32_t blobId, int compressionLevel,
                          const std::vector<uint8_t>& contents);
  // Marks the chain at firstBlock as holding an empty value stamped blobId (its blocks stay
  // linked for reuse); nothing for block 0. Raises 8963 for a block outside the file.
  void WriteEmptyBlob(uint32_t firstBlock, uint32_t blobId);

  // Puts every block linked from firstBlock at the head of the free-block chain; every block's
  // previous-block link, BlobId and stored length become 0, so a record still naming the chain is
  // found stale and each block looks free to AllocateBlobBlock.
  // The whole chain is checked before anything changes: a damaged chain raises 8963 and leaves
  // the file as it was. Nothing for block 0. REQUIRES: the table's write lock is held.
  void FreeBlobChain(uint32_t firstBlock);

 private:
  // FetchBlobBlock for a caller holding the write lock: a reported change raises 8963.
  TBlock* fetchForWrite(uint32_t n, uint32_t readAheadCount);
  // Raises 8963 unless next is a block of the file not met before in this chain.
  void checkLink(uint32_t next, const std::unordered_set<uint32_t>& visited);
  // Blocks still needed for remaining bytes, at least 1.
  uint32_t blocksFor(uint64_t remaining) const;

  TBlobFile& file_;
  const TEngineCompression& compression_;
  IUnitReader* cursor_;
  uint32_t requestedReadAhead_ = 0;
};

}  // namespace kura
