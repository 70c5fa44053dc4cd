#include "engine/library/blowfish.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/library/blowfish_wide.h"
#include "engine/library/md5.h"

namespace kura {
namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(Blowfish, EncipherReproducesPublishedVectors) {
  const struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      // Variable key lengths: a 1-byte and a 2-byte key repeat through the key material.
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
  };
  TBlowfishContext context;
  for (const auto& c : cases) {
    const std::vector<uint8_t> key = FromHex(c.key);
    std::vector<uint8_t> block = FromHex(c.plain);
    BlowfishInit(context, key.data(), key.size());
    BlowfishEncipher(context, block.data());
    EXPECT_EQ(block, FromHex(c.cipher)) << "key " << c.key;
    BlowfishDecipher(context, block.data());
    EXPECT_EQ(block, FromHex(c.plain)) << "key " << c.key;
  }
}

TEST(Blowfish, OneByteKeyEqualsThatByteRepeated) {
  const uint8_t one[1] = {0x5A};
  uint8_t repeated[72];
  std::memset(repeated, 0x5A, sizeof repeated);
  TBlowfishContext a, b;
  BlowfishInit(a, one, 1);
  BlowfishInit(b, repeated, sizeof repeated);
  EXPECT_EQ(std::memcmp(a.P, b.P, sizeof a.P), 0);
  EXPECT_EQ(std::memcmp(a.S, b.S, sizeof a.S), 0);
  EXPECT_THROW(BlowfishInit(a, one, 0), std::invalid_argument);
}

// Output of a standard Blowfish CBC run, zero IV, no padding, keyed with the 16 bytes of
// MD5("secret"), on the 24 bytes "abcdefgh12345678ABCDEFGH" (computed once with the openssl
// command-line tool).
constexpr uint8_t kCbcCipher[24] = {0xe0, 0xf1, 0xfe, 0x72, 0xd5, 0xce, 0xdd, 0x4c,
                                    0xca, 0x25, 0xf1, 0x87, 0x80, 0x17, 0x5b, 0x41,
                                    0xaa, 0x79, 0xc6, 0x4b, 0x6e, 0xf0, 0x84, 0x7a};

class BlowfishCbc : public ::testing::Test {
 protected:
  void SetUp() override {
    const TMD5Digest key = DigestString("secret");
    BlowfishInit(context_, key.data(), key.size());
  }
  TBlowfishContext context_;
};

TEST_F(BlowfishCbc, BufferMatchesStandardCbcAndLeavesTheTailPlain) {
  const std::string plain =
      "abcdefgh12345678ABCDEFGH"
      "tail!";  // 24 bytes + a 5-byte tail
  std::vector<uint8_t> buffer(plain.begin(), plain.end());
  BlowfishEncryptBuffer(context_, buffer.data(), buffer.size());
  EXPECT_EQ(std::memcmp(buffer.data(), kCbcCipher, 24), 0);
  EXPECT_EQ(std::string(buffer.begin() + 24, buffer.end()), "tail!");

  // Every buffer starts its chain afresh: a second run gives the same bytes.
  std::vector<uint8_t> again(plain.begin(), plain.end());
  BlowfishEncryptBuffer(context_, again.data(), again.size());
  EXPECT_EQ(again, buffer);

  BlowfishDecryptBuffer(context_, buffer.data(), buffer.size());
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), plain);
}

TEST_F(BlowfishCbc, ChainsBlocksAndRestartsAfterReset) {
  const uint8_t block[8] = {'s', 'a', 'm', 'e', 'b', 'l', 'k', '!'};
  uint8_t first[8], second[8], third[8];
  BlowfishEncryptCBC(context_, block, first);
  BlowfishEncryptCBC(context_, block, second);
  EXPECT_NE(std::memcmp(first, second, 8), 0);
  BlowfishResetIV(context_);
  BlowfishEncryptCBC(context_, block, third);
  EXPECT_EQ(std::memcmp(first, third, 8), 0);

  // In place, decrypting the chain from the start gives the block back twice.
  BlowfishResetIV(context_);
  BlowfishDecryptCBC(context_, first, first);
  BlowfishDecryptCBC(context_, second, second);
  EXPECT_EQ(std::memcmp(first, block, 8), 0);
  EXPECT_EQ(std::memcmp(second, block, 8), 0);
}

