// TIndexFile: the index file of a table over the page cache.
//
// The file holds the 512-byte index header, the 32 index descriptor slots (index_header.h) and
// pages of the table's index page size numbered from 1 (TPage, index_page.h). Slot 0 is the
// primary index, slots 1..secondary count the secondary indexes, slot 31 the full-text index.
// Header and descriptors live in memory and reach the disk at WriteHeader and WriteDescriptors;
// when the table is encrypted the header, the descriptor area and every page are enciphered, each
// as one buffer.
//
// Thread-safety: used by one thread at a time under its table's locking (see TBufferedFile).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/files/buffered_file.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/index_page.h"
#include "engine/storage/tables/table_cipher.h"
#include "engine/storage/tables/table_file_settings.h"

namespace kura {

class TDataFile;
class TRemoteMessage;
struct TCachedKeyLayout;

class TIndexFile final : public TBufferedFileOf<TPage> {
 public:
  // pageSize is the table's index page size (P). dataFile gives the field descriptors that the
  // header check needs (may be nullptr: then field numbers other than RecordID and RecordHash
  // fail the check).
  TIndexFile(TFileServices& services, std::string name, bool inMemory, IBufferedFileOwner* owner,
             const TTableFileSettings& settings, uint32_t pageSize, TDataFile* dataFile);
  // The pages go while the file's count of their room is still there.
  ~TIndexFile() override { FreeBuffersForGood(); }

  // Opens the file, reads and checks the header (12035, 12036; 8961 for more than 30 secondary
  // indexes) and reads the descriptors.
  void Open() override;
  // The reading half of Open, on the open file (as TDataFile::ReadBack).
  void ReadBack();
  // As TDataFile::AdoptReadBack: slots holds the descriptors of slots 0 to the header's secondary
  // count, fullText that of the full-text slot.
  void AdoptReadBack(const TIndexHeader& header, const std::vector<TIndexDescriptor>& slots,
                     const TIndexDescriptor& fullText);
  void Close() override;
  // Creates the file with a fresh header image (version 6, next page 1, marked changed) and an
  // empty descriptor area.
  void CreateFile() override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;  // 8965
  void CheckCanGrow() override;                      // 9479
  void AfterAppend() override;
  uint32_t GetMaxBuffers() override;
  int64_t GetBufferBytes() override;
  uint32_t GetUnitSize() override { return pageSize_; }
  uint32_t GetDataSize() override { return pageSize_ - kPageHeaderSize; }
  int64_t GetDataOffset() override { return kIndexPagesOffset; }
  uint32_t GetUnitCount() override;
  uint32_t GetChangeCount() override { return header_.changeCount; }
  uint32_t GetGrowStep() override { return 4; }

  void ReadHeader() override;
  bool WriteHeader(bool force) override;
  void MarkHeaderChanged() override;
  // Cuts the pages off; counters, free head and all root pages back to 0. Descriptors stay.
  void Truncate() override;
  // Raises 8961 at the first inconsistency of header and descriptors.
  bool VerifyHeader() override;
  bool RefreshHeader() override;

  // The descriptor area: slots 0..secondary count and 31 are read and written, the others are
  // zero on disk. WriteDescriptors writes when forced or changed and returns whether it wrote.
  void ReadDescriptors();
  bool WriteDescriptors(bool force);
  // The descriptors are to be written again by the next WriteDescriptors.
  void MarkDescriptorsChanged() { descriptorsChanged_ = true; }
  void ClearDescriptors();

  const TIndexHeader& Header() const { return header_; }
  // For the repair of the header only (the caller marks it changed).
  TIndexHeader& HeaderForRepair() { return header_; }
  bool IsValidPage(int64_t page) const;
  uint32_t GetRootPage(int slot) const { return header_.rootPages.at(slot); }
  void SetRootPage(int slot, uint32_t page);
  uint32_t GetDataRootPage(int slot) const { return header_.dataRootPages.at(slot); }
  void SetDataRootPage(int slot, uint32_t page);
  // The free-page head, or the next page number when no page is free.
  uint32_t NextFreePage() const;
  void SetFreePageHead(uint32_t page);
  int GetSecondaryIndexCount() const { return header_.secondaryCount; }
  void SetSecondaryIndexCount(int count);
  bool PrimaryIsRecordID() const { return IsDefaultPrimaryIndex(descriptor(0)); }
  TIndexDescriptor& GetIndexDescriptor(int slot) { return heldDescriptor(slot); }
  // The page layout of index slot (255 and 128: key size 0, no flags).
  TPageLayout PageLayout(int slot) const;

