// TDataFile: the data file of a table over the page cache, and TRecord, one cached record.
//
// The file holds the 512-byte data header (data_header.h), the field descriptors (768 bytes each,
// field_descriptor.h) and fixed-size records numbered from 1. The header image and the
// descriptors live in memory; header values change there and reach the disk at WriteHeader, the
// descriptors at WriteFieldDescriptors. When the table is encrypted the descriptor area is
// enciphered as one buffer and every record on its own; the header never is. A TRecord's data is
// always plain.
//
// Lock regions on the file itself: record n is the byte at TOP - n, the whole table the
// MaxRecords bytes below TOP, semaphore n the byte just below those.
//
// Thread-safety: used by one thread at a time under its table's locking (see TBufferedFile).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/files/buffered_file.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/table_cipher.h"
#include "engine/storage/tables/table_file_settings.h"

namespace kura {

// A mark for TDataFile::AdoptedFieldsMark never given before in this process (never 0).
// Thread-safe.
uint64_t NewFieldsMark();

class TDataFile;
class TRemoteMessage;

// One cached record: R plain bytes, the record header first.
class TRecord : public TBuffer {
 public:
  // bytes: room for the record's R bytes (TBufferedFile::MakeInlineBuffer).
  TRecord(TDataFile& owner, uint8_t* bytes);

  // Deciphers a copy of the R bytes read when the table is encrypted, then loads as TBuffer does.
  void LoadFromDisk(const uint8_t* source);
  // Writes the R bytes and enciphers them in place when the table is encrypted.
  void SaveToDisk(uint8_t* destination);

  uint8_t GetStatus() const { return Data()[kRecordStatusOffset]; }
  void SetStatus(uint8_t status);
  // The next record of the free chain when the record is deleted (status 1), else 0.
  uint32_t GetNextFree() const;
  void SetNextFree(uint32_t record);
  // An active record's own number; does not mark the record changed.
  void SetOwnNumber(uint32_t record);
  uint32_t GetRecordID() const;
  void SetRecordID(uint32_t id);
  std::array<uint8_t, 16> GetRecordHash() const;
  void SetRecordHash(const std::array<uint8_t, 16>& hash);
};

class TDataFile final : public TBufferedFile {
 public:
  // Finds the cipher of an encrypted table from the 16-byte password check of its header; nullptr
  // when no password matches (the file then refuses to open).
  using TPasswordFinder = std::function<TTableCipher*(const std::array<uint8_t, 16>& check)>;

  TDataFile(TFileServices& services, std::string name, bool inMemory, IBufferedFileOwner* owner,
            const TTableFileSettings& settings);
  ~TDataFile() override;

  // The table name for messages: the owner's name, else the file name.
  std::string GetFileName() const override;

