// Blowfish in CBC mode over 8-byte blocks: the engine's default cipher for table data and
// remote messages.
//
// Byte order: an 8-byte block is two 32-bit words, each big-endian (first byte most
// significant), the first word being the left half; this is the byte order of the published
// Blowfish test vectors and of other common implementations, so a buffer enciphered here equals
// the output of a standard Blowfish CBC run with the same key bytes, a zero IV and no padding.
//
// The engine keys a context with the 16-byte MD5 digest of a password and no IV:
//   TBlowfishContext context;
//   BlowfishInit(context, digest.data(), digest.size());
//   BlowfishEncryptBuffer(context, data, length);   // whole blocks in place, tail kept as is
//
// A context carries the current IV of its chain, so one context must not be used by two threads
// at once; distinct contexts are independent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kura {

inline constexpr size_t kBlowfishBlockSize = 8;

// A context's S-boxes laid out for the wide rounds (blowfish_wide.h).
struct TBlowfishByteTables;

// Key schedule and chain state, in this order: the initial IV, the current IV, the four S-boxes
// and the P-array (4,184 bytes).
struct TBlowfishContext {
  uint8_t initialIV[8];
  uint8_t currentIV[8];
  uint32_t S[4][256];
  uint32_t P[18];
};
static_assert(sizeof(TBlowfishContext) == 4184);

// Sets up context for key (keyLength bytes, repeated cyclically through the 72 bytes of key
// material) and the 8-byte iv; without an iv (nullptr) the IV is eight zero bytes. Both the
// initial and the current IV take the IV.
// REQUIRES: keyLength >= 1 (throws std::invalid_argument otherwise).
void BlowfishInit(TBlowfishContext& context, const uint8_t* key, size_t keyLength,
                  const uint8_t* iv = nullptr);

// CBC encryption of one 8-byte block: output := Encipher(input XOR current IV), and output
// becomes the current IV. input and output may be the same buffer.
void BlowfishEncryptCBC(TBlowfishContext& context, const uint8_t* input, uint8_t* output);

// CBC decryption of one 8-byte block: output := Decipher(input) XOR current IV, and input (as it
// was) becomes the current IV. input and output may be the same buffer.
void BlowfishDecryptCBC(TBlowfishContext& context, const uint8_t* input, uint8_t* output);

// Current IV := initial IV, restarting the chain.
void BlowfishResetIV(TBlowfishContext& context);

// Enciphers / deciphers every whole 8-byte block of buffer in place with CBC from the initial IV,
// leaves a tail shorter than 8 bytes as it is, then resets the chain (BlowfishResetIV), so every
// buffer is ciphered on its own.
void BlowfishEncryptBuffer(TBlowfishContext& context, uint8_t* buffer, size_t length);
void BlowfishDecryptBuffer(TBlowfishContext& context, uint8_t* buffer, size_t length);

// Deciphers count units of unitLength bytes each, laid end to end in buffer, every unit on its own
// as BlowfishDecryptBuffer deciphers it (CBC from the initial IV, a tail shorter than 8 bytes kept
// as it is), and resets the chain. tables: the byte tables of context for the wide rounds
// (BlowfishBuildByteTables), kept with the key schedule so that a call need not lay them out
// again; nullptr: laid out here when the wide rounds run.
void BlowfishDecryptUnits(TBlowfishContext& context, uint8_t* buffer, size_t unitLength,
                          size_t count, const TBlowfishByteTables* tables = nullptr);

// Deciphers, of each of count units of unitLength bytes laid end to end in units (each enciphered
// on its own, as BlowfishDecryptUnits takes them), the 8-byte blocks whose bit is set in blocks
// (bit b: block b of the unit; blocks past the unit's whole blocks are ignored) into out: unit i's
// block b goes to out + i * outStride + 8 * b. CBC lets a block decipher alone, from the cipher
// block before it (or the initial IV for the first). The other bytes of out stay as they are; units
// is not changed. The chain of context is not used (nor changed). tables as for
// BlowfishDecryptUnits.
// REQUIRES: out does not overlap units.
void BlowfishDecryptUnitBlocks(const TBlowfishContext& context, const uint8_t* units,
                               size_t unitLength, size_t count, uint64_t blocks, uint8_t* out,
                               size_t outStride, const TBlowfishByteTables* tables = nullptr);

// The plain block cipher (ECB) on one 8-byte block in place: 16 rounds forward / backward.
void BlowfishEncipher(const TBlowfishContext& context, uint8_t* block);
void BlowfishDecipher(const TBlowfishContext& context, uint8_t* block);

}  // namespace kura
