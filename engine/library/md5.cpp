#include "engine/library/md5.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// GCC builds the steps of the wide lanes for the wide registers by inlining them into the one
// function compiled for those (flatten); clang compiles each template for the default target, so
// its builds keep the four lanes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define KURA_MD5_WIDE_LANES 1
// The steps return 256-bit and 512-bit words; all of them are inlined there, so no call passes such
// a word between differently built code.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace kura {

namespace {

// Little-endian words of the digest, as RFC 1321 lays them out. On a little-endian machine that is
// a copy of the words: the bytes one by one are assembled with shifts instead, which in a group
// of digests taken side by side cost about as much as the rest of the group's set-up.
void EncodeWords(uint8_t* output, const uint32_t* input, size_t length) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(output, input, length);
    return;
  }
  for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[j] = static_cast<uint8_t>(input[i]);
    output[j + 1] = static_cast<uint8_t>(input[i] >> 8);
    output[j + 2] = static_cast<uint8_t>(input[i] >> 16);
    output[j + 3] = static_cast<uint8_t>(input[i] >> 24);
  }
}

// Word i of a block, read in place: one load on a little-endian machine, so that the block is
// never copied (a copy would have to be wiped, as it may hold a password).
inline uint32_t BlockWord(const uint8_t* block, int i) {
  uint32_t word;
  std::memcpy(&word, block + 4 * i, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return word;
}

// Zeroes n bytes in a way the compiler may not drop as a dead store.
void WipeBytes(void* p, size_t n) { explicit_bzero(p, n); }

// The steps work on one word (uint32_t) or on the words of several messages side by side (TLanes):
// the operations are the same, lane by lane.
template <typename W>
inline W RotateLeft(const W& x, int n) {
  return (x << n) | (x >> (32 - n));
}

// The steps are a chain through b, the newest word: a + x + ac is summed while b is still being
// computed, and the round function is added last. F is in its two-operation form, the same value
// as (b & c) | (~b & d); H combines c and d first, so that only one operation waits for b.
template <typename W>
inline void StepF(W& a, const W& b, const W& c, const W& d, const W& x, int s, uint32_t ac) {
  a = RotateLeft<W>(a + x + ac + (d ^ (b & (c ^ d))), s) + b;
}
// G = (b & d) | (c & ~d) has disjoint halves, so it is added as two terms: c & ~d does not wait
// for b, which leaves one AND and one addition on the chain instead of the three operations of its
// two-operation form.
template <typename W>
inline void StepG(W& a, const W& b, const W& c, const W& d, const W& x, int s, uint32_t ac) {
  a = RotateLeft<W>(a + x + ac + (c & ~d) + (b & d), s) + b;
}
template <typename W>
inline void StepH(W& a, const W& b, const W& c, const W& d, const W& x, int s, uint32_t ac) {
  a = RotateLeft<W>(a + x + ac + (b ^ (c ^ d)), s) + b;
}
template <typename W>
inline void StepI(W& a, const W& b, const W& c, const W& d, const W& x, int s, uint32_t ac) {
  a = RotateLeft<W>(a + x + ac + (c ^ (b | ~d)), s) + b;
}

// The compression function on one block: state is updated, x(i) gives word i of the block.
template <typename W, typename Words>
inline void Compress(W state[4], const Words& x) {
  W a = state[0], b = state[1], c = state[2], d = state[3];
  StepF<W>(a, b, c, d, x(0), 7, 0xd76aa478);
  StepF<W>(d, a, b, c, x(1), 12, 0xe8c7b756);
  StepF<W>(c, d, a, b, x(2), 17, 0x242070db);
  StepF<W>(b, c, d, a, x(3), 22, 0xc1bdceee);
  StepF<W>(a, b, c, d, x(4), 7, 0xf57c0faf);
  StepF<W>(d, a, b, c, x(5), 12, 0x4787c62a);
  StepF<W>(c, d, a, b, x(6), 17, 0xa8304613);
  StepF<W>(b, c, d, a, x(7), 22, 0xfd469501);
  StepF<W>(a, b, c, d, x(8), 7, 0x698098d8);
  StepF<W>(d, a, b, c, x(9), 12, 0x8b44f7af);
  StepF<W>(c, d, a, b, x(10), 17, 0xffff5bb1);
  StepF<W>(b, c, d, a, x(11), 22, 0x895cd7be);
  StepF<W>(a, b, c, d, x(12), 7, 0x6b901122);
  StepF<W>(d, a, b, c, x(13), 12, 0xfd987193);
  StepF<W>(c, d, a, b, x(14), 17, 0xa679438e);
  StepF<W>(b, c, d, a, x(15), 22, 0x49b40821);

  StepG<W>(a, b, c, d, x(1), 5, 0xf61e2562);
  StepG<W>(d, a, b, c, x(6), 9, 0xc040b340);
  StepG<W>(c, d, a, b, x(11), 14, 0x265e5a51);
  StepG<W>(b, c, d, a, x(0), 20, 0xe9b6c7aa);
  StepG<W>(a, b, c, d, x(5), 5, 0xd62f105d);
  StepG<W>(d, a, b, c, x(10), 9, 0x02441453);
  StepG<W>(c, d, a, b, x(15), 14, 0xd8a1e681);
  StepG<W>(b, c, d, a, x(4), 20, 0xe7d3fbc8);
  StepG<W>(a, b, c, d, x(9), 5, 0x21e1cde6);
  StepG<W>(d, a, b, c, x(14), 9, 0xc33707d6);
  StepG<W>(c, d, a, b, x(3), 14, 0xf4d50d87);
  StepG<W>(b, c, d, a, x(8), 20, 0x455a14ed);
  StepG<W>(a, b, c, d, x(13), 5, 0xa9e3e905);
  StepG<W>(d, a, b, c, x(2), 9, 0xfcefa3f8);
  StepG<W>(c, d, a, b, x(7), 14, 0x676f02d9);
  StepG<W>(b, c, d, a, x(12), 20, 0x8d2a4c8a);

  StepH<W>(a, b, c, d, x(5), 4, 0xfffa3942);
  StepH<W>(d, a, b, c, x(8), 11, 0x8771f681);
  StepH<W>(c, d, a, b, x(11), 16, 0x6d9d6122);
  StepH<W>(b, c, d, a, x(14), 23, 0xfde5380c);
  StepH<W>(a, b, c, d, x(1), 4, 0xa4beea44);
  StepH<W>(d, a, b, c, x(4), 11, 0x4bdecfa9);
  StepH<W>(c, d, a, b, x(7), 16, 0xf6bb4b60);
  StepH<W>(b, c, d, a, x(10), 23, 0xbebfbc70);
  StepH<W>(a, b, c, d, x(13), 4, 0x289b7ec6);
  StepH<W>(d, a, b, c, x(0), 11, 0xeaa127fa);
  StepH<W>(c, d, a, b, x(3), 16, 0xd4ef3085);
  StepH<W>(b, c, d, a, x(6), 23, 0x04881d05);
  StepH<W>(a, b, c, d, x(9), 4, 0xd9d4d039);
  StepH<W>(d, a, b, c, x(12), 11, 0xe6db99e5);
  StepH<W>(c, d, a, b, x(15), 16, 0x1fa27cf8);
  StepH<W>(b, c, d, a, x(2), 23, 0xc4ac5665);

  StepI<W>(a, b, c, d, x(0), 6, 0xf4292244);
  StepI<W>(d, a, b, c, x(7), 10, 0x432aff97);
  StepI<W>(c, d, a, b, x(14), 15, 0xab9423a7);
  StepI<W>(b, c, d, a, x(5), 21, 0xfc93a039);
  StepI<W>(a, b, c, d, x(12), 6, 0x655b59c3);
  StepI<W>(d, a, b, c, x(3), 10, 0x8f0ccc92);
  StepI<W>(c, d, a, b, x(10), 15, 0xffeff47d);
  StepI<W>(b, c, d, a, x(1), 21, 0x85845dd1);
  StepI<W>(a, b, c, d, x(8), 6, 0x6fa87e4f);
  StepI<W>(d, a, b, c, x(15), 10, 0xfe2ce6e0);
  StepI<W>(c, d, a, b, x(6), 15, 0xa3014314);
  StepI<W>(b, c, d, a, x(13), 21, 0x4e0811a1);
  StepI<W>(a, b, c, d, x(4), 6, 0xf7537e82);
  StepI<W>(d, a, b, c, x(11), 10, 0xbd3af235);
  StepI<W>(c, d, a, b, x(2), 15, 0x2ad7d2bb);
  StepI<W>(b, c, d, a, x(9), 21, 0xeb86d391);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// Runs the compression function over count consecutive 64-byte blocks.
void MD5Transform(uint32_t state[4], const uint8_t* blocks, size_t count) {
  for (; count > 0; --count, blocks += 64) {
    Compress<uint32_t>(state, [blocks](int i) { return BlockWord(blocks, i); });
  }
}

// The words of kLanes messages side by side, one message per lane.
constexpr size_t kLanes = 4;
typedef uint32_t TLanes __attribute__((vector_size(sizeof(uint32_t) * kLanes)));

// Words 4g .. 4g + 3 of each lane's block, turned into four words of all lanes.
inline void GatherWords(const uint8_t* const blocks[kLanes], int g, TLanes* words) {
#if defined(__SSE2__)
  static_assert(kLanes == 4 && std::endian::native == std::endian::little);
  __m128i r[4];
  for (int lane = 0; lane < 4; ++lane)
    r[lane] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[lane] + 16 * g));
  const __m128i low01 = _mm_unpacklo_epi32(r[0], r[1]), low23 = _mm_unpacklo_epi32(r[2], r[3]);
  const __m128i high01 = _mm_unpackhi_epi32(r[0], r[1]), high23 = _mm_unpackhi_epi32(r[2], r[3]);
  words[0] = std::bit_cast<TLanes>(_mm_unpacklo_epi64(low01, low23));
  words[1] = std::bit_cast<TLanes>(_mm_unpackhi_epi64(low01, low23));
  words[2] = std::bit_cast<TLanes>(_mm_unpacklo_epi64(high01, high23));
  words[3] = std::bit_cast<TLanes>(_mm_unpackhi_epi64(high01, high23));
#else
  for (int i = 0; i < 4; ++i) {
    for (size_t lane = 0; lane < kLanes; ++lane)
      words[i][lane] = BlockWord(blocks[lane], 4 * g + i);
  }
#endif
}

