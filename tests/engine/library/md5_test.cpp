#include "engine/library/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

}  // namespace
}  // namespace kura
