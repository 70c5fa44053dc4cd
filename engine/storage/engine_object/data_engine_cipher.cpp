// The engine's block cipher: the installed hooks, or Blowfish-CBC by default.
#include <stdexcept>

#include "engine/storage/engine_object/data_engine.h"

namespace kura {

namespace {

// The four hooks are installed independently, so a context made by a cryptoInit hook can reach a
// default block operation or reset. Its blowfish pointer is null unless the hook filled it, and
// the check turns that into an exception instead of a null dereference.
TBlowfishContext& defaultContext(TCipherContext& context) {
  if (!context.blowfish) {
    throw std::logic_error("the default cipher was given a context made by a key-setup hook");
  }
  return *context.blowfish;
}

// Runs block over every whole block of buffer, then resets the chain whatever happens.
template <typename Block>
void cipherBuffer(const TDataEngine& engine, TCipherContext& context, uint8_t* buffer,
                  size_t length, Block block) {
  try {
    // Only whole blocks are passed on: a length of 20 runs the blocks at 0 and 8 and leaves the
    // last 4 bytes as they were.
    for (size_t at = 0; at + kCipherBlockSize <= length; at += kCipherBlockSize) {
      block(buffer + at);
    }
  } catch (...) {
    // Without this reset a block that throws midway would leave its chain state behind, and the
    // next buffer using the context would start from it.
    engine.CryptoReset(context);
    throw;
  }
  engine.CryptoReset(context);
}

}  // namespace

std::unique_ptr<TCipherContext> TDataEngine::CryptoInit(const uint8_t* key,
                                                        size_t keyLength) const {
  auto context = std::make_unique<TCipherContext>();
  if (cipherHooks_.cryptoInit) {
    cipherHooks_.cryptoInit(key, keyLength, *context);
  } else {
    context->blowfish = std::make_unique<TBlowfishContext>();
    BlowfishInit(*context->blowfish, key, keyLength);
    // The byte tables are derived from the finished key schedule, so they come after BlowfishInit.
    // Elsewhere wideTables stays null, and the decrypt calls below pass that null on.
    if (BlowfishWideAvailable()) {
      context->wideTables = std::make_unique<TBlowfishByteTables>();
      BlowfishBuildByteTables(*context->blowfish, *context->wideTables);
    }
  }
  return context;
}

void TDataEngine::EncryptBlock(TCipherContext& context, uint8_t* block) const {
  if (cipherHooks_.encryptBlock) {
    cipherHooks_.encryptBlock(context, block);
  } else {
    BlowfishEncryptCBC(defaultContext(context), block, block);
  }
}

void TDataEngine::DecryptBlock(TCipherContext& context, uint8_t* block) const {
  if (cipherHooks_.decryptBlock) {
    cipherHooks_.decryptBlock(context, block);
  } else {
    BlowfishDecryptCBC(defaultContext(context), block, block);
  }
}

void TDataEngine::CryptoReset(TCipherContext& context) const {
  if (cipherHooks_.cryptoReset) {
    cipherHooks_.cryptoReset(context);
  } else {
    BlowfishResetIV(defaultContext(context));
  }
}

void TDataEngine::EncryptBuffer(TCipherContext& context, uint8_t* buffer, size_t length) const {
  cipherBuffer(*this, context, buffer, length,
               [&](uint8_t* block) { EncryptBlock(context, block); });
}

void TDataEngine::DecryptBuffer(TCipherContext& context, uint8_t* buffer, size_t length) const {
  DecryptUnits(context, buffer, length, 1);
}

// Each unit is a chain of its own: the loop resets after every unit, so units can be deciphered in
// any order. A decryptBlock or cryptoReset hook forces the loop, because the fast path calls
// neither; an encryptBlock hook does not matter here.
void TDataEngine::DecryptUnits(TCipherContext& context, uint8_t* buffer, size_t unitLength,
                               size_t count) const {
  // The built-in cipher deciphers all units at once (many blocks side by side).
  if (!cipherHooks_.decryptBlock && !cipherHooks_.cryptoReset && context.blowfish) {
    BlowfishDecryptUnits(*context.blowfish, buffer, unitLength, count, context.wideTables.get());
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    cipherBuffer(*this, context, buffer + i * unitLength, unitLength,
                 [&](uint8_t* block) { DecryptBlock(context, block); });
  }
}

// Answers false, with out untouched, when a hook or a missing Blowfish key rules out the built-in
// cipher; the caller must then decipher another way.
bool TDataEngine::DecryptUnitBlocks(const TCipherContext& context, const uint8_t* units,
                                    size_t unitLength, size_t count, uint64_t blocks, uint8_t* out,
                                    size_t outStride) const {
  if (cipherHooks_.decryptBlock || cipherHooks_.cryptoReset || !context.blowfish) return false;
  BlowfishDecryptUnitBlocks(*context.blowfish, units, unitLength, count, blocks, out, outStride,
                            context.wideTables.get());
  return true;
}

}  // namespace kura
