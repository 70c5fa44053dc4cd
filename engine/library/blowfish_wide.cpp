#include "engine/library/blowfish_wide.h"

#include <immintrin.h>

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

// The masked forms of the conversions and shifts with this mask (every word) are the unmasked ones;
// unlike those, they start from zeros rather than undefined bytes, of which GCC 12 warns.
constexpr __mmask16 kAllWords = 0xFFFF;

// words >> bits for each 32-bit word (bits need not be a constant).
KURA_WIDE_TARGET inline __m512i shiftRight(__m512i words, int bits) {
  return _mm512_maskz_srl_epi32(kAllWords, words, _mm_cvtsi32_si128(bits));
}

// The 64 words, sliced.
KURA_WIDE_TARGET TSlicedWords sliceWords(const uint32_t* words) {
  TSlicedWords sliced;
  alignas(64) uint8_t plane[64];
  for (int j = 0; j < 4; ++j) {
    for (int g = 0; g < 4; ++g) {
      const __m512i group = _mm512_loadu_si512(words + 16 * g);
      _mm_store_si128(reinterpret_cast<__m128i*>(plane + 16 * g),
                      _mm512_maskz_cvtepi32_epi8(kAllWords, shiftRight(group, 8 * j)));
    }
    sliced.planes[j] = _mm512_load_si512(plane);
  }
  return sliced;
}

// The 64 words of sliced, back to whole words.
KURA_WIDE_TARGET void unsliceWords(const TSlicedWords& sliced, uint32_t* words) {
  alignas(64) uint8_t planes[4][64];
  for (int j = 0; j < 4; ++j) _mm512_store_si512(planes[j], sliced.planes[j]);
  for (int g = 0; g < 4; ++g) {
    __m512i group = _mm512_setzero_si512();
    for (int j = 0; j < 4; ++j) {
      const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[j] + 16 * g));
      group = _mm512_or_si512(
          group, _mm512_maskz_sll_epi32(kAllWords, _mm512_maskz_cvtepu8_epi32(kAllWords, bytes),
                                        _mm_cvtsi32_si128(8 * j)));
    }
    _mm512_storeu_si512(words + 16 * g, group);
  }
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

KURA_WIDE_TARGET void BlowfishDecipherWide(const TBlowfishContext& context,
                                           const TBlowfishByteTables& tables, uint32_t* left,
                                           uint32_t* right) {
  // As DecipherWords: l starts as left ^ P[17], the rounds run from P[16] down, and the halves
  // come out swapped, the new left taking P[0].
  TSlicedWords l = sliceWords(left);
  TSlicedWords r = sliceWords(right);
  const TSlicedWords none{};
  mixIn(l, none, context.P[17]);
  for (int i = 16; i >= 1; i -= 2) {
    mixIn(r, roundFunction(tables, l), context.P[i]);
    mixIn(l, roundFunction(tables, r), context.P[i - 1]);
  }
  mixIn(r, none, context.P[0]);
  unsliceWords(r, left);
  unsliceWords(l, right);
}

#undef KURA_WIDE_TARGET

}  // namespace kura