// Runs the compression function over one block of each lane's message. The words of the blocks
// go to the caller's words, which the caller wipes once its messages are digested: a wipe at each
// block would cost about a third of the steps.
void MD5TransformLanes(TLanes state[4], const uint8_t* const blocks[kLanes], TLanes words[16]) {
  for (int g = 0; g < 4; ++g) GatherWords(blocks, g, words + 4 * g);
  Compress<TLanes>(state, [words](int i) { return words[i]; });
}

#if defined(KURA_MD5_WIDE_LANES)
// Eight messages side by side in the 256-bit registers of processors that have them (chosen at
// run time): each operation then serves twice the messages of the four-lane form.
constexpr size_t kWideLanes = 8;
typedef uint32_t TWideLanes __attribute__((vector_size(sizeof(uint32_t) * kWideLanes)));

// Runs the compression function over one block of each lane's message. The words come in by an
// 8 x 8 transposition of each half block: 32-bit, then 64-bit interleaving within the 128-bit
// halves, then the halves of the registers exchanged, into the caller's words (wiped by the caller,
// as for the four lanes). Flattened, so that the steps are compiled for the wide registers too.
__attribute__((target("avx2"), flatten)) void MD5TransformWideLanes(
    TWideLanes state[4], const uint8_t* const blocks[kWideLanes], TWideLanes words[16]) {
  for (int half = 0; half < 2; ++half) {
    __m256i r[8], t[8], u[8];
    for (int lane = 0; lane < 8; ++lane)
      r[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks[lane] + 32 * half));
    for (int pair = 0; pair < 8; pair += 2) {
      t[pair] = _mm256_unpacklo_epi32(r[pair], r[pair + 1]);
      t[pair + 1] = _mm256_unpackhi_epi32(r[pair], r[pair + 1]);
    }
    for (int quad = 0; quad < 8; quad += 4) {
      u[quad] = _mm256_unpacklo_epi64(t[quad], t[quad + 2]);
      u[quad + 1] = _mm256_unpackhi_epi64(t[quad], t[quad + 2]);
      u[quad + 2] = _mm256_unpacklo_epi64(t[quad + 1], t[quad + 3]);
      u[quad + 3] = _mm256_unpackhi_epi64(t[quad + 1], t[quad + 3]);
    }
    TWideLanes* out = words + 8 * half;
    for (int i = 0; i < 4; ++i) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                          _mm256_permute2x128_si256(u[i], u[i + 4], 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 4),
                          _mm256_permute2x128_si256(u[i], u[i + 4], 0x31));
    }
  }
  Compress<TWideLanes>(state, [words](int i) { return words[i]; });
}