  // Opens the file, reads and checks the header (12035 for an older version, 12036 for another
  // version or a foreign signature, 8961 for more than 1024 fields), finds the cipher of an
  // encrypted table (10498 when none matches) and reads the descriptors.
  void Open() override;
  // The reading half of Open, on the open file: header and descriptors read and checked anew, so
  // that a file just made and written ends in the state an Open of it gives.
  void ReadBack();
  // ReadBack of a file whose bytes are a copy of those of a file read back before: the header
  // and descriptors become what that read gave (header as it is, its changed mark cleared).
  // fieldsMark, when not 0, names fields for good (a file template's): the descriptors count as
  // those fields until anything may change them (AdoptedFieldsMark).
  void AdoptReadBack(const TDataHeader& header, const std::vector<TFieldDescriptor>& fields,
                     uint64_t fieldsMark = 0);
  // The fieldsMark of the last AdoptReadBack while the descriptors are still exactly the fields
  // it adopted, or a mark of their own (NewFieldsMark) given when they were read from the file and
  // checked; 0 once they may have changed (any access that can change them clears it).
  uint64_t AdoptedFieldsMark() const { return adoptedFieldsMark_; }
  // Drops the descriptors, then closes.
  void Close() override;
  // Creates the file with a fresh header image (version 6, the engine's signature, next record
  // 1, marked changed) and no descriptors. Nothing is written before WriteHeader.
  void CreateFile() override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  // A TRecord's own loading and saving.
  void LoadBuffer(TBuffer& buffer, const uint8_t* source) override;
  void SaveBuffer(TBuffer& buffer, uint8_t* destination) override;
  [[noreturn]] void RaiseBuffersCorrupt() override;  // 8962
  // 9479 when the records reach MaxRecords or the file its size limit.
  void CheckCanGrow() override;
  void AfterAppend() override;
  uint32_t GetMaxBuffers() override;
  uint32_t GetReserveCount() override;
  // MaxTableDataBufferSize: the records kept beside a copy of the file's bytes (unit_store.h).
  int64_t GetStoreBudget() override;
  // An encrypted table's records: the store keeps them deciphered (buffered_file.h).
  bool UnitsEnciphered() override { return ActiveCipher() != nullptr; }
  void DecipherUnits(uint8_t* bytes, uint32_t count) override;
  void LoadClearBuffer(TBuffer& buffer, const uint8_t* clear) override;
  void DecipherPrefix(const uint8_t* unit, uint8_t* out, uint32_t length) override;
  void DecipherPieces(uint8_t* bytes, uint32_t pieceLength, uint32_t count) override;
  bool DecipherUnitBlocks(const uint8_t* units, uint32_t count, uint64_t blocks, uint8_t* out,
                          uint32_t outStride) override;
  uint32_t GetUnitSize() override { return header_.recordSize; }
  uint32_t GetDataSize() override { return header_.recordSize; }
  int64_t GetDataOffset() override;
  uint32_t GetUnitCount() override;
  uint32_t GetChangeCount() override { return header_.changeCount; }
  uint32_t GetGrowStep() override { return 64; }
  // Asks the reading cursor how many records from the missing one are worth reading (at most the
  // reserve count, so that a run never pushes more than a quarter of the cache out, or walkLimit
  // when larger: the cache asks so of a walk that fills a whole run, places a run of the reserve
  // count and keeps the rest in its walk window); 1 without a cursor.
  uint32_t GetReadAheadCount(IUnitReader* cursor, int& direction, uint32_t walkLimit) override;
  // kWalkWindowBytes: a walk through the records reads them in runs of up to that many bytes.
  uint32_t GetWalkWindowBytes() override;
  static constexpr uint32_t kWalkWindowBytes = uint32_t{128} << 10;
  // For a reader that only copies record n out, when the cache holds no buffer of it: copies the
  // record's bytes into destination, followed by zeros up to size, with n as its own number unless
  // it is deleted (as FetchRecord gives it), without making a buffer. A plain (not encrypted) file
  // in memory and opened exclusively, read by an exclusive reader (exclusiveReader: a cursor of an
  // exclusive open, which reads without the read lock anyway), is read straight from the file, and
  // nothing is read ahead; any other file copies the record as CopyUnit does (which gives an
  // encrypted table's records deciphered), after PrepareRead(cursor) when it reads the file. Copied
  // when done; Changed, nothing read, when PrepareRead reported a change; NeedsBuffer, nothing
  // copied, when the record is cached (its buffer may hold changes not written yet), not whole in
  // the file, or size is below the record size, or CopyUnit leaves it to the cache: the caller then
  // reads the record through the cache.
  TUnitCopy ReadUncachedRecord(IUnitReader* cursor, uint32_t n, uint8_t* destination, uint32_t size,
                               bool exclusiveReader);
  // As ReadUncachedRecord, for a walk in direction (1 forward, 2 backward): record n is copied
  // only from the walk window (CopyWalkUnit); NeedsBuffer leaves it to the cache.
  TUnitCopy ReadWalkRecord(IUnitReader* cursor, uint32_t n, int direction, uint8_t* destination,
                           uint32_t size);

