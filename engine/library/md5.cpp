#include "engine/library/md5.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace kura {

namespace {

// Little-endian words of the digest, as RFC 1321 lays them out.
void EncodeWords(uint8_t* output, const uint32_t* input, size_t length) {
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

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// F in its two-operation form: the same value as (x & y) | (~x & z). H combines y and z first:
// x is the word the step before has just computed, so only one operation waits for it.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ (y ^ z); }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// The steps are a chain through b, the newest word: a + x + ac is summed while b is still being
// computed, and the round function is added last.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = RotateLeft(a + x + ac + Fn(b, c, d), s) + b;
}

// A step of round 2. G = (b & d) | (c & ~d) has disjoint halves, so it is added as two terms:
// c & ~d does not wait for b, which leaves one AND and one addition on the chain instead of the
// three operations of its two-operation form.
inline void StepG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = RotateLeft(a + x + ac + (c & ~d) + (b & d), s) + b;
}

// Runs the compression function over count consecutive 64-byte blocks.
void MD5Transform(uint32_t state[4], const uint8_t* blocks, size_t count) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; count > 0; --count, blocks += 64) {
    const uint32_t aa = a, bb = b, cc = c, dd = d;
    auto x = [blocks](int i) { return BlockWord(blocks, i); };

    Step<F>(a, b, c, d, x(0), 7, 0xd76aa478);
    Step<F>(d, a, b, c, x(1), 12, 0xe8c7b756);
    Step<F>(c, d, a, b, x(2), 17, 0x242070db);
    Step<F>(b, c, d, a, x(3), 22, 0xc1bdceee);
    Step<F>(a, b, c, d, x(4), 7, 0xf57c0faf);
    Step<F>(d, a, b, c, x(5), 12, 0x4787c62a);
    Step<F>(c, d, a, b, x(6), 17, 0xa8304613);
    Step<F>(b, c, d, a, x(7), 22, 0xfd469501);
    Step<F>(a, b, c, d, x(8), 7, 0x698098d8);
    Step<F>(d, a, b, c, x(9), 12, 0x8b44f7af);
    Step<F>(c, d, a, b, x(10), 17, 0xffff5bb1);
    Step<F>(b, c, d, a, x(11), 22, 0x895cd7be);
    Step<F>(a, b, c, d, x(12), 7, 0x6b901122);
    Step<F>(d, a, b, c, x(13), 12, 0xfd987193);
    Step<F>(c, d, a, b, x(14), 17, 0xa679438e);
    Step<F>(b, c, d, a, x(15), 22, 0x49b40821);

    StepG(a, b, c, d, x(1), 5, 0xf61e2562);
    StepG(d, a, b, c, x(6), 9, 0xc040b340);
    StepG(c, d, a, b, x(11), 14, 0x265e5a51);
    StepG(b, c, d, a, x(0), 20, 0xe9b6c7aa);
    StepG(a, b, c, d, x(5), 5, 0xd62f105d);
    StepG(d, a, b, c, x(10), 9, 0x02441453);
    StepG(c, d, a, b, x(15), 14, 0xd8a1e681);
    StepG(b, c, d, a, x(4), 20, 0xe7d3fbc8);
    StepG(a, b, c, d, x(9), 5, 0x21e1cde6);
    StepG(d, a, b, c, x(14), 9, 0xc33707d6);
    StepG(c, d, a, b, x(3), 14, 0xf4d50d87);
    StepG(b, c, d, a, x(8), 20, 0x455a14ed);
    StepG(a, b, c, d, x(13), 5, 0xa9e3e905);
    StepG(d, a, b, c, x(2), 9, 0xfcefa3f8);
    StepG(c, d, a, b, x(7), 14, 0x676f02d9);
    StepG(b, c, d, a, x(12), 20, 0x8d2a4c8a);

    Step<H>(a, b, c, d, x(5), 4, 0xfffa3942);
    Step<H>(d, a, b, c, x(8), 11, 0x8771f681);
    Step<H>(c, d, a, b, x(11), 16, 0x6d9d6122);
    Step<H>(b, c, d, a, x(14), 23, 0xfde5380c);
    Step<H>(a, b, c, d, x(1), 4, 0xa4beea44);
    Step<H>(d, a, b, c, x(4), 11, 0x4bdecfa9);
    Step<H>(c, d, a, b, x(7), 16, 0xf6bb4b60);
    Step<H>(b, c, d, a, x(10), 23, 0xbebfbc70);
    Step<H>(a, b, c, d, x(13), 4, 0x289b7ec6);
    Step<H>(d, a, b, c, x(0), 11, 0xeaa127fa);
    Step<H>(c, d, a, b, x(3), 16, 0xd4ef3085);
    Step<H>(b, c, d, a, x(6), 23, 0x04881d05);
    Step<H>(a, b, c, d, x(9), 4, 0xd9d4d039);
    Step<H>(d, a, b, c, x(12), 11, 0xe6db99e5);
    Step<H>(c, d, a, b, x(15), 16, 0x1fa27cf8);
    Step<H>(b, c, d, a, x(2), 23, 0xc4ac5665);

    Step<I>(a, b, c, d, x(0), 6, 0xf4292244);
    Step<I>(d, a, b, c, x(7), 10, 0x432aff97);
    Step<I>(c, d, a, b, x(14), 15, 0xab9423a7);
    Step<I>(b, c, d, a, x(5), 21, 0xfc93a039);
    Step<I>(a, b, c, d, x(12), 6, 0x655b59c3);
    Step<I>(d, a, b, c, x(3), 10, 0x8f0ccc92);
    Step<I>(c, d, a, b, x(10), 15, 0xffeff47d);
    Step<I>(b, c, d, a, x(1), 21, 0x85845dd1);
    Step<I>(a, b, c, d, x(8), 6, 0x6fa87e4f);
    Step<I>(d, a, b, c, x(15), 10, 0xfe2ce6e0);
    Step<I>(c, d, a, b, x(6), 15, 0xa3014314);
    Step<I>(b, c, d, a, x(13), 21, 0x4e0811a1);
    Step<I>(a, b, c, d, x(4), 6, 0xf7537e82);
    Step<I>(d, a, b, c, x(11), 10, 0xbd3af235);
    Step<I>(c, d, a, b, x(2), 15, 0x2ad7d2bb);
    Step<I>(b, c, d, a, x(9), 21, 0xeb86d391);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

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
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // Blocks that are partly outside the kept ranges, and the tail with the padding and the
  // length, are assembled in a local block (wiped afterwards: the message may hold a password).
  uint8_t block[128];
  auto range = kept.begin();
  // Copies the kept bytes of the message's [from, to) into out, which holds zeros; the ranges
  // before from are passed for good.
  auto assemble = [&](uint8_t* out, size_t from, size_t to) {
    while (range != kept.end() && range->end <= from) ++range;
    for (auto r = range; r != kept.end() && r->begin < to; ++r) {
      const size_t begin = std::max(r->begin, from);
      const size_t end = std::min(r->end, to);
      if (begin < end) std::memcpy(out + (begin - from), bytes + begin, end - begin);
    }
  };
  const size_t whole = length / 64 * 64;
  size_t at = 0;
  while (at < whole) {
    while (range != kept.end() && range->end <= at) ++range;
    if (range != kept.end() && range->begin <= at && range->end >= at + 64) {
      // The run of whole blocks inside this range, digested in place.
      const size_t count = (std::min(range->end, whole) - at) / 64;
      MD5Transform(state, bytes + at, count);
      at += count * 64;
      continue;
    }
    std::memset(block, 0, 64);
    assemble(block, at, at + 64);
    MD5Transform(state, block, 1);
    at += 64;
  }
  const size_t rest = length - whole;
  const size_t tailLength = rest < 56 ? 64 : 128;
  std::memset(block, 0, tailLength);
  assemble(block, whole, length);
  block[rest] = 0x80;
  const uint64_t bits = static_cast<uint64_t>(length) << 3;
  for (int k = 0; k < 8; ++k) block[tailLength - 8 + k] = static_cast<uint8_t>(bits >> (8 * k));
  MD5Transform(state, block, tailLength / 64);
  EncodeWords(digest.data(), state, 16);
  WipeBytes(block, sizeof block);
  WipeBytes(state, sizeof state);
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
