/*
 * Keeps a table's data file: a plain header, then the field descriptors, then fixed-size records
 * numbered from 1, each cached as a TRecord. Opening reads the header first, because the format
 * check, the cipher and the place of everything after it depend on it; record loads and saves then
 * pass through that cipher. Setters change only header_ and fields_ in memory and raise
 * headerChanged or descriptorsChanged_, which the write methods act on later. adoptedFieldsMark_
 * names a known set of descriptors, so whatever may alter fields_ must reset it to 0. Record and
 * semaphore locks are byte regions placed by the layout settings.
 */
#include "engine/storage/tables/data_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>

#include "engine/library/calendar.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_clock.h"
#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/storage/tables/blob_header.h"
#include "engine/storage/tables/data_header_check.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/table_codec.h"
#include "engine/storage/tables/table_file_area.h"

namespace kura {

// Hands out a number naming one state of a set of field descriptors; equal marks let AdoptReadBack
// skip copying them.
uint64_t NewFieldsMark() {
  // Marks are never given twice, whichever thread's file or session's store takes one.
  static std::atomic<uint64_t> lastFieldsMark{0};
  // Counted up before it is returned, so the first mark is 1 and 0 stays free to mean "no mark".
  return ++lastFieldsMark;
}

// ---- TRecord ----

TRecord::TRecord(TDataFile& owner, uint8_t* bytes) : TBuffer(owner, bytes) {}

// Deciphers a record on its way into the buffer. Without a cipher, or when the buffer is pinned,
// dirty or told to skip its next load, the source goes to LoadCommon as it came, and no
// deciphering is spent on it.
void TRecord::LoadFromDisk(const uint8_t* source) {
  TTableCipher* cipher = static_cast<TDataFile&>(Owner()).ActiveCipher();
  if (cipher == nullptr || PinCount() > 0 || Dirty() || SkipNextLoad()) {
    TBuffer::LoadCommon(source);
    return;
  }
  // The source is const and belongs to the caller, so the deciphering, which works in place, is
  // done on a copy.
  std::vector<uint8_t> plain(source, source + Size());
  cipher->DecryptBuffer(plain.data(), plain.size());
  TBuffer::LoadCommon(plain.data());
}

// Enciphers in the destination after the copy, not in the buffer: the cached record stays plain
// and can go on being used.
void TRecord::SaveToDisk(uint8_t* destination) {
  TBuffer::SaveCommon(destination);
  TTableCipher* cipher = static_cast<TDataFile&>(Owner()).ActiveCipher();
  if (cipher != nullptr) cipher->EncryptBuffer(destination, Size());
}

void TRecord::SetStatus(uint8_t status) {
  Data()[kRecordStatusOffset] = status;
  SetDirty(true);
}

// The link field has two uses: with status 1 it holds the next record of the free chain, otherwise
// it may hold the record's own number (SetOwnNumber). The status is tested so that an own number
// is not followed as a chain link; 0 ends the chain.
uint32_t TRecord::GetNextFree() const {
  return GetStatus() == 1 ? DecodeFixed32(Data() + kRecordLinkOffset) : 0;
}

void TRecord::SetNextFree(uint32_t record) {
  EncodeFixed32(Data() + kRecordLinkOffset, record);
  SetDirty(true);
}

// Unlike the other setters this does not mark the buffer dirty: filling in the number alone is no
// reason to write the record back.
void TRecord::SetOwnNumber(uint32_t record) { EncodeFixed32(Data() + kRecordLinkOffset, record); }

uint32_t TRecord::GetRecordID() const { return DecodeFixed32(Data() + kRecordIDOffset); }

void TRecord::SetRecordID(uint32_t id) {
  EncodeFixed32(Data() + kRecordIDOffset, id);
  SetDirty(true);
}

std::array<uint8_t, 16> TRecord::GetRecordHash() const {
  std::array<uint8_t, 16> hash;
  std::memcpy(hash.data(), Data() + kRecordHashOffset, hash.size());
  return hash;
}

void TRecord::SetRecordHash(const std::array<uint8_t, 16>& hash) {
  std::memcpy(Data() + kRecordHashOffset, hash.data(), hash.size());
  SetDirty(true);
}

// ---- TDataFile: lifecycle ----

TDataFile::TDataFile(TFileServices& services, std::string name, bool inMemory,
                     IBufferedFileOwner* owner, const TTableFileSettings& settings)
    : TBufferedFile(services, std::move(name), inMemory, owner), settings_(settings) {}

// Within this destructor the call still reaches TDataFile's Close with its members alive; from the
// base destructor it no longer could.
TDataFile::~TDataFile() { Close(); }

std::string TDataFile::GetFileName() const { return GetTableName(); }

std::string TDataFile::databaseName() const { return GetDatabaseName(); }

void TDataFile::Open() {
  TBufferedFile::Open();
  ReadBack();
}

// Rebuilds everything held in memory from the file. The order matters: the header gives the
// format, sizes and password check, the cipher is settled from that, and only then can the
// descriptors, which may be enciphered, be read.
void TDataFile::ReadBack() {
  header_ = TDataHeader();
  fields_.clear();
  adoptedFieldsMark_ = 0;
  ReadHeader();
  CheckTableFileFormat(header_.version, header_.signature, settings_.signatureDigest, GetFileName(),
                       databaseName());
  // The sizes size the index and BLOB caches' buffers: a damaged header must not ask for
  // gigabytes, so only what table creation makes is taken.
  const uint32_t pageSize = header_.indexPageSize;
  // Both sizes must lie within their limits and be multiples of eight. A block size of 100, for
  // example, is above the minimum of 64 but leaves 4 when divided by 8, so it is refused.
  const uint32_t blockSize = header_.blobBlockSize;
  if (header_.fieldCount > kMaxTableFields || pageSize < kMinIndexPageSize ||
      pageSize > kMaxIndexPageSize || pageSize % 8 != 0 || blockSize < kMinBlobBlockSize ||
      blockSize > kMaxBlobBlockSize || blockSize % 8 != 0) {
    RaiseTableError(KURA_HEADERCORRUPT, GetFileName(), databaseName());
  }
  // The finder, when there is one, is asked for a cipher matching the header's password check.
  // Whatever cipher_ then holds is still compared with the header, so a missing or wrong password
  // raises here, before any descriptor or record is deciphered with it.
  if (header_.encrypted != 0) {
    if (passwordFinder_) cipher_ = passwordFinder_(header_.passwordCheck);
    if (cipher_ == nullptr || !cipher_->MatchesPasswordCheck(header_.passwordCheck)) {
      RaiseTableError(KURA_NOTSUFFTABLERIGHTS, GetFileName(), databaseName());
    }
  }
  ReadFieldDescriptors();
  ResetStatistics();
}

// Does the work of ReadBack from a header and descriptors already read, without touching the file.
// A fieldsMark of 0 means the descriptors are unnamed and are copied each time; any other mark
// must name exactly the given fields, because on a match they are not compared.
void TDataFile::AdoptReadBack(const TDataHeader& header,
                              const std::vector<TFieldDescriptor>& fields, uint64_t fieldsMark) {
  header_ = header;
  header_.headerChanged = 0;
  // Descriptors still carrying that mark, or set aside under it, are those fields already.
  if (fieldsMark != 0 && spareFieldsMark_ == fieldsMark && adoptedFieldsMark_ != fieldsMark) {
    // Example: descriptors with mark 7 are set aside by CreateFile, which leaves the adopted mark
    // 0. Adopting mark 7 then swaps them back. Had fields_ still carried mark 7, neither branch
    // would run and fields_ would stay as it is.
    fields_.swap(spareFields_);
  } else if (fieldsMark == 0 || adoptedFieldsMark_ != fieldsMark) {
    fields_ = fields;
  }
  // After a swap spareFields_ holds other contents, so its mark must go whichever branch was
  // taken.
  spareFieldsMark_ = 0;
  adoptedFieldsMark_ = fieldsMark;
  descriptorsChanged_ = false;
  ResetStatistics();
}

void TDataFile::Close() {
  fields_.clear();
  adoptedFieldsMark_ = 0;
  TBufferedFile::Close();
}

// Starts an empty table: nextRecordNumber 1 means no records yet, and headerChanged is set so that
// the new header gets written. Field definitions and table properties are still to be given by
// SetFieldDescriptors and SetTableProperties, or by AdoptReadBack.
void TDataFile::CreateFile() {
  TBufferedFile::CreateFile();
  header_ = TDataHeader();
  header_.version = kTableFormatVersion;
  header_.signature = settings_.signatureDigest;
  header_.nextRecordNumber = 1;
  header_.headerChanged = 1;
  // Descriptors still those of a mark are set aside: a file made again from the same template
  // takes them back at AdoptReadBack rather than copying them anew.
  if (adoptedFieldsMark_ != 0) {
    // The swap moves the descriptors without copying; what comes back into fields_ is the old
    // spare set, which the clear below removes.
    spareFields_.swap(fields_);
    spareFieldsMark_ = adoptedFieldsMark_;
  }
  fields_.clear();
  adoptedFieldsMark_ = 0;
}

// ---- TDataFile: page cache values ----

std::unique_ptr<TBuffer> TDataFile::NewBuffer() { return MakeInlineBuffer<TRecord>(*this); }

void TDataFile::LoadBuffer(TBuffer& buffer, const uint8_t* source) {
  static_cast<TRecord&>(buffer).LoadFromDisk(source);
}

void TDataFile::DecipherUnits(uint8_t* bytes, uint32_t count) {
  TTableCipher* cipher = ActiveCipher();
  if (cipher == nullptr) return;
  cipher->DecryptUnits(bytes, header_.recordSize, count);
}

void TDataFile::LoadClearBuffer(TBuffer& buffer, const uint8_t* clear) { buffer.LoadCommon(clear); }

void TDataFile::DecipherPieces(uint8_t* bytes, uint32_t pieceLength, uint32_t count) {
  TTableCipher* cipher = ActiveCipher();
  if (cipher != nullptr) cipher->DecryptUnits(bytes, pieceLength, count);
}

// Returns false without touching out when there is no cipher, as well as when the cipher itself
// declines; the caller must then get the bytes another way.
bool TDataFile::DecipherUnitBlocks(const uint8_t* units, uint32_t count, uint64_t blocks,
                                   uint8_t* out, uint32_t outStride) {
  TTableCipher* cipher = ActiveCipher();
  return cipher != nullptr &&
         cipher->DecryptUnitBlocks(units, header_.recordSize, count, blocks, out, outStride);
}

// Gives the first length bytes of a record in the clear without deciphering the rest. out needs
// room for length rounded up to a multiple of eight, since whole blocks are written.
void TDataFile::DecipherPrefix(const uint8_t* unit, uint8_t* out, uint32_t length) {
  // A record is enciphered in 8-byte blocks from a fresh chain, its tail shorter than a block
  // left plain: the blocks that hold the first length bytes decipher on their own.
  const uint32_t size = header_.recordSize;
  length = std::min(length, size);
  const uint32_t wholeBlocks = size / 8 * 8;
  // For a 48-byte record and length 13, (13 + 7) / 8 * 8 gives 16: two blocks are copied and
  // deciphered. For a 30-byte record and length 30, only the 24 bytes in whole blocks are
  // deciphered, while all 30 are copied.
  const uint32_t deciphered = std::min(wholeBlocks, (length + 7) / 8 * 8);
  std::memcpy(out, unit, std::max(length, deciphered));
  TTableCipher* cipher = ActiveCipher();
  if (cipher != nullptr && deciphered > 0) cipher->DecryptBuffer(out, deciphered);
}

void TDataFile::SaveBuffer(TBuffer& buffer, uint8_t* destination) {
  static_cast<TRecord&>(buffer).SaveToDisk(destination);
}

void TDataFile::RaiseBuffersCorrupt() {
  RaiseTableError(KURA_FILECORRUPT, GetFileName(), databaseName());
}

// Raises KURA_TABLEFULL when the table already has its highest number of records or its file has
// passed the size limit. The sum is made in 64 bits, so a large record count times the record size
// does not wrap.
void TDataFile::CheckCanGrow() {
  int64_t records = GetUnitCount();
  int64_t size = GetDataOffset() + records * header_.recordSize;
  if (records >= settings_.layout.MaxRecordCount || size > settings_.layout.MaxFileSize) {
    RaiseTableError(KURA_TABLEFULL, GetFileName(), databaseName());
  }
}

// The record count is derived from nextRecordNumber, so this step is what makes the appended
// record part of the table; until then GetUnitCount leaves it out.
void TDataFile::AfterAppend() {
  ++header_.nextRecordNumber;
  header_.headerChanged = 1;
}

uint32_t TDataFile::GetMaxBuffers() {
  const TEngineSettings& s = settings_.engine;
  return ComputeMaxBuffers(s.MaxTableDataBufferSize, s.MaxTableDataBufferCount, header_.recordSize,
                           sizeof(TRecord), true);
}

// A quarter of the page capacity, but at least one: a capacity of 10 gives 2, and a capacity of 3
// gives 1 instead of 0.
uint32_t TDataFile::GetReserveCount() {
  return std::max<uint32_t>(1, static_cast<uint32_t>(PageCapacity() / 4));
}

int64_t TDataFile::GetStoreBudget() { return settings_.engine.MaxTableDataBufferSize; }

// Copies record n to destination without going through a cache buffer. NeedsBuffer tells the
// caller to take the buffered way instead; it is also the answer for a destination too small or a
// number outside 1 to GetUnitCount.
TBufferedFile::TUnitCopy TDataFile::ReadUncachedRecord(IUnitReader* cursor, uint32_t n,
                                                       uint8_t* destination, uint32_t size,
                                                       bool exclusiveReader) {
  const uint32_t recordSize = header_.recordSize;
  if (size < recordSize || n == 0 || n > GetUnitCount()) return TUnitCopy::NeedsBuffer;
  // The direct read applies only to an in-memory, exclusively opened, unenciphered file with a
  // sole reader. A record the cache holds is refused, since its buffer may have changes the file
  // lacks.
  if (exclusiveReader && InMemory() && Exclusive() && ActiveCipher() == nullptr) {
    if (Holds(n)) return TUnitCopy::NeedsBuffer;
    // Record 1 lies at the data offset itself, so record 3 with a record size of 64 starts 128
    // bytes after it. The brace widens before the multiplication, keeping large offsets from
    // wrapping at 32 bits.
    const int64_t offset = GetDataOffset() + int64_t{n - 1} * recordSize;
    if (ReadBufferAt(offset, destination, recordSize, true) < int64_t{recordSize}) {
      return TUnitCopy::NeedsBuffer;
    }
  } else {
    const TUnitCopy copied = CopyUnit(cursor, n, destination);
    if (copied != TUnitCopy::Copied) return copied;
  }
  finishCopiedRecord(n, destination, size);
  return TUnitCopy::Copied;
}

// Like ReadUncachedRecord, for a cursor moving through the records in one direction. The copy is
// finished only when one was made; any other result leaves the choice to the caller.
TBufferedFile::TUnitCopy TDataFile::ReadWalkRecord(IUnitReader* cursor, uint32_t n, int direction,
                                                   uint8_t* destination, uint32_t size) {
  if (size < header_.recordSize || n == 0 || n > GetUnitCount()) return TUnitCopy::NeedsBuffer;
  const TUnitCopy copied = CopyWalkUnit(cursor, n, direction, destination);
  if (copied == TUnitCopy::Copied) finishCopiedRecord(n, destination, size);
  return copied;
}

// Clears what the destination has beyond the record, so that no earlier contents show there, and
// puts the record's number in the link field. A deleted record's link is left as read, because
// that field is where the free chain is kept.
void TDataFile::finishCopiedRecord(uint32_t n, uint8_t* destination, uint32_t size) const {
  const uint32_t recordSize = header_.recordSize;
  if (size > recordSize) std::memset(destination + recordSize, 0, size - recordSize);
  if (destination[kRecordStatusOffset] != kRecordStatusDeleted)
    EncodeFixed32(destination + kRecordLinkOffset, n);
}

// Without a cursor there is no reading pattern to go by, so one record is read. Otherwise the
// cursor decides, up to the largest of 1, the reserve count and walkLimit; direction goes in as
// its hint and can come back changed.
uint32_t TDataFile::GetReadAheadCount(IUnitReader* cursor, int& direction, uint32_t walkLimit) {
  if (cursor == nullptr) return 1;
  const uint32_t limit = std::max({uint32_t{1}, ReserveCount(), walkLimit});
  return cursor->GetRecordReadAhead(limit, direction, &direction);
}

uint32_t TDataFile::GetWalkWindowBytes() { return kWalkWindowBytes; }

// Records start right after the descriptors, so a change of fieldCount moves the place where every
// record is looked for.
int64_t TDataFile::GetDataOffset() {
  return kDataHeaderSize + int64_t{kFieldDescriptorSize} * header_.fieldCount;
}

// nextRecordNumber is one more than the number of records, deleted ones included. A header holding
// 0 counts as empty instead of wrapping to 4294967295.
uint32_t TDataFile::GetUnitCount() {
  return header_.nextRecordNumber > 0 ? header_.nextRecordNumber - 1 : 0;
}

// ---- TDataFile: header ----

void TDataFile::ReadHeader() {
  uint8_t bytes[kDataHeaderSize];
  // Read without a cipher even for an encrypted table: the password check needed to choose the
  // cipher is in these bytes.
  ReadFileArea(*this, 0, bytes, kDataHeaderSize, nullptr);
  header_ = DecodeDataHeader(bytes);
  // What was just read matches the file, so the flag starts at 0 whatever value was stored.
  header_.headerChanged = 0;
}

double TDataFile::HeaderTimeNow() { return LocalNowToSecond() - kHeaderTimeBias; }

// The time of last update is set inside the encoding step, so it is taken when the header bytes
// are made, not when the header was changed.
bool TDataFile::WriteHeader(bool force) {
  return WriteTableHeader<kDataHeaderSize>(*this, header_, force, nullptr,
                                           [](TDataHeader& header, uint8_t* bytes) {
                                             header.lastUpdate = HeaderTimeNow();
                                             EncodeDataHeader(header, bytes);
                                           });
}

void TDataFile::MarkHeaderChanged() { MarkTableHeaderChanged(*this, header_); }

// Drops all records but keeps the field definitions. The free chain and the counters must go back
// with the file's contents, or NextFreeRecord would name a record that is no longer there.
void TDataFile::Truncate() {
  TBufferedFile::Truncate();
  header_.changeCount = 0;
  header_.freeRecordHead = 0;
  header_.nextRecordNumber = 1;
  header_.lastRecordID = 0;
  header_.lastAutoIncValue = 0;
  header_.activeRecordCount = 0;
  header_.headerChanged = 1;
}

bool TDataFile::VerifyHeader() {
  // Should the check raise, the mark stays 0, and descriptors it may have partly changed are not
  // taken for known ones.
  adoptedFieldsMark_ = 0;  // the check may mend the descriptors
  uint16_t code = CheckDataHeader(header_, fields_, Size());
  if (code != 0) RaiseTableError(code, GetFileName(), databaseName());
  // Checked (and mended) as they now stand: a mark of their own names them until anything may
  // change them, so the cursors opened on them later know them without comparing them.
  adoptedFieldsMark_ = NewFieldsMark();
  return true;
}

// Tells whether the table was changed since the header was last read, by its change counter. The
// whole header in memory is replaced, so header changes not yet written are lost; the descriptors
// are not read again.
bool TDataFile::RefreshHeader() {
  uint32_t before = header_.changeCount;
  ReadHeader();
  return header_.changeCount != before;
}

// ---- TDataFile: descriptors ----

void TDataFile::ReadFieldDescriptors() {
  // Not cleared first: the read fills every byte or raises.
  const size_t bytes = size_t{kFieldDescriptorSize} * header_.fieldCount;
  auto area = std::make_unique_for_overwrite<uint8_t[]>(bytes);
  ReadFileArea(*this, kDataHeaderSize, area.get(), bytes, ActiveCipher());
  adoptedFieldsMark_ = 0;
  fields_.resize(header_.fieldCount);
  for (size_t i = 0; i < fields_.size(); ++i) {
    DecodeFieldDescriptor(area.get() + i * kFieldDescriptorSize, TDescriptorForm::File, fields_[i]);
  }
  descriptorsChanged_ = false;
}

bool TDataFile::WriteFieldDescriptors() {
  if (!descriptorsChanged_) return false;
  // Not cleared first: encoding clears each descriptor's bytes.
  const size_t bytes = size_t{kFieldDescriptorSize} * fields_.size();
  auto area = std::make_unique_for_overwrite<uint8_t[]>(bytes);
  for (size_t i = 0; i < fields_.size(); ++i) {
    EncodeFieldDescriptor(fields_[i], TDescriptorForm::File, area.get() + i * kFieldDescriptorSize);
  }
  WriteFileArea(*this, kDataHeaderSize, area.get(), bytes, ActiveCipher());
  if (OwnerTable() != nullptr && OwnerTable()->ForceBufferFlush()) Flush();
  // Cleared only after the write and any forced flush: if either raises, the next call tries
  // again.
  descriptorsChanged_ = false;
  return true;
}

// Replaces the table's definition and works out the record size from it. Nothing reaches the file
// until the header and the descriptors are written.
void TDataFile::SetFieldDescriptors(const std::vector<TFieldDescriptor>& descriptors) {
  // Check first, so that a refused definition leaves the table as it was.
  uint32_t size = kRecordHeaderSize;
  int blobFields = 0;
  for (const TFieldDescriptor& d : descriptors) {
    if (d.type == edtBlob && ++blobFields > kMaxBlobFields) {
      RaiseTableError(KURA_BLOBLIMIT, GetFileName(), databaseName());
    }
    // A computed field takes no room in the record; each other field takes its physical size and
    // one byte more.
    if (d.computed == 0) size += d.physicalSize + 1u;
  }
  // Rounds up to a multiple of eight: 45 becomes 48, and 48 stays 48. Such a record is made of
  // whole cipher blocks, with no plain tail.
  size = (size + 7u) & ~7u;
  if (size > kMaxRecordSize || descriptors.size() > kMaxTableFields) {
    RaiseTableError(KURA_RECTOOBIG, GetFileName(), databaseName());
  }
  fields_ = descriptors;
  adoptedFieldsMark_ = 0;
  header_.fieldCount = static_cast<uint16_t>(descriptors.size());
  header_.blobFieldCount = static_cast<uint16_t>(blobFields);
  header_.recordSize = static_cast<uint16_t>(size);
  header_.headerChanged = 1;
  descriptorsChanged_ = true;
}

// Takes over only what leaves the record layout alone; type and size are not copied, so existing
// records still fit. number counts from 1, and one out of range makes at() throw before anything
// is changed.
void TDataFile::UpdateFieldDescriptor(int number, const TFieldDescriptor& descriptor) {
  TFieldDescriptor& d = fields_.at(static_cast<size_t>(number - 1));
  adoptedFieldsMark_ = 0;
  d.name = descriptor.name;
  d.subType = descriptor.subType;
  d.description = descriptor.description;
  d.required = descriptor.required;
  d.minimumText = descriptor.minimumText;
  d.maximumText = descriptor.maximumText;
  d.defaultText = descriptor.defaultText;
  descriptorsChanged_ = true;
}

// number is the field's place, from 1, or one of the two pseudo-field numbers; it is not checked,
// so it must be valid.
TFieldDescriptor& TDataFile::GetFieldDescriptor(int number) {
  if (number == kRecordIDFieldNumber) return recordIDField_;
  if (number == kRecordHashFieldNumber) return recordHashField_;
  // The caller gets a reference it can write through, so the descriptors can no longer be assumed
  // to be those of the mark.
  adoptedFieldsMark_ = 0;
  return fields_[static_cast<size_t>(number - 1)];
}

// Searches by the number stored in the descriptor, where GetFieldDescriptor goes by place. The two
// can differ, so position is set to the place found; nullptr means no field has the number.
TFieldDescriptor* TDataFile::FindFieldDescriptor(int number) {
  if (number == kRecordIDFieldNumber) return &recordIDField_;
  if (number == kRecordHashFieldNumber) return &recordHashField_;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].number == number) {
      adoptedFieldsMark_ = 0;
      fields_[i].position = static_cast<uint16_t>(i + 1);
      return &fields_[i];
    }
  }
  return nullptr;
}