  // Reads the 512 header bytes; clears the changed mark.
  void ReadHeader() override;
  // When forced or marked changed: counter + 1, last-update time now, header written, owner told,
  // mark cleared; true. Otherwise false.
  bool WriteHeader(bool force) override;
  // The header's lastUpdate for a write now: every write of the header stamps the time it was made.
  static double HeaderTimeNow();
  void MarkHeaderChanged() override;
  // Cuts the records off and resets the counters (change counter 0, next record 1).
  void Truncate() override;
  // Raises 15878 or 8961 at the first inconsistency of header, descriptors and file size.
  bool VerifyHeader() override;
  // Re-reads the header; true when its change counter moved.
  bool RefreshHeader() override;

  // The descriptor area. ReadFieldDescriptors reads F descriptors (deciphered when encrypted).
  // WriteFieldDescriptors writes them when changed and returns whether it wrote.
  void ReadFieldDescriptors();
  bool WriteFieldDescriptors();
  // The descriptors are to be written again by the next WriteFieldDescriptors.
  void MarkDescriptorsChanged() { descriptorsChanged_ = true; }
  // Replaces the descriptors and computes the record size. Raises 9498 beyond 256 BLOB fields and
  // 9477 when the record size would pass 65534.
  void SetFieldDescriptors(const std::vector<TFieldDescriptor>& descriptors);
  // Changes name, subtype, description, required flag and the minimum, maximum and default texts
  // of field number (1..F).
  void UpdateFieldDescriptor(int number, const TFieldDescriptor& descriptor);
  // -1 and -2 the pseudo-fields, else the descriptor at position number.
  // REQUIRES: number is -2, -1 or 1..F.
  TFieldDescriptor& GetFieldDescriptor(int number);  // clears AdoptedFieldsMark
  // GetFieldDescriptor for a lookup that only reads: the mark stays.
  const TFieldDescriptor& FieldDescriptorAt(int number) const {
    if (number == kRecordIDFieldNumber) return recordIDField_;
    if (number == kRecordHashFieldNumber) return recordHashField_;
    return fields_[static_cast<size_t>(number - 1)];
  }
  // The descriptor with that field number or (case-insensitive) name, its position recorded;
  // nullptr when none.
  TFieldDescriptor* FindFieldDescriptor(int number);
  TFieldDescriptor* FindFieldDescriptorByName(const std::string& name);
  // FindFieldDescriptorByName for the number FieldNumberOfName answered, without the name search.
  TFieldDescriptor* FieldDescriptorOfNameNumber(int number);
  // -1, -2, the 1-based position of the first field of that name, or 0.
  int FieldNumberOfName(const std::string& name) const;
  const std::vector<TFieldDescriptor>& FieldDescriptors() const { return fields_; }

  // Stores the creation values of a table and marks the header changed. The description is cut to
  // 100 bytes.
  void SetTableProperties(uint32_t localeId, uint16_t userMajor, uint16_t userMinor, bool encrypted,
                          const std::array<uint8_t, 16>& passwordCheck,
                          const std::string& description, uint32_t indexPageSize,
                          uint32_t blobBlockSize, uint32_t lastAutoIncValue);

  // Header values. Setters mark the header changed when the value differs; increments always do.
  const TDataHeader& Header() const { return header_; }
  // For the repair of header and descriptors only: the image and descriptors to mend in place
  // (the caller marks them changed).
  TDataHeader& HeaderForRepair() { return header_; }
  std::vector<TFieldDescriptor>& FieldsForRepair() {
    adoptedFieldsMark_ = 0;
    return fields_;
  }
  void SetLastRecordID(uint32_t value);
  void SetLastAutoIncValue(uint32_t value);
  void SetActiveRecordCount(uint32_t value);
  void SetFreeRecordHead(uint32_t value);
  void SetLastBlobId(uint32_t value);
  // Increments with wrap-around from 2,147,483,647 to 1; return the new value.
  uint32_t IncrementLastRecordID();
  uint32_t IncrementLastBlobId();
  void IncrementActiveRecordCount();
  void DecrementActiveRecordCount();
  // The free-record head, or the next record number when the free chain is empty.
  uint32_t NextFreeRecord() const;
  // The 512 header bytes as they stand in memory.
  std::array<uint8_t, kDataHeaderSize> CopyHeader() const;

