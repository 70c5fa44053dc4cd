#include "engine/library/blowfish_wide.h"

#include <immintrin.h>

#include <initializer_list>

namespace kura {

// The functions that use the wide instructions are compiled for them alone; they run only after
// BlowfishWideAvailable said yes.
#define KURA_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace {

// A 32-bit half of 64 blocks: planes[j] holds byte j (0 the least significant) of each block.
struct TSlicedWords {
  __m512i planes[4];
};

// table[index] for each of the 64 index bytes: a permute over the table's lower 128 bytes, one
// over its upper 128, the index's top bit (upper) choosing between them.
KURA_WIDE_TARGET inline __m512i lookupBytes(const uint8_t* table, __m512i index, __mmask64 upper) {
  const __m512i t0 = _mm512_load_si512(table);
  const __m512i t1 = _mm512_load_si512(table + 64);
  const __m512i t2 = _mm512_load_si512(table + 128);
  const __m512i t3 = _mm512_load_si512(table + 192);
  const __m512i low = _mm512_permutex2var_epi8(t0, index, t1);
  const __m512i high = _mm512_permutex2var_epi8(t2, index, t3);
  return _mm512_mask_blend_epi8(upper, low, high);
}

// S[box][index] of the 64 index bytes, sliced.
KURA_WIDE_TARGET inline TSlicedWords lookupSBox(const TBlowfishByteTables& tables, int box,
                                                __m512i index) {
  const __mmask64 upper = _mm512_movepi8_mask(index);
  TSlicedWords result;
  for (int j = 0; j < 4; ++j) result.planes[j] = lookupBytes(tables.bytes[box][j], index, upper);
  return result;
}

// a + b modulo 2^32, byte by byte with the carries passed up.
KURA_WIDE_TARGET inline TSlicedWords addWords(const TSlicedWords& a, const TSlicedWords& b) {
  const __m512i one = _mm512_set1_epi8(1);
  const __m512i zero = _mm512_setzero_si512();
  TSlicedWords sum;
  sum.planes[0] = _mm512_add_epi8(a.planes[0], b.planes[0]);
  __mmask64 carry = _mm512_cmplt_epu8_mask(sum.planes[0], a.planes[0]);
  for (int j = 1; j < 4; ++j) {
    __m512i byte = _mm512_add_epi8(a.planes[j], b.planes[j]);
    // The top byte's carry leaves the word.
    const __mmask64 wrapped = j < 3 ? _mm512_cmplt_epu8_mask(byte, a.planes[j]) : 0;
    byte = _mm512_mask_add_epi8(byte, carry, byte, one);
    // A carry in turns 0xFF into 0: that carries on as well.
    if (j < 3) carry = wrapped | _mm512_mask_cmpeq_epi8_mask(carry, byte, zero);
    sum.planes[j] = byte;
  }
  return sum;
}

// The round function ((S0[a] + S1[b]) ^ S2[c]) + S3[d], a the top byte of x.
KURA_WIDE_TARGET inline TSlicedWords roundFunction(const TBlowfishByteTables& tables,
                                                   const TSlicedWords& x) {
  TSlicedWords sum =
      addWords(lookupSBox(tables, 0, x.planes[3]), lookupSBox(tables, 1, x.planes[2]));
  const TSlicedWords third = lookupSBox(tables, 2, x.planes[1]);
  for (int j = 0; j < 4; ++j) sum.planes[j] = _mm512_xor_si512(sum.planes[j], third.planes[j]);
  return addWords(sum, lookupSBox(tables, 3, x.planes[0]));
}

// x ^= f ^ p, p the same word for every block.
KURA_WIDE_TARGET inline void mixIn(TSlicedWords& x, const TSlicedWords& f, uint32_t p) {
  for (int j = 0; j < 4; ++j) {
    const __m512i pByte = _mm512_set1_epi8(static_cast<char>(p >> (8 * j)));
    x.planes[j] = _mm512_xor_si512(x.planes[j], _mm512_xor_si512(f.planes[j], pByte));
  }
}

// The masked forms of the conversions, shifts and permutes with these masks (every element) are
// the unmasked ones;
// unlike those, they start from zeros rather than undefined bytes, of which GCC 12 warns.
constexpr __mmask16 kAllWords = 0xFFFF;
constexpr __mmask8 kAllQwords = 0xFF;
constexpr __mmask64 kAllBytes = ~__mmask64{0};

// words >> bits for each 32-bit word (bits need not be a constant).
KURA_WIDE_TARGET inline __m512i shiftRight(__m512i words, int bits) {
  return _mm512_maskz_srl_epi32(kAllWords, words, _mm_cvtsi32_si128(bits));
}

// How the bytes of a group of 8 blocks (64 bytes) are ordered by plane and back: toPlanes[8q + b]
// is where byte q of block b lies in the group (q in the planes' order: the left half's bytes from
// the least significant, then the right half's; a block holds each half big-endian), toBlocks the
// inverse.
constexpr int planeByteOf(int q) { return q < 4 ? 3 - q : 11 - q; }
struct TPlaneOrder {
  alignas(64) uint8_t toPlanes[64];
  alignas(64) uint8_t toBlocks[64];
  constexpr TPlaneOrder() : toPlanes(), toBlocks() {
    for (int q = 0; q < 8; ++q) {
      for (int b = 0; b < 8; ++b) {
        toPlanes[8 * q + b] = static_cast<uint8_t>(8 * b + planeByteOf(q));
        toBlocks[8 * b + planeByteOf(q)] = static_cast<uint8_t>(8 * q + b);
      }
    }
  }
};
constexpr TPlaneOrder kPlaneOrder;

// Transposes the 8 x 8 matrix of 64-bit words that rows holds (rows[i] is row i): then rows[p]
// holds what column p held. Three rounds of swaps: single words, pairs, fours.
KURA_WIDE_TARGET inline void transposeWords(__m512i* rows) {
  __m512i t[8];
  for (int m = 0; m < 8; m += 2) {
    t[m] = _mm512_maskz_unpacklo_epi64(kAllQwords, rows[m], rows[m + 1]);
    t[m + 1] = _mm512_maskz_unpackhi_epi64(kAllQwords, rows[m], rows[m + 1]);
  }
  const __m512i pairsLow = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
  const __m512i pairsHigh = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
  __m512i u[8];
  for (int m : {0, 1, 4, 5}) {
    u[m] = _mm512_permutex2var_epi64(t[m], pairsLow, t[m + 2]);
    u[m + 2] = _mm512_permutex2var_epi64(t[m], pairsHigh, t[m + 2]);
  }
  const __m512i foursLow = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
  const __m512i foursHigh = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
  for (int m = 0; m < 4; ++m) {
    rows[m] = _mm512_permutex2var_epi64(u[m], foursLow, u[m + 4]);
    rows[m + 4] = _mm512_permutex2var_epi64(u[m], foursHigh, u[m + 4]);
  }
}

// The 64 blocks (512 bytes) as 8 planes: planes[q] holds byte q (in the order of kPlaneOrder) of
// every block. Each group of 8 blocks is ordered by plane, then the groups are transposed.
KURA_WIDE_TARGET inline void sliceBlocks(const uint8_t* blocks, __m512i* planes) {
  const __m512i order = _mm512_load_si512(kPlaneOrder.toPlanes);
  for (int i = 0; i < 8; ++i) {
    planes[i] =
        _mm512_maskz_permutexvar_epi8(kAllBytes, order, _mm512_loadu_si512(blocks + 64 * i));
  }
  transposeWords(planes);
}

// The inverse of sliceBlocks into 8 registers of 8 blocks each.
KURA_WIDE_TARGET inline void unsliceBlocks(__m512i* planes) {
  const __m512i order = _mm512_load_si512(kPlaneOrder.toBlocks);
  transposeWords(planes);
  for (int i = 0; i < 8; ++i)
    planes[i] = _mm512_maskz_permutexvar_epi8(kAllBytes, order, planes[i]);
}

}  // namespace

