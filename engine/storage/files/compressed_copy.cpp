/*
 * Copies a whole file in pieces of up to kCopyChunkSize bytes, raw or as separately compressed
 * blocks, and reads such copies back. The public routines are thin: copyOut does the work for
 * those that write a copy, copyIn for those that read or skip one. Routines that name a file open
 * or create it through the registry and run the copy inside withRegisteredOpen, which closes it
 * afterwards; stream routines use handles the caller has already opened and start at the stream's
 * position. Read and write failures travel back as negative codes, while compression failures pass
 * through as exceptions, so locks and handles are released by destructors and a catch block.
 */
#include "engine/storage/files/compressed_copy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "platform/os_error_codes.h"

namespace kura {

namespace {

// Holds a file's handle lock for a whole copy.
class THandleHold {
 public:
  // Taking the lock in the constructor means that early returns and compression exceptions alike
  // release it. The progress procedure is called while these locks are held.
  explicit THandleHold(TBaseFile* file) : file_(file) { file_->LockHandles(); }
  ~THandleHold() { file_->UnlockHandles(); }
  THandleHold(const THandleHold&) = delete;
  THandleHold& operator=(const THandleHold&) = delete;

 private:
  TBaseFile* file_;
};

// Reports 0 first, then whenever the rounded percentage has moved on by the step, then 100.
class TProgressReporter {
 public:
  // progress is kept by reference and must outlive the reporter.
  TProgressReporter(const TCopyProgress& progress, std::string name, int64_t total)
      : progress_(progress), name_(std::move(name)), total_(total) {
    report(0);
  }
  // With a total of 200000 and a step of 10, a first chunk of 65536 bytes gives 32.768, rounded to
  // 33, which is reported; the next report needs at least 43. A total of 0 or less counts as 100
  // percent, which avoids a division by zero.
  void Advance(int64_t bytes) {
    if (progress_.proc == nullptr) return;
    done_ += bytes;
    int percent = total_ <= 0 ? 100
                              : static_cast<int>(std::lround(std::min<double>(
                                    100.0, static_cast<double>(done_) * 100.0 / total_)));
    // With a step of 0 the first test passes for an unchanged percentage too; the second keeps it
    // from being reported twice.
    if (percent >= last_ + progress_.progressStep && percent != last_) report(percent);
  }
  // Called only when a copy succeeds. Does nothing when Advance has already reported 100, so that
  // 100 is not given twice.
  void Finish() {
    if (last_ != 100) report(100);
  }

 private:
  void report(int percent) {
    if (progress_.proc == nullptr) return;
    last_ = percent;
    progress_.proc(progress_.userData, name_, percent);
  }