TFieldDescriptor* TDataFile::FindFieldDescriptorByName(const std::string& name) {
  return FieldDescriptorOfNameNumber(FieldNumberOfName(name));
}

// Takes a result of FieldNumberOfName: negative for a pseudo-field, 0 for no such field (nullptr),
// otherwise the place from 1. Keeping the number lets a caller look a name up once and fetch the
// descriptor later, as long as the fields do not change.
TFieldDescriptor* TDataFile::FieldDescriptorOfNameNumber(int number) {
  if (number < 0) return &GetFieldDescriptor(number);
  if (number == 0) return nullptr;
  adoptedFieldsMark_ = 0;
  fields_[number - 1].position = static_cast<uint16_t>(number);
  return &fields_[number - 1];
}

int TDataFile::FieldNumberOfName(const std::string& name) const {
  // Every column of a statement is looked up here when it is prepared: the comparison is inline
  // and passes over a name of another length or last letter at once.
  auto same = [&name](std::string_view other) { return SameNameAscii(other, name); };
  // The pseudo-fields are tried first, so a table field with one of these names is not found by
  // name. Among fields of the same name the first wins.
  if (same("RecordID")) return kRecordIDFieldNumber;
  if (same("RecordHash")) return kRecordHashFieldNumber;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (same(fields_[i].name)) return static_cast<int>(i + 1);
  }
  return 0;
}