bool HasWideLanes() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Sixteen messages side by side in the 512-bit registers of processors that have them (AVX-512F,
// chosen at run time): besides serving twice the messages of the eight-lane form, each rotation
// is one instruction there instead of two shifts and an OR.
constexpr size_t kWidestLanes = 16;
typedef uint32_t TWidestLanes __attribute__((vector_size(sizeof(uint32_t) * kWidestLanes)));

// GCC 12's 512-bit shuffles start from a register left undefined on purpose, which its own
// uninitialised-use warning then reports at every caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
// Runs the compression function over one block of each lane's message. The words come in by a
// 16 x 16 transposition: 32-bit, then 64-bit interleaving within each 128-bit quarter, then the
// quarters gathered in two exchanges, into the caller's words. Flattened, as the eight-lane form.
__attribute__((target("avx512f"), flatten)) void MD5TransformWidestLanes(
    TWidestLanes state[4], const uint8_t* const blocks[kWidestLanes], TWidestLanes words[16]) {
  __m512i r[16], t[16], u[16];
  for (int lane = 0; lane < 16; ++lane) r[lane] = _mm512_loadu_si512(blocks[lane]);
  for (int pair = 0; pair < 16; pair += 2) {
    t[pair] = _mm512_unpacklo_epi32(r[pair], r[pair + 1]);
    t[pair + 1] = _mm512_unpackhi_epi32(r[pair], r[pair + 1]);
  }
  // u[quad + i], quarter q: word 4q + i of lanes quad .. quad + 3.
  for (int quad = 0; quad < 16; quad += 4) {
    u[quad] = _mm512_unpacklo_epi64(t[quad], t[quad + 2]);
    u[quad + 1] = _mm512_unpackhi_epi64(t[quad], t[quad + 2]);
    u[quad + 2] = _mm512_unpacklo_epi64(t[quad + 1], t[quad + 3]);
    u[quad + 3] = _mm512_unpackhi_epi64(t[quad + 1], t[quad + 3]);
  }
  // Word 4q + i of all lanes: quarter q of u[i], u[4 + i], u[8 + i] and u[12 + i].
  for (int i = 0; i < 4; ++i) {
    const __m512i low0 = _mm512_shuffle_i32x4(u[i], u[4 + i], 0x44);   // quarters 0, 1 of each
    const __m512i high0 = _mm512_shuffle_i32x4(u[i], u[4 + i], 0xEE);  // quarters 2, 3
    const __m512i low1 = _mm512_shuffle_i32x4(u[8 + i], u[12 + i], 0x44);
    const __m512i high1 = _mm512_shuffle_i32x4(u[8 + i], u[12 + i], 0xEE);
    _mm512_storeu_si512(words + i, _mm512_shuffle_i32x4(low0, low1, 0x88));
    _mm512_storeu_si512(words + 4 + i, _mm512_shuffle_i32x4(low0, low1, 0xDD));
    _mm512_storeu_si512(words + 8 + i, _mm512_shuffle_i32x4(high0, high1, 0x88));
    _mm512_storeu_si512(words + 12 + i, _mm512_shuffle_i32x4(high0, high1, 0xDD));
  }
  Compress<TWidestLanes>(state, [words](int i) { return words[i]; });
}
#pragma GCC diagnostic pop

bool HasWidestLanes() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}
#endif