  // Definitions (see the engine's index maintenance). SetIndexDefinition replaces a slot's
  // definition and empties its tree. SetPrimaryIndex raises 9993 when a user primary index exists,
  // 9487 above 128 key fields. AddIndexDefinition raises 9487 (30 indexes or 128 fields), 10010
  // (no name), 10022 (bad first character), 10027 (name exists). DeleteIndexDefinition with
  // removeSlot moves the secondary slots above down by one; otherwise it empties the slot's tree
  // (slot 0 back to the default primary index).
  void SetIndexDefinition(int slot, const TIndexDescriptor& definition);
  void SetIndexNameAndFields(int slot, const TIndexDescriptor& definition);
  void SetPrimaryIndex(const TIndexDescriptor& definition);
  void AddIndexDefinition(const TIndexDescriptor& definition);
  void DeleteIndexDefinition(int slot, bool removeSlot);
  bool IndexNameExists(const std::string& name) const;

  // The definition a remote client keeps (table_remote_state.cpp): the header, the descriptors
  // of slots 0..secondary count, then slot 31's.
  void WriteRemoteDefinition(TRemoteMessage& reply) const;
  void ReadRemoteDefinition(TRemoteMessage& reply);

  // Counts the changes of index slot's tree that this process could see: one of its pages
  // edited, cleared or read from disk, its root set; and every change of the whole file (header
  // read, definitions changed, cached pages dropped). While the count stays the same, a position
  // found in the tree is still exact (a cursor steps on from it without a new descent).
  uint64_t TreeEditCount(int slot) const {
    return fileEdits_ + (slot >= 0 && slot < kIndexSlotCount ? slotEdits_[slot] : 0);
  }
  // A change of slot's tree; any other slot (unknown) counts as a change of the whole file.
  void NoteTreeEdit(int slot = -1) {
    if (slot >= 0 && slot < kIndexSlotCount)
      ++slotEdits_[slot];
    else
      ++fileEdits_;
  }

  void SetCipher(TTableCipher* cipher) { cipher_ = cipher; }
  TTableCipher* Cipher() const { return cipher_; }

  // The slot room of the page a cache buffer held before it was cleared for another: the page
  // read into it next takes that room when it fits, instead of one freed and one allocated for
  // every page the cache reads in place of another. One room at most is kept.
  void KeepSpareSlots(std::vector<uint8_t>& slots) {
    spareSlots_.swap(slots);
    slots.clear();
    slots.shrink_to_fit();
  }
  // Counts a change of the slot room that the file's pages hold (TPage reports each change): the
  // cache's limit follows what a page costs on average.
  void AddSlotRoom(int64_t bytes) { slotRoom_ += bytes; }
  // Hands the kept room to slots (which is empty) when its capacity lies in [least, most].
  void TakeSpareSlots(std::vector<uint8_t>& slots, size_t least, size_t most) {
    if (spareSlots_.capacity() < least || spareSlots_.capacity() > most) return;
    slots.swap(spareSlots_);
    slots.clear();
  }

  // The key layout of slot last built by a cursor of the table (index_keys.h), or nullptr: the
  // next cursor takes it instead of building it again, when it still fits the descriptors.
  std::shared_ptr<const TCachedKeyLayout>& SharedKeyLayout(int slot) {
    return sharedKeyLayouts_[static_cast<size_t>(slot)];
  }

 private:
  [[noreturn]] void raise(uint16_t code) const;
  void changed();
  // Slot's descriptor for a change: the slot is noted as one ClearDescriptors has to reset.
  TIndexDescriptor& heldDescriptor(int slot) {
    std::unique_ptr<TIndexDescriptor>& d = descriptors_.at(static_cast<size_t>(slot));
    if (d == nullptr) d = std::make_unique<TIndexDescriptor>();
    heldSlots_ |= uint32_t{1} << slot;
    return *d;
  }
  // Slot's descriptor to read: an empty one for a slot never filled.
  const TIndexDescriptor& descriptor(int slot) const;
  bool slotIsConsistent(int slot) const;

  std::array<std::shared_ptr<const TCachedKeyLayout>, kIndexSlotCount> sharedKeyLayouts_;
  std::vector<uint8_t> spareSlots_;
  int64_t slotRoom_ = 0;
  // The slot room of an average cached page: measured once enough pages are cached.
  int64_t pageRoom();
  TTableFileSettings settings_;
  uint32_t pageSize_;
  TDataFile* dataFile_;
  TIndexHeader header_;
  // A slot's descriptor is made when the slot is first filled: a table uses few of the 32 slots,
  // and a result table's files are made and opened for every statement.
  std::array<std::unique_ptr<TIndexDescriptor>, kIndexSlotCount> descriptors_;
  // One bit per slot whose descriptor may differ from an empty one: ClearDescriptors resets
  // those alone.
  uint32_t heldSlots_ = 0;
  static_assert(kIndexSlotCount <= 32, "heldSlots_ has one bit per slot");
  bool descriptorsChanged_ = false;
  // The slots from this one up to the full-text slot are known to read as zeros in the file (a
  // new file in memory, or slots cleared by this object's last write of the area); the
  // full-text slot itself means nothing is known.
  int zeroSlotsFrom_ = kFullTextIndexSlot;
  uint64_t fileEdits_ = 0;
  std::array<uint64_t, kIndexSlotCount> slotEdits_{};
  TTableCipher* cipher_ = nullptr;
};

}  // namespace kura
