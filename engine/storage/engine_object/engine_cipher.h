// The engine's replaceable block cipher: the context a key makes, and the hooks through which the
// application may replace the key setup and the block operations.
//
// The cipher enciphers table data and remote messages in 8-byte blocks chained from block to block;
// every buffer starts a fresh chain. Without hooks it is Blowfish in CBC mode with a zero IV, keyed
// by the bytes given (the engine passes the 16-byte MD5 digest of a password), so a buffer
// enciphered here equals a standard Blowfish CBC run with that key, a zero IV and no padding.
//
// The routines that use these hooks are TDataEngine's CryptoInit, EncryptBlock, DecryptBlock,
// CryptoReset, EncryptBuffer and DecryptBuffer (data_engine.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/library/blowfish.h"
#include "engine/library/blowfish_wide.h"

namespace kura {

// The size of one cipher block.
inline constexpr size_t kCipherBlockSize = 8;

// One keyed cipher with its chain state. Made by TDataEngine::CryptoInit and freed with the object.
// Thread-safety: the chain state changes with every block, so one context serves one thread at a
// time; distinct contexts are independent.
struct TCipherContext {
  // The default cipher's key schedule and chain; set when the default key setup made the context.
  std::unique_ptr<TBlowfishContext> blowfish;
  // Its S-boxes laid out for the wide rounds, once for the key (where the processor has them):
  // the decryptions of a table's records and pages use them call after call.
  std::unique_ptr<TBlowfishByteTables> wideTables;
  // The state kept by a key-setup hook, read and written by the block hooks.
  std::vector<uint8_t> state;

  // The context's size in bytes: 4,184 for the default cipher, the hook state's size otherwise.
  size_t Size() const { return blowfish ? sizeof(TBlowfishContext) : state.size(); }
};

// Key setup: fills context.state from keyLength bytes of key. May raise.
using TCryptoInitHook =
    std::function<void(const uint8_t* key, size_t keyLength, TCipherContext& context)>;
// One 8-byte block in place (encrypt or decrypt). May raise.
using TCipherBlockHook = std::function<void(TCipherContext& context, uint8_t* block)>;
// Restarts the chain of a context.
using TCryptoResetHook = std::function<void(TCipherContext& context)>;

// The cipher hooks installed in the engine; an empty function means the default.
struct TCipherHooks {
  TCryptoInitHook cryptoInit;
  TCipherBlockHook encryptBlock;
  TCipherBlockHook decryptBlock;
  TCryptoResetHook cryptoReset;
};

}  // namespace kura
