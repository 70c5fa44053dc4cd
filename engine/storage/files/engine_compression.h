// Whole-buffer compression of the engine, with replaceable procedures.
//
// Remote messages, BLOB blocks and compressed file copies are compressed as one buffer at a time.
// By default zlib does the work; an application may install its own compress and decompress
// procedures (each an owner with a procedure, or any callable). Whatever goes wrong - zlib, the
// hook, a hook that throws - is reported as engine error 15001 (compressing) or 15002
// (uncompressing), never as some other failure.
//
// Thread-safety: CompressBuffer and DecompressBuffer may be called from any thread. Installing or
// removing a hook is not synchronised with them: do it while the engine is inactive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/library/engine_error_codes.h"

namespace kura {

// No limit on the size of decompressed output.
inline constexpr size_t kNoOutputLimit = SIZE_MAX;

// A compress hook: fills output with input compressed at level; returns false on failure.
using TCompressProc = std::function<bool(const uint8_t* input, uint32_t inputLength, int level,
                                         std::vector<uint8_t>& output)>;
// A decompress hook: fills output with input decompressed; returns false on failure.
using TDecompressProc =
    std::function<bool(const uint8_t* input, uint32_t inputLength, std::vector<uint8_t>& output)>;

class TEngineCompression {
 public:
  // Installs proc as the compress hook; an empty proc restores zlib.
  void SetCompressHook(TCompressProc proc) { compressHook_ = std::move(proc); }
  // Installs proc as the decompress hook; an empty proc restores zlib.
  void SetDecompressHook(TDecompressProc proc) { decompressHook_ = std::move(proc); }

  // Returns inputLength bytes of input compressed at level (0..9) as one zlib stream, or through
  // the hook. Raises 15001 on any failure.
  std::vector<uint8_t> CompressBuffer(const uint8_t* input, uint32_t inputLength, int level) const;

  // Returns input decompressed, the inverse of CompressBuffer. Raises 15002 on any failure,
  // including damaged or truncated input and output longer than maxOutput bytes. zlib stops
  // before inflating past maxOutput, so a small input cannot claim unbounded memory; a hook's
  // output is checked after it returns.
  std::vector<uint8_t> DecompressBuffer(const uint8_t* input, uint32_t inputLength,
                                        size_t maxOutput = kNoOutputLimit) const;

 private:
  TCompressProc compressHook_;
  TDecompressProc decompressHook_;
};

// zlib whole-buffer compression and decompression, the default procedures. False on failure.
bool ZlibCompress(const uint8_t* input, uint32_t inputLength, int level,
                  std::vector<uint8_t>& output);
// ZlibDecompress also fails, without inflating further, once the output would pass maxOutput bytes.
bool ZlibDecompress(const uint8_t* input, uint32_t inputLength, std::vector<uint8_t>& output,
                    size_t maxOutput = kNoOutputLimit);

}  // namespace kura
