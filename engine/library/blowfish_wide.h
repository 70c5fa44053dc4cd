// Blowfish decipher rounds on batches of 64 blocks with 512-bit byte permutes, for processors that
// have them (AVX-512 with the byte-permute extension, checked at run time).
//
// The blocks are held "byte-sliced": byte j of a half of 64 blocks fills one 64-byte register, so
// that an S-box byte of all 64 blocks is one table lookup of 64 bytes (two permutes over the
// table's 256 bytes and a blend by the index's top bit) and the halves' 32-bit additions are byte
// additions with their carries. The blocks go into that form and back with one byte permute per 8
// blocks and a transpose of 64-bit words. The S-boxes are laid out byte by byte for this first
// (BlowfishBuildByteTables). The results equal the plain rounds (BlowfishDecipher) bit for bit.
//
// Used by BlowfishDecryptUnits and BlowfishDecryptUnitBlocks; the owner of a key schedule may keep
// its byte tables beside it and give them to those. Thread-safe: no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/library/blowfish.h"

namespace kura {

// The blocks of one batch of BlowfishDecryptWide, and the most batches one call takes.
inline constexpr size_t kBlowfishWideLanes = 64;
inline constexpr size_t kBlowfishWideBatches = 3;

// A context's four S-boxes byte by byte: bytes[box][j][i] is byte j (0 the least significant) of
// S[box][i], except that S2's upper half holds S[2][i] XOR S[2][i - 128] (the rounds take it so).
struct alignas(64) TBlowfishByteTables {
  uint8_t bytes[4][4][256];
};

// True when this processor runs BlowfishDecipherWide (asked once, then remembered).
bool BlowfishWideAvailable();

// Lays out the S-boxes of context byte by byte into tables.
// REQUIRES: BlowfishWideAvailable().
void BlowfishBuildByteTables(const TBlowfishContext& context, TBlowfishByteTables& tables);

// Deciphers the batches * 64 blocks of blocks (512 bytes a batch, as stored) in place, each as
// BlowfishDecipher deciphers it, and XORs each with the 8 bytes at its place in chain (as many
// bytes): a CBC step where chain holds each block's chain value. The batches' rounds run
// interleaved, which is faster per block than one batch after the other.
// REQUIRES: BlowfishWideAvailable(); tables built from context; 1 <= batches <=
// kBlowfishWideBatches (throws std::invalid_argument otherwise).
void BlowfishDecryptWide(const TBlowfishContext& context, const TBlowfishByteTables& tables,
                         uint8_t* blocks, const uint8_t* chain, size_t batches);

// Deciphers the batches * 64 consecutive blocks of a CBC run that blocks holds (as stored) into
// out, which may be blocks itself, as BlowfishDecryptWide does, each block's chain value being the
// cipher block before it in blocks, previous (8 bytes) for the first, and the initial IV of
// context for the blocks that start a chain: bit k of starts[b] for block k of batch b. Saves
// staging the blocks and their chain values where the blocks lie one after the other.
// REQUIRES: as BlowfishDecryptWide; starts holds batches words; out is blocks or does not overlap
// it.
void BlowfishDecryptWideRun(const TBlowfishContext& context, const TBlowfishByteTables& tables,
                            const uint8_t* blocks, uint8_t* out, const uint8_t* previous,
                            const uint64_t* starts, size_t batches);

}  // namespace kura
