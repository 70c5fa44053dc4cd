// TBlobFile: the BLOB file of a table over the page cache, and TBlock, one cached block.
//
// The file holds the 512-byte BLOB header (blob_header.h) and blocks of the table's BLOB block
// size numbered from 1, each an 18-byte block header and block size - 18 data bytes. A BLOB is a
// chain of blocks linked through NextBlock. When the table is encrypted the header is enciphered
// as one buffer and every block as one; images in memory are plain.
//
// Thread-safety: used by one thread at a time under its table's locking (see TBufferedFile).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/files/buffered_file.h"
#include "engine/storage/tables/blob_header.h"
#include "engine/storage/tables/table_cipher.h"
#include "engine/storage/tables/table_file_settings.h"

namespace kura {

class TBlobFile;
class TRemoteMessage;

class TBlock : public TBuffer {
 public:
  // bytes: room for the block's data bytes (TBufferedFile::MakeInlineBuffer).
  TBlock(TBlobFile& owner, uint8_t* bytes);

  void Assign(const TBuffer& other);
  void Clear(int initValue);
  void LoadFromDisk(const uint8_t* source);
  void SaveToDisk(uint8_t* destination);

  // Setters mark the block changed only when the value differs.
  const TBlockHeader& Header() const { return header_; }
  void SetPrevBlock(uint32_t block);
  void SetNextBlock(uint32_t block);
  void SetUsedLength(uint16_t length);
  void SetBlobId(uint32_t id);
  void SetTotalLength(uint32_t length);

  // Copies up to count bytes from data offset into destination, no more than UsedLength - offset
  // (0 when offset is beyond it); returns the count copied. Raises 10029 when count exceeds the
  // block's data size.
  uint16_t ReadData(uint16_t offset, uint32_t count, uint8_t* destination);
  // Copies count bytes into the data at offset and sets UsedLength to offset + count. Raises 10029
  // when offset + count exceeds the block's data size.
  uint16_t WriteData(uint16_t offset, uint32_t count, const uint8_t* source);

 private:
  TBlockHeader header_;
};

class TBlobFile final : public TBufferedFileOf<TBlock> {
 public:
  // blockSize is the table's BLOB block size (64..65,536).
  TBlobFile(TFileServices& services, std::string name, bool inMemory, IBufferedFileOwner* owner,
            const TTableFileSettings& settings, uint32_t blockSize);

  // Opens the file and reads and checks its header (12035, 12036).
  void Open() override;
  // The reading half of Open, on the open file (as TDataFile::ReadBack).
  void ReadBack();
  // As TDataFile::AdoptReadBack.
  void AdoptReadBack(const TBlobHeader& header);
  // Creates the file with a fresh header image (version 6, next block 1, marked changed).
  void CreateFile() override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;  // 8963
  void CheckCanGrow() override;                      // 9479
  void AfterAppend() override;
  uint32_t GetMaxBuffers() override;
  uint32_t GetUnitSize() override { return blockSize_; }
  uint32_t GetDataSize() override { return blockSize_ - kBlockHeaderSize; }
  int64_t GetDataOffset() override { return kBlobHeaderSize; }
  uint32_t GetUnitCount() override;
  uint32_t GetChangeCount() override { return header_.changeCount; }
  uint32_t GetGrowStep() override { return 32; }

  void ReadHeader() override;
  bool WriteHeader(bool force) override;
  void MarkHeaderChanged() override;
  void Truncate() override;
  // Raises 8961 unless the free-block head is a valid block.
  bool VerifyHeader() override;
  bool RefreshHeader() override;

  // The header a remote client keeps (table_remote_state.cpp).
  void WriteRemoteDefinition(TRemoteMessage& reply) const;
  void ReadRemoteDefinition(TRemoteMessage& reply);
  const TBlobHeader& Header() const { return header_; }
  // For the repair of the header only (the caller marks it changed).
  TBlobHeader& HeaderForRepair() { return header_; }
  // The free-block head, or the next new block when the free chain is empty.
  uint32_t GetFreeBlock() const;
  void SetFreeBlock(int32_t block);
  // 0 always; otherwise 1..NextNewBlock - 1.
  bool IsValidBlock(int64_t block) const;

  // The table's cipher (not owned); nullptr for a plain table.
  void SetCipher(TTableCipher* cipher) { cipher_ = cipher; }
  TTableCipher* Cipher() const { return cipher_; }

 private:
  TTableFileSettings settings_;
  uint32_t blockSize_;
  TBlobHeader header_;
  TTableCipher* cipher_ = nullptr;
};

}  // namespace kura
