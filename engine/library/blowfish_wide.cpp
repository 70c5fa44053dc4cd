#include "engine/library/blowfish_wide.h"

#include <immintrin.h>

#include <cstring>
#include <initializer_list>
#include <stdexcept>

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

// a + b modulo 2^32, byte by byte. The carry into each byte is found from all the bytes' sums side
// by side, rather than passed up one byte after the other: a byte's sum carries out where it
// wrapped, and passes an incoming carry on where it is 0xFF.
KURA_WIDE_TARGET inline TSlicedWords addWords(const TSlicedWords& a, const TSlicedWords& b) {
  const __m512i ones = _mm512_set1_epi8(-1);
  TSlicedWords sum;
  for (int j = 0; j < 4; ++j) sum.planes[j] = _mm512_add_epi8(a.planes[j], b.planes[j]);
  const __mmask64 out0 = _mm512_cmplt_epu8_mask(sum.planes[0], a.planes[0]);
  const __mmask64 out1 = _mm512_cmplt_epu8_mask(sum.planes[1], a.planes[1]);
  const __mmask64 out2 = _mm512_cmplt_epu8_mask(sum.planes[2], a.planes[2]);
  const __mmask64 passes1 = _mm512_cmpeq_epi8_mask(sum.planes[1], ones);
  const __mmask64 passes2 = _mm512_cmpeq_epi8_mask(sum.planes[2], ones);
  const __mmask64 into2 = out1 | (passes1 & out0);
  const __mmask64 into3 = out2 | (passes2 & into2);
  // Subtracting -1 adds the carry.
  sum.planes[1] = _mm512_mask_sub_epi8(sum.planes[1], out0, sum.planes[1], ones);
  sum.planes[2] = _mm512_mask_sub_epi8(sum.planes[2], into2, sum.planes[2], ones);
  sum.planes[3] = _mm512_mask_sub_epi8(sum.planes[3], into3, sum.planes[3], ones);
  return sum;
}

// The round function ((S0[a] + S1[b]) ^ S2[c]) + S3[d], a the top byte of x. S2's upper half
// is laid out XORed with its lower half (BlowfishBuildByteTables): its lookup is the lower one
// XOR the upper one where the index's top bit is set (zero elsewhere), both taken into the sum by
// one three-way XOR instead of a blend and an XOR.
KURA_WIDE_TARGET inline TSlicedWords roundFunction(const TBlowfishByteTables& tables,
                                                   const TSlicedWords& x) {
  TSlicedWords sum =
      addWords(lookupSBox(tables, 0, x.planes[3]), lookupSBox(tables, 1, x.planes[2]));
  const __m512i index = x.planes[1];
  const __mmask64 upper = _mm512_movepi8_mask(index);
  for (int j = 0; j < 4; ++j) {
    const uint8_t* table = tables.bytes[2][j];
    const __m512i low =
        _mm512_permutex2var_epi8(_mm512_load_si512(table), index, _mm512_load_si512(table + 64));
    const __m512i high = _mm512_maskz_permutex2var_epi8(upper, _mm512_load_si512(table + 128),
                                                        index, _mm512_load_si512(table + 192));
    sum.planes[j] = _mm512_ternarylogic_epi32(sum.planes[j], low, high, 0x96);
  }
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
      __m512i words = _mm512_loadu_si512(&context.S[box][16 * g]);
      // S2's upper half XORed with its lower half (roundFunction).
      if (box == 2 && g >= 8) {
        words = _mm512_xor_si512(words, _mm512_loadu_si512(&context.S[box][16 * (g - 8)]));
      }
      for (int j = 0; j < 4; ++j) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&tables.bytes[box][j][16 * g]),
                         _mm512_maskz_cvtepi32_epi8(kAllWords, shiftRight(words, 8 * j)));
      }
    }
  }
}

