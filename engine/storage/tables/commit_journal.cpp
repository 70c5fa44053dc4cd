#include "engine/storage/tables/commit_journal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/library/crc32.h"
#include "engine/library/little_endian.h"
#include "engine/storage/tables/data_header.h"
#include "platform/os_memory.h"

namespace kura {

namespace {

constexpr uint8_t kMagic[4] = {'K', 'J', 'N', 'L'};
// Version 1: magic, version, count, reserved, length (24 bytes).
constexpr uint32_t kVersion1 = 1;
constexpr size_t kHeadSize1 = 24;
// Version 2: magic, version, count, flags, length, checksum, base count, final count, reserved.
constexpr uint32_t kVersion = 2;
constexpr size_t kHeadSize = 40;
constexpr uint32_t kSealed = 1;
constexpr size_t kEntryHeadSize = 13;

uint32_t addToChecksum(uint32_t sum, std::span<const uint8_t> bytes) { return Crc32(sum, bytes); }

// The bytes of a journal: a whole image in memory, or the journal file read a window at a time.
class TJournalSource {
 public:
  explicit TJournalSource(std::span<const uint8_t> image)
      : image_(image), size_(image.size()), buffer_(ownBuffer_) {}
  // buffer: where the windows are read to (nullptr: a buffer of the source's own).
  TJournalSource(TEngineFile& file, size_t window, TJournalBytes* buffer = nullptr)
      : file_(&file),
        window_(window),
        size_(static_cast<uint64_t>(file.Size())),
        buffer_(buffer != nullptr ? *buffer : ownBuffer_) {}

  uint64_t Size() const { return size_; }
  // Whether the spans handed out stay valid for the source's lifetime.
  bool Stable() const { return file_ == nullptr; }
  // The longest part of an entry handed at once: the window read (an image: the whole entry).
  size_t PartSize() const { return file_ == nullptr ? SIZE_MAX : std::max<size_t>(1, window_); }
  // Called before a read of the file puts a new window over the bytes handed so far.
  void SetBeforeNewWindow(const std::function<void()>* call) { beforeNewWindow_ = call; }
  // Bytes [at, at + count), valid until the next call; empty when they pass the end.
  std::span<const uint8_t> Bytes(uint64_t at, size_t count) {
    if (at > size_ || count > size_ - at) return {};
    if (file_ == nullptr) return image_.subspan(at, count);
    if (at < start_ || at + count > start_ + buffer_.size()) {
      if (beforeNewWindow_ != nullptr && !buffer_.empty()) (*beforeNewWindow_)();
      size_t length = std::max(count, static_cast<size_t>(std::min<uint64_t>(window_, size_ - at)));
      buffer_.resize(length);
      file_->ReadBufferAt(static_cast<int64_t>(at), buffer_.data(), static_cast<int64_t>(length));
      start_ = at;
    }
    return std::span<const uint8_t>(buffer_).subspan(at - start_, count);
  }

 private:
  std::span<const uint8_t> image_;
  TEngineFile* file_ = nullptr;
  size_t window_ = 0;
  uint64_t size_ = 0;
  // Filled by each read at once: no zero-fill first.
  TJournalBytes ownBuffer_;
  TJournalBytes& buffer_;
  uint64_t start_ = 0;
  const std::function<void()>* beforeNewWindow_ = nullptr;
};

// Checks the journal in source and, with visit, hands it its entries in writing order: those over
// the data header after all others. False (and nothing handed) when it is not a whole journal.
// checkSum: a sealed journal's checksum is checked too (not for the journal this process has
// just gathered and summed itself).
bool walk(TJournalSource& source, const TJournalVisitor* visit, bool checkSum = true) {
  std::span<const uint8_t> head = source.Bytes(0, kHeadSize1);
  if (head.empty() || std::memcmp(head.data(), kMagic, 4) != 0) return false;
  const uint32_t version = DecodeFixed32(head.data() + 4);
  if (version != kVersion1 && version != kVersion) return false;
  const size_t headSize = version == kVersion1 ? kHeadSize1 : kHeadSize;
  head = source.Bytes(0, headSize);
  if (head.empty()) return false;
  uint32_t count = DecodeFixed32(head.data() + 8);
  uint64_t length = DecodeFixed64(head.data() + 16);
  const bool sealed =
      checkSum && version == kVersion && (DecodeFixed32(head.data() + 12) & kSealed) != 0;
  const uint32_t expectedSum = sealed ? DecodeFixed32(head.data() + 24) : 0;
  uint32_t sum = 0;
  if (length < headSize || length > source.Size()) return false;
  std::vector<TJournalEntry> deferred;
  std::vector<std::vector<uint8_t>> deferredBytes;
  uint64_t at = headSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (length - at < kEntryHeadSize) return false;
    std::span<const uint8_t> place = source.Bytes(at, kEntryHeadSize);
    uint8_t target = place[0];
    auto offset = static_cast<int64_t>(DecodeFixed64(place.data() + 1));
    uint32_t size = DecodeFixed32(place.data() + 9);
    if (target > static_cast<uint8_t>(TJournalTarget::Blob) || offset < 0 || size == 0 ||
        length - at - kEntryHeadSize < size) {
      return false;
    }
    if (sealed) sum = addToChecksum(sum, place);
    const uint64_t bytesAt = at + kEntryHeadSize;
    at += kEntryHeadSize + size;
    TJournalEntry entry{static_cast<TJournalTarget>(target), offset, {}};
    if (!entry.OverDataHeader()) {
      // Read from the file, a long entry (a run of many pages) comes a window at a time: each
      // part is a write of its own, so the window never grows to the entry's size.
      for (size_t done = 0; done < size;) {
        const size_t part = std::min<size_t>(size - done, source.PartSize());
        entry.offset = offset + static_cast<int64_t>(done);
        entry.bytes = source.Bytes(bytesAt + done, part);
        if (sealed) sum = addToChecksum(sum, entry.bytes);
        if (visit != nullptr) (*visit)(entry);
        done += part;
      }
      continue;
    }
    entry.bytes = source.Bytes(bytesAt, size);
    if (sealed) sum = addToChecksum(sum, entry.bytes);
    if (visit == nullptr) continue;
    if (!source.Stable()) {
      deferredBytes.emplace_back(entry.bytes.begin(), entry.bytes.end());
      entry.bytes = deferredBytes.back();
    }
    deferred.push_back(entry);
  }
  if (at != length || sum != expectedSum) return false;
  if (visit != nullptr) {
    for (const TJournalEntry& entry : deferred) (*visit)(entry);
  }
  return true;
}

}  // namespace

