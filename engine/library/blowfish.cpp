#include "engine/library/blowfish.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "engine/library/blowfish_tables.h"
#include "engine/library/blowfish_wide.h"

namespace kura {

namespace {

inline uint32_t GetBigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void PutBigEndian32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

inline uint32_t Round(const TBlowfishContext& c, uint32_t x) {
  return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 0xFF]) ^ c.S[2][(x >> 8) & 0xFF]) +
         c.S[3][x & 0xFF];
}

// The 16 rounds on the two halves; the result is (right, left) swapped back as the algorithm
// prescribes.
inline void EncipherWords(const TBlowfishContext& c, uint32_t& left, uint32_t& right) {
  uint32_t l = left ^ c.P[0];
  uint32_t r = right;
  for (int i = 1; i <= 16; i += 2) {
    r ^= Round(c, l) ^ c.P[i];
    l ^= Round(c, r) ^ c.P[i + 1];
  }
  left = r ^ c.P[17];
  right = l;
}

inline void DecipherWords(const TBlowfishContext& c, uint32_t& left, uint32_t& right) {
  uint32_t l = left ^ c.P[17];
  uint32_t r = right;
  for (int i = 16; i >= 1; i -= 2) {
    r ^= Round(c, l) ^ c.P[i];
    l ^= Round(c, r) ^ c.P[i - 1];
  }
  left = r ^ c.P[0];
  right = l;
}

// The blocks DecipherInterleaved takes at once.
constexpr size_t kWays = 8;

// Deciphers the n blocks given as their halves (left[k], right[k]) in place, as DecipherWords,
// their rounds interleaved so that the table lookups of one block do not wait on each other's
// results. The lanes are copied in and out so that they stay in registers.
// REQUIRES: n <= kWays.
inline void DecipherInterleaved(const TBlowfishContext& c, uint32_t* left, uint32_t* right,
                                size_t n) {
  uint32_t l[kWays], r[kWays];
  for (size_t k = 0; k < kWays; ++k) {
    // Idle lanes run on zeros and are not written back.
    l[k] = k < n ? left[k] ^ c.P[17] : 0;
    r[k] = k < n ? right[k] : 0;
  }
  for (int i = 16; i >= 1; i -= 2) {
    for (size_t k = 0; k < kWays; ++k) r[k] ^= Round(c, l[k]) ^ c.P[i];
    for (size_t k = 0; k < kWays; ++k) l[k] ^= Round(c, r[k]) ^ c.P[i - 1];
  }
  for (size_t k = 0; k < n; ++k) {
    left[k] = r[k] ^ c.P[0];
    right[k] = l[k];
  }
}

// A wide batch costs about as much as this many blocks in the interleaved rounds: a call with
// fewer blocks, and the blocks of fewer left at the end, go through those.
constexpr size_t kFewestForWide = 24;

// A batch costs about as much as this many blocks one by one: a few blocks left over (a record's
// first blocks, the last block of a unit deciphered alone) go one by one.
constexpr size_t kFewestForBatch = 3;

// Deciphers the n blocks of staged (as stored) in place with CBC, chains holding each block's
// chain value: kWays at a time, interleaved.
void DecryptStaged(const TBlowfishContext& c, uint8_t* staged, const uint8_t* chains, size_t n) {
  for (size_t from = 0; from < n; from += kWays) {
    const size_t m = std::min(kWays, n - from);
    uint8_t* block = staged + from * kBlowfishBlockSize;
    const uint8_t* chain = chains + from * kBlowfishBlockSize;
    uint32_t l[kWays] = {}, r[kWays] = {};
    for (size_t k = 0; k < m; ++k) {
      l[k] = GetBigEndian32(block + k * kBlowfishBlockSize);
      r[k] = GetBigEndian32(block + k * kBlowfishBlockSize + 4);
    }
    if (m >= kFewestForBatch) {
      DecipherInterleaved(c, l, r, m);
    } else {
      for (size_t k = 0; k < m; ++k) DecipherWords(c, l[k], r[k]);
    }
    for (size_t k = 0; k < m; ++k) {
      const size_t offset = k * kBlowfishBlockSize;
      PutBigEndian32(block + offset, l[k] ^ GetBigEndian32(chain + offset));
      PutBigEndian32(block + offset + 4, r[k] ^ GetBigEndian32(chain + offset + 4));
    }
  }
}

