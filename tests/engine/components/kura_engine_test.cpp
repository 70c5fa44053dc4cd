/*
 * Exercises the engine component's settings, events and handlers, and the registry of sessions
 * behind it. The tests work on the global kura::Engine, so handlers that capture local variables
 * are removed before those variables go out of scope. Most settings follow one pattern: a setter
 * normalises its input, compares it with the stored value, and refuses a real change while the
 * engine is active. Values are therefore set first, the engine is started, and it is stopped again
 * before further changes. Several checks read through Instance().Engine() to confirm that a
 * setting or handler has reached the data engine underneath.
 */
#include "engine/components/kura_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/components/kura_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "platform/dataset/sys_exceptions.h"
#include "tests/engine/components/components_fixture.h"

namespace kiwa_test {
namespace {

using kura::TKuraEngine;

// Shared by the tests that compare the refusal text, so a different EDatabaseError cannot pass for
// this one.
constexpr const char* kEngineActive = "Cannot perform this operation when the engine is active";

// One row drives the whole cycle of default, stopped change, repeated value and refused change.
// The getter widens to int64_t so that byte, word, boolean and 32-bit settings fit the same table.
struct NumberCase {
  const char* name;
  std::function<void(TKuraEngine&, int32_t)> set;
  std::function<int64_t(const TKuraEngine&)> get;
  int64_t defaultValue;
  int32_t input;
  int64_t stored;  // after setting input on a stopped engine
  int32_t other;   // differs from stored after the clamp: refused while active
};

// One setting: its setter and getter through int32_t, with what the stopped engine stores.
#define KURA_SETTING(prop, cast)                           \
  [](TKuraEngine& e, int32_t v) { e.Set##prop(cast(v)); }, \
      [](const TKuraEngine& e) { return int64_t(e.prop()); }

// The second macro argument is pasted in front of (v): left empty it passes the int32_t as it is,
// a type name makes a cast, and "0 !=" turns the number into a bool. Inputs below a minimum come
// back raised, such as 3 buffers becoming 16 or -5 bytes becoming 32768. Out-of-range input is not
// always clamped to the nearest limit: a threshold of 150 reads back as 1, and a lock count of 0
// as 100.
const std::vector<NumberCase>& numberCases() {
  static const std::vector<NumberCase> cases = {
      {"MaxTableDataBufferSize", KURA_SETTING(MaxTableDataBufferSize, ), 32768, 100, 8192, 60000},
      {"MaxTableDataBufferSize above", KURA_SETTING(MaxTableDataBufferSize, ), 32768, 9000, 9000,
       60000},
      {"MaxTableDataBufferCount", KURA_SETTING(MaxTableDataBufferCount, ), 8192, 3, 16, 60000},
      {"MaxTableIndexBufferSize", KURA_SETTING(MaxTableIndexBufferSize, ), 65536, 1000, 32768,
       60000},
      {"MaxTableIndexBufferSize negative", KURA_SETTING(MaxTableIndexBufferSize, ), 65536, -5,
       32768, 60000},
      {"MaxTableIndexBufferCount", KURA_SETTING(MaxTableIndexBufferCount, ), 8192, 1, 8, 60000},
      {"MaxTableBlobBufferSize", KURA_SETTING(MaxTableBlobBufferSize, ), 32768, 0, 8192, 60000},
      {"MaxTableBlobBufferCount", KURA_SETTING(MaxTableBlobBufferCount, ), 8192, 31, 32, 60000},
      {"TableFilterIndexThreshhold", KURA_SETTING(TableFilterIndexThreshhold, uint8_t), 1, 100, 100,
       5},
      {"TableFilterIndexThreshhold over 100", KURA_SETTING(TableFilterIndexThreshhold, uint8_t), 1,
       150, 1, 5},
      {"TableReadLockWaitTime", KURA_SETTING(TableReadLockWaitTime, uint16_t), 3, 7, 7, 60000},
      {"TableWriteLockWaitTime", KURA_SETTING(TableWriteLockWaitTime, uint16_t), 3, 8, 8, 60000},
      {"TableTransLockWaitTime", KURA_SETTING(TableTransLockWaitTime, uint16_t), 3, 9, 9, 60000},
      {"TableReadLockRetryCount", KURA_SETTING(TableReadLockRetryCount, uint16_t), 32768, 2, 2,
       60000},
      {"TableWriteLockRetryCount", KURA_SETTING(TableWriteLockRetryCount, uint16_t), 32768, 3, 3,
       60000},
      {"TableTransLockRetryCount", KURA_SETTING(TableTransLockRetryCount, uint16_t), 32768, 4, 4,
       60000},
      {"TableMaxReadLockCount", KURA_SETTING(TableMaxReadLockCount, uint16_t), 100, 50, 50, 60000},
      {"TableMaxReadLockCount zero", KURA_SETTING(TableMaxReadLockCount, uint16_t), 100, 0, 100, 7},
      {"LargeFileSupport", KURA_SETTING(LargeFileSupport, 0 !=), 0, 1, 1, 0},
      {"CreateTempTablesInDatabase", KURA_SETTING(CreateTempTablesInDatabase, 0 !=), 0, 1, 1, 0},
  };
  return cases;
}
#undef KURA_SETTING

using EngineSettingsTest = ComponentsTest;

TEST_F(EngineSettingsTest, NumbersClampIgnoreAndRefuseWhileActive) {
  TKuraEngine& engine = *kura::Engine;
  for (const NumberCase& c : numberCases()) {
    SCOPED_TRACE(c.name);
    // The engine is shared by the rows, so each one has to begin from the defaults; the next check
    // would otherwise see values left by the row before.
    resetEngine();
    EXPECT_EQ(c.get(engine), c.defaultValue);
    c.set(engine, c.input);
    EXPECT_EQ(c.get(engine), c.stored);
    // From here the setter compares instead of storing. In the first row 100 becomes 8192 again
    // and equals the stored value, so it passes, while 60000 differs and is refused.
    engine.SetActive(true);
    // The same value, compared after clamping, passes while the engine runs.
    EXPECT_NO_THROW(c.set(engine, c.input));
    // Written as try and catch because the message is checked as well as the exception type.
    try {
      c.set(engine, c.other);
      ADD_FAILURE() << "accepted while active";
    } catch (const kura::EDatabaseError& error) {
      EXPECT_STREQ(error.what(), kEngineActive);
    }
    // A refused change must leave the old value in place, not a partly applied one.
    EXPECT_EQ(c.get(engine), c.stored);
    engine.SetActive(false);
  }
}

// Extensions may be given with or without the point: "abc" is stored as ".abc", while ".xyz" gets
// no second point. Since the comparison happens after this step, "xyz" counts as unchanged on a
// running engine that holds ".xyz".
TEST_F(EngineSettingsTest, ExtensionsGetALeadingPoint) {
  TKuraEngine& engine = *kura::Engine;
  const struct {
    TKuraEngine::TExtension which;
    const char* defaultValue;
  } extensions[] = {
      {TKuraEngine::exData, ".dat"},        {TKuraEngine::exIndex, ".idx"},
      {TKuraEngine::exBlob, ".blb"},        {TKuraEngine::exDataBackup, ".dbk"},
      {TKuraEngine::exIndexBackup, ".ibk"}, {TKuraEngine::exBlobBackup, ".bbk"},
      {TKuraEngine::exDataUpgrade, ".dup"}, {TKuraEngine::exIndexUpgrade, ".iup"},
      {TKuraEngine::exBlobUpgrade, ".bup"}, {TKuraEngine::exDataTemp, ".dat"},
      {TKuraEngine::exIndexTemp, ".idx"},   {TKuraEngine::exBlobTemp, ".blb"},
  };
  // Every extension ends the loop as ".xyz", which the checks on the running engine below rely on.
  for (const auto& e : extensions) {
    EXPECT_EQ(engine.Extension(e.which), e.defaultValue);
    engine.SetExtension(e.which, "abc");
    EXPECT_EQ(engine.Extension(e.which), ".abc");
    engine.SetExtension(e.which, ".xyz");
    EXPECT_EQ(engine.Extension(e.which), ".xyz");
  }
  // The engine's own settings hold what was stored.
  EXPECT_EQ(engine.Instance().Engine().Settings().TableBlobTempExtension, ".xyz");
  engine.SetActive(true);
  EXPECT_NO_THROW(engine.SetExtension(TKuraEngine::exData, "xyz"));  // ".xyz" again
  EXPECT_THROW(engine.SetExtension(TKuraEngine::exData, ".dat"), kura::EDatabaseError);
  EXPECT_EQ(engine.Extension(TKuraEngine::exData), ".xyz");
}

TEST_F(EngineSettingsTest, TextsVersionTypeAndServerSettings) {
  TKuraEngine& engine = *kura::Engine;
  EXPECT_EQ(engine.EngineVersion(), "4.39 Build 1");
  // The version setter accepts any text and changes nothing, so the property can be assigned
  // without an error.
  engine.SetEngineVersion("9.99");
  EXPECT_EQ(engine.EngineVersion(), "4.39 Build 1");
  EXPECT_EQ(engine.LockFileName(), "kura.lck");
  EXPECT_EQ(engine.EngineSignature(), "KURA_SIG");
  EXPECT_TRUE(engine.FilterRecordCounts());
  EXPECT_EQ(engine.EngineType(), kura::TEngineType::etClient);

  engine.SetLockFileName("other.lck");
  engine.SetEngineSignature("MY_SIG");
  EXPECT_EQ(engine.Instance().Engine().EngineSignature(), "MY_SIG");
  kura::TServerSettings server;
  server.ServerName = "Test";
  engine.SetServerSettings(server);
  EXPECT_EQ(engine.ServerSettings().ServerName, "Test");
  // Switching to the server type is refused even though the engine is still stopped, unlike the
  // settings above, which can be changed in this state.
  EXPECT_THROW(engine.SetEngineType(kura::TEngineType::etServer), kura::EDatabaseError);
  EXPECT_EQ(engine.EngineType(), kura::TEngineType::etClient);

  // Changing the lock file after a session was activated is refused; the same value is not.
  kura::Session()->SetActive(true);
  EXPECT_TRUE(engine.Active());
  EXPECT_NO_THROW(engine.SetLockFileName("other.lck"));
  try {
    engine.SetLockFileName("third.lck");
    ADD_FAILURE() << "accepted while active";
  } catch (const kura::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), kEngineActive);
  }
  // The refused name must not have replaced the earlier one.
  EXPECT_EQ(engine.LockFileName(), "other.lck");
  EXPECT_THROW(engine.SetEngineSignature("X"), kura::EDatabaseError);
  // The local copy is changed so that it differs from the stored settings; the refusal is then
  // about a real change.
  server.ServerName = "Other";
  EXPECT_THROW(engine.SetServerSettings(server), kura::EDatabaseError);
  // Stored without a check.
  engine.SetFilterRecordCounts(false);
  EXPECT_FALSE(engine.FilterRecordCounts());
  engine.SetFilterRecordCounts(true);