// Sets the header only, in memory. The two sizes must pass the limits tested in ReadBack, or the
// table cannot be opened again.
void TDataFile::SetTableProperties(uint32_t localeId, uint16_t userMajor, uint16_t userMinor,
                                   bool encrypted, const std::array<uint8_t, 16>& passwordCheck,
                                   const std::string& description, uint32_t indexPageSize,
                                   uint32_t blobBlockSize, uint32_t lastAutoIncValue) {
  header_.localeId = localeId;
  header_.userMajorVersion = userMajor;
  header_.userMinorVersion = userMinor;
  header_.encrypted = encrypted ? 1 : 0;
  header_.passwordCheck = passwordCheck;
  header_.description = description;  // cut to 100 bytes when encoded
  header_.indexPageSize = indexPageSize;
  header_.blobBlockSize = blobBlockSize;
  header_.lastAutoIncValue = lastAutoIncValue;
  header_.headerChanged = 1;
}

// ---- TDataFile: header values ----

void TDataFile::setValue(uint32_t& field, uint32_t value) {
  if (field == value) return;
  field = value;
  header_.headerChanged = 1;
}

void TDataFile::SetLastRecordID(uint32_t value) { setValue(header_.lastRecordID, value); }
void TDataFile::SetLastAutoIncValue(uint32_t value) { setValue(header_.lastAutoIncValue, value); }
void TDataFile::SetActiveRecordCount(uint32_t value) { setValue(header_.activeRecordCount, value); }
void TDataFile::SetFreeRecordHead(uint32_t value) { setValue(header_.freeRecordHead, value); }
void TDataFile::SetLastBlobId(uint32_t value) { setValue(header_.lastBlobId, value); }