// The blocks the wide rounds take at once: kBlowfishWideBatches batches.
constexpr size_t kWideBlocks = kBlowfishWideLanes * kBlowfishWideBatches;

// Deciphers the n blocks of staged (as stored, n <= kWideBlocks) in place with CBC, chains holding
// each block's chain value: the whole batches through the wide rounds, the blocks after them too
// in a batch with idle lanes (zeros, written over staged and chains) when they are not few, else
// through the interleaved rounds.
void DecryptStagedWide(const TBlowfishContext& c, const TBlowfishByteTables& tables,
                       uint8_t* staged, uint8_t* chains, size_t n) {
  constexpr size_t kLanes = kBlowfishWideLanes;
  constexpr size_t kBlock = kBlowfishBlockSize;
  size_t batches = n / kLanes;
  size_t rest = n % kLanes;
  if (rest >= kFewestForWide) {
    std::memset(staged + n * kBlock, 0, (kLanes - rest) * kBlock);
    std::memset(chains + n * kBlock, 0, (kLanes - rest) * kBlock);
    ++batches;
    rest = 0;
  }
  if (batches > 0) BlowfishDecryptWide(c, tables, staged, chains, batches);
  const size_t done = batches * kLanes * kBlock;
  if (rest > 0) DecryptStaged(c, staged + done, chains + done, rest);
}

// Deciphers units without a tail, whose blocks lie one after the other (total blocks,
// blocksPerUnit a unit), from units into out (which may be units) with the wide rounds: whole
// batches are deciphered where they lie (BlowfishDecryptWideRun), each block chained to the cipher
// block before it or, at the start of a unit, to the IV. The blocks after the last whole batch are
// staged for DecryptStagedWide; so are all the blocks after the last whole stage where the last of
// them would take a batch of their own with idle lanes: one call of several batches then takes them
// all, rather than single batches one after the other (a single batch costs about 1.4 times as much
// a block as three at once).
void DecryptRunWide(const TBlowfishContext& c, const TBlowfishByteTables& tables,
                    const uint8_t* units, uint8_t* out, size_t blocksPerUnit, size_t total) {
  constexpr size_t kLanes = kBlowfishWideLanes;
  constexpr size_t kBlock = kBlowfishBlockSize;
  const auto stagedWhole = [](size_t left) {
    return left >= kLanes && left < kWideBlocks && left % kLanes >= kFewestForWide;
  };
  // The cipher block before block at: kept here, as the batches before it may be written clear.
  uint8_t previous[kBlock];
  std::memcpy(previous, c.initialIV, kBlock);
  size_t at = 0;
  // The first unit start at or after at.
  size_t start = 0;
  while (total - at >= kLanes && !stagedWhole(total - at)) {
    const size_t batches = std::min(kBlowfishWideBatches, (total - at) / kLanes);
    const size_t end = at + batches * kLanes;
    uint64_t starts[kBlowfishWideBatches] = {};
    for (; start < end; start += blocksPerUnit) {
      starts[(start - at) / kLanes] |= uint64_t{1} << ((start - at) % kLanes);
    }
    uint8_t last[kBlock];
    std::memcpy(last, units + (end - 1) * kBlock, kBlock);
    BlowfishDecryptWideRun(c, tables, units + at * kBlock, out + at * kBlock, previous, starts,
                           batches);
    std::memcpy(previous, last, kBlock);
    at = end;
  }
  const size_t rest = total - at;
  if (rest == 0) return;
  alignas(64) uint8_t staged[kWideBlocks * kBlock];
  alignas(64) uint8_t chains[kWideBlocks * kBlock];
  const uint8_t* blocks = units + at * kBlock;
  std::memcpy(staged, blocks, rest * kBlock);
  std::memcpy(chains, previous, kBlock);
  std::memcpy(chains + kBlock, blocks, (rest - 1) * kBlock);
  for (; start < total; start += blocksPerUnit) {
    std::memcpy(chains + (start - at) * kBlock, c.initialIV, kBlock);
  }
  DecryptStagedWide(c, tables, staged, chains, rest);
  std::memcpy(out + at * kBlock, staged, rest * kBlock);
}