  // Stopping the engine deactivates the sessions.
  engine.SetActive(false);
  EXPECT_FALSE(kura::Session()->Active());
  // Possible only now that the engine is stopped again; it removes the server name "Test" from the
  // shared engine.
  engine.SetServerSettings(kura::TServerSettings{});
}

// Starting and stopping are idempotent: two calls to SetActive(true) followed by two with false
// give one startup and one shutdown event. Handlers receive the engine instance as sender, not the
// TKuraEngine component.
TEST_F(EngineSettingsTest, StartupAndShutdownEventsAndTheStartingLockFile) {
  TKuraEngine& engine = *kura::Engine;
  std::vector<std::string> calls;
  engine.SetOnStartup([&](kura::TObject* sender) {
    EXPECT_EQ(sender, &engine.Instance());
    calls.push_back("startup");
  });
  engine.SetOnShutdown([&](kura::TObject*) { calls.push_back("shutdown"); });
  // Set before the start, so the running data engine must show this name in its own settings.
  engine.SetLockFileName("mine.lck");
  engine.SetActive(true);
  engine.SetActive(true);
  EXPECT_EQ(engine.Instance().Engine().Settings().LockFileName, "mine.lck");
  engine.SetActive(false);
  engine.SetActive(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"startup", "shutdown"}));
  // The handlers hold a reference to the local calls vector and would dangle if the shared engine
  // kept them after this test.
  engine.SetOnStartup(nullptr);
  engine.SetOnShutdown(nullptr);
}

