/*
 * Checks the conversions between UTF-8 and code page 932, UTF-16LE and ISO-2022-JP, and the test
 * for valid UTF-8. The strict conversions are run in both directions and must throw ECodePageError
 * on input they cannot convert, while the lossy ones put U+FFFD in its place and go on. The code
 * page 932 round trip is driven by a table of sample texts with their expected bytes.
 */
#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

namespace kura {
namespace {

// Texts of the program with their Windows code page 932 bytes, among them the characters that
// strict Shift-JIS maps differently or lacks (～ －∥￢, the NEC and IBM extensions).
struct Sample {
  const char* utf8;
  std::string cp932;
};

// Half-width katakana take one byte each (ﾁ is C1) and full-width characters two. Backslash and
// tilde keep their ASCII bytes.
const Sample kSamples[] = {
    {"～①㈱－∥￢", std::string("\x81\x60\x87\x40\x87\x8a\x81\x7c\x81\x61\x81\xca")},
    {"ﾁｪｯｸ　ﾅｼ", std::string("\xc1\xaa\xaf\xb8\x81\x40\xc5\xbc")},
    {"キワ３髙", std::string("\x83\x4c\x83\x8f\x82\x52\xfb\xfc")},
    {"c:\\sorakaze\\kiwa3~", std::string("c:\\sorakaze\\kiwa3~")},
    {"[定義]\r\nタイプ=サーバー版\r\n",
     std::string("[\x92\xe8\x8b\x60]\r\n\x83\x5e\x83\x43\x83\x76=\x83\x54\x81\x5b\x83\x6f"
                 "\x81\x5b\x94\xc5\r\n")},
    {"", ""},
};

TEST(Cp932, RoundTripsTheProgramsTexts) {
  for (const Sample& s : kSamples) {
    EXPECT_EQ(Utf8ToCp932(s.utf8), s.cp932) << s.utf8;
    EXPECT_EQ(Cp932ToUtf8(s.cp932), s.utf8) << s.utf8;
  }
}

TEST(Cp932, UndecodableBytesAreReportedWithTheirOffset) {
  struct Case {
    std::string bytes;
    size_t offset;
  } cases[] = {{"ab\x85\x40", 2}, {"\xa0", 0}, {"x\xfd", 1}, {"abc\x82", 3}, {"ab\x81\x20", 2}};
  // In order: a pair with no character, two single bytes with no character, a lead byte at the end
  // of the text, and a lead byte with an invalid second byte. The offset is that of the sequence's
  // first byte, so the last case gives 2, not 3.
  for (const Case& c : cases) {
    try {
      Cp932ToUtf8(c.bytes);
      ADD_FAILURE() << "no error at " << c.offset;
    } catch (const ECodePageError& e) {
      EXPECT_EQ(e.Offset(), c.offset);
      EXPECT_NE(std::string(e.what()).find("offset " + std::to_string(c.offset)),
                std::string::npos);
      EXPECT_NE(std::string(e.what()).find("CP932"), std::string::npos);
    }
  }
  // The literal is split because \xa0c would be read as one hex escape.
  EXPECT_EQ(Cp932ToUtf8Lossy("ab\xa0"
                             "c"),
            "ab\xEF\xBF\xBD"
            "c");
}

TEST(Cp932, CharactersWithoutAShiftJisFormAreRefused) {
  EXPECT_THROW(Utf8ToCp932("予定\xF0\x9F\x98\x80"), ECodePageError);  // an emoji
  EXPECT_THROW(Utf8ToCp932("bad \xff utf-8"), ECodePageError);
}

TEST(Utf16LE, RoundTripsAndReplacesWhatDoesNotConvert) {
  // U+FF5E is stored low byte first, 5E FF. The explicit length is needed because the text
  // contains a zero byte.
  EXPECT_EQ(Utf8ToUtf16LE("a～"), std::string("a\0\x5e\xff", 4));
  EXPECT_EQ(Utf16LEToUtf8(std::string("a\0\x5e\xff", 4)), "a～");
  EXPECT_EQ(Utf16LEToUtf8(Utf8ToUtf16LE("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
  // Three bytes leave half a code unit over.
  EXPECT_THROW(Utf16LEToUtf8(std::string("a\0b", 3)), ECodePageError);
  EXPECT_THROW(Utf16LEToUtf8(std::string("\x00\xd8"
                                         "a\0",
                                         4)),
               ECodePageError);  // lone surrogate
  // The lone surrogate and the odd last byte each become one U+FFFD, and the "a" between them
  // survives.
  EXPECT_EQ(Utf16LEToUtf8Lossy(std::string("\x00\xd8"
                                           "a\0"
                                           "b",
                                           5)),
            "\xEF\xBF\xBD"
            "a\xEF\xBF\xBD");
}

TEST(Iso2022Jp, RoundTripsMailText) {
  std::string jis = Utf8ToIso2022Jp("お問い合わせ test");
  // ESC $ B switches to two-byte JIS characters and ESC ( B back to ASCII.
  EXPECT_EQ(jis, "\x1b$B$*Ld$$9g$o$;\x1b(B test");
  EXPECT_EQ(Iso2022JpToUtf8(jis), "お問い合わせ test");
  // Half-width katakana are refused here, although code page 932 takes them.
  EXPECT_THROW(Utf8ToIso2022Jp("ﾁｪｯｸ"), ECodePageError);
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(IsValidUtf8("日本語 abc"));
  EXPECT_FALSE(IsValidUtf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xe6\x97"));      // cut short
}

}  // namespace
}  // namespace kura