// BlowfishDecryptUnits with the wide rounds (blowfish_wide.h). Units with a tail: the blocks of all
// units are staged kWideBlocks at a time beside their chain values (the cipher block before each,
// or the IV at the start of a unit), as pieces of consecutive blocks of one unit, copied in and
// out whole; each stage goes through the rounds at once (DecryptStagedWide).
void DecryptUnitsWide(const TBlowfishContext& c, const TBlowfishByteTables& tables, uint8_t* buffer,
                      size_t blocksPerUnit, size_t unitLength, size_t count) {
  constexpr size_t kBlock = kBlowfishBlockSize;
  if (unitLength == blocksPerUnit * kBlock) {
    DecryptRunWide(c, tables, buffer, buffer, blocksPerUnit, blocksPerUnit * count);
    return;
  }
  alignas(64) uint8_t staged[kWideBlocks * kBlock];
  alignas(64) uint8_t chains[kWideBlocks * kBlock];
  struct TPiece {
    uint8_t* at;
    size_t blocks;
  } pieces[kWideBlocks];
  size_t pieceCount = 0;
  size_t filled = 0;
  const auto flush = [&] {
    DecryptStagedWide(c, tables, staged, chains, filled);
    const uint8_t* from = staged;
    for (size_t i = 0; i < pieceCount; ++i) {
      std::memcpy(pieces[i].at, from, pieces[i].blocks * kBlock);
      from += pieces[i].blocks * kBlock;
    }
    pieceCount = 0;
    filled = 0;
  };
  for (size_t unit = 0; unit < count; ++unit) {
    uint8_t* block = buffer + unit * unitLength;
    // The cipher block before the next one staged: kept here, as a flush writes its place clear.
    uint8_t previous[kBlock];
    std::memcpy(previous, c.initialIV, kBlock);
    for (size_t left = blocksPerUnit; left > 0;) {
      const size_t n = std::min(left, kWideBlocks - filled);
      uint8_t* stagedAt = staged + filled * kBlock;
      uint8_t* chainAt = chains + filled * kBlock;
      std::memcpy(stagedAt, block, n * kBlock);
      std::memcpy(chainAt, previous, kBlock);
      std::memcpy(chainAt + kBlock, block, (n - 1) * kBlock);
      std::memcpy(previous, block + (n - 1) * kBlock, kBlock);
      pieces[pieceCount++] = {block, n};
      filled += n;
      block += n * kBlock;
      left -= n;
      if (filled == kWideBlocks) flush();
    }
  }
  if (filled > 0) flush();
}

// BlowfishDecryptUnits with the interleaved rounds, in place. CBC decryption deciphers every block
// on its own (only the XOR takes the cipher block before it, or the IV at the start of a unit):
// the blocks of all units go through the rounds kWays at a time, their rounds interleaved
// (DecipherInterleaved). Each block's chain value is taken from the ciphertext before any block of
// its batch is written back. Same result as BlowfishDecryptCBC block after block, unit after unit.
void DecryptUnitsInterleaved(const TBlowfishContext& c, uint8_t* buffer, size_t blocksPerUnit,
                             size_t unitLength, size_t count) {
  const uint32_t ivLeft = GetBigEndian32(c.initialIV);
  const uint32_t ivRight = GetBigEndian32(c.initialIV + 4);
  uint8_t* at[kWays];
  uint32_t chainLeft[kWays], chainRight[kWays], l[kWays], r[kWays];
  size_t filled = 0;
  const auto decipherBatch = [&](size_t n) {
    if (n >= kFewestForBatch) {
      DecipherInterleaved(c, l, r, n);
    } else {
      for (size_t k = 0; k < n; ++k) DecipherWords(c, l[k], r[k]);
    }
    for (size_t k = 0; k < n; ++k) {
      PutBigEndian32(at[k], l[k] ^ chainLeft[k]);
      PutBigEndian32(at[k] + 4, r[k] ^ chainRight[k]);
    }
  };
  for (size_t unit = 0; unit < count; ++unit) {
    uint8_t* block = buffer + unit * unitLength;
    uint32_t previousLeft = ivLeft;
    uint32_t previousRight = ivRight;
    for (size_t b = 0; b < blocksPerUnit; ++b, block += kBlowfishBlockSize) {
      const uint32_t cipherLeft = GetBigEndian32(block);
      const uint32_t cipherRight = GetBigEndian32(block + 4);
      at[filled] = block;
      chainLeft[filled] = previousLeft;
      chainRight[filled] = previousRight;
      l[filled] = cipherLeft;
      r[filled] = cipherRight;
      previousLeft = cipherLeft;
      previousRight = cipherRight;
      if (++filled == kWays) {
        decipherBatch(kWays);
        filled = 0;
      }
    }
  }
  decipherBatch(filled);
}