  // Record, whole-table and semaphore locks; false when the region is taken.
  bool LockRecord(uint32_t record);
  bool UnlockRecord(uint32_t record);
  // Releases the locks of records (each taken with LockRecord) together; false when any was not
  // held (the others are released all the same).
  bool UnlockRecords(std::span<const uint32_t> records);
  bool LockAllRecords();
  bool UnlockAllRecords();
  // Takes the whole-table range in place of the locks of records held (each taken with
  // LockRecord), which are never released on the way; false, changing nothing, when any other
  // lock lies in the range. The range then stands for them until NarrowAllRecords.
  bool WidenToAllRecords(std::span<const uint32_t> held);
  // Of the whole-table range keeps the locks of records kept, each as LockRecord took it, and
  // releases the rest; a kept record is never released on the way. False when refused (see
  // TBaseFile::NarrowRegion).
  bool NarrowAllRecords(std::span<const uint32_t> kept);
  bool LockSemaphore(uint32_t semaphore);
  bool UnlockSemaphore(uint32_t semaphore);

  // The definition a remote client keeps of a table of the server (table_remote_state.cpp): the
  // header, the table password (from server version 41600) and the field descriptors. The
  // reader fills a file object that is never opened; the descriptors' expression references
  // start empty.
  void WriteRemoteDefinition(TRemoteMessage& reply, const std::string& password) const;
  void ReadRemoteDefinition(TRemoteMessage& reply, int64_t serverVersion, std::string& password);
  // The four header values a remote cursor state carries: physical record count, last
  // auto-increment value, last-update time (a local date-time) and active record count.
  void WriteRemoteCounters(TRemoteMessage& reply) const;
  void ReadRemoteCounters(TRemoteMessage& reply);

  // The cursor field list that cursors of this table start with, laid out (TFieldValues) from
  // the descriptors in from for the table name and source folder given, kept so that the cursors
  // that open the table one after another share one list while those stay the same. Opens counts
  // the cursor opens of this file object: a file opened by one cursor alone keeps no list.
  struct TCursorFieldsCache {
    int opens = 0;
    std::vector<TFieldDescriptor> from;
    // The AdoptedFieldsMark that from was taken under (0: none): while the descriptors carry the
    // same mark, they equal from without a comparison.
    uint64_t fromMark = 0;
    uint32_t recordSize = 0;
    std::string tableName;
    std::string directory;
    std::shared_ptr<const std::vector<TFieldDescriptor>> fields;
  };
  TCursorFieldsCache& CursorFieldsCache() { return cursorFieldsCache_; }

  // The cipher of an encrypted table (not owned); nullptr for a plain one. The finder is asked at
  // Open.
  void SetPasswordFinder(TPasswordFinder finder) { passwordFinder_ = std::move(finder); }
  void SetCipher(TTableCipher* cipher) { cipher_ = cipher; }
  // The cipher to use for this table's buffers: nullptr unless the table is encrypted.
  TTableCipher* ActiveCipher() const { return header_.encrypted != 0 ? cipher_ : nullptr; }

 private:
  void markChanged();
  // The record n copied out into destination: zeros after it up to size, n as its own number
  // unless it is deleted.
  void finishCopiedRecord(uint32_t n, uint8_t* destination, uint32_t size) const;
  // The lock byte of each record, as LockRecord locks it.
  std::vector<TFileRegion> recordRegions(std::span<const uint32_t> records) const;
  void setValue(uint32_t& field, uint32_t value);
  std::string databaseName() const;

  TTableFileSettings settings_;
  TDataHeader header_;
  std::vector<TFieldDescriptor> fields_;
  uint64_t adoptedFieldsMark_ = 0;  // see AdoptedFieldsMark
  // The descriptors CreateFile set aside and the mark they carried (0: none kept).
  std::vector<TFieldDescriptor> spareFields_;
  uint64_t spareFieldsMark_ = 0;
  bool descriptorsChanged_ = false;
  TFieldDescriptor recordIDField_ = RecordIDDescriptor();
  TFieldDescriptor recordHashField_ = RecordHashDescriptor();
  TTableCipher* cipher_ = nullptr;
  TPasswordFinder passwordFinder_;
  TCursorFieldsCache cursorFieldsCache_;
};

}  // namespace kura
