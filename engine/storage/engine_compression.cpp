/*
 * Compresses and expands whole buffers in memory, through an installed hook when there is one and
 * through zlib otherwise. The two zlib routines report failure by returning false. The two class
 * methods choose the hook or zlib, fold a false result and a thrown exception into one outcome,
 * and raise a single engine error code for each direction.
 */
#include "engine/storage/engine_compression.h"

#include <zlib.h>

#include <exception>

#include "engine/library/engine_error.h"

namespace kura {

bool ZlibCompress(const uint8_t* input, uint32_t inputLength, int level,
                  std::vector<uint8_t>& output) {
  // Refuses -1 as well, which zlib itself would take as its default level.
  if (level < 0 || level > 9) return false;
  // The bound covers the worst case, so one compress2 call is enough; that call then replaces
  // length with the size actually written.
  uLongf length = compressBound(inputLength);
  output.resize(length);
  if (compress2(output.data(), &length, input, inputLength, level) != Z_OK) return false;
  output.resize(length);
  return true;
}

bool ZlibDecompress(const uint8_t* input, uint32_t inputLength, std::vector<uint8_t>& output) {
  // The original length is not stored beside the data, so inflate into a growing buffer.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  // For example, 100 input bytes start with 4096 bytes of output and 2000 start with 8000.
  output.resize(inputLength < 1024 ? 4096 : size_t{inputLength} * 4);
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = inputLength;
  int status = Z_OK;
  while (status == Z_OK) {
    // Doubles only when the buffer is full, 8000 to 16000 for instance. Resizing may move the
    // storage, so next_out is worked out again from total_out on every pass.
    if (stream.total_out == output.size()) output.resize(output.size() * 2);
    stream.next_out = output.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
    // Out of input before the stream ended: truncated data.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  output.resize(stream.total_out);
  // Bytes left over after the end of the stream count as failure, just as a missing end does.
  bool complete = status == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return complete;
}

namespace {

[[noreturn]] void raiseCode(uint16_t code) { EngineRaiseError(code); }

}  // namespace

std::vector<uint8_t> TEngineCompression::CompressBuffer(const uint8_t* input, uint32_t inputLength,
                                                        int level) const {
  std::vector<uint8_t> output;
  bool done = false;
  try {
    done = compressHook_ ? compressHook_(input, inputLength, level, output)
                         : ZlibCompress(input, inputLength, level, output);
  } catch (...) {
    done = false;
  }
  // Raised outside the try block, since the catch-all above would otherwise swallow the engine
  // error.
  if (!done) raiseCode(KURA_COMPRESS);
  return output;
}

std::vector<uint8_t> TEngineCompression::DecompressBuffer(const uint8_t* input,
                                                          uint32_t inputLength) const {
  std::vector<uint8_t> output;
  bool done = false;
  try {
    done = decompressHook_ ? decompressHook_(input, inputLength, output)
                           : ZlibDecompress(input, inputLength, output);
  } catch (...) {
    done = false;
  }
  if (!done) raiseCode(KURA_UNCOMPRESS);
  return output;
}

}  // namespace kura