  const TCopyProgress& progress_;
  std::string name_;
  int64_t total_;
  int64_t done_ = 0;
  int last_ = 0;
};

// The shifts fix the byte order whatever the machine's own: 1000 (0x3E8) becomes E8 03 00 00.
void putLittleEndian32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Each byte is widened to unsigned 32 bits before its shift; a plain byte would be promoted to
// signed int, and a high byte of 0x80 or more would reach the sign bit.
uint32_t getLittleEndian32(const uint8_t* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

// True when all count bytes were written. A count of 0 must not reach Write: copyIn uses a write
// of zero bytes to cut a file off at its current position.
bool writeAll(TBaseFile* file, int32_t handle, const void* data, int64_t count) {
  return count == 0 || file->Write(handle, data, count) == count;
}

// Writes source, from its start, to destination at its current position.
int32_t copyOut(TEngineCompression& compression, TBaseFile* source, int32_t sourceHandle,
                const TCopyProgress& progress, int level, TBaseFile* destination,
                int32_t destinationHandle) {
  THandleHold sourceHold(source);
  THandleHold destinationHold(destination);
  // Used only to work out percentages; the loop below ends on a short read, not on this size.
  int64_t total = source->GetSize();
  if (source->Seek(sourceHandle, 0, 0) != 0) return -KURA_READERR;
  // Level 0 gets no header, so copyIn recognises such a copy by the absence of the digest. With
  // another level, an empty source still gives the 17 header bytes, followed by no block.
  if (level != 0) {
    uint8_t header[17];
    std::copy(CompressedCopyDigest().begin(), CompressedCopyDigest().end(), header);
    header[16] = static_cast<uint8_t>(level);
    if (!writeAll(destination, destinationHandle, header, sizeof header)) return -KURA_WRITEERR;
  }
  TProgressReporter reporter(progress, source->Name(), total);
  std::vector<uint8_t> chunk(kCopyChunkSize);
  for (;;) {
    int64_t count = source->Read(sourceHandle, chunk.data(), kCopyChunkSize);
    if (count < 0) return -KURA_READERR;
    if (count > 0) {
      if (level != 0) {
        std::vector<uint8_t> block =
            compression.CompressBuffer(chunk.data(), static_cast<uint32_t>(count), level);
        // The length goes before its block because compressed blocks differ in size and a reader
        // has no other way to find where one ends.
        uint8_t length[4];
        putLittleEndian32(length, static_cast<uint32_t>(block.size()));
        if (!writeAll(destination, destinationHandle, length, 4) ||
            !writeAll(destination, destinationHandle, block.data(),
                      static_cast<int64_t>(block.size()))) {
          return -KURA_WRITEERR;
        }
      } else if (!writeAll(destination, destinationHandle, chunk.data(), count)) {
        return -KURA_WRITEERR;
      }
      reporter.Advance(count);
    }
    // A short chunk is the last one. A source of exactly 131072 bytes takes three reads: two full
    // ones and one of 0 bytes, which writes nothing.
    if (count < kCopyChunkSize) break;
  }
  reporter.Finish();
  return 0;
}

// Reads one copied file at the source's current position and writes its bytes to destination from
// its start (nullptr: discards them). Compressed when the digest stands there; byteCount bytes at
// most. progressTotal < 0: progress counts the bytes consumed against the source size less the
// header; else the bytes produced against progressTotal.
int32_t copyIn(TEngineCompression& compression, TBaseFile* source, int32_t sourceHandle,
               TBaseFile* destination, int32_t destinationHandle, int64_t byteCount,
               const TCopyProgress& progress, const std::string& progressName,
               int64_t progressTotal) {
  THandleHold sourceHold(source);
  // Origin 1 with distance 0 leaves the position alone and returns it, so that the probe for the
  // digest can be undone.
  int64_t start = source->Seek(sourceHandle, 1, 0);
  if (start < 0) return -KURA_READERR;
  uint8_t header[16];
  int64_t got = source->Read(sourceHandle, header, sizeof header);
  // A source with fewer than 16 bytes left cannot hold the digest and is taken as raw.
  bool compressed = got == 16 && std::equal(header, header + 16, CompressedCopyDigest().begin());
  if (!compressed) {
    // The probed bytes belong to the raw contents, so they must be read again as data.
    if (source->Seek(sourceHandle, 0, start) != start) return -KURA_READERR;
  } else {
    // Read only to step past it to the first block; decompression does not need the level.
    uint8_t level;
    if (source->Read(sourceHandle, &level, 1) != 1) return -KURA_READERR;
  }
  bool countConsumed = progressTotal < 0;
  // The 17 header bytes are left out because Advance is given only the blocks and their 4-byte
  // lengths.
  int64_t total = countConsumed ? source->GetSize() - (compressed ? 17 : 0) : progressTotal;
  TProgressReporter reporter(progress, progressName, total);
  // Optional because a skip has no destination to lock.
  std::optional<THandleHold> destinationHold;
  if (destination != nullptr) {
    destinationHold.emplace(destination);
    if (destination->Seek(destinationHandle, 0, 0) != 0) return -KURA_WRITEERR;
  }
  int32_t result = 0;
  std::vector<uint8_t> chunk(kCopyChunkSize);
  // byteCount counts uncompressed bytes and is what stops the loop inside a stream: reading on
  // would take whatever follows the copy for another block length. With byteCount 0 nothing is
  // read past the header, and the destination ends up empty.
  for (int64_t written = 0; written < byteCount;) {
    // Declared outside the branch because data points into it until the write below.
    std::vector<uint8_t> block;
    const uint8_t* data = chunk.data();
    int64_t count = 0;
    int64_t consumed = 0;
    if (compressed) {
      uint8_t lengthBytes[4];
      // No further length means the blocks have ended, the normal finish when byteCount is the
      // int64_t maximum.
      if (source->Read(sourceHandle, lengthBytes, 4) != 4) break;
      int32_t length = static_cast<int32_t>(getLittleEndian32(lengthBytes));
      if (length <= 0) break;
      // A chunk that does not compress can give a block longer than itself, so the buffer grows
      // when needed. Growing may move it, but data is set again below before it is used.
      chunk.resize(std::max<size_t>(chunk.size(), static_cast<size_t>(length)));
      if (source->Read(sourceHandle, chunk.data(), length) != length) {
        result = -KURA_READERR;  // a block cut short: the copy is damaged
        break;
      }
      block = compression.DecompressBuffer(chunk.data(), static_cast<uint32_t>(length));
      data = block.data();
      count = static_cast<int64_t>(block.size());
      consumed = length + 4;
    } else {
      // Asks for no more than is still wanted, so the stream is left right behind the copy: a
      // byteCount of 100000 is read as 65536 and then 34464 bytes.
      count =
          source->Read(sourceHandle, chunk.data(), std::min(kCopyChunkSize, byteCount - written));
      if (count < 0) {
        result = -KURA_READERR;
        break;
      }
      consumed = count;
    }
    count = std::min(count, byteCount - written);
    if (destination != nullptr && !writeAll(destination, destinationHandle, data, count)) {
      result = -KURA_WRITEERR;
      break;
    }
    written += count;
    reporter.Advance(countConsumed ? consumed : count);
    // Only raw data ends on a short count; a compressed copy goes on until its lengths or
    // byteCount run out.
    if (!compressed && count < kCopyChunkSize) break;
  }
  // The copy replaces the destination: whatever it held beyond the copied bytes goes.
  if (destination != nullptr && result == 0 &&
      destination->Write(destinationHandle, nullptr, 0) != 0) {
    result = -KURA_WRITEERR;
  }
  if (result == 0) reporter.Finish();
  return result;
}

// Runs body (giving a code, negative on failure) on file, opened through registry under handle,
// and closes the file on every path: a throw closes it and passes on. Returns body's code when it
// failed, else the close's.
template <typename Body>
int32_t withRegisteredOpen(TFileRegistry& registry, TBaseFile* file, int32_t handle, Body body) {
  // The catch is needed because compression errors are thrown, not returned. A close failure is
  // reported only when the body succeeded, so it never hides the first error.
  int32_t result;
  try {
    result = body();
  } catch (...) {
    registry.CloseRegisteredFile(file, handle);
    throw;
  }
  const int32_t closed = registry.CloseRegisteredFile(file, handle);
  return result < 0 ? result : closed;
}

}  // namespace

// Computed on the first call and then shared; the language makes that first initialisation safe
// between threads. Callers get the same object each time, so begin() and end() from two calls form
// a valid range.
const TMD5Digest& CompressedCopyDigest() {
  static const TMD5Digest digest = DigestString("KURA_COMP");
  return digest;
}

// The destination's registry is chosen by destInMemory, so a copy may go between disk and memory.
// A negative handle is returned at once, as there is nothing to close yet.
int32_t CopyFileToFile(TFileServices& services, TBaseFile* source, int32_t sourceHandle,
                       const TCopyProgress& progress, int level, const std::string& destName,
                       bool destInMemory) {
  TFileRegistry& registry = services.Registry(destInMemory);
  TBaseFile* destination = nullptr;
  int32_t handle = registry.CreateRegisteredFile(destName, false, false, destination);
  if (handle < 0) return handle;
  return withRegisteredOpen(registry, destination, handle, [&] {
    return copyOut(services.compression, source, sourceHandle, progress, level, destination,
                   handle);
  });
}

int32_t CopyFileFromFile(TFileServices& services, TBaseFile* destination, int32_t destinationHandle,
                         const TCopyProgress& progress, const std::string& sourceName,
                         bool sourceInMemory) {
  TFileRegistry& registry = services.Registry(sourceInMemory);
  TBaseFile* source = nullptr;
  bool readOnly = true;
  bool readOnlyAttribute = false;
  // The flags ask for a file that is neither hidden nor temporary, opened exclusively.
  int32_t handle = registry.OpenRegisteredFile(sourceName, false, false, true, readOnly,
                                               readOnlyAttribute, source);
  if (handle < 0) return handle;
  return withRegisteredOpen(registry, source, handle, [&] {
    // No length is known beforehand, so the limit is the largest int64_t and the end of the source
    // ends the copy. The -1 makes progress follow the bytes consumed.
    return copyIn(services.compression, source, handle, destination, destinationHandle,
                  std::numeric_limits<int64_t>::max(), progress, destination->Name(), -1);
  });
}

// copyOut does not move the stream before writing, which is what makes this an append.
int32_t CopyFileIntoStream(TFileServices& services, TBaseFile* source, int32_t sourceHandle,
                           const TCopyProgress& progress, int level, TBaseFile* stream,
                           int32_t streamHandle) {
  return copyOut(services.compression, source, sourceHandle, progress, level, stream, streamHandle);
}

int32_t CopyFileOutOfStream(TFileServices& services, TBaseFile* destination,
                            int32_t destinationHandle, const TCopyProgress& progress,
                            int64_t byteCount, TBaseFile* stream, int32_t streamHandle) {
  // byteCount serves both as the limit and as the progress total, since the stream's size says
  // nothing about this one copy.
  return copyIn(services.compression, stream, streamHandle, destination, destinationHandle,
                byteCount, progress, destination->Name(), byteCount);
}

// Blocks are still decompressed, though the result is discarded: only their uncompressed sizes
// show when byteCount is reached.
int32_t SkipFileInStream(TFileServices& services, TBaseFile* stream, int32_t streamHandle,
                         int64_t byteCount) {
  return copyIn(services.compression, stream, streamHandle, nullptr, 0, byteCount, TCopyProgress{},
                stream->Name(), byteCount);
}

}  // namespace kura