// destination[i] := source[i] XOR key[i] for i < n.
inline void XorBytes(const uint8_t* source, const uint8_t* key, uint8_t* destination, size_t n) {
  for (size_t i = 0; i < n; ++i) destination[i] = source[i] ^ key[i];
}

// Runs the word cipher on the two big-endian halves of an 8-byte block in place.
template <void (*CipherWords)(const TBlowfishContext&, uint32_t&, uint32_t&)>
inline void ApplyToBlock(const TBlowfishContext& context, uint8_t* block) {
  uint32_t left = GetBigEndian32(block);
  uint32_t right = GetBigEndian32(block + 4);
  CipherWords(context, left, right);
  PutBigEndian32(block, left);
  PutBigEndian32(block + 4, right);
}

// Runs the CBC step over every whole block of buffer in place, from the initial IV, and restarts
// the chain afterwards; a tail shorter than a block stays as it is.
void CipherWholeBlocks(void (*cbcStep)(TBlowfishContext&, const uint8_t*, uint8_t*),
                       TBlowfishContext& context, uint8_t* buffer, size_t length) {
  BlowfishResetIV(context);
  for (size_t at = 0; at + kBlowfishBlockSize <= length; at += kBlowfishBlockSize) {
    cbcStep(context, buffer + at, buffer + at);
  }
  BlowfishResetIV(context);
}

}  // namespace

