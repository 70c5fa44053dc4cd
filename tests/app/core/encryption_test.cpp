/*
 * Encrypts text into files under a key, reads it back, and pins the bytes on disk: UTF-16LE with a
 * byte-order mark, padded to whole 8-byte blocks and run through Blowfish keyed with an MD5
 * digest. The c: names resolve inside a TempFolder, so a test creates the parent folder before it
 * writes, except where the missing folder is the point.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/EncryptionPF.h"
#include "app/core/app_errors.h"
#include "app/core/section_texts.h"
#include "engine/library/blowfish.h"
#include "engine/library/md5.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace kiwa {
namespace {

// Every line ends in CR LF already, so the decrypted text can be compared for plain equality.
const char* const kSettings =
    "[定義]\r\n"
    "タイプ=サーバー版\r\n"
    "proname=kiwa3.exe\r\n"
    "seihinname=キワ３～①\r\n"
    "[フォルダ設定]\r\n"
    "バックアップフォルダ=c:\\backup\r\n";

TEST(EncryptedTextFile, RoundTripsAndReplacesTheFile) {
  kiwa_test::TempFolder folder;
  std::filesystem::create_directories(folder.DriveC() / "sorakaze");
  const std::string name = "c:\\sorakaze\\kiwa3kihon.dat";
  EncryptTextToFile("old", "grumbifo", name);
  // Written over the file holding "old", so nothing of the earlier content may remain.
  EncryptTextToFile(kSettings, "grumbifo", name);
  EXPECT_EQ(DecryptFileToText("grumbifo", name), kSettings);
  // Line breaks of any kind come back as CR LF, and the last line gets one.
  EncryptTextToFile("a\nb\rc", "k", name);
  EXPECT_EQ(DecryptFileToText("k", name), "a\r\nb\r\nc\r\n");
  // Empty text has no last line, so no CR LF is added to it.
  EncryptTextToFile("", "k", name);
  EXPECT_EQ(DecryptFileToText("k", name), "");
}

TEST(EncryptedTextFile, BytesFollowTheDocumentedScheme) {
  kiwa_test::TempFolder folder;
  const std::string name = "c:\\x.dat";
  std::filesystem::create_directories(folder.DriveC());
  EncryptTextToFile("ab", "key", name);
  std::string bytes = kiwa_test::ReadFile(folder.DriveC() / "x.dat");
  // FF FE 'a' 0 'b' 0 CR 0 LF 0 = 10 bytes, padded with six 6s to 16.
  ASSERT_EQ(bytes.size(), 16u);
  // Blowfish gets the 16 digest bytes, not the characters of the key.
  kura::TMD5Digest digest = kura::DigestString("key");
  kura::TBlowfishContext context;
  kura::BlowfishInit(context, digest.data(), digest.size());
  kura::BlowfishDecryptBuffer(context, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  // The explicit length keeps the zero bytes, which would otherwise end the string. The literal is
  // split after FE because a hex escape would take the following "a" as another digit.
  EXPECT_EQ(bytes, std::string("\xFF\xFE"
                               "a\0b\0\r\0\n\0"
                               "\x06\x06\x06\x06\x06\x06",
                               16));
}

TEST(EncryptedTextFile, AWrongKeyGivesATextWithoutTheKeys) {
  kiwa_test::TempFolder folder;
  std::filesystem::create_directories(folder.DriveC());
  const std::string name = "c:\\kiwa3kihon.dat";
  EncryptTextToFile(kSettings, "grumbifo", name);
  std::string garbled = DecryptFileToText("pakrult4", name);
  EXPECT_NE(garbled, kSettings);
  // The wrong key raises no error here; the lookup just falls back to its default.
  EXPECT_EQ(ReadSectionValue(garbled, "定義", "proname", ""), "");
  EXPECT_EQ(ReadSectionValue(garbled, "定義", "タイプ", ""), "");
  // The start-up's second try with the other key finds the keys.
  EXPECT_EQ(ReadSectionValue(DecryptFileToText("grumbifo", name), "定義", "proname", ""),
            "kiwa3.exe");
}

TEST(EncryptedTextFile, AMissingFileIsAnInOutError) {
  kiwa_test::TempFolder folder;
  try {
    DecryptFileToText("k", "c:\\nothing\\here.dat");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("here.dat"), std::string::npos);
  }
  // Writing does not create a missing folder.
  EXPECT_THROW(EncryptTextToFile("x", "k", "c:\\no folder\\x.dat"), EInOutError);
}

}  // namespace
}  // namespace kiwa