// The blocks of masked messages (DigestMasked) of one length and kept ranges, with their padding
// and length, in order. Which bytes of a block are kept is the same for every such message, so
// it is laid out once (Lay) for all the messages digested side by side: a block that lies whole
// inside one kept range is read where it lies; any other is assembled in a caller's scratch
// block from a pattern (zeros, the padding and the length where they fall) and the kept pieces.
class TMaskedBlocks {
 public:
  TMaskedBlocks(size_t length, std::span<const TByteRange> kept)
      : length_(length), kept_(kept), range_(kept.begin()) {}

  // The number of blocks: the message, the 0x80 byte and the 8 bytes of its length in bits.
  size_t Count() const { return (length_ + 8) / 64 + 1; }

  // Lays out block index (counted from 0) for Of.
  // REQUIRES: the indexes laid out ascend.
  void Lay(size_t index) {
    from_ = index * 64;
    while (range_ != kept_.end() && range_->end <= from_) ++range_;
    inPlace_ = from_ + 64 <= length_ && range_ != kept_.end() && range_->begin <= from_ &&
               range_->end >= from_ + 64;
    if (inPlace_) return;
    std::memset(pattern_, 0, sizeof pattern_);
    pieceCount_ = 0;
    const size_t to = std::min(from_ + 64, length_);
    for (auto r = range_; r != kept_.end() && r->begin < to; ++r) {
      const size_t begin = std::max(r->begin, from_);
      const size_t end = std::min(r->end, to);
      if (begin >= end) continue;
      const auto pieceBegin = static_cast<uint8_t>(begin - from_);
      const auto pieceEnd = static_cast<uint8_t>(end - from_);
      if (pieceCount_ > 0 && pieces_[pieceCount_ - 1].end >= pieceBegin) {
        TPiece& last = pieces_[pieceCount_ - 1];
        last.end = std::max(last.end, pieceEnd);
      } else {
        pieces_[pieceCount_++] = {pieceBegin, pieceEnd};
      }
    }
    if (length_ >= from_ && length_ < from_ + 64) pattern_[length_ - from_] = 0x80;
    if (index + 1 == Count()) {
      const uint64_t bits = static_cast<uint64_t>(length_) << 3;
      const uint32_t words[2] = {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
      EncodeWords(pattern_ + 56, words, 8);
    }
  }

  // The block laid out last of message (length_ bytes), either in the message or in scratch (64
  // bytes).
  const uint8_t* Of(const uint8_t* message, uint8_t* scratch) const {
    if (inPlace_) return message + from_;
    std::memcpy(scratch, pattern_, sizeof pattern_);
    for (size_t p = 0; p < pieceCount_; ++p) {
      const TPiece& piece = pieces_[p];
      std::memcpy(scratch + piece.begin, message + from_ + piece.begin, piece.end - piece.begin);
    }
    return scratch;
  }

 private:
  // Bytes begin .. end of a block, kept.
  struct TPiece {
    uint8_t begin;
    uint8_t end;
  };

  size_t length_;
  std::span<const TByteRange> kept_;
  std::span<const TByteRange>::iterator range_;
  size_t from_ = 0;
  bool inPlace_ = false;
  // Holds no byte of a message: only zeros, the padding and the length.
  uint8_t pattern_[64];
  // Pieces of the kept ranges, those that touch joined: a byte at least lies between two, so a
  // block holds at most 32.
  TPiece pieces_[32];
  size_t pieceCount_ = 0;
};

constexpr uint32_t kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

}  // namespace

