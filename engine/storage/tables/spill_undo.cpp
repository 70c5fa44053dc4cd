/*
 * Saves the committed bytes of units about to be overwritten and reads them back for restoring.
 * The first save fixes the base state and starts the file; later ones append entries and then
 * rewrite the head, whose count and length decide what a reader accepts. The set of kept offsets
 * ensures that a unit spilled twice keeps its committed bytes, not the newer ones.
 */
#include "engine/storage/tables/spill_undo.h"

#include <algorithm>
#include <cstring>

#include "engine/library/little_endian.h"

namespace kura {

namespace {

constexpr uint8_t kUndoMagic[4] = {'K', 'U', 'N', 'D'};
constexpr uint32_t kUndoVersion = 1;
constexpr size_t kUndoHeadSize = 52;
constexpr size_t kUndoEntryHeadSize = 13;

}  // namespace

void TSpillUndo::Save(uint8_t target, int64_t offset, int64_t count, uint32_t unitSize,
                      const std::function<std::unique_ptr<TEngineFile>()>& makeFile,
                      const std::function<TBase()>& base, const TReader& read, bool flush) {
  // The target indexes arrays of three, and a unit size of 0 would keep the loop below from
  // advancing.
  if (target > 2 || unitSize == 0) return;
  if (file_ == nullptr) {
    base_ = base();
    file_ = makeFile();
    count_ = 0;
    length_ = kUndoHeadSize;
    for (std::set<int64_t>& kept : kept_) kept.clear();
    writeHead();
  }
  const int64_t size = base_.sizes[target];
  std::vector<uint8_t> batch;
  uint32_t added = 0;
  for (int64_t at = offset; at < offset + count; at += unitSize) {
    // Units beyond the file's end at the last commit are cut off again instead.
    const int64_t length = std::min<int64_t>(unitSize, size - at);
    // The length test comes first, so a unit past the old end is not marked as kept. With size
    // 10000 and units of 4096, offset 8192 keeps 1808 bytes and 12288 none. Units are known by
    // start offset alone, so calls for one file must use the same unit boundaries.
    if (length <= 0 || !kept_[target].insert(at).second) continue;
    const size_t place = batch.size();
    batch.resize(place + kUndoEntryHeadSize + static_cast<size_t>(length));
    uint8_t* entry = batch.data() + place;
    entry[0] = target;
    EncodeFixed64(entry + 1, static_cast<uint64_t>(at));
    EncodeFixed32(entry + 9, static_cast<uint32_t>(length));
    read(target, at, entry + kUndoEntryHeadSize, length);
    ++added;
  }
  if (added == 0) return;
  // Written past the length the current head gives, so a reader ignores these bytes until the head
  // is rewritten.
  file_->WriteBufferAt(static_cast<int64_t>(length_), batch.data(),
                       static_cast<int64_t>(batch.size()));
  count_ += added;
  length_ += batch.size();
  // The entries are whole before the head counts them.
  writeHead();
  if (flush) file_->Flush();
}

void TSpillUndo::writeHead() {
  uint8_t head[kUndoHeadSize] = {};
  std::memcpy(head, kUndoMagic, 4);
  EncodeFixed32(head + 4, kUndoVersion);
  EncodeFixed32(head + 8, count_);
  EncodeFixed64(head + 16, length_);
  EncodeFixed32(head + 24, base_.changeCount);
  for (size_t i = 0; i < 3; ++i) {
    EncodeFixed64(head + 28 + 8 * i, static_cast<uint64_t>(base_.sizes[i]));
  }
  file_->WriteBufferAt(0, head, kUndoHeadSize);
}

void TSpillUndo::Reset() {
  // With no file open, the next save takes a new base, so the old one can stay in place.
  file_.reset();
  count_ = 0;
  length_ = 0;
  for (std::set<int64_t>& kept : kept_) kept.clear();
}

bool TSpillUndo::Read(TEngineFile& file, TBase& base, std::vector<uint8_t>& image,
                      std::vector<TEntry>& entries) {
  entries.clear();
  const int64_t size = file.Size();
  if (size < static_cast<int64_t>(kUndoHeadSize)) return false;
  uint8_t head[kUndoHeadSize];
  file.ReadBufferAt(0, head, kUndoHeadSize);
  if (std::memcmp(head, kUndoMagic, 4) != 0 || DecodeFixed32(head + 4) != kUndoVersion)
    return false;
  const uint32_t count = DecodeFixed32(head + 8);
  const uint64_t length = DecodeFixed64(head + 16);
  // Bounds the allocation below by the real file size. Bytes past the length are left unread, as
  // they may be entries not yet counted.
  if (length < kUndoHeadSize || length > static_cast<uint64_t>(size)) return false;
  base.changeCount = DecodeFixed32(head + 24);
  for (size_t i = 0; i < 3; ++i) {
    base.sizes[i] = static_cast<int64_t>(DecodeFixed64(head + 28 + 8 * i));
  }
  image.resize(static_cast<size_t>(length - kUndoHeadSize));
  if (!image.empty()) {
    file.ReadBufferAt(kUndoHeadSize, image.data(), static_cast<int64_t>(image.size()));
  }
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (image.size() - at < kUndoEntryHeadSize) return false;
    const uint8_t* entry = image.data() + at;
    const uint32_t bytes = DecodeFixed32(entry + 9);
    const auto offset = static_cast<int64_t>(DecodeFixed64(entry + 1));
    // The head of the entry was checked to fit just above, so this subtraction cannot wrap round.
    if (entry[0] > 2 || offset < 0 || image.size() - at - kUndoEntryHeadSize < bytes) return false;
    // The span points into image, so the caller must keep image alive and unresized while using
    // the entries.
    entries.push_back(
        {entry[0], offset, std::span<const uint8_t>(entry + kUndoEntryHeadSize, bytes)});
    at += kUndoEntryHeadSize + bytes;
  }
  if (at != image.size()) {
    entries.clear();
    return false;
  }
  return true;
}

}  // namespace kura
