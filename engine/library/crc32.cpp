#include "engine/library/crc32.h"

#include <zlib.h>

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KURA_CRC32_FOLDING 1
#endif

namespace kura {

namespace {

#ifdef KURA_CRC32_FOLDING

// Folding works on whole 16-byte blocks, and pays off from four of them on.
constexpr size_t kMinFoldLength = 64;

#define KURA_CRC32_TARGET __attribute__((target("pclmul,sse4.1")))

KURA_CRC32_TARGET inline __m128i load16(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Multiplies the halves of lane by the fold constants k and adds next.
KURA_CRC32_TARGET inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The bit-reflected CRC-32 of the whole 16-byte blocks of bytes, continued from the inverted
// value crc (and answered inverted), by folding: four 128-bit lanes advance 64 bytes per step,
// each multiplied by x^(512 +/- 32) modulo the polynomial and added to the next bytes; the lanes
// are then folded into one, that one to 64 and 32 bits, and reduced by Barrett's method. The
// constants are those powers of x (k1 .. k5), the polynomial P and mu = x^64 / P, all
// bit-reflected.
// REQUIRES: length >= kMinFoldLength and a multiple of 16.
KURA_CRC32_TARGET uint32_t foldBlocks(uint32_t crc, const uint8_t* bytes, size_t length) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x1 = _mm_xor_si128(load16(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load16(bytes + 16);
  __m128i x3 = load16(bytes + 32);
  __m128i x4 = load16(bytes + 48);
  bytes += 64;
  length -= 64;
  for (; length >= 64; bytes += 64, length -= 64) {
    x1 = fold(x1, k1k2, load16(bytes));
    x2 = fold(x2, k1k2, load16(bytes + 16));
    x3 = fold(x3, k1k2, load16(bytes + 32));
    x4 = fold(x4, k1k2, load16(bytes + 48));
  }
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  for (; length >= 16; bytes += 16, length -= 16) x1 = fold(x1, k3k4, load16(bytes));

  // 128 bits to 64.
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5k0, 0x00),
                    _mm_srli_si128(x, 4));
  // Barrett reduction to 32 bits.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool canFold() {
  static const bool supported =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return supported;
}

#endif

}  // namespace

uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes) {
  const uint8_t* at = bytes.data();
  size_t length = bytes.size();
#ifdef KURA_CRC32_FOLDING
  if (length >= kMinFoldLength && canFold()) {
    const size_t folded = length & ~size_t{15};
    crc = ~foldBlocks(~crc, at, folded);
    at += folded;
    length -= folded;
  }
#endif
  if (length == 0) return crc;
  return static_cast<uint32_t>(crc32_z(crc, at, length));
}

}  // namespace kura