TEST_F(EngineSettingsTest, ClearingTheCompressionHandlersRestoresZlib) {
  TKuraEngine& engine = *kura::Engine;
  kura::TDataEngine& data = engine.Instance().Engine();
  const std::vector<uint8_t> input(1000, 'a');
  int compressCalls = 0, decompressCalls = 0;
  // This handler only copies, so output equal to the input shows that it was used in place of
  // zlib; real compression of 1000 equal bytes would give something shorter.
  engine.SetOnCompress([&](kura::TObject* sender, const uint8_t* in, uint32_t length, int,
                           std::vector<uint8_t>& out) {
    EXPECT_EQ(sender, &engine.Instance());
    ++compressCalls;
    out.assign(in, in + length);
    return true;
  });
  engine.SetOnDecompress(
      [&](kura::TObject*, const uint8_t* in, uint32_t length, std::vector<uint8_t>& out) {
        ++decompressCalls;
        out.assign(in, in + length);
        return true;
      });
  EXPECT_EQ(data.CompressBuffer(input.data(), uint32_t(input.size()), 6), input);
  EXPECT_EQ(data.DecompressBuffer(input.data(), uint32_t(input.size())), input);
  EXPECT_EQ(compressCalls, 1);
  EXPECT_EQ(decompressCalls, 1);

  // Passing nullptr does not leave the engine without compression: the built-in pair takes over
  // again, and both directions have to be cleared together for the round trip below to match.
  engine.SetOnCompress(nullptr);
  engine.SetOnDecompress(nullptr);
  const std::vector<uint8_t> packed = data.CompressBuffer(input.data(), uint32_t(input.size()), 6);
  EXPECT_LT(packed.size(), input.size() / 10);  // zlib shrinks the run
  EXPECT_EQ(data.DecompressBuffer(packed.data(), uint32_t(packed.size())), input);
  // Counts still at 1 prove that the cleared handlers were not called for the second round trip.
  EXPECT_EQ(compressCalls, 1);
  EXPECT_EQ(decompressCalls, 1);
}

