/*
 * Keeps the blocks of a table's BLOB file in the page cache and the file header that says where
 * the next block comes from. A block is decoded from its enciphered image on load and encoded
 * again on save; in between, the setters and WriteData change the plain copy and mark it dirty.
 * The header's free-block head and next new block drive allocation: GetFreeBlock offers a number,
 * and AfterAppend or SetFreeBlock moves the header on. Open or CreateFile must come first, since
 * block checks rest on that header.
 */
#include "engine/storage/tables/blob_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/tables/table_codec.h"
#include "engine/storage/tables/table_file_area.h"

namespace kura {

// ---- TBlock ----

TBlock::TBlock(TBlobFile& owner, uint8_t* bytes) : TBuffer(owner, bytes) {}

// The cast to TBlock holds only when the source belongs to a BLOB file; for another owner this
// block's header stays as it was.
void TBlock::Assign(const TBuffer& other) {
  TBuffer::AssignCommon(other);
  // The buffers of a BLOB file are its blocks.
  if (dynamic_cast<const TBlobFile*>(&other.Owner()) != nullptr) {
    header_ = static_cast<const TBlock&>(other).header_;
  }
}

void TBlock::Clear(int initValue) {
  TBuffer::ClearCommon(initValue);
  header_ = TBlockHeader();
}

void TBlock::LoadFromDisk(const uint8_t* source) {
  // A block that is pinned, dirty or marked to skip keeps its decoded header, so links changed in
  // memory are not replaced by those on disk.
  if (PinCount() > 0 || Dirty() || SkipNextLoad()) {
    TBuffer::LoadCommon(source);  // uses up the skip mark
    return;
  }
  TTableCipher* cipher = static_cast<TBlobFile&>(Owner()).Cipher();
  // Deciphering works in place and source is const, hence the copy. Header and data form one
  // enciphered buffer, so neither can be decoded before the whole is deciphered.
  std::vector<uint8_t> image(source, source + kBlockHeaderSize + Size());
  if (cipher != nullptr) cipher->DecryptBuffer(image.data(), image.size());
  header_ = DecodeBlockHeader(image.data());
  TBuffer::LoadCommon(image.data() + kBlockHeaderSize);
}

void TBlock::SaveToDisk(uint8_t* destination) {
  EncodeBlockHeader(header_, destination);
  TBuffer::SaveCommon(destination + kBlockHeaderSize);
  // Enciphering comes last and touches only destination; the cached block stays plain and usable.
  TTableCipher* cipher = static_cast<TBlobFile&>(Owner()).Cipher();
  if (cipher != nullptr) cipher->EncryptBuffer(destination, kBlockHeaderSize + Size());
}

namespace {
template <typename T>
void setField(TBlock& block, T& field, T value) {
  if (field == value) return;
  field = value;
  block.SetDirty(true);
}
}  // namespace

void TBlock::SetPrevBlock(uint32_t block) { setField(*this, header_.prevBlock, block); }
void TBlock::SetNextBlock(uint32_t block) { setField(*this, header_.nextBlock, block); }
void TBlock::SetUsedLength(uint16_t length) { setField(*this, header_.usedLength, length); }
void TBlock::SetBlobId(uint32_t id) { setField(*this, header_.blobId, id); }
void TBlock::SetTotalLength(uint32_t length) { setField(*this, header_.totalLength, length); }

uint16_t TBlock::ReadData(uint16_t offset, uint32_t count, uint8_t* destination) {
  if (count > Size())
    RaiseTableError(KURA_INVALIDBLOBLEN, Owner().GetTableName(), Owner().GetDatabaseName());
  // A damaged UsedLength never lets a read run past the block.
  uint32_t used = std::min<uint32_t>(header_.usedLength, Size());
  // With usedLength 100, offset 90 and count 30, 10 bytes are copied and 10 returned.
  // ReadBlobChain takes such a short count as the end of the chain.
  uint32_t available = offset < used ? used - offset : 0;
  count = std::min(count, available);
  std::memcpy(destination, Data() + offset, count);
  return static_cast<uint16_t>(count);
}

uint16_t TBlock::WriteData(uint16_t offset, uint32_t count, const uint8_t* source) {
  // Testing count by itself first keeps offset + count from wrapping: offset 1 with count
  // 4294967295 would add up to 0 and pass.
  if (count > Size() || uint32_t{offset} + count > Size())
    RaiseTableError(KURA_INVALIDBLOBLEN, Owner().GetTableName(), Owner().GetDatabaseName());
  // The length is set, not raised to a maximum, so a shorter rewrite also hides the old bytes
  // behind it.
  header_.usedLength = static_cast<uint16_t>(offset + count);
  std::memcpy(Data() + offset, source, count);
  SetDirty(true);
  return static_cast<uint16_t>(count);
}

// ---- TBlobFile ----

TBlobFile::TBlobFile(TFileServices& services, std::string name, bool inMemory,
                     IBufferedFileOwner* owner, const TTableFileSettings& settings,
                     uint32_t blockSize)
    : TBufferedFileOf(services, std::move(name), inMemory, owner),
      settings_(settings),
      blockSize_(std::clamp(blockSize, kMinBlobBlockSize, kMaxBlobBlockSize)) {}

void TBlobFile::Open() {
  TBufferedFile::Open();
  ReadBack();
}

void TBlobFile::ReadBack() {
  // If the read raises, no values of an earlier header remain.
  header_ = TBlobHeader();
  ReadHeader();
  CheckTableFileFormat(header_.version, header_.signature, settings_.signatureDigest,
                       GetTableName(), GetDatabaseName());
  ResetStatistics();
}

// Takes a header that was already read, without touching the file or checking its format; nothing
// in it is pending for writing.
void TBlobFile::AdoptReadBack(const TBlobHeader& header) {
  header_ = header;
  header_.headerChanged = 0;
  ResetStatistics();
}

void TBlobFile::CreateFile() {
  TBufferedFile::CreateFile();
  header_ = TBlobHeader();
  header_.version = kTableFormatVersion;
  header_.signature = settings_.signatureDigest;
  // Numbering starts at 1 because 0 stands for no block in links and in the free-block head.
  header_.nextNewBlock = 1;
  header_.headerChanged = 1;
}

std::unique_ptr<TBuffer> TBlobFile::NewBuffer() { return MakeInlineBuffer<TBlock>(*this); }

void TBlobFile::RaiseBuffersCorrupt() {
  RaiseTableError(KURA_MEMOCORRUPT, GetTableName(), GetDatabaseName());
}

void TBlobFile::CheckCanGrow() {
  if (LogicalSize() > settings_.layout.MaxFileSize) {
    RaiseTableError(KURA_TABLEFULL, GetTableName(), GetDatabaseName());
  }
}

void TBlobFile::AfterAppend() {
  // The appended block becomes valid only here: with nextNewBlock 5, block 5 fails IsValidBlock
  // before this step and passes after it.
  ++header_.nextNewBlock;
  header_.headerChanged = 1;
}

uint32_t TBlobFile::GetMaxBuffers() {
  return ComputeMaxBuffers(settings_.engine.MaxTableBlobBufferSize,
                           settings_.engine.MaxTableBlobBufferCount, GetDataSize(), sizeof(TBlock),
                           true);
}

uint32_t TBlobFile::GetUnitCount() {
  // The test for 0 keeps the subtraction from wrapping to 4294967295.
  return header_.nextNewBlock > 0 ? header_.nextNewBlock - 1 : 0;
}

void TBlobFile::ReadHeader() {
  uint8_t bytes[kBlobHeaderSize];
  ReadFileArea(*this, 0, bytes, kBlobHeaderSize, cipher_);
  header_ = DecodeBlobHeader(bytes);
  // The flag byte stored in the file is ignored, as the header just read has no unsaved change.
  header_.headerChanged = 0;
}

bool TBlobFile::WriteHeader(bool force) {
  return WriteTableHeader<kBlobHeaderSize>(*this, header_, force, cipher_, EncodeBlobHeader);
}

void TBlobFile::MarkHeaderChanged() { MarkTableHeaderChanged(*this, header_); }

void TBlobFile::Truncate() {
  TBufferedFile::Truncate();
  header_.version = kTableFormatVersion;
  header_.changeCount = 0;
  header_.nextNewBlock = 1;
  // The old free chain names blocks that are gone, so it is emptied together with the block
  // numbering. The signature is kept.
  header_.freeBlock = 0;
  header_.headerChanged = 1;
}

bool TBlobFile::VerifyHeader() {
  if (!IsValidBlock(header_.freeBlock)) {
    RaiseTableError(KURA_HEADERCORRUPT, GetTableName(), GetDatabaseName());
  }
  return true;
}

bool TBlobFile::RefreshHeader() {
  // Saved first, because ReadHeader replaces the whole header, including the count to compare
  // with.
  uint32_t before = header_.changeCount;
  ReadHeader();
  return header_.changeCount != before;
}

uint32_t TBlobFile::GetFreeBlock() const {
  return header_.freeBlock != 0 ? static_cast<uint32_t>(header_.freeBlock) : header_.nextNewBlock;
}

void TBlobFile::SetFreeBlock(int32_t block) {
  if (header_.freeBlock == block) return;
  header_.freeBlock = block;
  header_.headerChanged = 1;
}

bool TBlobFile::IsValidBlock(int64_t block) const {
  // Links and the free-block head may be 0, so a caller that needs a real block tests for 0
  // itself. With nextNewBlock 5, blocks 1 to 4 pass; a negative head fails.
  if (block == 0) return true;
  return block >= 1 && block <= int64_t{header_.nextNewBlock} - 1;
}

}  // namespace kura
