#include "engine/library/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kura {
namespace {

std::string Hex(const TMD5Digest& digest) {
  std::string out;
  char pair[3];
  for (uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    out += pair;
  }
  return out;
}

TEST(MD5, ReproducesTheRfc1321TestSuite) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(DigestString(c.text)), c.digest) << c.text;
    TMD5Digest fromBuffer;
    DigestBuffer(c.text, std::string(c.text).size(), fromBuffer);
    EXPECT_TRUE(DigestsEqual(fromBuffer, DigestString(c.text)));
  }
}

TEST(MD5, PiecewiseUpdatesAcrossBlockBoundariesGiveTheSameDigest) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  const TMD5Digest whole = DigestString(text);
  for (size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u, 129u}) {
    TMD5Context context;
    MD5Init(context);
    for (size_t at = 0; at < text.size(); at += piece) {
      MD5Update(context, text.data() + at, std::min(piece, text.size() - at));
    }
    TMD5Digest digest;
    MD5Final(context, digest);
    EXPECT_TRUE(DigestsEqual(digest, whole)) << "piece " << piece;
  }
  TMD5Digest other = whole;
  other[15] ^= 1;
  EXPECT_FALSE(DigestsEqual(other, whole));
}

// Lengths on each side of the padding boundaries (55/56 bytes in the last block, whole blocks),
// digested at once and piecewise; the bytes are (i * 7 + 3) mod 256.
TEST(MD5, DigestsMessagesEndingNearABlockBoundary) {
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
      {57, "1c805dd236c35cab25fcb1bc73802c51"},  {63, "a62f6d59e837867693f042f5b8f5a236"},
      {64, "7160b8fb5e9e4023d549c3971fbaeead"},  {65, "70bd662e7aefbda85a0f7244167b7897"},
      {119, "e84905d4214f4d1ca56c2cdcc152b143"}, {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
      {127, "acce2474d6cc8302120d09c818d17ef7"}, {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
      {250, "3dd1256a517c2d8e884d3b336b916fcf"},
  };
  for (const auto& c : cases) {
    std::string bytes;
    for (size_t i = 0; i < c.length; ++i) bytes += static_cast<char>((i * 7 + 3) & 0xff);
    EXPECT_EQ(Hex(DigestBuffer(bytes.data(), bytes.size())), c.digest) << c.length;
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, bytes.data(), c.length / 3);
    MD5Update(context, bytes.data() + c.length / 3, c.length - c.length / 3);
    TMD5Digest digest;
    MD5Final(context, digest);
    EXPECT_EQ(Hex(digest), c.digest) << c.length << " piecewise";
  }
}

// A masked digest equals the digest of a copy with the bytes outside the kept ranges zeroed:
// ranges that cover whole blocks, straddle block edges, reach into the padded tail or keep
// nothing; the bytes outside are set so that reading them would change the digest.
TEST(MD5, MaskedDigestEqualsTheDigestOfTheZeroedCopy) {
  const struct {
    size_t length;
    std::vector<TByteRange> kept;
  } cases[] = {
      {0, {}},
      {200, {}},
      {200, {{0, 200}}},
      {200, {{0, 150}}},
      {200, {{10, 60}, {60, 130}, {190, 200}}},
      {256, {{0, 64}, {128, 256}}},
      {250, {{63, 65}, {127, 193}, {249, 250}}},
      {120, {{0, 56}, {57, 119}}},
      {1000, {{5, 700}, {701, 990}}},
      // Ranges that touch inside a block, and one running past the end.
      {250, {{3, 20}, {20, 40}, {41, 42}, {200, 300}}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(c.length), zeroed(c.length, 0);
    for (size_t i = 0; i < c.length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    for (const TByteRange& r : c.kept) {
      const size_t end = std::min(r.end, c.length);
      std::copy(bytes.begin() + r.begin, bytes.begin() + end, zeroed.begin() + r.begin);
    }
    TMD5Digest masked;
    DigestMasked(bytes.data(), c.length, c.kept, masked);
    EXPECT_EQ(Hex(masked), Hex(DigestBuffer(zeroed.data(), c.length)))
        << c.length << " bytes, " << c.kept.size() << " ranges";
  }
}

// Messages digested side by side give each the digest DigestMasked gives it: counts that fill
// whole groups of lanes (16, 8 and 4 wide, as the processor has them) and leave some over for the
// narrower ones, each message different, with kept ranges that make blocks read in place, blocks
// assembled and a padded tail of one or two blocks.
TEST(MD5, SideBySideDigestsEqualTheSingleDigests) {
  const struct {
    size_t length;
    std::vector<TByteRange> kept;
  } cases[] = {
      {0, {}},
      {55, {{0, 55}}},
      {120, {{0, 56}, {57, 119}}},
      {280, {{0, 200}, {230, 280}}},
      {300, {{3, 64}, {128, 257}}},
      {250, {{3, 20}, {20, 40}, {41, 42}, {200, 300}}},
  };
  // Each width the processor may take (16, 8, 4 side by side), each with its leftovers.
  for (size_t lanes : {0u, 8u, 4u}) {
    LimitSideBySideLanes(lanes);
    for (const auto& c : cases) {
      for (size_t count : {1u, 2u, 3u, 4u, 7u, 9u, 10u, 13u, 16u, 18u, 31u, 45u}) {
        std::vector<std::vector<uint8_t>> messages(count, std::vector<uint8_t>(c.length));
        std::vector<const uint8_t*> pointers;
        for (size_t m = 0; m < count; ++m) {
          for (size_t i = 0; i < c.length; ++i)
            messages[m][i] = static_cast<uint8_t>(i * 7 + m * 13);
          pointers.push_back(messages[m].data());
        }
        std::vector<TMD5Digest> digests(count);
        DigestMaskedSideBySide(pointers, c.length, c.kept, digests.data());
        for (size_t m = 0; m < count; ++m) {
          TMD5Digest single;
          DigestMasked(pointers[m], c.length, c.kept, single);
          EXPECT_EQ(Hex(digests[m]), Hex(single))
              << c.length << " bytes, message " << m << " of " << count << ", lanes " << lanes;
        }
      }
    }
  }
  LimitSideBySideLanes(0);
}

}  // namespace
}  // namespace kura