TEST_F(EngineSettingsTest, TextIndexHandlersReachTheEngine) {
  TKuraEngine& engine = *kura::Engine;
  kura::TDataEngine& data = engine.Instance().Engine();
  // The text is changed in place through the reference, and the table name in front shows that the
  // arguments arrive in the right order: "t" and "abc" give "t:abc".
  engine.SetOnTextIndexFilter([](kura::TObject*, const std::string& table, const std::string&,
                                 std::string& text) { text = table + ":" + text; });
  // The decision goes back through the include reference, which FilterWord then returns.
  engine.SetOnTextIndexTokenFilter([](kura::TObject*, const std::string&, const std::string&,
                                      const std::string& token,
                                      bool& include) { include = token != "skip"; });
  EXPECT_EQ(data.FilterText("t", "f", "abc"), "t:abc");
  EXPECT_FALSE(data.FilterWord("t", "f", "skip"));
  EXPECT_TRUE(data.FilterWord("t", "f", "keep"));
  engine.SetOnTextIndexFilter(nullptr);
  engine.SetOnTextIndexTokenFilter(nullptr);
  // Without handlers the text passes unchanged and even "skip" is accepted as a word.
  EXPECT_EQ(data.FilterText("t", "f", "abc"), "abc");
  EXPECT_TRUE(data.FilterWord("t", "f", "skip"));
}

using SessionRegistryTest = ComponentsTest;

// Covers lookup and numbering. FindSession returns null for an unknown name where GetSession
// raises an error, names ignore case, and an empty name stands for the default session.
TEST_F(SessionRegistryTest, FindGetAndNumbers) {
  kura::TKuraEngineInstance& instance = *kura::EngineInstance;
  ASSERT_NE(kura::Session(), nullptr);
  EXPECT_EQ(kura::Session()->SessionName(), "Default");
  EXPECT_EQ(kura::DefaultSession(), kura::Session());
  EXPECT_EQ(instance.Sessions().front(), kura::Session());
  EXPECT_EQ(instance.FindSession(""), kura::Session());
  EXPECT_EQ(instance.FindSession("DEFAULT"), kura::Session());
  EXPECT_EQ(instance.FindSession("none"), nullptr);
  try {
    instance.GetSession("none");
    ADD_FAILURE() << "no error";
  } catch (const kura::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Session name 'none' is not valid");
  }

  const int first = instance.AllocSessionNumber();
  const int second = instance.AllocSessionNumber();
  EXPECT_EQ(second, first + 1);
  instance.FreeSessionNumber(first);
  // A released number is handed out again before a new higher one: with first and second taken,
  // freeing first makes it the next result.
  EXPECT_EQ(instance.AllocSessionNumber(), first);
  // A number that was never allocated, here -1, is tolerated; an exception would fail the test.
  instance.FreeSessionNumber(-1);
  instance.FreeSessionNumber(first);
  instance.FreeSessionNumber(second);

  // Created without an owner, so the test has to free it. The session can be found by name without
  // being activated, and freeing it takes it out of the registry, which would otherwise hold a
  // dead pointer.
  auto* session = new kura::TKuraSession(nullptr);
  session->SetSessionName("Mine");
  EXPECT_EQ(kura::Engine->GetSession("mine"), session);
  kura::FreeComponent(session);
  EXPECT_EQ(instance.FindSession("Mine"), nullptr);
}

}  // namespace
}  // namespace kiwa_test