bool TJournalEntry::OverDataHeader() const {
  return target == TJournalTarget::Data && offset < int64_t{kDataHeaderSize};
}

TCommitJournal::TCommitJournal(size_t chunkSize) : chunkSize_(chunkSize) { Clear(); }

void TCommitJournal::Begin(TFileOpener openFile, bool seal, bool sum) {
  Clear();
  openFile_ = std::move(openFile);
  seal_ = seal;
  summing_ = seal || sum;
}

TEngineFile& TCommitJournal::file() {
  if (file_ == nullptr) file_ = &openFile_();
  return *file_;
}

void TCommitJournal::Clear() {
  // A commit larger than a chunk leaves no more than a chunk's room behind.
  // Small commits keep their room; the room of a large one goes with it.
  if (chunk_.capacity() > chunkSize_) chunk_ = {};
  chunk_.assign(kHeadSize, 0);
  openFile_ = nullptr;
  file_ = nullptr;
  spilled_ = 0;
  entryCount_ = 0;
  coversDataHeader_ = false;
  seal_ = false;
  summing_ = false;
  checksum_ = 0;
  length_ = 0;
}

void TCommitJournal::TakeWrite(uint8_t target, int64_t offset, const void* bytes, int64_t count) {
  BeginWrite(target, offset, count);
  const auto* from = static_cast<const uint8_t*>(bytes);
  for (int64_t done = 0; done < count;) {
    const int64_t part = std::min<int64_t>(count - done, static_cast<int64_t>(chunkSize_));
    std::memcpy(ReservePart(part), from + done, static_cast<size_t>(part));
    done += part;
  }
}

void TCommitJournal::BeginWrite(uint8_t target, int64_t offset, int64_t count) {
  uint8_t* place = room(kEntryHeadSize);
  place[0] = target;
  EncodeFixed64(place + 1, static_cast<uint64_t>(offset));
  EncodeFixed32(place + 9, static_cast<uint32_t>(count));
  ++entryCount_;
  TJournalEntry entry{static_cast<TJournalTarget>(target), offset, {}};
  coversDataHeader_ = coversDataHeader_ || entry.OverDataHeader();
}

uint8_t* TCommitJournal::ReservePart(int64_t count) { return room(static_cast<size_t>(count)); }

uint8_t* TCommitJournal::room(size_t count) {
  if (chunk_.size() + count > chunkSize_ && !chunk_.empty()) spill();
  const size_t at = chunk_.size();
  const size_t end = at + count;
  if (end > chunk_.capacity()) {
    // The whole chunk at once (only a part longer than a chunk makes it larger): growing it step
    // by step copied the bytes at every step and touched fresh memory for each larger copy. The
    // room stays between commits.
    chunk_.reserve(std::max(end, chunkSize_));
  }
  if (chunk_.data() != faultedRoom_) {
    faultedRoom_ = chunk_.data();
    faulted_ = 0;
  }
  if (end > faulted_) {
    // A large commit fills the whole room: its pages are made resident a stretch at a time in
    // one call each, not one page fault per page as the bytes arrive. A small commit still
    // costs one stretch.
    constexpr size_t kFaultStretch = size_t{64} << 10;
    const size_t upTo = std::min(chunk_.capacity(), std::max(end, faulted_ + kFaultStretch));
    PrefaultMemory(chunk_.data() + faulted_, upTo - faulted_);
    faulted_ = upTo;
  }
  chunk_.resize(end);
  return chunk_.data() + at;
}