void MD5Init(TMD5Context& context) {
  context.count[0] = context.count[1] = 0;
  context.state[0] = 0x67452301;
  context.state[1] = 0xefcdab89;
  context.state[2] = 0x98badcfe;
  context.state[3] = 0x10325476;
}

void MD5Update(TMD5Context& context, const void* input, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(input);
  size_t index = (context.count[0] >> 3) & 0x3F;
  const uint64_t bits = (static_cast<uint64_t>(context.count[1]) << 32 | context.count[0]) +
                        (static_cast<uint64_t>(length) << 3);
  context.count[0] = static_cast<uint32_t>(bits);
  context.count[1] = static_cast<uint32_t>(bits >> 32);

  const size_t partLength = 64 - index;
  size_t i = 0;
  if (length >= partLength) {
    std::memcpy(&context.buffer[index], bytes, partLength);
    MD5Transform(context.state, context.buffer, 1);
    i = partLength;
    const size_t blocks = (length - i) / 64;
    MD5Transform(context.state, bytes + i, blocks);
    i += blocks * 64;
    index = 0;
  }
  if (length > i) std::memcpy(&context.buffer[index], &bytes[i], length - i);
}

void MD5Final(TMD5Context& context, TMD5Digest& digest) {
  static const uint8_t padding[64] = {0x80};
  uint8_t bits[8];
  EncodeWords(bits, context.count, 8);
  const size_t index = (context.count[0] >> 3) & 0x3f;
  const size_t padLength = index < 56 ? 56 - index : 120 - index;
  MD5Update(context, padding, padLength);
  MD5Update(context, bits, 8);
  EncodeWords(digest.data(), context.state, 16);
  WipeBytes(&context, sizeof context);
}