uint32_t TDataFile::IncrementLastRecordID() {
  header_.lastRecordID = NextCounterValue(header_.lastRecordID);
  header_.headerChanged = 1;
  return header_.lastRecordID;
}

uint32_t TDataFile::IncrementLastBlobId() {
  header_.lastBlobId = NextCounterValue(header_.lastBlobId);
  header_.headerChanged = 1;
  return header_.lastBlobId;
}

void TDataFile::IncrementActiveRecordCount() {
  ++header_.activeRecordCount;
  header_.headerChanged = 1;
}

void TDataFile::DecrementActiveRecordCount() {
  // A count already at 0 stays there; going below would wrap to 4294967295.
  if (header_.activeRecordCount > 0) --header_.activeRecordCount;
  header_.headerChanged = 1;
}

// A deleted record is reused before the file grows. With a free head of 5 the answer is 5; with no
// free record and nextRecordNumber 12 it is 12, one past the 11 records present. Nothing is taken
// from the chain here.
uint32_t TDataFile::NextFreeRecord() const {
  return header_.freeRecordHead != 0 ? header_.freeRecordHead : header_.nextRecordNumber;
}

// Encodes the header as it stands in memory: unlike WriteHeader it sets no update time here and
// leaves headerChanged as it is.
std::array<uint8_t, kDataHeaderSize> TDataFile::CopyHeader() const {
  std::array<uint8_t, kDataHeaderSize> bytes;
  EncodeDataHeader(header_, bytes.data());
  return bytes;
}

