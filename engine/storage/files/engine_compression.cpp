/*
 * Compresses and decompresses whole buffers in memory, through an installed hook or else through
 * zlib. The zlib functions answer with true or false; the two TEngineCompression methods turn
 * false, or an exception thrown on the way, into a single engine error for each direction. Since
 * compressed data does not carry its original length, decompression finds the output size by
 * growing its buffer.
 */
#include "engine/storage/files/engine_compression.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <exception>

#include "engine/library/engine_error.h"

namespace kura {

// compressBound gives the worst-case size, so the output buffer cannot prove too small. length
// goes in as the room available and comes back as the bytes used, hence the second resize.
bool ZlibCompress(const uint8_t* input, uint32_t inputLength, int level,
                  std::vector<uint8_t>& output) {
  if (level < 0 || level > 9) return false;
  uLongf length = compressBound(inputLength);
  output.resize(length);
  if (compress2(output.data(), &length, input, inputLength, level) != Z_OK) return false;
  output.resize(length);
  return true;
}

bool ZlibDecompress(const uint8_t* input, uint32_t inputLength, std::vector<uint8_t>& output,
                    size_t maxOutput) {
  // The original length is not stored beside the data, so inflate into a buffer that grows, never
  // past maxOutput.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = inputLength;
  output.clear();
  int status = Z_OK;
  while (status == Z_OK) {
    size_t used = output.size();
    // The buffer at least doubles each turn unless a limit holds it back: 1000 input bytes give
    // room for 4096, then 8192, then 16384. UINT_MAX caps the step because zlib counts the room in
    // an unsigned int.
    size_t grow = std::min({std::max({used, size_t{inputLength} * 4, size_t{4096}}),
                            maxOutput - used, size_t{UINT_MAX}});
    uint8_t probe;
    // At the limit, one more byte of room tells a stream that ends here from one that goes on.
    bool atLimit = grow == 0;
    if (!atLimit) output.resize(used + grow);
    // Set anew each turn, because the resize may have moved the buffer.
    stream.next_out = atLimit ? &probe : output.data() + used;
    stream.avail_out = atLimit ? 1 : static_cast<uInt>(grow);
    status = inflate(&stream, Z_NO_FLUSH);
    if (atLimit) {
      if (stream.avail_out == 0) status = Z_BUF_ERROR;  // more output than allowed
      break;
    }
    // Cuts off the room inflate did not fill, so that the next turn's used counts real output
    // only.
    output.resize(used + grow - stream.avail_out);
    // Out of input before the stream ended: truncated data.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
    // Input is left and only room was lacking, so the loop goes on with a larger buffer.
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  // Bytes left over behind the end of the stream make the whole input fail, as does a stream that
  // never reached its end.
  bool complete = status == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return complete;
}

namespace {

[[noreturn]] void raiseCode(uint16_t code) { EngineRaiseError(code); }

}  // namespace

// The error is raised after the try block; inside it, the catch would swallow it. Running out of
// memory is reported as a compression failure too.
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
  if (!done) raiseCode(KURA_COMPRESS);
  return output;
}

std::vector<uint8_t> TEngineCompression::DecompressBuffer(const uint8_t* input,
                                                          uint32_t inputLength,
                                                          size_t maxOutput) const {
  std::vector<uint8_t> output;
  bool done = false;
  try {
    // The size is compared only after the hook has succeeded; zlib is given the limit itself and
    // stops there.
    done = decompressHook_
               ? decompressHook_(input, inputLength, output) && output.size() <= maxOutput
               : ZlibDecompress(input, inputLength, output, maxOutput);
  } catch (...) {
    done = false;
  }
  if (!done) raiseCode(KURA_UNCOMPRESS);
  return output;
}

}  // namespace kura