void DigestBuffer(const void* buffer, size_t length, TMD5Digest& digest) {
  const TByteRange whole{0, length};
  DigestMasked(buffer, length, {&whole, 1}, digest);
}

void DigestMasked(const void* buffer, size_t length, std::span<const TByteRange> kept,
                  TMD5Digest& digest) {
  uint32_t state[4] = {kInitialState[0], kInitialState[1], kInitialState[2], kInitialState[3]};
  // Blocks partly outside the kept ranges, and the tail with the padding and the length, are
  // assembled in a local block (wiped afterwards: the message may hold a password).
  uint8_t scratch[64];
  TMaskedBlocks blocks(length, kept);
  const auto* message = static_cast<const uint8_t*>(buffer);
  for (size_t i = 0; i < blocks.Count(); ++i) {
    blocks.Lay(i);
    MD5Transform(state, blocks.Of(message, scratch), 1);
  }
  EncodeWords(digest.data(), state, 16);
  WipeBytes(scratch, sizeof scratch);
  WipeBytes(state, sizeof state);
}

namespace {

// Digests messages[first ..] Lanes at a time side by side, as long as a whole group is left;
// first ends at the first message not digested.
template <size_t Lanes, typename W, typename Transform>
void DigestGroups(std::span<const uint8_t* const> messages, size_t length,
                  std::span<const TByteRange> kept, TMD5Digest* digests, size_t& first,
                  const Transform& transform) {
  if (first + Lanes > messages.size()) return;
  // The words of the blocks and the blocks assembled hold bytes of the messages: wiped once all
  // groups are digested.
  W words[16];
  uint8_t scratch[Lanes][64];
  for (; first + Lanes <= messages.size(); first += Lanes) {
    W state[4];
    for (int w = 0; w < 4; ++w) state[w] = W{} + kInitialState[w];
    TMaskedBlocks layout(length, kept);
    for (size_t i = 0; i < layout.Count(); ++i) {
      layout.Lay(i);
      const uint8_t* blocks[Lanes];
      for (size_t lane = 0; lane < Lanes; ++lane)
        blocks[lane] = layout.Of(messages[first + lane], scratch[lane]);
      transform(state, blocks, words);
    }
    for (size_t lane = 0; lane < Lanes; ++lane) {
      const uint32_t digestWords[4] = {state[0][lane], state[1][lane], state[2][lane],
                                       state[3][lane]};
      EncodeWords(digests[first + lane].data(), digestWords, 16);
    }
    WipeBytes(state, sizeof state);
  }
  WipeBytes(scratch, sizeof scratch);
  WipeBytes(words, sizeof words);
}

// DigestGroups, and then the messages left over (a small result's rows) in one more group, its
// spare lanes digesting the first of them again, when there are at least minimum of them: one
// pass of the lanes costs less than narrower ones and a single digest each for the rest. first
// ends at the first message left over.
template <size_t Lanes, typename W, typename Transform>
void DigestGroupsPadded(std::span<const uint8_t* const> messages, size_t length,
                        std::span<const TByteRange> kept, TMD5Digest* digests, size_t& first,
                        size_t minimum, const Transform& transform) {
  DigestGroups<Lanes, W>(messages, length, kept, digests, first, transform);
  const size_t left = messages.size() - first;
  if (left < minimum || left < 2) return;
  const uint8_t* padded[Lanes];
  for (size_t lane = 0; lane < Lanes; ++lane)
    padded[lane] = messages[first + (lane < left ? lane : 0)];
  TMD5Digest lanes[Lanes];
  size_t done = 0;
  DigestGroups<Lanes, W>(padded, length, kept, lanes, done, transform);
  std::copy(lanes, lanes + left, digests + first);
  first += left;
}

// The most messages side by side DigestMaskedSideBySide may take (LimitSideBySideLanes), 0 for
// what the processor offers.
std::atomic<size_t> sideBySideLimit{0};

bool LanesAllowed(size_t lanes) {
  const size_t limit = sideBySideLimit.load(std::memory_order_relaxed);
  return limit == 0 || lanes <= limit;
}

}  // namespace

