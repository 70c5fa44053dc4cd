#include "engine/storage/tables/blob_chain.h"

#include <algorithm>
#include <cstring>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/tables/table_codec.h"

namespace kura {

namespace {

// Decompressed BLOB contents never exceed what a 32-bit signed length can name.
constexpr size_t kMaxBlobContents = INT32_MAX;

// Keeps one block pinned and releases it when it goes out of scope, also on a raise.
class TPinnedBlock {
 public:
  explicit TPinnedBlock(TBlobChains& chains) : chains_(chains) {}
  ~TPinnedBlock() { release(); }
  TPinnedBlock(const TPinnedBlock&) = delete;
  TPinnedBlock& operator=(const TPinnedBlock&) = delete;

  TBlock* operator->() const { return block_; }
  TBlock*& Slot() { return block_; }
  void release() {
    chains_.ReleaseBlobBlock(block_);
    block_ = nullptr;
  }
  // Releases the block held and holds next instead.
  void replace(TBlock* next) {
    release();
    block_ = next;
  }

 private:
  TBlobChains& chains_;
  TBlock* block_ = nullptr;
};

}  // namespace

TBlobChains::TBlobChains(TBlobFile& file, const TEngineCompression& compression,
                         IUnitReader* cursor)
    : file_(file), compression_(compression), cursor_(cursor) {}

void TBlobChains::SetFreeBlobBlock(uint32_t block) {
  file_.SetFreeBlock(static_cast<int32_t>(block));
}

bool TBlobChains::FetchBlobBlock(uint32_t n, bool allowReadAhead, TBlock*& block,
                                 uint32_t readAheadCount) {
  requestedReadAhead_ = readAheadCount;
  block = nullptr;
  // Beyond the next new block the cache would read past the end of the file.
  if (n == 0 || n > file_.Header().nextNewBlock) file_.RaiseBuffersCorrupt();
  TBuffer* buffer = nullptr;
  if (!file_.GetBuffer(cursor_, 0, buffer, 1, allowReadAhead, n)) return false;
  block = static_cast<TBlock*>(buffer);
  return true;
}

TBlock* TBlobChains::fetchForWrite(uint32_t n, uint32_t readAheadCount) {
  TBlock* block = nullptr;
  // Under the write lock nobody else can have changed the table: a reported change means the
  // caches no longer agree with the file.
  if (!FetchBlobBlock(n, readAheadCount > 1, block, readAheadCount)) file_.RaiseBuffersCorrupt();
  return block;
}

void TBlobChains::AllocateBlobBlock(TBlock*& block) {
  block = nullptr;
  const int32_t head = file_.Header().freeBlock;
  if (head != 0 && (head < 0 || !file_.IsValidBlock(head))) file_.RaiseBuffersCorrupt();
  TPinnedBlock taken(*this);
  taken.Slot() = fetchForWrite(GetFreeBlobBlock(), 1);
  if (head != 0) {
    // A free block belongs to no chain: no previous block, no BLOB id, no length. A head that
    // points into a live chain would hand out a block of another record's BLOB.
    const TBlockHeader& header = taken->Header();
    if (header.prevBlock != 0 || header.blobId != 0 || header.totalLength != 0) {
      file_.RaiseBuffersCorrupt();
    }
    const uint32_t next = header.nextBlock;
    if (next == static_cast<uint32_t>(head) || !file_.IsValidBlock(next)) {
      file_.RaiseBuffersCorrupt();
    }
    SetFreeBlobBlock(next);
  }
  // Zeroed through the setters rather than TBuffer::Clear: Clear would also drop the cache's
  // write-back mark of a block that is still queued.
  taken->SetPrevBlock(0);
  taken->SetNextBlock(0);
  taken->SetUsedLength(0);
  taken->SetBlobId(0);
  taken->SetTotalLength(0);
  std::memset(taken->Data(), 0, taken->Size());
  taken->SetDirty(true);
  std::swap(block, taken.Slot());
}

void TBlobChains::checkLink(uint32_t next, const std::unordered_set<uint32_t>& visited) {
  if (next == 0 || !file_.IsValidBlock(next) || visited.count(next) != 0) {
    file_.RaiseBuffersCorrupt();
  }
}

uint32_t TBlobChains::blocksFor(uint64_t remaining) const {
  const uint64_t size = BlockDataSize();
  return static_cast<uint32_t>(std::max<uint64_t>(1, (remaining + size - 1) / size));
}

TBlobChainRead TBlobChains::ReadBlobChain(uint32_t firstBlock, uint32_t blobId,
                                          int compressionLevel, std::vector<uint8_t>& contents) {
  contents.clear();
  if (firstBlock == 0) return TBlobChainRead::Done;
  const uint32_t dataSize = BlockDataSize();
  TPinnedBlock current(*this);
  if (!FetchBlobBlock(firstBlock, false, current.Slot(), 1)) return TBlobChainRead::Changed;
  if (current->Header().blobId != blobId) return TBlobChainRead::Stale;
  const uint32_t total = current->Header().totalLength;
  // A stored length that not even every block of the file together could hold is damage, not a
  // reason to allocate that much.
  if (uint64_t{total} > uint64_t{file_.GetUnitCount()} * dataSize) file_.RaiseBuffersCorrupt();
  std::vector<uint8_t> stored(total);
  std::unordered_set<uint32_t> visited{firstBlock};
  uint32_t read = 0;
  while (read < total) {
    if (current->PinCount() > 1 || current->Header().usedLength > dataSize) {
      file_.RaiseBuffersCorrupt();
    }
    const uint32_t count = std::min(dataSize, total - read);
    const uint32_t got = current->ReadData(0, count, stored.data() + read);
    read += got;
    if (got < count || read == total) break;
    const uint32_t next = current->Header().nextBlock;
    if (next == 0) break;
    checkLink(next, visited);
    visited.insert(next);
    current.release();
    if (!FetchBlobBlock(next, true, current.Slot(), blocksFor(total - read))) {
      return TBlobChainRead::Changed;
    }
  }
  current.release();
  if (read != total) RaiseTableError(KURA_ENDOFBLOB, file_.GetTableName(), file_.GetDatabaseName());
  if (compressionLevel > 0 && total > 0) {
    contents = compression_.DecompressBuffer(stored.data(), total, kMaxBlobContents);
  } else {
    contents = std::move(stored);
  }
  return TBlobChainRead::Done;
}

uint32_t TBlobChains::WriteBlobChain(uint32_t firstBlock, uint32_t blobId, int compressionLevel,
                                     const std::vector<uint8_t>& contents) {
  if (contents.empty()) {
    WriteEmptyBlob(firstBlock, blobId);
    return firstBlock;
  }
  // The compressed form goes into a buffer of its own: the caller's contents stay readable.
  std::vector<uint8_t> compressed;
  const uint8_t* stored = contents.data();
  uint64_t size = contents.size();
  if (compressionLevel > 0) {
    compressed =
        compression_.CompressBuffer(contents.data(), static_cast<uint32_t>(size), compressionLevel);
    stored = compressed.data();
    size = compressed.size();
  }
  if (size > UINT32_MAX)
    RaiseTableError(KURA_INVALIDBLOBLEN, file_.GetTableName(), file_.GetDatabaseName());

  const uint32_t dataSize = BlockDataSize();
  TPinnedBlock current(*this);
  uint64_t old = 0;
  if (firstBlock != 0) {
    if (!file_.IsValidBlock(firstBlock)) file_.RaiseBuffersCorrupt();
    current.Slot() = fetchForWrite(firstBlock, 1);
    old = current->Header().totalLength;
  } else {
    AllocateBlobBlock(current.Slot());
    firstBlock = current->UnitNumber();
  }
  current->SetPrevBlock(0);
  current->SetBlobId(blobId);
  current->SetTotalLength(static_cast<uint32_t>(size));

  std::unordered_set<uint32_t> visited{firstBlock};
  uint64_t written = 0;
  while (true) {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(dataSize, size - written));
    current->WriteData(0, count, stored + written);
    written += count;
    if (written == size) break;
    TBlock* next = nullptr;
    const uint32_t link = current->Header().nextBlock;
    if (link != 0) {
      checkLink(link, visited);
      next = fetchForWrite(link, blocksFor(old > written ? old - written : 0));
    } else {
      AllocateBlobBlock(next);
      if (visited.count(next->UnitNumber()) != 0) {
        // The free chain handed out a block of this very chain.
        ReleaseBlobBlock(next);
        file_.RaiseBuffersCorrupt();
      }
    }
    visited.insert(next->UnitNumber());
    current->SetNextBlock(next->UnitNumber());
    next->SetPrevBlock(current->UnitNumber());
    next->SetBlobId(0);
    next->SetTotalLength(0);
    current.replace(next);
  }
  return firstBlock;
}

