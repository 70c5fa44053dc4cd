#include "engine/storage/engine_object/engine_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/library/md5.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/session_cipher.h"

namespace kura {
namespace {

// "0123456789abcdef" enciphered with bf-cbc, key MD5("secret")
// (5ebe2294ecd0e0f08eab7690d2a6ee69), a zero IV and no padding, by an independent implementation.
const std::vector<uint8_t> kExpected = {0x54, 0x27, 0x71, 0x86, 0xfe, 0xba, 0xee, 0x7b,
                                        0xea, 0x4c, 0x05, 0xa0, 0x9e, 0x56, 0xba, 0x77};

std::unique_ptr<TCipherContext> keyed(const TDataEngine& engine) {
  TMD5Digest key = DigestString("secret");
  return engine.CryptoInit(key.data(), key.size());
}

std::vector<uint8_t> bytes(const char* text) { return {text, text + std::strlen(text)}; }

TEST(EngineCipher, DefaultMatchesBlowfishCbcAndLeavesTheTail) {
  TDataEngine engine;
  auto context = keyed(engine);
  EXPECT_EQ(context->Size(), 4184u);

  std::vector<uint8_t> buffer = bytes("0123456789abcdefWXYZ");
  engine.EncryptBuffer(*context, buffer.data(), buffer.size());
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 16), kExpected);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 16, buffer.end()), bytes("WXYZ"));

  // The chain was reset: the same bytes give the same output again, and decipher back.
  std::vector<uint8_t> again = bytes("0123456789abcdef");
  engine.EncryptBuffer(*context, again.data(), again.size());
  EXPECT_EQ(again, kExpected);
  engine.DecryptBuffer(*context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, bytes("0123456789abcdefWXYZ"));
}

TEST(EngineCipher, ShortBufferIsLeftButTheChainStillResets) {
  TDataEngine engine;
  auto context = keyed(engine);
  std::vector<uint8_t> block = bytes("01234567");
  engine.EncryptBlock(*context, block.data());  // the chain now continues from this block

  std::vector<uint8_t> shortBuffer = bytes("1234567");
  engine.EncryptBuffer(*context, shortBuffer.data(), shortBuffer.size());
  EXPECT_EQ(shortBuffer, bytes("1234567"));

  std::vector<uint8_t> buffer = bytes("0123456789abcdef");
  engine.EncryptBuffer(*context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, kExpected);
}

TEST(EngineCipher, HooksReplaceEachOperationAndAFailingBlockStillResets) {
  TDataEngine engine;
  int resets = 0;
  engine.SetCryptoInitHook([](const uint8_t* key, size_t length, TCipherContext& context) {
    context.state.assign(key, key + length);
  });
  engine.SetEncryptBlockHook([](TCipherContext& context, uint8_t* block) {
    if (block[0] == '!') throw std::runtime_error("refused");
    for (size_t i = 0; i < kCipherBlockSize; ++i) block[i] ^= context.state[i];
  });
  engine.SetCryptoResetHook([&](TCipherContext&) { ++resets; });

  const uint8_t key[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  auto context = engine.CryptoInit(key, sizeof key);
  EXPECT_EQ(context->Size(), 8u);
  std::vector<uint8_t> buffer = bytes("01234567!");
  engine.EncryptBuffer(*context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, bytes("10325476!"));
  EXPECT_EQ(resets, 1);

  std::vector<uint8_t> refused = bytes("!1234567");
  EXPECT_THROW(engine.EncryptBuffer(*context, refused.data(), refused.size()), std::runtime_error);
  EXPECT_EQ(resets, 2);

  // The default block operation cannot work on a hook's context.
  EXPECT_THROW(engine.DecryptBlock(*context, buffer.data()), std::logic_error);

  // An empty hook restores the default.
  engine.SetCryptoInitHook(nullptr);
  EXPECT_EQ(keyed(engine)->Size(), 4184u);
}

// A stand-in cipher: key setup keeps the first key byte, each block is XORed with it.
void installXorHooks(TDataEngine& engine, int& initCalls) {
  engine.SetCryptoInitHook([&initCalls](const uint8_t* key, size_t, TCipherContext& context) {
    ++initCalls;
    context.state.assign(1, key[0]);
  });
  auto xorBlock = [](TCipherContext& context, uint8_t* block) {
    for (size_t i = 0; i < kCipherBlockSize; ++i) block[i] ^= context.state[0];
  };
  engine.SetEncryptBlockHook(xorBlock);
  engine.SetDecryptBlockHook(xorBlock);
  engine.SetCryptoResetHook([](TCipherContext&) {});
}

TEST(EngineCipher, SessionCipherAndTablePasswordsGoThroughTheEnginesHooks) {
  TDataEngine engine;
  int initCalls = 0;
  installXorHooks(engine, initCalls);
  const uint8_t keyByte = DigestString("pinecrowdle")[0];
  std::vector<uint8_t> message = bytes("0123456789abcdefXYZ");
  TSessionCipher cipher(engine, "pinecrowdle");
  EXPECT_EQ(initCalls, 1);
  cipher.Encrypt(message.data(), message.size());
  std::vector<uint8_t> expected = bytes("0123456789abcdefXYZ");
  for (size_t i = 0; i < 16; ++i) expected[i] ^= keyByte;  // the 3-byte tail stays plain
  EXPECT_EQ(message, expected);
  cipher.Decrypt(message.data(), message.size());
  EXPECT_EQ(message, bytes("0123456789abcdefXYZ"));

  // A table password keys its context through the hook and deciphers stored bytes with it.
  TDataSession session(engine);
  TDataPassword password(&session);
  password.SetText("secret");
  EXPECT_EQ(initCalls, 2);
  EXPECT_EQ(password.Context()->state, std::vector<uint8_t>{password.Digest()[0]});
  uint8_t stored[16];
  std::memcpy(stored, password.Digest().data(), 16);
  engine.EncryptBuffer(*password.Context(), stored, 16);
  EXPECT_TRUE(password.Matches(stored));
  stored[3] ^= 1;
  EXPECT_FALSE(password.Matches(stored));
}

TEST(EngineCipher, DefaultPasswordMatchesBlowfishEncipheredDigest) {
  TDataEngine engine;
  TDataSession session(engine);
  TDataPassword password(&session);
  password.SetText("secret");
  EXPECT_EQ(password.Context()->Size(), 4184u);
  // A table stores the digest enciphered under itself; the default cipher (pinned against an
  // independent Blowfish-CBC run above) must recognise it.
  uint8_t stored[16];
  std::memcpy(stored, password.Digest().data(), 16);
  auto context = keyed(engine);
  engine.EncryptBuffer(*context, stored, 16);
  EXPECT_TRUE(password.Matches(stored));
}

}  // namespace
}  // namespace kura