void LimitSideBySideLanes(size_t lanes) { sideBySideLimit.store(lanes, std::memory_order_relaxed); }

void DigestMaskedSideBySide(std::span<const uint8_t* const> messages, size_t length,
                            std::span<const TByteRange> kept, TMD5Digest* digests) {
  size_t first = 0;
  // The wide lanes take the whole groups and a rest of more than half a group; a smaller rest
  // costs less in the narrower lanes (a padded group of four takes about four fifths of one of
  // eight). The four lanes take every message but one left over alone: two or three digested
  // one by one cost more than a padded group, the more so where kept ranges make each block
  // assembled.
#if defined(KURA_MD5_WIDE_LANES)
  if (LanesAllowed(kWidestLanes) && HasWidestLanes()) {
    DigestGroupsPadded<kWidestLanes, TWidestLanes>(
        messages, length, kept, digests, first, kWidestLanes / 2 + 1,
        [](TWidestLanes* state, const uint8_t* const* blocks, TWidestLanes* words) {
          MD5TransformWidestLanes(state, blocks, words);
        });
  }
  if (LanesAllowed(kWideLanes) && HasWideLanes()) {
    DigestGroupsPadded<kWideLanes, TWideLanes>(
        messages, length, kept, digests, first, kWideLanes / 2 + 1,
        [](TWideLanes* state, const uint8_t* const* blocks, TWideLanes* words) {
          MD5TransformWideLanes(state, blocks, words);
        });
  }
#endif
  DigestGroupsPadded<kLanes, TLanes>(
      messages, length, kept, digests, first, 2,
      [](TLanes* state, const uint8_t* const* blocks, TLanes* words) {
        MD5TransformLanes(state, blocks, words);
      });
  for (; first < messages.size(); ++first)
    DigestMasked(messages[first], length, kept, digests[first]);
}

void DigestString(std::string_view text, TMD5Digest& digest) {
  DigestBuffer(text.data(), text.size(), digest);
}

TMD5Digest DigestBuffer(const void* buffer, size_t length) {
  TMD5Digest digest;
  DigestBuffer(buffer, length, digest);
  return digest;
}

TMD5Digest DigestString(std::string_view text) {
  TMD5Digest digest;
  DigestString(text, digest);
  return digest;
}

bool DigestsEqual(const TMD5Digest& a, const TMD5Digest& b) {
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kura