void BlowfishInit(TBlowfishContext& context, const uint8_t* key, size_t keyLength,
                  const uint8_t* iv) {
  if (keyLength == 0) throw std::invalid_argument("Blowfish key must hold at least one byte");
  std::memcpy(context.S, kBlowfishInitialS, sizeof context.S);
  std::memcpy(context.P, kBlowfishInitialP, sizeof context.P);
  if (iv != nullptr) {
    std::memcpy(context.initialIV, iv, kBlowfishBlockSize);
  } else {
    std::memset(context.initialIV, 0, kBlowfishBlockSize);
  }
  std::memcpy(context.currentIV, context.initialIV, kBlowfishBlockSize);

  size_t j = 0;
  for (uint32_t& p : context.P) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      word = (word << 8) | key[j];
      j = (j + 1) % keyLength;
    }
    p ^= word;
  }

  uint32_t left = 0;
  uint32_t right = 0;
  for (int i = 0; i < 18; i += 2) {
    EncipherWords(context, left, right);
    context.P[i] = left;
    context.P[i + 1] = right;
  }
  for (auto& box : context.S) {
    for (int i = 0; i < 256; i += 2) {
      EncipherWords(context, left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

void BlowfishEncipher(const TBlowfishContext& context, uint8_t* block) {
  ApplyToBlock<EncipherWords>(context, block);
}

void BlowfishDecipher(const TBlowfishContext& context, uint8_t* block) {
  ApplyToBlock<DecipherWords>(context, block);
}

void BlowfishEncryptCBC(TBlowfishContext& context, const uint8_t* input, uint8_t* output) {
  XorBytes(input, context.currentIV, output, kBlowfishBlockSize);
  BlowfishEncipher(context, output);
  std::memcpy(context.currentIV, output, kBlowfishBlockSize);
}

void BlowfishDecryptCBC(TBlowfishContext& context, const uint8_t* input, uint8_t* output) {
  uint8_t kept[kBlowfishBlockSize];
  std::memcpy(kept, input, kBlowfishBlockSize);
  std::memcpy(output, input, kBlowfishBlockSize);
  BlowfishDecipher(context, output);
  XorBytes(output, context.currentIV, output, kBlowfishBlockSize);
  std::memcpy(context.currentIV, kept, kBlowfishBlockSize);
}

void BlowfishResetIV(TBlowfishContext& context) {
  std::memcpy(context.currentIV, context.initialIV, kBlowfishBlockSize);
}

void BlowfishEncryptBuffer(TBlowfishContext& context, uint8_t* buffer, size_t length) {
  CipherWholeBlocks(BlowfishEncryptCBC, context, buffer, length);
}

void BlowfishDecryptBuffer(TBlowfishContext& context, uint8_t* buffer, size_t length) {
  BlowfishDecryptUnits(context, buffer, length, 1);
}

void BlowfishDecryptUnits(TBlowfishContext& context, uint8_t* buffer, size_t unitLength,
                          size_t count, const TBlowfishByteTables* tables) {
  const size_t blocksPerUnit = unitLength / kBlowfishBlockSize;
  BlowfishResetIV(context);
  if (blocksPerUnit * count >= kFewestForWide && BlowfishWideAvailable()) {
    TBlowfishByteTables laidOut;
    if (tables == nullptr) {
      BlowfishBuildByteTables(context, laidOut);
      tables = &laidOut;
    }
    DecryptUnitsWide(context, *tables, buffer, blocksPerUnit, unitLength, count);
    BlowfishResetIV(context);
    return;
  }
  DecryptUnitsInterleaved(context, buffer, blocksPerUnit, unitLength, count);
  BlowfishResetIV(context);
}

void BlowfishDecryptUnitBlocks(const TBlowfishContext& context, const uint8_t* units,
                               size_t unitLength, size_t count, uint64_t blocks, uint8_t* out,
                               size_t outStride, const TBlowfishByteTables* given) {
  constexpr size_t kBlock = kBlowfishBlockSize;
  const size_t blocksPerUnit = unitLength / kBlock;
  if (blocksPerUnit < 64) blocks &= (uint64_t{1} << blocksPerUnit) - 1;
  const size_t perUnit = static_cast<size_t>(std::popcount(blocks));
  if (perUnit == 0 || count == 0) return;
  const bool wide = perUnit * count >= kFewestForWide && BlowfishWideAvailable();
  TBlowfishByteTables laidOut;
  if (wide && given == nullptr) BlowfishBuildByteTables(context, laidOut);
  const TBlowfishByteTables& tables = given != nullptr ? *given : laidOut;
  if (perUnit == blocksPerUnit && unitLength == blocksPerUnit * kBlock && outStride == unitLength) {
    // Every block of units without a tail, laid out as they are: one run, deciphered from units
    // into out by the wide rounds, else copied there and deciphered in place.
    if (wide) {
      DecryptRunWide(context, tables, units, out, blocksPerUnit, blocksPerUnit * count);
    } else {
      std::memcpy(out, units, unitLength * count);
      DecryptUnitsInterleaved(context, out, blocksPerUnit, unitLength, count);
    }
    return;
  }
  // The blocks go through the rounds a stage at a time, staged beside their chain values; each
  // stage is then written to its places in out.
  alignas(64) uint8_t staged[kWideBlocks * kBlock];
  alignas(64) uint8_t chains[kWideBlocks * kBlock];
  uint8_t* places[kWideBlocks];
  size_t filled = 0;
  const auto flush = [&] {
    if (wide) {
      DecryptStagedWide(context, tables, staged, chains, filled);
    } else {
      DecryptStaged(context, staged, chains, filled);
    }
    for (size_t k = 0; k < filled; ++k) std::memcpy(places[k], staged + k * kBlock, kBlock);
    filled = 0;
  };
  for (size_t unit = 0; unit < count; ++unit) {
    const uint8_t* source = units + unit * unitLength;
    uint8_t* target = out + unit * outStride;
    for (uint64_t left = blocks; left != 0; left &= left - 1) {
      const auto b = static_cast<size_t>(std::countr_zero(left));
      std::memcpy(staged + filled * kBlock, source + b * kBlock, kBlock);
      std::memcpy(chains + filled * kBlock, b == 0 ? context.initialIV : source + (b - 1) * kBlock,
                  kBlock);
      places[filled] = target + b * kBlock;
      if (++filled == kWideBlocks) flush();
    }
  }
  if (filled > 0) flush();
}

}  // namespace kura