void TBlobChains::WriteEmptyBlob(uint32_t firstBlock, uint32_t blobId) {
  if (firstBlock == 0) return;
  if (!file_.IsValidBlock(firstBlock)) file_.RaiseBuffersCorrupt();
  TPinnedBlock first(*this);
  first.Slot() = fetchForWrite(firstBlock, 1);
  first->SetTotalLength(0);
  first->SetBlobId(blobId);
}

void TBlobChains::FreeBlobChain(uint32_t firstBlock) {
  if (firstBlock == 0) return;
  if (!file_.IsValidBlock(firstBlock)) file_.RaiseBuffersCorrupt();
  // Walk the whole chain first, so that a damaged one is refused before the free chain changes.
  std::unordered_set<uint32_t> visited{firstBlock};
  TPinnedBlock current(*this);
  current.Slot() = fetchForWrite(firstBlock, 1);
  while (true) {
    const uint32_t next = current->Header().nextBlock;
    if (next == 0) break;
    checkLink(next, visited);
    visited.insert(next);
    current.replace(nullptr);
    current.Slot() = fetchForWrite(next, 1);
  }
  const int32_t head = file_.Header().freeBlock;
  if (head < 0 || !file_.IsValidBlock(head) || visited.count(static_cast<uint32_t>(head)) != 0) {
    file_.RaiseBuffersCorrupt();
  }
  current->SetNextBlock(static_cast<uint32_t>(head));
  current.release();
  // Every block of the free chain looks free: no previous block, no BLOB id, no length
  // (AllocateBlobBlock refuses a head that does not).
  for (uint32_t n : visited) {
    current.Slot() = fetchForWrite(n, 1);
    current->SetPrevBlock(0);
    current->SetBlobId(0);
    current->SetTotalLength(0);
    current.release();
  }
  SetFreeBlobBlock(firstBlock);
}

}  // namespace kura
