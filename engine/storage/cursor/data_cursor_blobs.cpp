// TDataCursor: the BLOB fields of record buffers. Opening, reading, changing and freeing the copies
// of BLOB values, writing the copies of a record into the BLOB file during a record operation, and
// the copy of the current record as a new record. The remote forms are in
// data_cursor_blobs_remote.cpp.
#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"

namespace kura {

namespace {

// Ends the cursor's read section when the scope ends, when one was begun.
class TReadSection {
 public:
  explicit TReadSection(TDataCursor& cursor) : cursor_(cursor), bracket_(cursor.StartRead()) {}
  ~TReadSection() {
    if (bracket_) cursor_.FinishRead();
  }
  TReadSection(const TReadSection&) = delete;
  TReadSection& operator=(const TReadSection&) = delete;

 private:
  TDataCursor& cursor_;
  bool bracket_;
};

bool holdsHandle(int32_t reference) { return reference < 0 && reference != INT32_MIN; }

}  // namespace

// ---- Set-up ----

void TDataCursor::setUpBlobs(const TDefinitionNames& names) {
  blobChains_.reset();
  blobHandles_.reset();
  blobHandlesDeferred_ = false;
  // Handles kept at the last close (CloseKeepingParts) hold no BLOB: they serve again when they
  // name the table as it is named now.
  std::unique_ptr<TBlobHandles> kept = std::move(keptBlobHandles_);
  if (!IsRemote() && table_->BlobFile() != nullptr) {
    blobChains_ = std::make_unique<TBlobChains>(
        *table_->BlobFile(), GetSession().Engine().FileServices().compression, this);
  }
  if (!IsRemote() && !table_->HasBlobs()) {
    deferredBlobNames_ = names;
    blobHandlesDeferred_ = true;
    fieldValues_->SetBlobContentReader([this](const TFieldDescriptor& d, const uint8_t* record) {
      return blobHandles().ContentReader(blobChains_.get(), this)(d, record);
    });
    return;
  }
  if (kept != nullptr && !IsRemote() && kept->Names().tableName == names.tableName &&
      kept->Names().databaseName == names.databaseName) {
    blobHandles_ = std::move(kept);
  } else {
    blobHandles_ = std::make_unique<TBlobHandles>(names, this);
  }
  if (!IsRemote()) {
    fieldValues_->SetBlobContentReader(blobHandles_->ContentReader(blobChains_.get(), this));
    return;
  }
  // A remote cursor reads open copies here; a chain is the server's to read.
  TBlobContentReader copies = blobHandles_->ContentReader(nullptr, nullptr);
  fieldValues_->SetBlobContentReader([this, copies](const TFieldDescriptor& d,
                                                    const uint8_t* record) {
    return GetBlobReference(record, d) > 0 ? readStoredBlobRemote(d, record) : copies(d, record);
  });
}

void TDataCursor::closeBlobs() {
  // The server frees its copies with its cursor.
  if (blobHandles_) blobHandles_->FreeAllBlobs(true);
  if (fieldValues_) fieldValues_->SetBlobContentReader({});
  if (keepPartsAtClose_ && blobHandles_ != nullptr && !IsRemote() &&
      blobHandles_->OpenCount() == 0) {
    keptBlobHandles_ = std::move(blobHandles_);
  }
  blobHandles_.reset();
  blobChains_.reset();
  blobHandlesDeferred_ = false;
}

TBlobHandles& TDataCursor::blobHandles() {
  if (!blobHandles_ && blobHandlesDeferred_) {
    blobHandles_ = std::make_unique<TBlobHandles>(deferredBlobNames_, this);
    blobHandlesDeferred_ = false;
  }
  if (!blobHandles_) raise(KURA_INVALIDBLOBHANDLE);
  return *blobHandles_;
}

const TFieldDescriptor& TDataCursor::blobField(int field, bool tableFields) {
  if (!fieldValues_) raise(KURA_INVALIDBLOBHANDLE);
  const TFieldDescriptor* d = tableFields ? fieldValues_->GetTableFieldDefinition(field)
                                          : &fieldValues_->GetFieldDefinition(field);
  if (d == nullptr || d->number < 0 || d->type != edtBlob) {
    TErrorContext context;
    context.errorCode = d == nullptr || d->number < 0 ? KURA_OUTOFRANGE : KURA_NOTABLOB;
    if (d != nullptr) context.fieldName = d->name;
    context.tableName = GetDisplayName();
    context.databaseName = GetDatabaseName();
    EngineRaiseError(context);
  }
  return *d;
}

// ---- IBlobRecordSource ----

void TDataCursor::RefreshIfChanged() {
  if (!TableChanged()) return;
  if (suppressResync_) {
    SnapshotChangeCounters();
  } else {
    ResyncCursor();
  }
}

bool TDataCursor::ReadStoredBlobReference(uint32_t recordNumber, const uint8_t* record,
                                          const TFieldDescriptor& field, uint32_t& firstBlock,
                                          uint32_t& blobId) {
  // The chain reads found the table changed and refreshed the caches: take the new counters, or
  // the next read would report the same change again.
  RefreshIfChanged();
  std::vector<uint8_t> stored = storedRecord(recordNumber);
  if (stored.empty() || stored[kRecordStatusOffset] == kRecordStatusDeleted ||
      GetRecordID(stored.data()) != GetRecordID(record)) {
    return false;
  }
  const int32_t reference = GetBlobReference(stored.data(), field);
  if (reference < 0) return false;  // a stored record never holds a handle
  firstBlock = static_cast<uint32_t>(reference);
  blobId = GetRecordBlobId(stored.data(), field);
  return true;
}

// ---- Operations on one BLOB ----

uint32_t TDataCursor::OpenBlob(int field, uint8_t* record, bool noRequest, bool temporary,
                               bool tableFields, uint8_t mode) {
  const TFieldDescriptor& d = blobField(field, tableFields);
  TBlobHandles& handles = blobHandles();
  const int32_t reference = GetBlobReference(record, d);
  if (IsRemote()) {
    // A handle of this cursor is shared; a stale one raises 9998 without a round trip.
    if (reference < 0) return handles.OpenBlob(nullptr, nullptr, d, record, temporary, mode, false);
    if (noRequest) return adoptBlob(d, record, temporary, mode, uint32_t(reference), 0, {});
    return openBlobRemote(d, field, record, temporary, tableFields, mode);
  }
  TReadSection section(*this);
  return handles.OpenBlob(blobChains_.get(), this, d, record, temporary, mode, false);
}

uint32_t TDataCursor::adoptBlob(const TFieldDescriptor& d, uint8_t* record, bool temporary,
                                uint8_t mode, uint32_t firstBlock, int32_t serverHandle,
                                std::vector<uint8_t> contents) {
  // Opened as a field without a chain, so nothing is read; then the copy takes the contents.
  SetBlobBlockReference(record, d, 0);
  blobHandles().OpenBlob(nullptr, nullptr, d, record, temporary, mode, false);
  TBlobBuffer& buffer = blobHandles().GetBlobBuffer(-GetBlobReference(record, d));
  buffer.Data = std::move(contents);
  buffer.FirstBlock = firstBlock;
  buffer.ServerHandle = serverHandle;
  buffer.Modified = false;
  SetBlobHandleReference(record, d, buffer.Handle, buffer.Size());
  return buffer.Size();
}

void TDataCursor::FreeBlob(int field, uint8_t* record, bool tableFields, bool passThrough) {
  const TFieldDescriptor& d = blobField(field, tableFields);
  if (IsRemote()) {
    freeBlobRemote(d, field, record, tableFields, passThrough);
    return;
  }
  blobHandles().FreeBlob(d, record);
}

uint32_t TDataCursor::GetBlob(int field, const uint8_t* record, bool tableFields, uint32_t n,
                              uint8_t* destination, uint32_t offset) {
  return blobHandles().GetBlob(blobField(field, tableFields), record, n, destination, offset);
}

void TDataCursor::PutBlob(int field, uint8_t* record, bool tableFields, uint32_t n,
                          const uint8_t* source, uint32_t offset) {
  blobHandles().PutBlob(blobField(field, tableFields), record, n, source, offset);
}

void TDataCursor::TruncateBlob(int field, uint8_t* record, bool tableFields, uint32_t n) {
  blobHandles().TruncateBlob(blobField(field, tableFields), record, n);
}

uint32_t TDataCursor::GetBlobSize(int field, const uint8_t* record, bool tableFields) {
  return blobHandles().GetBlobSize(blobField(field, tableFields), record);
}

TBlobBuffer& TDataCursor::GetBlobBuffer(int32_t handle) {
  return blobHandles().GetBlobBuffer(handle);
}

// ---- Operations on all BLOBs of a record ----

void TDataCursor::FreeAllBlobs(bool all, bool noRequest) {
  if (IsRemote() && !noRequest) {
    try {
      freeAllBlobsRemote(all);
    } catch (...) {
      blobHandles().FreeAllBlobs(all);
      throw;
    }
  }
  blobHandles().FreeAllBlobs(all);
}

void TDataCursor::FreeUnmodifiedBlobs(uint8_t* record) {
  const std::vector<TFieldDescriptor>& fields = CursorFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldDescriptor& d = fields[i];
    if (d.type != edtBlob || record[d.offset] == 0) continue;
    const int32_t reference = GetBlobReference(record, d);
    if (!holdsHandle(reference)) continue;
    std::vector<TBlobBuffer*> open = blobHandles().OpenBuffers();
    for (TBlobBuffer* buffer : open) {
      if (buffer->Handle != -reference) continue;
      if (!buffer->Modified || buffer->Temporary) {
        FreeBlob(fieldValues_->FieldsByNumber() ? d.number : static_cast<int>(i + 1), record, false,
                 true);
      }
      break;
    }
  }
}

