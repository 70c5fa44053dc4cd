#include "engine/storage/files/coalesced_writes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kura {

namespace {

// True when nothing lies between the bytes last and next but the pages holding them: the bytes
// between them are then in pages the writes change anyway.
bool inNeighbouringPages(int64_t last, int64_t next) {
  return next / TCoalescedWrites::kPageBytes <= last / TCoalescedWrites::kPageBytes + 1;
}

}  // namespace

TCoalescedWrites::TCoalescedWrites(TEngineFile& file, size_t holdBytes)
    : file_(file), holdBytes_(holdBytes) {}

void TCoalescedWrites::Add(int64_t offset, std::span<const uint8_t> bytes) {
  const auto length = static_cast<int64_t>(bytes.size());
  if (length >= kLoneWriteBytes) {
    // It would stand alone anyway: written now, after the writes added before it, instead of
    // copied.
    Flush();
    file_.WriteBufferAt(offset, bytes.data(), length);
    ++runWrites_;
    return;
  }
  if (!bytes_.empty() && bytes_.size() + bytes.size() > holdBytes_) Flush();
  writes_.push_back({offset, length, nullptr, bytes_.size(), writes_.size()});
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void TCoalescedWrites::AddBorrowed(int64_t offset, std::span<const uint8_t> bytes) {
  writes_.push_back({offset, static_cast<int64_t>(bytes.size()), bytes.data(), 0, writes_.size()});
}

void TCoalescedWrites::Flush() {
  struct TForget {
    TCoalescedWrites& writes;
    ~TForget() {
      writes.writes_.clear();
      writes.bytes_.clear();
    }
  } forget{*this};
  // Equal offsets keep the order of adding, so that the later write's bytes stand.
  const auto byOffset = [](const TWrite& a, const TWrite& b) { return a.offset < b.offset; };
  if (!std::is_sorted(writes_.begin(), writes_.end(), byOffset)) {
    std::stable_sort(writes_.begin(), writes_.end(), byOffset);
  }
  for (size_t first = 0; first < writes_.size();) {
    const int64_t start = writes_[first].offset;
    int64_t stop = writes_[first].End();
    int64_t gapFrom = -1;
    int64_t gapTo = -1;
    int gaps = 0;
    size_t afterFirstGap = 0;
    bool overlaps = false;
    size_t end = first + 1;
    for (; end < writes_.size(); ++end) {
      const TWrite& next = writes_[end];
      if (next.offset < stop) {
        // Overlapping writes share a run whatever its length: written in two runs, the later
        // run's bytes would stand even where the earlier one holds the later write.
        overlaps = true;
        stop = std::max(stop, next.End());
        continue;
      }
      if (next.End() - start > kMaxRunBytes || next.length >= kLoneWriteBytes ||
          writes_[first].length >= kLoneWriteBytes) {
        break;
      }
      if (next.offset > stop) {
        if (!inNeighbouringPages(stop - 1, next.offset)) break;
        if (gaps++ == 0) {
          gapFrom = stop;
          afterFirstGap = end;
        }
        gapTo = next.offset;
      }
      stop = next.End();
    }
    if (gaps == 1) {
      // Reading the bytes between two parts costs the system call that writing them as one
      // saves: the first part is written alone.
      end = afterFirstGap;
      stop = gapFrom;
      gapFrom = -1;
    }
    writeRun(first, end, start, stop, gapFrom, gapTo, overlaps);
    first = end;
  }
}

void TCoalescedWrites::writeRun(size_t first, size_t end, int64_t start, int64_t stop,
                                int64_t gapFrom, int64_t gapTo, bool overlaps) {
  if (end == first + 1) {
    const TWrite& write = writes_[first];
    file_.WriteBufferAt(write.offset, bytesOf(write), write.length);
    ++runWrites_;
    return;
  }
  const auto length = static_cast<size_t>(stop - start);
  if (runCapacity_ < length) {
    run_ = std::make_unique_for_overwrite<uint8_t[]>(length);
    runCapacity_ = length;
  }
  // One read from the first byte between writes to the last; the writes then cover what it read
  // of their own bytes.
  if (gapFrom >= 0) readGaps(start, gapFrom, gapTo);
  if (overlaps) {
    std::sort(writes_.begin() + static_cast<ptrdiff_t>(first),
              writes_.begin() + static_cast<ptrdiff_t>(end),
              [](const TWrite& a, const TWrite& b) { return a.order < b.order; });
  }
  for (size_t i = first; i < end; ++i) {
    const TWrite& write = writes_[i];
    std::memcpy(run_.get() + (write.offset - start), bytesOf(write),
                static_cast<size_t>(write.length));
  }
  file_.WriteBufferAt(start, run_.get(), stop - start);
  ++runWrites_;
}

void TCoalescedWrites::readGaps(int64_t runStart, int64_t from, int64_t to) {
  uint8_t* place = run_.get() + (from - runStart);
  const int64_t got = file_.ReadBufferAt(from, place, to - from, true);
  ++gapReads_;
  if (got == to - from) return;
  // A short read: what lies before the end of the file is read again, and a second short read
  // raises the read error (a failed read must not pass for zeros written over the file's bytes).
  const int64_t size = file_.Size();
  int64_t read = got;
  if (from + read < size) {
    const int64_t rest = std::min(to, size) - (from + read);
    file_.ReadBufferAt(from + read, place + read, rest);
    ++gapReads_;
    read += rest;
  }
  std::memset(place + read, 0, static_cast<size_t>(to - from - read));
}

}  // namespace kura
