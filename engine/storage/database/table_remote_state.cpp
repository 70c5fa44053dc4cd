// The wire form of a table's definitions and counters, as a server sends them with an opened
// cursor and a remote client keeps them: written and read in this one place.
#include <algorithm>
#include <array>
#include <bit>

#include "engine/library/little_endian.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/remote/remote_message.h"
#include "engine/storage/tables/blob_file.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"

namespace kura {

namespace {

// Servers from this version send the table password with the data file's definition.
constexpr int64_t kVersionTablePassword = 41600;
// Bounds the descriptors a client allocates and reads, whatever field count the received header
// holds.
constexpr size_t kMaxRemoteFields = 1024;

}  // namespace

// ---- Data file ----

void TDataFile::WriteRemoteDefinition(TRemoteMessage& reply, const std::string& password) const {
  // The header goes first because its field count tells the reader how many descriptors follow the
  // password.
  std::array<uint8_t, kDataHeaderSize> header{};
  EncodeDataHeader(header_, header.data());
  reply.WriteItem(header.data(), kDataHeaderSize);
  // Written even when empty, because the reader takes a string at this position from every server
  // that is new enough.
  reply.WriteString(password);
  std::array<uint8_t, kFieldDescriptorSize> bytes{};
  for (const TFieldDescriptor& field : fields_) {
    EncodeFieldDescriptor(field, TDescriptorForm::Wire, bytes.data());
    reply.WriteItem(bytes.data(), kFieldDescriptorSize);
  }
}

// Reads in the order WriteRemoteDefinition writes. A server below version 41600 sends no password,
// so none is read: trying to would consume bytes of the first descriptor. The password is only
// handed back here; ReadRemoteState applies it.
void TDataFile::ReadRemoteDefinition(TRemoteMessage& reply, int64_t serverVersion,
                                     std::string& password) {
  std::array<uint8_t, kDataHeaderSize> header{};
  reply.ReadItem(header.data(), kDataHeaderSize);
  header_ = DecodeDataHeader(header.data());
  password = serverVersion >= kVersionTablePassword ? reply.ReadString() : std::string();
  adoptedFieldsMark_ = 0;
  fields_.assign(std::min<size_t>(header_.fieldCount, kMaxRemoteFields), TFieldDescriptor());
  for (TFieldDescriptor& field : fields_) {
    std::array<uint8_t, kFieldDescriptorSize> bytes{};
    reply.ReadItem(bytes.data(), kFieldDescriptorSize);
    DecodeFieldDescriptor(bytes.data(), TDescriptorForm::Wire, field);
    field.expression = 0;
  }
  descriptorsChanged_ = false;
}

// Sends the record number before the next one: 8 goes out as 7 and ReadRemoteCounters adds the 1
// again. A stored 0 is sent as 0 instead of being decremented, and so arrives as 1.
void TDataFile::WriteRemoteCounters(TRemoteMessage& reply) const {
  reply.WriteUInt32(header_.nextRecordNumber == 0 ? 0 : header_.nextRecordNumber - 1);
  reply.WriteUInt32(header_.lastAutoIncValue);
  // The double travels as its 64-bit pattern, not as a converted number, so its fraction survives.
  // The bias added here is subtracted by the reader.
  reply.WriteInt64(
      static_cast<int64_t>(std::bit_cast<uint64_t>(header_.lastUpdate + kHeaderTimeBias)));
  reply.WriteUInt32(header_.activeRecordCount);
}

void TDataFile::ReadRemoteCounters(TRemoteMessage& reply) {
  header_.nextRecordNumber = reply.ReadUInt32() + 1;
  header_.lastAutoIncValue = reply.ReadUInt32();
  double localTime = std::bit_cast<double>(static_cast<uint64_t>(reply.ReadInt64()));
  header_.lastUpdate = localTime - kHeaderTimeBias;
  header_.activeRecordCount = reply.ReadUInt32();
}

// ---- Index file ----

void TIndexFile::WriteRemoteDefinition(TRemoteMessage& reply) const {
  std::array<uint8_t, kIndexHeaderSize> header{};
  EncodeIndexHeader(header_, header.data());
  reply.WriteItem(header.data(), kIndexHeaderSize);
  std::array<uint8_t, kIndexDescriptorSize> bytes{};
  auto writeSlot = [&](int slot) {
    EncodeIndexDescriptor(descriptor(slot), bytes.data());
    reply.WriteItem(bytes.data(), kIndexDescriptorSize);
  };
  // Slot 0 comes on top of the secondary indexes, hence the inclusive bound: a count of 3 sends
  // slots 0 to 3. The second condition keeps the full-text slot out of the loop, since it is sent
  // once, last.
  for (int slot = 0; slot <= header_.secondaryCount && slot < kFullTextIndexSlot; ++slot) {
    writeSlot(slot);
  }
  writeSlot(kFullTextIndexSlot);
}

void TIndexFile::ReadRemoteDefinition(TRemoteMessage& reply) {
  std::array<uint8_t, kIndexHeaderSize> header{};
  reply.ReadItem(header.data(), kIndexHeaderSize);
  header_ = DecodeIndexHeader(header.data());
  // Capped before the loop below uses the count to choose slots to write into.
  header_.secondaryCount =
      static_cast<uint8_t>(std::min<int>(header_.secondaryCount, kMaxSecondaryIndexes));
  auto readSlot = [&](int slot) {
    std::array<uint8_t, kIndexDescriptorSize> bytes{};
    reply.ReadItem(bytes.data(), kIndexDescriptorSize);
    heldDescriptor(slot) = DecodeIndexDescriptor(bytes.data());
  };
  // The reads below fill only the slots the server sent, so descriptors held from before must go
  // first.
  ClearDescriptors();
  for (int slot = 0; slot <= header_.secondaryCount; ++slot) readSlot(slot);
  readSlot(kFullTextIndexSlot);
  descriptorsChanged_ = false;
}

// ---- BLOB file ----

void TBlobFile::WriteRemoteDefinition(TRemoteMessage& reply) const {
  std::array<uint8_t, kBlobHeaderSize> header{};
  EncodeBlobHeader(header_, header.data());
  reply.WriteItem(header.data(), kBlobHeaderSize);
}

void TBlobFile::ReadRemoteDefinition(TRemoteMessage& reply) {
  std::array<uint8_t, kBlobHeaderSize> header{};
  reply.ReadItem(header.data(), kBlobHeaderSize);
  header_ = DecodeBlobHeader(header.data());
}

// ---- Table ----

void TDataTable::WriteRemoteState(TRemoteMessage& reply) const {
  // Nothing in the message marks whether a BLOB header follows: writer and reader each ask
  // HasBlobs() and must get the same answer to stay in step.
  reply.WriteUInt8(readOnly_ ? 1 : 0);
  reply.WriteUInt8(readOnlyAttribute_ ? 1 : 0);
  data_->WriteRemoteDefinition(reply, GetPassword());
  index_->WriteRemoteDefinition(reply);
  if (HasBlobs()) blob_->WriteRemoteDefinition(reply);
}

void TDataTable::ReadRemoteState(TRemoteMessage& reply) {
  readOnly_ = reply.ReadBool();
  readOnlyAttribute_ = reply.ReadBool();
  // The attribute overrides the first flag: 0 followed by 1 still gives a read-only table.
  if (readOnlyAttribute_) readOnly_ = true;
  prepareDataFile(false, false);
  std::string password;
  data_->ReadRemoteDefinition(reply, GetSession().ServerVersion(), password);
  // An empty password, also the result with an older server, leaves the session's passwords as
  // they are.
  if (!password.empty()) UsePassword(password);
  // Needs the page and block sizes from the data header just read, and must precede the reads
  // through index_ and blob_.
  prepareIndexAndBlob(data_->Header().indexPageSize, data_->Header().blobBlockSize, false);
  index_->ReadRemoteDefinition(reply);
  if (HasBlobs()) blob_->ReadRemoteDefinition(reply);
}

}  // namespace kura