bool BlowfishWideAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
  }();
  return available;
}

KURA_WIDE_TARGET void BlowfishBuildByteTables(const TBlowfishContext& context,
                                              TBlowfishByteTables& tables) {
  for (int box = 0; box < 4; ++box) {
    for (int g = 0; g < 16; ++g) {
      const __m512i words = _mm512_loadu_si512(&context.S[box][16 * g]);
      for (int j = 0; j < 4; ++j) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&tables.bytes[box][j][16 * g]),
                         _mm512_maskz_cvtepi32_epi8(kAllWords, shiftRight(words, 8 * j)));
      }
    }
  }
}

KURA_WIDE_TARGET void BlowfishDecryptWide(const TBlowfishContext& context,
                                          const TBlowfishByteTables& tables, uint8_t* blocks,
                                          const uint8_t* chain) {
  // As DecipherWords: l starts as left ^ P[17], the rounds run from P[16] down, and the halves
  // come out swapped, the new left taking P[0].
  __m512i planes[8];
  sliceBlocks(blocks, planes);
  TSlicedWords l{{planes[0], planes[1], planes[2], planes[3]}};
  TSlicedWords r{{planes[4], planes[5], planes[6], planes[7]}};
  const TSlicedWords none{};
  mixIn(l, none, context.P[17]);
  for (int i = 16; i >= 1; i -= 2) {
    mixIn(r, roundFunction(tables, l), context.P[i]);
    mixIn(l, roundFunction(tables, r), context.P[i - 1]);
  }
  mixIn(r, none, context.P[0]);
  for (int j = 0; j < 4; ++j) {
    planes[j] = r.planes[j];
    planes[4 + j] = l.planes[j];
  }
  unsliceBlocks(planes);
  for (int i = 0; i < 8; ++i) {
    const __m512i plain = _mm512_xor_si512(planes[i], _mm512_loadu_si512(chain + 64 * i));
    _mm512_storeu_si512(blocks + 64 * i, plain);
  }
}

#undef KURA_WIDE_TARGET

}  // namespace kura