TEST_F(BlowfishCbc, BufferShorterThanABlockIsLeftAsItIs) {
  std::array<uint8_t, 7> buffer = {1, 2, 3, 4, 5, 6, 7};
  const auto before = buffer;
  BlowfishEncryptBuffer(context_, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, before);
}

// The buffer decryption deciphers several blocks side by side: for every length (whole groups of
// blocks, a rest of single blocks, a tail) and with an IV, it gives what block-by-block CBC gives.
TEST(Blowfish, BufferDecryptionEqualsBlockByBlockCbc) {
  const uint8_t key[5] = {7, 1, 9, 2, 8};
  const uint8_t iv[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  TBlowfishContext context;
  BlowfishInit(context, key, sizeof key, iv);
  std::vector<uint8_t> cipher(300);
  uint32_t seed = 12345;
  for (uint8_t& byte : cipher)
    byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  for (size_t length = 0; length <= cipher.size(); ++length) {
    std::vector<uint8_t> expected(cipher.begin(), cipher.begin() + length);
    BlowfishResetIV(context);
    for (size_t at = 0; at + 8 <= length; at += 8) {
      BlowfishDecryptCBC(context, expected.data() + at, expected.data() + at);
    }
    BlowfishResetIV(context);
    std::vector<uint8_t> actual(cipher.begin(), cipher.begin() + length);
    BlowfishDecryptBuffer(context, actual.data(), actual.size());
    EXPECT_EQ(actual, expected) << "length " << length;
    EXPECT_EQ(std::memcmp(context.currentIV, iv, 8), 0);  // the chain restarts afterwards
    BlowfishEncryptBuffer(context, actual.data(), actual.size());
    EXPECT_EQ(actual, std::vector<uint8_t>(cipher.begin(), cipher.begin() + length));
  }
}

// Units laid end to end are deciphered each from the IV, their blocks side by side across unit
// boundaries: the result equals each unit's own CBC run, tails of units included. The larger
// counts fill the wide stages of several batches where the processor has them, with whole batches
// and 0 to 63 blocks left after the last full stage (one by one, interleaved, or in a wide batch
// with idle lanes).
TEST(Blowfish, UnitsDecryptionEqualsEachUnitOnItsOwn) {
  const uint8_t key[3] = {4, 4, 2};
  const uint8_t iv[8] = {1, 3, 5, 7, 9, 11, 13, 15};
  TBlowfishContext context;
  BlowfishInit(context, key, sizeof key, iv);
  TBlowfishByteTables laidOut;
  const TBlowfishByteTables* tables = nullptr;
  if (BlowfishWideAvailable()) {
    BlowfishBuildByteTables(context, laidOut);
    tables = &laidOut;
  }
  for (size_t unitLength : {5, 8, 13, 24, 29, 131, 264}) {
    for (size_t count : {1, 3, 7, 22, 30, 65}) {
      std::vector<uint8_t> cipher(unitLength * count);
      uint32_t seed = static_cast<uint32_t>(unitLength * 31 + count);
      for (uint8_t& byte : cipher)
        byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
      std::vector<uint8_t> expected = cipher;
      for (size_t unit = 0; unit < count; ++unit) {
        BlowfishResetIV(context);
        for (size_t at = 0; at + 8 <= unitLength; at += 8) {
          uint8_t* block = expected.data() + unit * unitLength + at;
          BlowfishDecryptCBC(context, block, block);
        }
      }
      BlowfishResetIV(context);
      std::vector<uint8_t> actual = cipher;
      BlowfishDecryptUnits(context, actual.data(), unitLength, count);
      EXPECT_EQ(actual, expected) << "unit " << unitLength << " count " << count;
      EXPECT_EQ(std::memcmp(context.currentIV, iv, 8), 0);
      // The same with the byte tables of the wide rounds laid out once beforehand, as a table's
      // cipher keeps them.
      if (tables != nullptr) {
        actual = cipher;
        BlowfishDecryptUnits(context, actual.data(), unitLength, count, tables);
        EXPECT_EQ(actual, expected) << "given tables, unit " << unitLength << " count " << count;
      }
      // Chosen blocks alone, into a copy laid out with a stride of its own or as the units are:
      // each as the whole unit's run gives it (the first from the IV); the bytes of the others
      // untouched. Every second case with the tables laid out beforehand.
      bool giveTables = false;
      for (const auto& [blocks, stride] :
           {std::pair{uint64_t{1}, unitLength + 3}, std::pair{uint64_t{0b11010}, unitLength + 3},
            std::pair{~uint64_t{0}, unitLength + 3}, std::pair{~uint64_t{0}, unitLength},
            std::pair{~uint64_t{0b110}, unitLength}}) {
        std::vector<uint8_t> out(stride * count, 0xEE);
        BlowfishDecryptUnitBlocks(context, cipher.data(), unitLength, count, blocks, out.data(),
                                  stride, giveTables ? tables : nullptr);
        giveTables = !giveTables;
        std::vector<uint8_t> want(stride * count, 0xEE);
        for (size_t unit = 0; unit < count; ++unit) {
          for (size_t at = 0; at + 8 <= unitLength && at < 512; at += 8) {
            if ((blocks >> (at / 8) & 1) == 0) continue;
            std::memcpy(want.data() + unit * stride + at, expected.data() + unit * unitLength + at,
                        8);
          }
        }
        EXPECT_EQ(out, want) << "unit " << unitLength << " count " << count << " blocks " << blocks;
      }
    }
  }
}

// Wide batches give what the plain rounds and the chain XOR give, block for block, for keys of
// several lengths, one to the most batches at once, and blocks that carry through every byte of
// the round's additions.
TEST(Blowfish, WideBatchesEqualThePlainRoundsAndChain) {
  if (!BlowfishWideAvailable()) GTEST_SKIP() << "no wide byte permutes on this processor";
  uint32_t seed = 99;
  const auto next = [&seed] {
    return static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  };
  for (size_t keyLength : {1, 7, 16, 56}) {
    std::vector<uint8_t> key(keyLength);
    for (uint8_t& byte : key) byte = next();
    TBlowfishContext context;
    BlowfishInit(context, key.data(), key.size());
    TBlowfishByteTables tables;
    BlowfishBuildByteTables(context, tables);
    for (int round = 0; round < 20; ++round) {
      const size_t batches = 1 + round % kBlowfishWideBatches;
      const size_t bytes = batches * kBlowfishWideLanes * 8;
      std::vector<uint8_t> blocks(bytes), chain(bytes);
      for (size_t i = 0; i < bytes; ++i) {
        // The first round: runs of 0xFF and 0x00 bytes.
        blocks[i] = round == 0 ? static_cast<uint8_t>((i / 8 + i % 8) % 3 == 0 ? 0 : 0xFF) : next();
        chain[i] = next();
      }
      std::vector<uint8_t> expected = blocks;
      for (size_t at = 0; at < bytes; at += 8) {
        BlowfishDecipher(context, expected.data() + at);
        for (size_t i = 0; i < 8; ++i) expected[at + i] ^= chain[at + i];
      }
      BlowfishDecryptWide(context, tables, blocks.data(), chain.data(), batches);
      ASSERT_EQ(blocks, expected) << "key length " << keyLength << " round " << round;
    }
    std::vector<uint8_t> blocks((kBlowfishWideBatches + 1) * kBlowfishWideLanes * 8);
    EXPECT_THROW(BlowfishDecryptWide(context, tables, blocks.data(), blocks.data(), 0),
                 std::invalid_argument);
    EXPECT_THROW(BlowfishDecryptWide(context, tables, blocks.data(), blocks.data(),
                                     kBlowfishWideBatches + 1),
                 std::invalid_argument);
  }
}

TEST(Blowfish, GivenIvStartsTheChain) {
  const uint8_t key[4] = {1, 2, 3, 4};
  const uint8_t iv[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  const uint8_t plain[8] = {0};
  TBlowfishContext withIv, withoutIv;
  BlowfishInit(withIv, key, 4, iv);
  BlowfishInit(withoutIv, key, 4);
  uint8_t viaIv[8], viaXor[8];
  BlowfishEncryptCBC(withIv, plain, viaIv);
  BlowfishEncryptCBC(withoutIv, iv, viaXor);  // zero IV: the block XORed with the IV by hand
  EXPECT_EQ(std::memcmp(viaIv, viaXor, 8), 0);
}

}  // namespace
}  // namespace kura