void TCommitJournal::sumChunk() {
  if (!summing_) return;
  size_t from = spilled_ == 0 ? kHeadSize : 0;
  if (chunk_.size() > from) {
    checksum_ = addToChecksum(checksum_, std::span<const uint8_t>(chunk_).subspan(from));
  }
}

void TCommitJournal::spill() {
  if (chunk_.empty()) return;
  sumChunk();
  file().WriteBufferAt(static_cast<int64_t>(spilled_), chunk_.data(),
                       static_cast<int64_t>(chunk_.size()));
  spilled_ += chunk_.size();
  chunk_.clear();
}

void TCommitJournal::Finish(uint32_t baseCount, uint32_t finalCount) {
  uint8_t head[kHeadSize] = {};
  std::memcpy(head, kMagic, 4);
  EncodeFixed32(head + 4, kVersion);
  EncodeFixed32(head + 8, entryCount_);
  length_ = spilled_ + chunk_.size();
  EncodeFixed64(head + 16, length_);
  sumChunk();
  summing_ = false;
  if (seal_) {
    EncodeFixed32(head + 12, kSealed);
    EncodeFixed32(head + 24, checksum_);
    EncodeFixed32(head + 28, baseCount);
    EncodeFixed32(head + 32, finalCount);
  }
  if (spilled_ == 0) {
    // The whole journal in one write.
    std::memcpy(chunk_.data(), head, kHeadSize);
    file().WriteBufferAt(0, chunk_.data(), static_cast<int64_t>(chunk_.size()));
    return;
  }
  // The chunk's bytes are in the checksum already.
  spill();
  file().WriteBufferAt(0, head, kHeadSize);
}

bool TCommitJournal::ForEachEntry(const TJournalVisitor& visit,
                                  const std::function<void()>& released) {
  // The checksum was taken of these very bytes as they were gathered; the structure is still
  // checked, so a journal file that reads back short or garbled hands nothing over the header.
  if (spilled_ == 0) {
    TJournalSource source(chunk_);
    const bool whole = walk(source, &visit, false);
    if (released) released();
    return whole;
  }
  // Everything went to the file: the chunk's room takes the windows read back, and holds no
  // gathered bytes after.
  struct TEmptied {
    TJournalBytes& bytes;
    ~TEmptied() { bytes.clear(); }
  } emptied{chunk_};
  chunk_.clear();
  TJournalSource source(file(), chunkSize_, &chunk_);
  if (released) source.SetBeforeNewWindow(&released);
  const bool whole = walk(source, &visit, false);
  if (released) released();
  return whole;
}

bool TCommitJournal::Replay(TEngineFile& file, const TJournalVisitor& visit, size_t chunkSize) {
  // The whole journal is checked before anything of it is written.
  TJournalSource source(file, chunkSize);
  if (!walk(source, nullptr)) return false;
  return walk(source, &visit);
}

bool TCommitJournal::ReadSeal(TEngineFile& file, uint32_t& baseCount, uint32_t& finalCount) {
  uint8_t head[kHeadSize];
  if (file.Size() < static_cast<int64_t>(kHeadSize)) return false;
  file.ReadBufferAt(0, head, kHeadSize);
  if (std::memcmp(head, kMagic, 4) != 0 || DecodeFixed32(head + 4) != kVersion ||
      (DecodeFixed32(head + 12) & kSealed) == 0) {
    return false;
  }
  baseCount = DecodeFixed32(head + 28);
  finalCount = DecodeFixed32(head + 32);
  return true;
}

bool TCommitJournal::Identify(TEngineFile& file, uint32_t& checksum, uint64_t& length,
                              size_t chunkSize) {
  TJournalSource source(file, chunkSize);
  std::span<const uint8_t> head = source.Bytes(0, kHeadSize);
  if (head.empty() || DecodeFixed32(head.data() + 4) != kVersion) return false;
  length = DecodeFixed64(head.data() + 16);
  if (!walk(source, nullptr)) return false;
  checksum = 0;
  for (uint64_t at = kHeadSize; at < length;) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(length - at, chunkSize));
    checksum = addToChecksum(checksum, source.Bytes(at, part));
    at += part;
  }
  return true;
}

void TCommitJournal::Retire(TEngineFile& file) {
  const uint8_t none[4] = {};
  file.WriteBufferAt(0, none, sizeof none);
}

bool TCommitJournal::Decode(std::span<const uint8_t> image, std::vector<TJournalEntry>& entries) {
  entries.clear();
  TJournalSource source(image);
  TJournalVisitor keep = [&entries](const TJournalEntry& entry) { entries.push_back(entry); };
  if (walk(source, &keep)) return true;
  entries.clear();
  return false;
}

}  // namespace kura