namespace {

constexpr size_t kBatchBytes = kBlowfishWideLanes * kBlowfishBlockSize;

// Deciphers N batches of blocks into out (which may be blocks) and XORs each block with its chain
// value, chainRow(n, i) giving those of row i (blocks 8i to 8i + 7) of batch n. Each half round
// runs on every batch before the next half round starts: a batch's additions wait on its lookups
// and its carries, and the other batches' work fills those waits. The chain values are all taken
// before any block is written, so that they may be read from the blocks themselves in place.
template <size_t N, class TChainRow>
KURA_WIDE_TARGET void decryptBatches(const TBlowfishContext& context,
                                     const TBlowfishByteTables& tables, const uint8_t* blocks,
                                     uint8_t* out, const TChainRow& chainRow) {
  // As DecipherWords: l starts as left ^ P[17], the rounds run from P[16] down, and the halves
  // come out swapped, the new left taking P[0].
  TSlicedWords l[N], r[N];
  const TSlicedWords none{};
  for (size_t n = 0; n < N; ++n) {
    __m512i planes[8];
    sliceBlocks(blocks + n * kBatchBytes, planes);
    for (int j = 0; j < 4; ++j) {
      l[n].planes[j] = planes[j];
      r[n].planes[j] = planes[4 + j];
    }
    mixIn(l[n], none, context.P[17]);
  }
  for (int i = 16; i >= 1; i -= 2) {
    for (size_t n = 0; n < N; ++n) mixIn(r[n], roundFunction(tables, l[n]), context.P[i]);
    for (size_t n = 0; n < N; ++n) mixIn(l[n], roundFunction(tables, r[n]), context.P[i - 1]);
  }
  __m512i chains[N][8];
  for (size_t n = 0; n < N; ++n) {
    for (int i = 0; i < 8; ++i) chains[n][i] = chainRow(n, i);
  }
  for (size_t n = 0; n < N; ++n) {
    mixIn(r[n], none, context.P[0]);
    __m512i planes[8];
    for (int j = 0; j < 4; ++j) {
      planes[j] = r[n].planes[j];
      planes[4 + j] = l[n].planes[j];
    }
    unsliceBlocks(planes);
    uint8_t* to = out + n * kBatchBytes;
    for (int i = 0; i < 8; ++i) {
      _mm512_storeu_si512(to + 64 * i, _mm512_xor_si512(planes[i], chains[n][i]));
    }
  }
}

// Runs decryptBatches with 1 to kBlowfishWideBatches batches.
template <class TChainRow>
KURA_WIDE_TARGET void decryptSomeBatches(const TBlowfishContext& context,
                                         const TBlowfishByteTables& tables, const uint8_t* blocks,
                                         uint8_t* out, size_t batches, const TChainRow& chainRow) {
  static_assert(kBlowfishWideBatches == 3);
  switch (batches) {
    case 1:
      decryptBatches<1>(context, tables, blocks, out, chainRow);
      return;
    case 2:
      decryptBatches<2>(context, tables, blocks, out, chainRow);
      return;
    case 3:
      decryptBatches<3>(context, tables, blocks, out, chainRow);
      return;
    default:
      throw std::invalid_argument("wide Blowfish takes 1 to 3 batches at once");
  }
}

// The chain values of BlowfishDecryptWide: staged beside the blocks.
struct TStagedChain {
  const uint8_t* chain;
  KURA_WIDE_TARGET __m512i operator()(size_t n, int i) const {
    return _mm512_loadu_si512(chain + n * kBatchBytes + 64 * i);
  }
};

// The chain values of BlowfishDecryptWideRun: each block's chain value is the cipher block before
// it, the row shifted by one block, before the first block of all; the blocks that start a chain
// take the IV.
struct TRunChain {
  const uint8_t* blocks;
  __m512i before;
  __m512i iv;
  const uint64_t* starts;
  KURA_WIDE_TARGET __m512i operator()(size_t n, int i) const {
    const uint8_t* row = blocks + n * kBatchBytes + 64 * i;
    const __m512i chain =
        n == 0 && i == 0 ? _mm512_maskz_alignr_epi64(kAllQwords, _mm512_loadu_si512(row), before, 7)
                         : _mm512_loadu_si512(row - kBlowfishBlockSize);
    return _mm512_mask_blend_epi64(static_cast<__mmask8>(starts[n] >> (8 * i)), chain, iv);
  }
};

// An 8-byte block in every 64-bit lane.
KURA_WIDE_TARGET __m512i broadcastBlock(const uint8_t* block) {
  uint64_t word = 0;
  std::memcpy(&word, block, sizeof word);
  return _mm512_set1_epi64(static_cast<long long>(word));
}

}  // namespace

void BlowfishDecryptWide(const TBlowfishContext& context, const TBlowfishByteTables& tables,
                         uint8_t* blocks, const uint8_t* chain, size_t batches) {
  decryptSomeBatches(context, tables, blocks, blocks, batches, TStagedChain{chain});
}

KURA_WIDE_TARGET void BlowfishDecryptWideRun(const TBlowfishContext& context,
                                             const TBlowfishByteTables& tables,
                                             const uint8_t* blocks, uint8_t* out,
                                             const uint8_t* previous, const uint64_t* starts,
                                             size_t batches) {
  decryptSomeBatches(
      context, tables, blocks, out, batches,
      TRunChain{blocks, broadcastBlock(previous), broadcastBlock(context.initialIV), starts});
}

#undef KURA_WIDE_TARGET

}  // namespace kura
