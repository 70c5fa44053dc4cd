// Blowfish decipher rounds on 64 blocks at once with 512-bit byte permutes, for processors that
// have them (AVX-512 with the byte-permute extension, checked at run time).
//
// The blocks are held "byte-sliced": byte j of a half of 64 blocks fills one 64-byte register, so
// that an S-box byte of all 64 blocks is one table lookup of 64 bytes (two permutes over the
// table's 256 bytes and a blend by the index's top bit) and the halves' 32-bit additions are byte
// additions with their carries. The S-boxes are laid out byte by byte for this first
// (BlowfishBuildByteTables). The results equal the plain rounds (BlowfishDecipher) bit for bit.
//
// Used by BlowfishDecryptUnits; not for other callers. Thread-safe: no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/library/blowfish.h"

namespace kura {

// The blocks BlowfishDecipherWide takes at once.
inline constexpr size_t kBlowfishWideLanes = 64;

// A context's four S-boxes byte by byte: bytes[box][j][i] is byte j (0 the least significant) of
// S[box][i].
struct alignas(64) TBlowfishByteTables {
  uint8_t bytes[4][4][256];
};

// True when this processor runs BlowfishDecipherWide (asked once, then remembered).
bool BlowfishWideAvailable();

// Lays out the S-boxes of context byte by byte into tables.
// REQUIRES: BlowfishWideAvailable().
void BlowfishBuildByteTables(const TBlowfishContext& context, TBlowfishByteTables& tables);

// Deciphers 64 blocks given as their halves (left[k], right[k]: the first and second big-endian
// word of block k) in place, as BlowfishDecipher deciphers each block.
// REQUIRES: BlowfishWideAvailable(); tables built from context; left and right hold 64 words.
void BlowfishDecipherWide(const TBlowfishContext& context, const TBlowfishByteTables& tables,
                          uint32_t* left, uint32_t* right);

}  // namespace kura
