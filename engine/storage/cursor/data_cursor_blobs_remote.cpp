// TDataCursor: the remote forms of the BLOB operations. A remote cursor keeps its own copy of each
// open BLOB: one request opens the server's copy and brings the contents, one frees it, and the
// contents of the modified copies travel inside the append and modify requests. Reads and writes
// of an open BLOB never leave the client.
#include <climits>

#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/remote/remote_codes.h"

namespace kura {

namespace {

// The server's handle that field of record names, or 0 when it names none.
int32_t serverCopyOf(const uint8_t* record, const TFieldDescriptor& d) {
  const int32_t reference = GetBlobReference(record, d);
  return reference < 0 && reference != INT32_MIN ? -reference : 0;
}

}  // namespace

void TDataCursor::exchangeOpenBlob(int field, uint8_t* record, bool tableFields, bool temporary,
                                   uint8_t mode, std::vector<uint8_t>& contents) {
  const uint32_t size = storedRecordSize();
  BeginRequest(REQUEST_OPENBLOB);
  TRemoteMessage& request = GetSession().Request();
  request.WriteUInt32(serverHandle_);
  request.WriteUInt16(static_cast<uint16_t>(field));
  request.WriteItem(record, size);
  request.WriteUInt8(mode);
  request.WriteUInt8(tableFields ? 1 : 0);
  request.WriteUInt8(temporary ? 1 : 0);
  Exchange();
  TRemoteMessage& reply = GetSession().GetReplyBuffer();
  reply.ReadItem(record, size);
  contents.resize(reply.ReadUInt32());
  if (!contents.empty()) reply.ReadItem(contents.data(), static_cast<uint32_t>(contents.size()));
}

void TDataCursor::exchangeFreeBlob(int field, const uint8_t* named, bool tableFields,
                                   bool passThrough) {
  BeginRequest(REQUEST_FREEBLOB);
  TRemoteMessage& request = GetSession().Request();
  request.WriteUInt32(serverHandle_);
  request.WriteUInt16(static_cast<uint16_t>(field));
  request.WriteItem(named, storedRecordSize());
  request.WriteUInt8(tableFields ? 1 : 0);
  request.WriteUInt8(passThrough ? 1 : 0);
  Exchange();
}

uint32_t TDataCursor::openBlobRemote(const TFieldDescriptor& d, int field, uint8_t* record,
                                     bool temporary, bool tableFields, uint8_t mode) {
  // The reply's record names the server's copy instead of the chain: the chain is this one.
  const int32_t reference = GetBlobReference(record, d);
  const uint32_t firstBlock = reference > 0 ? static_cast<uint32_t>(reference) : 0;
  std::vector<uint8_t> contents;
  runRemote([&] { exchangeOpenBlob(field, record, tableFields, temporary, mode, contents); });
  return adoptBlob(d, record, temporary, mode, firstBlock, serverCopyOf(record, d),
                   std::move(contents));
}

std::vector<uint8_t> TDataCursor::readStoredBlobRemote(const TFieldDescriptor& d,
                                                       const uint8_t* record) {
  // The chain is the server's to read: a temporary copy there brings the contents and goes again.
  std::vector<uint8_t> named(record, record + recordSize_);
  std::vector<uint8_t> contents;
  runRemote([&] {
    exchangeOpenBlob(d.number, named.data(), true, true, boRead, contents);
    exchangeFreeBlob(d.number, named.data(), true, true);
  });
  return contents;
}

void TDataCursor::freeBlobRemote(const TFieldDescriptor& d, int field, uint8_t* record,
                                 bool tableFields, bool passThrough) {
  TBlobBuffer& buffer = blobHandles().GetBlobBuffer(serverCopyOf(record, d));
  if (buffer.UseCount > 1 || buffer.ServerHandle == 0) {
    blobHandles().FreeBlob(d, record);
    return;
  }
  // The last use: the server's copy goes too. The request names it in a copy of the record.
  std::vector<uint8_t> named(record, record + recordSize_);
  SetBlobBlockReference(named.data(), d, static_cast<uint32_t>(-buffer.ServerHandle));
  try {
    runRemote([&] { exchangeFreeBlob(field, named.data(), tableFields, passThrough); });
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

void TDataCursor::openServerCopies(const uint8_t* record) {
  if (!blobHandles_) return;
  for (TBlobBuffer* buffer : blobHandles_->RecordBuffers(record, CursorFields())) {
    if (!buffer->Modified || buffer->Mode == boRecord || buffer->ServerHandle != 0) continue;
    // A copy made here without the server (opened without a request, or one whose server copy
    // was given up after a failed operation): the server opens its copy of the same chain, whose
    // contents this copy's replace in the post that follows.
    std::vector<uint8_t> named = serverNamedRecord(record);
    std::vector<uint8_t> stored;
    exchangeOpenBlob(buffer->FieldDef.number, named.data(), true, buffer->Temporary, boReadWrite,
                     stored);
    buffer->ServerHandle = serverCopyOf(named.data(), buffer->FieldDef);
    if (buffer->ServerHandle == 0) raise(KURA_INVALIDBLOBHANDLE);
  }
}

void TDataCursor::forgetDoubtfulServerCopies(const uint8_t* record, bool recordCopies) {
  if (!blobHandles_) return;
  // A record operation that fails while writing BLOBs frees the server's temporary copies: a handle
  // kept here could later name another copy there. The copies stay as they are here and get new
  // server copies at their next post.
  for (TBlobBuffer* buffer : blobHandles_->OpenBuffers()) {
    if (buffer->Temporary) buffer->ServerHandle = 0;
  }
  // The server knew none of some copy of the record: the copies of the record start over too.
  if (!recordCopies) return;
  for (TBlobBuffer* buffer : blobHandles_->RecordBuffers(record, CursorFields())) {
    if (buffer->Modified) buffer->ServerHandle = 0;
  }
}

void TDataCursor::writeRemoteBlobItems(TRemoteMessage& request, const uint8_t* record) {
  std::vector<TBlobBuffer*> modified;
  if (blobHandles_) {
    // Only the copies of this record: those of other records wait for their own post.
    for (TBlobBuffer* buffer : blobHandles_->RecordBuffers(record, CursorFields())) {
      if (!buffer->Modified || buffer->Mode == boRecord) continue;
      // Sent without a server copy, the contents would be dropped while the post succeeds.
      if (buffer->ServerHandle == 0) raise(KURA_INVALIDBLOBHANDLE);
      modified.push_back(buffer);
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
      if (buffer->Mode == boRecord || buffer->ServerHandle == 0) continue;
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
  // Every item is read and its copy found before any copy changes: an unknown handle fails the
  // request with the copies as they were.
  struct TItem {
    TBlobBuffer* buffer;
    bool temporary;
    std::vector<uint8_t> contents;
  };
  std::vector<TItem> items(request.ReadUInt32());
  for (TItem& item : items) {
    item.buffer = &blobHandles().GetBlobBuffer(static_cast<int32_t>(request.ReadUInt32()));
    item.temporary = request.ReadBool();
    item.contents.assign(request.ReadUInt32(), 0);
    if (!item.contents.empty()) {
      request.ReadItem(item.contents.data(), static_cast<uint32_t>(item.contents.size()));
    }
  }
  for (TItem& item : items) {
    item.buffer->Temporary = item.temporary;
    item.buffer->Data = std::move(item.contents);
    item.buffer->Modified = true;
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
      openBlobRemote(d, field, buffer, false, false, boReadWrite);
      blobHandles().GetBlobBuffer(-GetBlobReference(buffer, d)).Modified = true;
      buffer[d.offset] = 1;
    }
    // Over the local copies, which the computed fields may read.
    fillComputedFields(buffer);
  } catch (...) {
    blobHandles().ReleaseRecordBlobs(buffer, fields);
    ClearRecordBuffer(buffer);
    throw;
  }
  return 0;
}

}  // namespace kura
