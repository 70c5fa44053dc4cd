// TDataCursor: the remote forms of the BLOB operations. A remote cursor keeps its own copy of each
// open BLOB: one request opens the server's copy and brings the contents, one frees it, and the
// contents of the modified copies travel inside the append and modify requests. Reads and writes
// of an open BLOB never leave the client.
#include <climits>

#include "engine/library/little_endian.h"
#include "engine/storage/data_cursor.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_codes.h"

namespace kura {

uint32_t TDataCursor::openBlobRemote(const TFieldDescriptor& d, int field, uint8_t* record,
                                     bool temporary, bool tableFields, uint8_t mode) {
  // The reply's record names the server's copy instead of the chain: the chain is this one.
  const int32_t reference = GetBlobReference(record, d);
  const uint32_t firstBlock = reference > 0 ? static_cast<uint32_t>(reference) : 0;
  std::vector<uint8_t> contents;
  runRemote([&] {
    BeginRequest(REQUEST_OPENBLOB);
    TRemoteMessage& request = GetSession().Request();
    request.WriteUInt32(serverHandle_);
    request.WriteUInt16(static_cast<uint16_t>(field));
    request.WriteItem(record, recordSize_);
    request.WriteUInt8(mode);
    request.WriteUInt8(tableFields ? 1 : 0);
    request.WriteUInt8(temporary ? 1 : 0);
    Exchange();
    TRemoteMessage& reply = GetSession().GetReplyBuffer();
    reply.ReadItem(record, recordSize_);
    contents.resize(reply.ReadUInt32());
    if (!contents.empty()) reply.ReadItem(contents.data(), static_cast<uint32_t>(contents.size()));
  });
  const int32_t serverReference = GetBlobReference(record, d);
  return adoptBlob(d, record, temporary, mode, firstBlock,
                   serverReference < 0 && serverReference != INT32_MIN ? -serverReference : 0,
                   std::move(contents));
}

void TDataCursor::freeBlobRemote(const TFieldDescriptor& d, int field, uint8_t* record,
                                 bool tableFields, bool passThrough) {
  const int32_t reference = GetBlobReference(record, d);
  TBlobBuffer& buffer =
      blobHandles().GetBlobBuffer(reference < 0 && reference != INT32_MIN ? -reference : 0);
  if (buffer.UseCount > 1 || buffer.ServerHandle == 0) {
    blobHandles().FreeBlob(d, record);
    return;
  }
  // The last use: the server's copy goes too. The request names it in a copy of the record.
  std::vector<uint8_t> named(record, record + recordSize_);
  SetBlobBlockReference(named.data(), d, static_cast<uint32_t>(-buffer.ServerHandle));
  try {
    runRemote([&] {
      BeginRequest(REQUEST_FREEBLOB);
      TRemoteMessage& request = GetSession().Request();
      request.WriteUInt32(serverHandle_);
      request.WriteUInt16(static_cast<uint16_t>(field));
      request.WriteItem(named.data(), recordSize_);
      request.WriteUInt8(tableFields ? 1 : 0);
      request.WriteUInt8(passThrough ? 1 : 0);
      Exchange();
    });
  } catch (...) {
    blobHandles().FreeBlob(d, record);
    throw;
  }
  blobHandles().FreeBlob(d, record);
}

void TDataCursor::freeAllBlobsRemote(bool all) {
  runRemote([&] {
    BeginRequest(REQUEST_FREEALLBLOBS);
    TRemoteMessage& request = GetSession().Request();
    request.WriteUInt32(serverHandle_);
    request.WriteUInt8(all ? 1 : 0);
    Exchange();
  });
}

std::vector<uint8_t> TDataCursor::serverNamedRecord(const uint8_t* record) {
  std::vector<uint8_t> named(record, record + recordSize_);
  if (!blobHandles_) return named;
  // A field naming a copy here names the server's copy there; one whose copy the server does not
  // hold (record-wide access) names the copy's chain.
  for (const TFieldDescriptor& d : CursorFields()) {
    if (d.type != edtBlob || d.number < 0) continue;
    const std::vector<TBlobBuffer*> open = blobHandles_->RecordBuffers(record, {d});
    if (open.empty()) continue;
    if (open.front()->ServerHandle != 0) {
      SetBlobBlockReference(named.data(), d, static_cast<uint32_t>(-open.front()->ServerHandle));
    } else {
      SetBlobBlockReference(named.data(), d, open.front()->FirstBlock);
      SetRecordBlobId(named.data(), d, open.front()->BlobId);
    }
  }
  return named;
}

void TDataCursor::writeRemoteBlobItems(TRemoteMessage& request, const uint8_t* record) {
  std::vector<TBlobBuffer*> modified;
  if (blobHandles_) {
    // Only the copies of this record: those of other records wait for their own post.
    for (TBlobBuffer* buffer : blobHandles_->RecordBuffers(record, CursorFields())) {
      if (buffer->Modified && buffer->Mode != bmRecord && buffer->ServerHandle != 0) {
        modified.push_back(buffer);
      }
    }
  }
  request.WriteUInt32(static_cast<uint32_t>(modified.size()));
  for (const TBlobBuffer* buffer : modified) {
    request.WriteUInt32(static_cast<uint32_t>(buffer->ServerHandle));
    request.WriteUInt8(buffer->Temporary ? 1 : 0);
    request.WriteUInt32(buffer->Size());
    if (buffer->Size() > 0) request.WriteItem(buffer->Data.data(), buffer->Size());
  }
}

void TDataCursor::remoteBlobsWritten(TRemoteMessage& reply, const uint8_t* record) {
  // The server wrote its copies of the record and freed its temporary ones. The copies here take
  // the chains and BlobIds the server's copies now have, as after a post of a local cursor, so
  // that freeing one puts the new chain into the record buffer.
  for (const TFieldDescriptor& d : CursorFields()) {
    if (d.type != edtBlob || d.number < 0) continue;
    const uint32_t firstBlock = reply.ReadUInt32();
    const uint32_t blobId = reply.ReadUInt32();
    if (!blobHandles_) continue;
    for (TBlobBuffer* buffer : blobHandles_->RecordBuffers(record, {d})) {
      if (buffer->Mode == bmRecord || buffer->ServerHandle == 0) continue;
      buffer->Modified = false;
      buffer->FirstBlock = firstBlock;
      buffer->BlobId = blobId;
    }
  }
  if (blobHandles_) blobHandles_->FreeAllBlobs(false);
}

void TDataCursor::WriteRemoteBlobReferences(const uint8_t* record, TRemoteMessage& reply) {
  for (const TFieldDescriptor& d : CursorFields()) {
    if (d.type != edtBlob || d.number < 0) continue;
    const std::vector<TBlobBuffer*> open =
        blobHandles_ ? blobHandles_->RecordBuffers(record, {d}) : std::vector<TBlobBuffer*>{};
    const int32_t reference = GetBlobReference(record, d);
    if (!open.empty()) {
      reply.WriteUInt32(open.front()->FirstBlock);
      reply.WriteUInt32(open.front()->BlobId);
    } else {
      // A temporary copy is gone after the write: its field names nothing any more.
      reply.WriteUInt32(reference > 0 ? static_cast<uint32_t>(reference) : 0);
      reply.WriteUInt32(reference > 0 ? GetRecordBlobId(record, d) : 0);
    }
  }
}

void TDataCursor::ReadRemoteBlobItems(TRemoteMessage& request) {
  const uint32_t count = request.ReadUInt32();
  for (uint32_t i = 0; i < count; ++i) {
    TBlobBuffer& buffer = blobHandles().GetBlobBuffer(static_cast<int32_t>(request.ReadUInt32()));
    buffer.Temporary = request.ReadBool();
    buffer.Data.assign(request.ReadUInt32(), 0);
    if (!buffer.Data.empty()) {
      request.ReadItem(buffer.Data.data(), static_cast<uint32_t>(buffer.Data.size()));
    }
    buffer.Modified = true;
  }
}

int TDataCursor::cloneRemote(uint8_t* buffer) {
  int result = exchangeRecordRead(REQUEST_CLONECURRECORD, buffer, [](TRemoteMessage&) {});
  if (result != 0) return result;
  // The server's copy of each BLOB is open, temporary, in the record: opening it for good brings
  // its contents into a copy here, which is new contents to write.
  const std::vector<TFieldDescriptor>& fields = CursorFields();
  try {
    for (size_t i = 0; i < fields.size(); ++i) {
      const TFieldDescriptor& d = fields[i];
      if (d.type != edtBlob || GetBlobReference(buffer, d) >= 0) continue;
      int field = fieldValues_->FieldsByNumber() ? d.number : static_cast<int>(i + 1);
      openBlobRemote(d, field, buffer, false, false, bmReadWrite);
      blobHandles().GetBlobBuffer(-GetBlobReference(buffer, d)).Modified = true;
      buffer[d.offset] = 1;
    }
  } catch (...) {
    blobHandles().ReleaseRecordBlobs(buffer, fields);
    ClearRecordBuffer(buffer);
    throw;
  }
  return 0;
}

}  // namespace kura