void TDataCursor::OpenAllBlobs(uint8_t* record, bool tableFields) {
  const std::vector<TFieldDescriptor>& fields =
      tableFields ? table_->DataFile()->FieldDescriptors() : CursorFields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].type != edtBlob) continue;
    int field = fieldValues_->FieldsByNumber() ? fields[i].number : static_cast<int>(i + 1);
    OpenBlob(field, record, true, false, tableFields, boRecord);
  }
}

void TDataCursor::releaseRecordBlobs(uint8_t* record, bool tableFields) {
  blobHandles().ReleaseRecordBlobs(
      record, tableFields ? table_->DataFile()->FieldDescriptors() : CursorFields());
}

// ---- Record operations ----

void TDataCursor::inheritSlotBlobs(const uint8_t* slotRecord, uint8_t* newRecord) {
  if ((!blobHandles_ && !blobHandlesDeferred_) || !table_->HasBlobs()) return;
  blobHandles().InheritSlotBlobs(slotRecord, newRecord, table_->DataFile()->FieldDescriptors());
}

void TDataCursor::writeRecordBlobs(uint8_t* record, uint32_t n, bool deleting,
                                   const uint8_t* ownChains, const uint8_t* owner) {
  if ((!blobHandles_ && !blobHandlesDeferred_) || !table_->HasBlobs()) return;
  TBlobHandles& handles = blobHandles();
  TDataFile& data = *table_->DataFile();
  const std::vector<TFieldDescriptor>& fields = data.FieldDescriptors();
  // With no copy open and no field naming one, a record written with its own chains (as most
  // rows are appended) would leave the steps below as it found them.
  if (!deleting && ownChains == nullptr && handles.OpenCount() == 0 &&
      std::none_of(fields.begin(), fields.end(), [&](const TFieldDescriptor& d) {
        return d.type == edtBlob && GetBlobReference(record, d) < 0;
      })) {
    return;
  }
  // The record's own chains, taken before anything below changes record.
  const uint8_t* chainSource = ownChains != nullptr ? ownChains : record;
  const std::vector<uint8_t> own(chainSource, chainSource + data.Header().recordSize);
  // What the copies were before: a failed operation leaves them as they were, so posting again
  // writes them again (the blocks already written are dropped with the table's changes).
  struct TBefore {
    TBlobBuffer* buffer;
    bool modified;
    uint32_t firstBlock;
    uint32_t blobId;
    uint32_t recordNumber;
  };
  std::vector<TBefore> before;
  for (TBlobBuffer* buffer : handles.OpenBuffers()) {
    before.push_back(
        {buffer, buffer->Modified, buffer->FirstBlock, buffer->BlobId, buffer->RecordNumber});
  }
  try {
    if (deleting) handles.ClearRecordBlobs(blobChains_.get(), this, record, fields);
    // Only the copies of this record are written: those of other records wait for their own. A
    // copy opened from another record is written into this record's chain, never into that one.
    const std::vector<TBlobBuffer*> copies =
        handles.RecordBuffers(owner != nullptr ? owner : record, fields);
    TBlobHandles::BindToRecordChains(own.data(), n, copies);
    std::vector<int16_t> written;
    for (const TBlobBuffer* copy : copies) {
      if (copy->Modified && copy->Mode != boRecord) written.push_back(copy->FieldDef.number);
    }
    TBlobHandles::AssignNewBlobIds(record, data, copies);
    if (blobChains_) handles.WriteModifiedBlobs(*blobChains_, copies);
    TBlobHandles::StoreBlobBlockNumbers(record, false, copies);
    // Every other field keeps the record's own chain as stored: a copy never written back
    // (unchanged, or record-wide access) changed nothing, and a chain named from elsewhere would be
    // shared with another record. A field naming an unknown handle is stale.
    for (const TFieldDescriptor& d : fields) {
      if (d.type != edtBlob ||
          std::find(written.begin(), written.end(), d.number) != written.end()) {
        continue;
      }
      const int32_t reference = GetBlobReference(record, d);
      if (reference < 0) handles.GetBlobBuffer(holdsHandle(reference) ? -reference : 0);
      SetBlobBlockReference(record, d,
                            static_cast<uint32_t>(std::max(GetBlobReference(own.data(), d), 0)));
      SetRecordBlobId(record, d, GetRecordBlobId(own.data(), d));
    }
  } catch (...) {
    for (const TBefore& was : before) {
      was.buffer->Modified = was.modified;
      was.buffer->FirstBlock = was.firstBlock;
      was.buffer->BlobId = was.blobId;
      was.buffer->RecordNumber = was.recordNumber;
    }
    // The temporary copies of this operation (a delete's emptied BLOBs) must not reach a later one.
    handles.FreeAllBlobs(false);
    throw;
  }
  handles.FreeAllBlobs(false);
}