// ---- TDataFile: locks ----

bool TDataFile::LockRecord(uint32_t record) {
  return LockRegion(true, 1, settings_.layout.RecordLockOffset(record));
}

bool TDataFile::UnlockRecord(uint32_t record) {
  return LockRegion(false, 1, settings_.layout.RecordLockOffset(record));
}

std::vector<TFileRegion> TDataFile::recordRegions(std::span<const uint32_t> records) const {
  std::vector<TFileRegion> regions;
  regions.reserve(records.size());
  for (uint32_t record : records) {
    regions.push_back({settings_.layout.RecordLockOffset(record), 1});
  }
  return regions;
}

bool TDataFile::UnlockRecords(std::span<const uint32_t> records) {
  return UnlockRegions(recordRegions(records));
}

// Turns locks on single records into one over the whole record range. held must list the records
// locked now, so that their regions are known to the widening.
bool TDataFile::WidenToAllRecords(std::span<const uint32_t> held) {
  return WidenRegion(settings_.layout.TableFileLockStart, settings_.layout.MaxRecordCount,
                     recordRegions(held));
}

// The reverse of WidenToAllRecords: gives up the whole range but for the kept records.
bool TDataFile::NarrowAllRecords(std::span<const uint32_t> kept) {
  std::vector<TFileRegion> regions = recordRegions(kept);
  // A record's byte lies lower the higher its number.
  std::sort(regions.begin(), regions.end(),
            [](const TFileRegion& a, const TFileRegion& b) { return a.offset < b.offset; });
  return NarrowRegion(settings_.layout.TableFileLockStart, settings_.layout.MaxRecordCount,
                      regions);
}

// One region of MaxRecordCount bytes covers each possible record, including those not yet
// appended.
bool TDataFile::LockAllRecords() {
  return LockRegion(true, settings_.layout.MaxRecordCount, settings_.layout.TableFileLockStart);
}

bool TDataFile::UnlockAllRecords() {
  return LockRegion(false, settings_.layout.MaxRecordCount, settings_.layout.TableFileLockStart);
}

bool TDataFile::LockSemaphore(uint32_t semaphore) {
  return LockRegion(true, 1, settings_.layout.SemaphoreLockOffset(semaphore));
}

bool TDataFile::UnlockSemaphore(uint32_t semaphore) {
  return LockRegion(false, 1, settings_.layout.SemaphoreLockOffset(semaphore));
}

}  // namespace kura
