// Byte-level tests of the remote message format shared by the client session and the server.
#include "engine/storage/remote/remote_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/session_cipher.h"
#include "tests/support/error_code_of.h"

namespace kura {
namespace {

// Checks the bytes that TRemoteMessage builds and what it accepts back. A sender calls Begin,
// writes items and then calls Pack, which adds the header and compresses or enciphers as asked. A
// receiver copies the wire bytes into the buffer from PrepareReceive, and Unpack must succeed
// before items are read in the order they were written. Other tests cover the length rules, the
// choice of compression level and the login block, which is enciphered on its own.
const TMD5Digest kSignature = DigestString("KURA_SIG");

// The engine whose compression the messages use.
const TDataEngine& engine() {
  // Built at the first call and shared by the tests from then on; it is never started up, as
  // messages and ciphers need no open database.
  static const TDataEngine instance;
  return instance;
}

using kiwa_test::ErrorCodeOf;

TEST(RemoteMessageTest, TotalLengthIsPayloadPlusHeaderRoundedToEight) {
  // The header takes 27 bytes and the sum is rounded up to a multiple of 8: 5 + 27 is 32 and
  // stays, 6 + 27 is 33 and becomes 40, 1000 + 27 is 1027 and becomes 1032.
  struct Case {
    uint32_t payload;
    uint32_t total;
  } cases[] = {{0, 32}, {5, 32}, {6, 40}, {13, 40}, {14, 48}, {1000, 1032}};
  for (const Case& c : cases) {
    TRemoteMessage message;
    message.Begin();
    std::vector<uint8_t> filler(c.payload, 0xAB);
    // One item carries 4 bytes of length: write raw payload of the exact size through items.
    if (c.payload >= 4) message.WriteItem(filler.data(), c.payload - 4);
    uint32_t payload = message.PayloadLength();
    message.Pack(engine(), kSignature, 7, 0, 0, nullptr);
    EXPECT_EQ(message.TotalLength(), MessageTotalLength(payload));
    if (c.payload >= 4 || c.payload == 0) {
      EXPECT_EQ(message.TotalLength(), c.total) << c.payload;
    }
    // The header as the wire holds it.
    const uint8_t* bytes = message.Data();
    EXPECT_EQ(0, std::memcmp(bytes, kSignature.data(), 16));
    TMessageHeader header = DecodeMessageHeader(bytes);
    EXPECT_EQ(header.totalLength, message.TotalLength());
    EXPECT_EQ(header.code, 7);
    EXPECT_EQ(header.payloadLength, payload);
  }
  EXPECT_EQ(MessageTotalLength(5), 32u);
  EXPECT_EQ(MessageTotalLength(6), 40u);
}

TEST(RemoteMessageTest, CompressionByteAndChosenLevel) {
  // The rows sit on the edges: with setting 6 the byte changes between payloads of 16 and 17 and
  // again between 1024 and 1025. Version 41000 gives a plain 6 even for 10 bytes, and setting 0
  // gives 0.
  struct Case {
    size_t payload;
    int setting;
    int64_t version;
    uint8_t byte;
  } cases[] = {
      {10, 6, 41100, 60},  {500, 6, 41100, 61}, {5000, 6, 41100, 6},
      {16, 6, 43900, 60},  {17, 6, 43900, 61},  {1024, 6, 43900, 61},
      {1025, 6, 43900, 6}, {10, 6, 41000, 6},   {10, 0, 43900, 0},
  };
  for (const Case& c : cases) {
    int level = ChooseCompressionLevel(c.payload, c.setting, c.version);
    EXPECT_EQ(CompressionByte(level, c.setting), c.byte) << c.payload << " " << c.version;
    // The byte alone must lead back to the level that was chosen.
    EXPECT_EQ(CompressionLevelOf(c.byte), level);
  }
}

TEST(RemoteMessageTest, CompressedPayloadRoundTrips) {
  TRemoteMessage message;
  message.Begin();
  std::string text(5000, 'k');
  message.WriteString(text);
  // A number after the long string shows that reading goes on at the right place, and its four
  // different bytes would reveal a wrong byte order.
  message.WriteUInt32(0x01020304);
  message.Pack(engine(), kSignature, 40, 6, 6, nullptr);
  EXPECT_EQ(message.Data()[20], 6);
  EXPECT_LT(message.TotalLength(), 1000u);

  TRemoteMessage received;
  std::memcpy(received.PrepareReceive(message.TotalLength()), message.Data(),
              message.TotalLength());
  ASSERT_EQ(received.Unpack(engine(), nullptr, kDefaultMessageCap), TUnpackResult::kOk);
  EXPECT_EQ(received.Code(), 40);
  EXPECT_EQ(received.ReadString(), text);
  EXPECT_EQ(received.ReadUInt32(), 0x01020304u);
  EXPECT_TRUE(received.AtEnd());
  // A payload that inflates past the cap is refused, not allocated.
  std::memcpy(received.PrepareReceive(message.TotalLength()), message.Data(),
              message.TotalLength());
  // The packed message is shorter than 1000 bytes and so fits the cap of 1024; it is the inflated
  // payload of more than 5000 bytes that goes over it.
  EXPECT_EQ(received.Unpack(engine(), nullptr, 1024), TUnpackResult::kBadCompression);
}

TEST(RemoteMessageTest, EncryptionLeavesTheFirstTwentyAndTheLastFourBytesPlain) {
  TSessionCipher cipher(engine(), "pinecrowdle");
  TRemoteMessage plain;
  TRemoteMessage secret;
  for (TRemoteMessage* message : {&plain, &secret}) {
    message->Begin();
    message->WriteString("a message of some length, 45 bytes long");
  }
  plain.Pack(engine(), kSignature, 80, 0, 0, nullptr);
  secret.Pack(engine(), kSignature, 80, 0, 0, &cipher);
  uint32_t total = plain.TotalLength();
  ASSERT_EQ(total, secret.TotalLength());
  // The 39 characters and their 4-byte length make a payload of 43, so the total is 70 rounded up
  // to 72. Past offset 20 there are 52 bytes: six cipher blocks of 8 and a rest of 4.
  ASSERT_EQ((total - 20) % 8, 4u);
  EXPECT_EQ(0, std::memcmp(plain.Data(), secret.Data(), 20));
  EXPECT_EQ(0, std::memcmp(plain.Data() + total - 4, secret.Data() + total - 4, 4));
  // Every enciphered block differs from the plain one.
  for (uint32_t block = 20; block + 8 <= total - 4; block += 8) {
    EXPECT_NE(0, std::memcmp(plain.Data() + block, secret.Data() + block, 8)) << block;
  }
  // The enciphered rest is bf-cbc of the plain bytes from offset 20, chain from a zero IV.
  std::vector<uint8_t> expected(plain.Data() + 20, plain.Data() + total);
  // A second cipher with the same password starts its own chain, so the expected bytes don't
  // depend on what the first one has already enciphered.
  TSessionCipher reference(engine(), "pinecrowdle");
  // Encrypt gets all 52 bytes but leaves the last 4 as they are, since they don't fill a block;
  // that is where the plain tail comes from.
  reference.Encrypt(expected.data(), expected.size());
  EXPECT_EQ(0, std::memcmp(expected.data(), secret.Data() + 20, expected.size()));

  TRemoteMessage received;
  std::memcpy(received.PrepareReceive(total), secret.Data(), total);
  ASSERT_EQ(received.Unpack(engine(), &cipher, kDefaultMessageCap), TUnpackResult::kOk);
  EXPECT_EQ(received.Code(), 80);
  EXPECT_EQ(received.ReadString(), "a message of some length, 45 bytes long");
}

TEST(RemoteMessageTest, LoginBlockIsBlowfishCbcUnderTheDigestOfTheEncryptionPassword) {
  std::vector<uint8_t> block = BuildLoginBlock("demo", "secret");
  // Each string follows a byte with its length: 1 + 4 + 1 + 6 is 12, filled with zeros to 16 so
  // that the cipher covers the whole block.
  const std::vector<uint8_t> plain = {4,   'd', 'e', 'm', 'o', 6, 's', 'e',
                                      'c', 'r', 'e', 't', 0,   0, 0,   0};
  ASSERT_EQ(block, plain);
  // openssl enc -bf-cbc -K MD5("pinecrowdle") -iv 0000000000000000 -nopad (legacy provider)
  const std::vector<uint8_t> expected = {0xde, 0x40, 0xba, 0x6f, 0xee, 0x99, 0xe6, 0x6b,
                                         0xc0, 0x7d, 0x55, 0x34, 0x7f, 0x38, 0x84, 0x9e};
  TSessionCipher cipher(engine(), "pinecrowdle");
  cipher.Encrypt(block.data(), block.size());
  EXPECT_EQ(block, expected);
  cipher.Decrypt(block.data(), block.size());
  std::string user;
  std::string password;
  ASSERT_TRUE(ParseLoginBlock(block.data(), block.size(), user, password));
  EXPECT_EQ(user, "demo");
  EXPECT_EQ(password, "secret");
  // The second length claims 9 bytes where only 3 are left, so parsing has to refuse it rather
  // than read past the end.
  const uint8_t lying[8] = {3, 'a', 'b', 'c', 9, 'x', 0, 0};
  EXPECT_FALSE(ParseLoginBlock(lying, sizeof(lying), user, password));
}

TEST(RemoteMessageTest, ItemsRunningPastThePayloadRaise15002AndWriteNothing) {
  TRemoteMessage message;
  message.Begin();
  message.WriteString("12345678");  // 4 + 8 bytes
  message.Pack(engine(), kSignature, 0, 0, 0, nullptr);
  std::vector<uint8_t> wire(message.Data(), message.Data() + message.TotalLength());
  // Offset 27 is the first byte after the header and the low byte of the item's length.
  wire[27] = 10;  // the item now claims 10 bytes where 8 remain

  TRemoteMessage received;
  std::memcpy(received.PrepareReceive(static_cast<uint32_t>(wire.size())), wire.data(),
              wire.size());
  ASSERT_EQ(received.Unpack(engine(), nullptr, kDefaultMessageCap), TUnpackResult::kOk);
  EXPECT_EQ(ErrorCodeOf([&] { received.ReadString(); }), 15002);

  std::memcpy(received.PrepareReceive(message.TotalLength()), message.Data(),
              message.TotalLength());
  ASSERT_EQ(received.Unpack(engine(), nullptr, kDefaultMessageCap), TUnpackResult::kOk);
  // The filler shows whether ReadItem copied anything before it found that 8 bytes don't fit into
  // 4.
  uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(ErrorCodeOf([&] { received.ReadItem(small, sizeof(small)); }), 15002);
  EXPECT_EQ(small[0], 0xEE);
  EXPECT_EQ(ErrorCodeOf([&] { received.ReadUInt32(); }), 15002);  // 8 bytes is not a 4-byte number
  // The whole item is still readable, so the two failed reads before it did not move the read
  // position.
  EXPECT_EQ(received.ReadString(), "12345678");
  EXPECT_EQ(ErrorCodeOf([&] { received.ReadUInt8(); }), 15002);  // nothing left
}

TEST(RemoteMessageTest, ImpossibleLengthsAreBroken) {
  // A length must be at least 32, the header alone rounded up, a multiple of 8 and within the cap:
  // 24 is too short, 36 is no multiple of 8, and 1032 exceeds 1024.
  EXPECT_FALSE(ValidMessageLength(31, kDefaultMessageCap));
  EXPECT_FALSE(ValidMessageLength(24, kDefaultMessageCap));
  EXPECT_FALSE(ValidMessageLength(36, kDefaultMessageCap));
  EXPECT_FALSE(ValidMessageLength(1032, 1024));
  EXPECT_TRUE(ValidMessageLength(32, kDefaultMessageCap));

  TRemoteMessage message;
  message.Begin();
  message.Pack(engine(), kSignature, 0, 0, 0, nullptr);
  std::vector<uint8_t> wire(message.Data(), message.Data() + message.TotalLength());
  wire[23] = 6;  // payload length 6 in a 32-byte message: only 5 bytes follow the header
  TRemoteMessage received;
  std::memcpy(received.PrepareReceive(32), wire.data(), 32);
  EXPECT_EQ(received.Unpack(engine(), nullptr, kDefaultMessageCap), TUnpackResult::kBroken);
}

}  // namespace
}  // namespace kura
