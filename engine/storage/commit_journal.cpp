#include "engine/storage/commit_journal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/library/little_endian.h"
#include "engine/storage/data_header.h"

namespace kura {

namespace {

constexpr uint8_t kMagic[4] = {'K', 'J', 'N', 'L'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeadSize = 24;
constexpr size_t kEntryHeadSize = 13;

// The bytes of a journal: a whole image in memory, or the journal file read a window at a time.
class TJournalSource {
 public:
  explicit TJournalSource(std::span<const uint8_t> image) : image_(image), size_(image.size()) {}
  TJournalSource(TEngineFile& file, size_t window)
      : file_(&file), window_(window), size_(static_cast<uint64_t>(file.Size())) {}

  uint64_t Size() const { return size_; }
  // Whether the spans handed out stay valid for the source's lifetime.
  bool Stable() const { return file_ == nullptr; }
  // Bytes [at, at + count), valid until the next call; empty when they pass the end.
  std::span<const uint8_t> Bytes(uint64_t at, size_t count) {
    if (at > size_ || count > size_ - at) return {};
    if (file_ == nullptr) return image_.subspan(at, count);
    if (at < start_ || at + count > start_ + buffer_.size()) {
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
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;
};

// Checks the journal in source and, with visit, hands it its entries in writing order: those over
// the data header after all others. False (and nothing handed) when it is not a whole journal.
bool walk(TJournalSource& source, const TJournalVisitor* visit) {
  std::span<const uint8_t> head = source.Bytes(0, kHeadSize);
  if (head.empty() || std::memcmp(head.data(), kMagic, 4) != 0 ||
      DecodeFixed32(head.data() + 4) != kVersion) {
    return false;
  }
  uint32_t count = DecodeFixed32(head.data() + 8);
  uint64_t length = DecodeFixed64(head.data() + 16);
  if (length < kHeadSize || length > source.Size()) return false;
  std::vector<TJournalEntry> deferred;
  std::vector<std::vector<uint8_t>> deferredBytes;
  uint64_t at = kHeadSize;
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
    TJournalEntry entry{static_cast<TJournalTarget>(target), offset,
                        source.Bytes(at + kEntryHeadSize, size)};
    at += kEntryHeadSize + size;
    if (visit == nullptr) continue;
    if (!entry.OverDataHeader()) {
      (*visit)(entry);
      continue;
    }
    if (!source.Stable()) {
      deferredBytes.emplace_back(entry.bytes.begin(), entry.bytes.end());
      entry.bytes = deferredBytes.back();
    }
    deferred.push_back(entry);
  }
  if (at != length) return false;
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

void TCommitJournal::Begin(TFileOpener openFile) {
  Clear();
  openFile_ = std::move(openFile);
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
}

void TCommitJournal::TakeWrite(uint8_t target, int64_t offset, const void* bytes, int64_t count) {
  std::memcpy(ReserveWrite(target, offset, count), bytes, static_cast<size_t>(count));
}

uint8_t* TCommitJournal::ReserveWrite(uint8_t target, int64_t offset, int64_t count) {
  // The previous entry is filled by now: a full chunk can go to the file.
  if (chunk_.size() >= chunkSize_) spill();
  size_t at = chunk_.size();
  chunk_.resize(at + kEntryHeadSize + static_cast<size_t>(count));
  uint8_t* place = chunk_.data() + at;
  place[0] = target;
  EncodeFixed64(place + 1, static_cast<uint64_t>(offset));
  EncodeFixed32(place + 9, static_cast<uint32_t>(count));
  ++entryCount_;
  TJournalEntry entry{static_cast<TJournalTarget>(target), offset, {}};
  coversDataHeader_ = coversDataHeader_ || entry.OverDataHeader();
  return place + kEntryHeadSize;
}

void TCommitJournal::spill() {
  if (chunk_.empty()) return;
  file().WriteBufferAt(static_cast<int64_t>(spilled_), chunk_.data(),
                       static_cast<int64_t>(chunk_.size()));
  spilled_ += chunk_.size();
  chunk_.clear();
}

void TCommitJournal::Finish() {
  uint8_t head[kHeadSize] = {};
  std::memcpy(head, kMagic, 4);
  EncodeFixed32(head + 4, kVersion);
  EncodeFixed32(head + 8, entryCount_);
  EncodeFixed64(head + 16, spilled_ + chunk_.size());
  if (spilled_ == 0) {
    // The whole journal in one write.
    std::memcpy(chunk_.data(), head, kHeadSize);
    file().WriteBufferAt(0, chunk_.data(), static_cast<int64_t>(chunk_.size()));
    return;
  }
  spill();
  file().WriteBufferAt(0, head, kHeadSize);
}

void TCommitJournal::ForEachEntry(const TJournalVisitor& visit) {
  if (spilled_ == 0) {
    TJournalSource source(chunk_);
    walk(source, &visit);
  } else {
    TJournalSource source(file(), chunkSize_);
    walk(source, &visit);
  }
}

bool TCommitJournal::Replay(TEngineFile& file, const TJournalVisitor& visit, size_t chunkSize) {
  // The whole journal is checked before anything of it is written.
  TJournalSource source(file, chunkSize);
  if (!walk(source, nullptr)) return false;
  return walk(source, &visit);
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
