/*
 * Checks the state of an engine that has been built but never started: its settings, its signature
 * and the digests it accepts. The digest constant is worked out outside the engine, so the first
 * test proves the digest function itself, and the second can then use that function for other
 * signatures. The last test needs no engine and checks the free functions that name table
 * versions.
 */
#include "engine/storage/engine_object/engine_settings.h"

#include <gtest/gtest.h>

#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/engine_object/engine_signature.h"

namespace kura {
namespace {

// MD5 of "KURA_SIG" (printf 'KURA_SIG' | md5sum).
constexpr TSignatureDigest kKuraSigDigest = {0xf8, 0x22, 0x15, 0xfa, 0xb4, 0xd3, 0xd4, 0x39,
                                             0xbc, 0x2d, 0x7f, 0xaa, 0x62, 0xc7, 0xbe, 0x4b};

TEST(EngineSettings, FreshEngineHasTheDefaults) {
  TDataEngine engine;
  const TEngineSettings& s = engine.Settings();
  EXPECT_FALSE(engine.Active());
  EXPECT_EQ(engine.EngineType(), TEngineType::etClient);
  EXPECT_EQ(engine.EngineSignature(), "KURA_SIG");
  EXPECT_EQ(engine.EngineSignatureDigest(), kKuraSigDigest);
  EXPECT_EQ(s.LockFileName, "kura.lck");

  // Member pointers let one loop check all twelve extensions. Entries are paired by index with the
  // expected texts, so both lists must keep the same order. The temporary extensions at the end
  // equal the plain ones at the start.
  const std::string TEngineSettings::*extensions[] = {
      &TEngineSettings::TableDataExtension,        &TEngineSettings::TableIndexExtension,
      &TEngineSettings::TableBlobExtension,        &TEngineSettings::TableDataBackupExtension,
      &TEngineSettings::TableIndexBackupExtension, &TEngineSettings::TableBlobBackupExtension,
      &TEngineSettings::TableDataUpgradeExtension, &TEngineSettings::TableIndexUpgradeExtension,
      &TEngineSettings::TableBlobUpgradeExtension, &TEngineSettings::TableDataTempExtension,
      &TEngineSettings::TableIndexTempExtension,   &TEngineSettings::TableBlobTempExtension};
  const char* expected[] = {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk",
                            ".dup", ".iup", ".bup", ".dat", ".idx", ".blb"};
  for (size_t i = 0; i < std::size(extensions); ++i) {
    EXPECT_EQ(s.*extensions[i], expected[i]) << "extension " << i;
  }

  EXPECT_EQ(s.MaxTableDataBufferSize, 32768u);
  EXPECT_EQ(s.MaxTableDataBufferCount, 8192u);
  EXPECT_EQ(s.MaxTableIndexBufferSize, 65536u);
  EXPECT_EQ(s.MaxTableIndexBufferCount, 8192u);
  EXPECT_EQ(s.MaxTableBlobBufferSize, 32768u);
  EXPECT_EQ(s.MaxTableBlobBufferCount, 8192u);
  EXPECT_EQ(s.TableFilterIndexThreshhold, 1);
  for (uint16_t wait :
       {s.TableReadLockWaitTime, s.TableWriteLockWaitTime, s.TableTransLockWaitTime}) {
    EXPECT_EQ(wait, 3);
  }
  for (uint16_t retries :
       {s.TableReadLockRetryCount, s.TableWriteLockRetryCount, s.TableTransLockRetryCount}) {
    EXPECT_EQ(retries, 32768);  // unsigned: 32768 retries, not a negative count
  }
  EXPECT_EQ(s.TableMaxReadLockCount, 100);
  EXPECT_FALSE(s.LargeFileSupport);
  EXPECT_FALSE(s.CreateTempTablesInDatabase);
  EXPECT_TRUE(s.WriteCommitJournal);
}

TEST(EngineSettings, OwnSignatureAndDefaultSignatureAreBothAccepted) {
  TDataEngine engine;
  // Setting a signature also renews the digest; no further call is needed. The default digest
  // remains accepted next to the new one, while a third signature is refused.
  engine.SetEngineSignature("KIWA_SIG");
  EXPECT_EQ(engine.EngineSignature(), "KIWA_SIG");
  EXPECT_EQ(engine.EngineSignatureDigest(), SignatureDigest("KIWA_SIG"));
  EXPECT_NE(engine.EngineSignatureDigest(), kKuraSigDigest);
  EXPECT_TRUE(engine.IsAcceptedSignature(SignatureDigest("KIWA_SIG")));
  EXPECT_TRUE(engine.IsAcceptedSignature(kKuraSigDigest));
  EXPECT_FALSE(engine.IsAcceptedSignature(SignatureDigest("OTHER_SIG")));
}

TEST(EngineSettings, TableVersionNames) {
  const struct {
    int version;
    // Versions 0 to 6 have names. The values -1 and 7 lie just outside on either side, and an
    // empty name marks a version as unknown.
    const char* name;
  } cases[] = {{-1, ""},    {0, "1.00"}, {1, "1.02"}, {2, "1.04"}, {3, "1.08"},
               {4, "2.00"}, {5, "3.00"}, {6, "4.00"}, {7, ""},     {255, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(TableVersionName(c.version), c.name) << c.version;
    // The expected answer comes from the name, so the two functions cannot disagree about which
    // versions exist.
    EXPECT_EQ(IsKnownTableVersion(c.version), c.name[0] != '\0') << c.version;
  }
}

}  // namespace
}  // namespace kura
