// TDataCursor::SaveToStream and LoadFromStream: a cursor's field list and records as one buffer
// (the table stream) and back.
//
// A stream: the 16-byte digest of the engine signature, the 8-byte version (times 10,000), the
// 2-byte field count, per field its type, 2-byte size, scale and name (a length byte and the
// characters; streams below version 40200 have a 1-byte size), then the records until the end.
// In mode 1 each record starts with its number in the source cursor, its RecordID, its RecordHash
// (not below version 41800) and a status byte (1 deleted). Each value is a flag byte (1 a value
// follows, else NULL), then for a BLOB a 4-byte length and the bytes, for any other field as many
// bytes of its native value as the stream field's size.
#include <algorithm>
#include <cstring>

#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_convert.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/engine_object/engine_signature.h"
#include "engine/storage/tables/data_header.h"

namespace kura {

namespace {

constexpr int64_t kStreamVersion = 43900;
constexpr int64_t kVersionWideFieldSize = 40200;
constexpr int64_t kVersionStreamHash = 41800;
constexpr size_t kMaxStreamFields = 1024;

// Frees every BLOB the cursor opened when it goes, also on failure.
struct TBlobsFreed {
  TDataCursor& cursor;
  ~TBlobsFreed() {
    try {
      cursor.FreeAllBlobs(true);
    } catch (...) {
      // Freeing local copies does not fail; nothing is left to undo if it did.
    }
  }
};

}  // namespace

struct TDataCursor::TStreamField {
  TEngineDataType type = 0;
  uint16_t size = 0;
  uint8_t scale = 0;
  const TFieldDescriptor* field = nullptr;  // the cursor's field of the same name
};

std::vector<uint8_t> TDataCursor::SaveToStream(uint8_t mode, bool reportProgress) {
  if (IsRemote()) return saveStreamRemote(mode, reportProgress);
  std::vector<uint8_t> stream;
  const auto put = [&](const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    stream.insert(stream.end(), p, p + n);
  };
  const auto put8 = [&](uint8_t v) { stream.push_back(v); };
  const auto put16 = [&](uint16_t v) {
    uint8_t b[2];
    EncodeFixed16(b, v);
    put(b, 2);
  };
  const auto put32 = [&](uint32_t v) {
    uint8_t b[4];
    EncodeFixed32(b, v);
    put(b, 4);
  };
  const TSignatureDigest& digest = GetSession().Engine().EngineSignatureDigest();
  put(digest.data(), digest.size());
  uint8_t version[8];
  EncodeFixed64(version, static_cast<uint64_t>(kStreamVersion));
  put(version, 8);
  const std::vector<TFieldDescriptor>& fields = CursorFields();
  put16(static_cast<uint16_t>(fields.size()));
  for (const TFieldDescriptor& d : fields) {
    put8(d.type);
    put16(d.physicalSize);
    put8(d.physicalScale);
    const size_t n = std::min<size_t>(d.name.size(), 255);
    put8(static_cast<uint8_t>(n));
    put(d.name.data(), n);
  }

  std::vector<uint8_t> record(recordSize_, 0);
  std::vector<uint8_t> value;
  SetToBegin();
  const uint32_t count = GetRecordCount();
  int lastPercent = 0;
  for (uint32_t n = 1; GetNextRecord(record.data()) == 0; ++n) {
    if (mode == 1) {
      EncodeFixed32(record.data() + kRecordLinkOffset, GetRecordNumber());
      put(record.data() + kRecordLinkOffset, 4);
      put32(GetRecordID(record.data()));
      put(record.data() + kRecordHashOffset, 16);
      put8(record[kRecordStatusOffset] == 0 ? 0 : 1);
    }
    for (const TFieldDescriptor& d : fields) {
      bool isNull = true;
      value.assign(std::max<size_t>(d.physicalSize, 4), 0);
      const int argument = fieldArgument(d);
      GetFieldValue(argument, record.data(), isNull, value.data());
      put8(isNull ? 0 : 1);
      if (isNull) continue;
      if (d.type == edtBlob) {
        const uint32_t length = OpenBlob(argument, record.data(), false, false, false);
        struct TBlobFreed {
          TDataCursor& cursor;
          int field;
          uint8_t* record;
          ~TBlobFreed() {
            try {
              cursor.FreeBlob(field, record, false);
            } catch (...) {
              // Freeing a local copy does not fail; the first failure is the one reported.
            }
          }
        } freed{*this, argument, record.data()};
        put32(length);
        const size_t at = stream.size();
        stream.resize(at + length);
        if (length > 0) GetBlob(argument, record.data(), false, length, stream.data() + at, 0);
      } else {
        put(value.data(), d.physicalSize);
      }
    }
    if (count > 0) {
      stepProgress(static_cast<int>(static_cast<uint64_t>(n) * 100 / count), lastPercent);
    }
  }
  if (lastPercent < 100) ReportProgress(100);
  return stream;
}

void TDataCursor::LoadFromStream(const uint8_t* buffer, size_t size, uint8_t mode,
                                 bool reportProgress, uint8_t reserved) {
  if (IsRemote()) {
    loadStreamRemote(buffer, size, mode, reportProgress, reserved);
    return;
  }
  if (size < 1) {
    ReportProgress(100);
    return;
  }
  const auto fail = [&](const char* message) { raiseTransfer(KURA_LOADSTREAMERROR, message); };
  size_t position = 0;
  TSignatureDigest digest{};
  if (size < digest.size()) fail("Invalid signature in stream data");
  std::memcpy(digest.data(), buffer, digest.size());
  if (digest != GetSession().Engine().EngineSignatureDigest() &&
      digest != DefaultSignatureDigest()) {
    fail("Invalid signature in stream data");
  }
  position = digest.size();
  if (size - position < 8) fail("Invalid engine version number in stream data");
  const auto version = static_cast<int64_t>(DecodeFixed64(buffer + position));
  position += 8;
  if (size - position < 2) fail("Invalid field count in stream data");
  const uint16_t fieldCount = DecodeFixed16(buffer + position);
  position += 2;
  // A stream without fields would read no bytes per record and never end.
  if (fieldCount == 0 || fieldCount > kMaxStreamFields) fail("Invalid field count in stream data");

  std::vector<TStreamField> fields(fieldCount);
  const size_t sizeBytes = version < kVersionWideFieldSize ? 1 : 2;
  int lastPercent = 0;
  const auto progress = [&] {
    stepProgress(static_cast<int>(static_cast<uint64_t>(position) * 100 / size), lastPercent);
  };
  for (TStreamField& f : fields) {
    if (size - position < 3 + sizeBytes) fail("Invalid field definitions in stream data");
    f.type = buffer[position++];
    f.size = sizeBytes == 1 ? buffer[position] : DecodeFixed16(buffer + position);
    position += sizeBytes;
    f.scale = buffer[position++];
    const size_t nameLength = buffer[position++];
    if (size - position < nameLength) fail("Invalid field definitions in stream data");
    const std::string name(reinterpret_cast<const char*>(buffer + position), nameLength);
    position += nameLength;
    f.field = &FieldValues().FindFieldDefinition(name);
  }
  progress();

  if (position < size) {
    struct TKeepIDs {
      TDataCursor& cursor;
      bool before;
      ~TKeepIDs() { cursor.SetKeepRecordIDs(before); }
    } keepIDs{*this, KeepRecordIDs()};
    if (mode == 1) SetKeepRecordIDs(true);
    while (position < size) {
      loadStreamRecord(buffer, size, position, mode, version, fields);
      progress();
    }
  }
  if (mode != 1) ResyncCursor();
  if (lastPercent < 100) ReportProgress(100);
}

void TDataCursor::loadStreamRecord(const uint8_t* buffer, size_t size, size_t& position,
                                   uint8_t mode, int64_t version,
                                   const std::vector<TStreamField>& fields) {
  const auto fail = [&](const char* message) { raiseTransfer(KURA_LOADSTREAMERROR, message); };
  const auto left = [&] { return size - position; };
  std::vector<uint8_t> record(recordSize_, 0);
  uint32_t number = 0;
  uint32_t id = 0;
  std::array<uint8_t, 16> hash{};
  bool deleted = false;
  const bool withHash = version >= kVersionStreamHash;
  if (mode == 1) {
    if (left() < 9u + (withHash ? 16u : 0u)) fail("Invalid record header in stream data");
    number = DecodeFixed32(buffer + position);
    id = DecodeFixed32(buffer + position + 4);
    position += 8;
    if (withHash) {
      std::memcpy(hash.data(), buffer + position, 16);
      position += 16;
    }
    deleted = buffer[position++] == 1;
  }
  InitRecord(record.data());
  TBlobsFreed freed{*this};
  std::vector<uint8_t> work;
  for (const TStreamField& f : fields) {
    const TFieldDescriptor& d = *f.field;
    if (left() < 1) fail("Invalid NULL byte in stream data");
    const bool hasValue = buffer[position++] == 1;
    const int argument = fieldArgument(d);
    if (!hasValue) {
      if (!deleted) SetFieldValue(argument, record.data(), true, false, nullptr);
      continue;
    }
    if (f.type == edtBlob) {
      // A BLOB value is read in its own form, whatever the table field, so that the rest of the
      // stream stays in step.
      if (left() < 4) fail("Invalid BLOB field size in stream data");
      const uint32_t length = DecodeFixed32(buffer + position);
      position += 4;
      if (left() < length) fail("Invalid BLOB data value in stream data");
      if (d.type != edtBlob) fail("Invalid data value in stream data");
      if (!deleted) {
        OpenBlob(argument, record.data(), false, false, false, boReadWrite);
        if (length > 0) PutBlob(argument, record.data(), false, length, buffer + position, 0);
      }
      position += length;
      continue;
    }
    if (d.type == edtBlob) fail("Invalid data value in stream data");
    if (left() < f.size) fail("Invalid data value in stream data");
    // Converted in a buffer that holds both the stream's value and the table field's.
    work.assign(std::max<size_t>({f.size, d.physicalSize, 520}) + 8, 0);
    std::memcpy(work.data(), buffer + position, f.size);
    position += f.size;
    if ((f.type != d.type || f.size != d.physicalSize) &&
        !ConvertFieldValue(f.type, f.size, f.scale, d.type, d.physicalSize, d.physicalScale,
                           work.data(), work.size())) {
      fail("Invalid data value in stream data");
    }
    if (!deleted) SetFieldValue(argument, record.data(), true, false, work.data());
  }
  if (deleted) return;
  if (mode == 1) {
    EncodeFixed32(record.data() + kRecordLinkOffset, number);
    SetRecordID(record.data(), id);
    SetRecordHash(record.data(), withHash ? hash : ComputeRecordHash(record.data()));
    AppendRecord(record.data(), false, false, false, false, true);
  } else {
    AppendRecord(record.data(), false, true);
  }
}

}  // namespace kura
