/*
 * Packs the parts of a joint commit into one checksummed block of bytes, stores it in a file and
 * finds it again later. Writing goes from the encoder to a single write at offset 0 and a flush;
 * searching takes each listed record file through the decoder and keeps the parts that name one
 * table. Bytes that fail the decoder's checks yield no parts, so a half-written record confirms no
 * commit.
 */
#include "engine/storage/tables/joint_commit_record.h"

#include <algorithm>
#include <cstring>

#include "engine/library/crc32.h"
#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/engine_file.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

constexpr uint8_t kRecordMagic[4] = {'K', 'T', 'X', 'N'};
constexpr uint32_t kRecordVersion = 1;
constexpr size_t kRecordHeadSize = 20;
// What a part takes besides its length byte and name. A table named "orders" takes 1 + 6 + 20 = 27
// bytes, and a record of that part alone 47.
constexpr size_t kPartFixedSize = 4 + 8 + 4 + 4;
// A record names the tables of one database: far fewer than this.
constexpr uint32_t kMaxParts = 65536;

}  // namespace

std::vector<uint8_t> EncodeJointCommitRecord(const std::vector<TJointCommitPart>& parts) {
  // The head stays zero until the parts are appended, since its length and checksum depend on
  // them.
  std::vector<uint8_t> bytes(kRecordHeadSize, 0);
  for (const TJointCommitPart& part : parts) {
    const size_t nameLength = std::min<size_t>(part.table.size(), 255);
    const size_t at = bytes.size();
    bytes.resize(at + 1 + nameLength + kPartFixedSize);
    // Taken anew for each part, because the resize above may move the buffer.
    uint8_t* place = bytes.data() + at;
    place[0] = static_cast<uint8_t>(nameLength);
    std::memcpy(place + 1, part.table.data(), nameLength);
    place += 1 + nameLength;
    EncodeFixed32(place, part.journalChecksum);
    EncodeFixed64(place + 4, part.journalLength);
    EncodeFixed32(place + 12, part.baseCount);
    EncodeFixed32(place + 16, part.finalCount);
  }
  std::memcpy(bytes.data(), kRecordMagic, 4);
  EncodeFixed32(bytes.data() + 4, kRecordVersion);
  EncodeFixed32(bytes.data() + 8, static_cast<uint32_t>(parts.size()));
  EncodeFixed32(bytes.data() + 12, static_cast<uint32_t>(bytes.size()));
  EncodeFixed32(bytes.data() + 16,
                Crc32(0, std::span<const uint8_t>(bytes).subspan(kRecordHeadSize)));
  return bytes;
}

bool DecodeJointCommitRecord(std::span<const uint8_t> bytes, std::vector<TJointCommitPart>& parts) {
  parts.clear();
  if (bytes.size() < kRecordHeadSize || std::memcmp(bytes.data(), kRecordMagic, 4) != 0 ||
      DecodeFixed32(bytes.data() + 4) != kRecordVersion) {
    return false;
  }
  const uint32_t count = DecodeFixed32(bytes.data() + 8);
  const uint32_t length = DecodeFixed32(bytes.data() + 12);
  // The lower bound keeps the subtraction below from wrapping round. A length shorter than the
  // input is accepted and the rest ignored, so a record written over a longer one still decodes.
  if (count > kMaxParts || length < kRecordHeadSize || length > bytes.size()) return false;
  const std::span<const uint8_t> body = bytes.subspan(kRecordHeadSize, length - kRecordHeadSize);
  if (Crc32(0, body) != DecodeFixed32(bytes.data() + 16)) return false;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Leaving the loop early leaves fewer parts than count, which the test after the loop turns
    // into a failure: with count 2 and a 27-byte body holding one part, the second pass stops
    // here.
    if (at >= body.size()) break;
    const size_t nameLength = body[at];
    if (body.size() - at < 1 + nameLength + kPartFixedSize) break;
    const uint8_t* place = body.data() + at + 1;
    TJointCommitPart part;
    part.table.assign(reinterpret_cast<const char*>(place), nameLength);
    place += nameLength;
    part.journalChecksum = DecodeFixed32(place);
    part.journalLength = DecodeFixed64(place + 4);
    part.baseCount = DecodeFixed32(place + 12);
    part.finalCount = DecodeFixed32(place + 16);
    parts.push_back(std::move(part));
    at += 1 + nameLength + kPartFixedSize;
  }
  if (parts.size() != count || at != body.size()) {
    parts.clear();
    return false;
  }
  return true;
}

std::string JointCommitRecordPath(const std::string& directory, const std::string& leadTable) {
  return directory + leadTable + std::string(kJointCommitExtension);
}

void WriteJointCommitRecord(TDataEngine& engine, const std::string& path,
                            const std::vector<TJointCommitPart>& parts) {
  const std::vector<uint8_t> bytes = EncodeJointCommitRecord(parts);
  TEngineFile file(engine.FileServices(), path, false);
  // An existing file is overwritten from its start, not shortened here; the length in the head
  // marks where the new record ends.
  if (!file.Exists()) {
    file.CreateFile();
    file.Close();
  }
  file.Open();
  // One write: a record torn by a kill fails its checksum, and so means no commit.
  file.WriteBufferAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  // The flushed record is what makes the commit, so a failed flush must raise before the caller
  // writes any journal in place.
  if (!file.Flush()) {
    TErrorContext context;
    context.errorCode = KURA_WRITEERR;
    context.tableName = path;
    EngineRaiseError(context);
  }
}

void DeleteJointCommitRecord(TDataEngine& engine, const std::string& path) noexcept {
  try {
    TEngineFile file(engine.FileServices(), path, false);
    if (file.Exists()) file.Delete();
  } catch (...) {
    // A stale record matches no journal: it is harmless where it stands.
  }
}

std::vector<TJointCommitPart> FindJointCommitParts(TDataEngine& engine,
                                                   const std::string& directory,
                                                   const std::string& table) {
  std::vector<TJointCommitPart> found;
  std::vector<std::string> names;
  engine.GetFileList(false, directory + "*" + std::string(kJointCommitExtension), names, true,
                     false);
  for (const std::string& name : names) {
    std::vector<uint8_t> bytes;
    try {
      TEngineFile file(engine.FileServices(), directory + name, false);
      file.SetReadOnly(true);
      file.Open();
      const int64_t size = file.Size();
      // Empty files and those above 64 MiB are passed over before memory is taken for them.
      if (size <= 0 || size > (int64_t{64} << 20)) continue;
      bytes.resize(static_cast<size_t>(size));
      // Shrinks the buffer to what was read; if that is less than the record's stated length, the
      // decoder refuses it.
      bytes.resize(static_cast<size_t>(
          file.ReadBufferAt(0, bytes.data(), static_cast<int64_t>(bytes.size()), true)));
    } catch (const EKuraEngineError&) {
      // A record that cannot be read confirms nothing.
      continue;
    }
    std::vector<TJointCommitPart> parts;
    if (!DecodeJointCommitRecord(bytes, parts)) continue;
    // Several records can name the same table, so matches are gathered from all of them, and the
    // journal checksum and length tell them apart.
    for (TJointCommitPart& part : parts) {
      if (SameTextCompare(part.table, table) == 0) found.push_back(std::move(part));
    }
  }
  return found;
}

}  // namespace kura