// ---- A copy of the current record ----

int TDataCursor::CloneCurrentRecord(uint8_t* buffer, bool temporaryBlobs) {
  if (IsRemote()) return cloneRemote(buffer);
  return cloneLocal(buffer, temporaryBlobs);
}

int TDataCursor::cloneLocal(uint8_t* buffer, bool temporaryBlobs) {
  TReadSection section(*this);
  if (bof_ || eof_ || physicalRecord_ == 0) {
    ClearRecordBuffer(buffer);
    return KURA_NOCURRREC;
  }
  ReadCurrentRecord();
  const std::vector<uint8_t> source = CurrentRecord();
  if (source[kRecordStatusOffset] == kRecordStatusDeleted) {
    ClearRecordBuffer(buffer);
    return KURA_NOCURRREC;
  }
  ClearRecordBuffer(buffer);
  TBlobHandles& handles = blobHandles();
  TBlobContentReader read = handles.ContentReader(blobChains_.get(), this);
  try {
    for (const TFieldDescriptor& d : CursorFields()) {
      if (d.number < 0 || source[d.offset] == 0) continue;
      if (d.type == edtInteger && d.subType == estAutoInc) continue;
      if (d.type != edtBlob) {
        std::memcpy(buffer + d.offset, source.data() + d.offset, 1u + d.physicalSize);
        continue;
      }
      std::vector<uint8_t> contents = read(d, source.data());
      handles.OpenBlob(nullptr, nullptr, d, buffer, temporaryBlobs, boReadWrite, false);
      handles.PutBlob(d, buffer, static_cast<uint32_t>(contents.size()), contents.data(), 0);
      // An empty value still counts as present.
      buffer[d.offset] = 1;
    }
  } catch (...) {
    handles.ReleaseRecordBlobs(buffer, CursorFields());
    ClearRecordBuffer(buffer);
    throw;
  }
  return 0;
}

}  // namespace kura
