/*
 * Drives one engine object from the outside: raising errors, starting and stopping, opening
 * registered files, compressing buffers and handing out sessions. Each test builds its own
 * TDataEngine on the stack, so what can pass from one test to the next is process-wide state, such
 * as the last OS error and the object given to SetDataEngine. Custom functions and files are used
 * after Startup, while raising errors and making sessions work here without it. Shutdown has to
 * empty the function list, both file registries and the session list.
 */
#include "engine/storage/engine_object/data_engine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "engine/library/engine_error_codes.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/component_services.h"
#include "platform/os_error_codes.h"
#include "platform/os_errors.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

// Stands in for the component layer's custom-function list provider.
class FakeFunctionProvider : public ICustomFunctionListProvider {
 public:
  // Number of blocks handed back. It may exceed maxCount, to check that the engine does its own
  // trimming.
  size_t count = 2;
  // When set, the throw comes after the resize, so the engine is left holding a partly loaded list
  // that it has to clear itself.
  bool fail = false;
  void ProvideCustomFunctions(std::vector<TCustomFunctionBlock>& blocks, size_t maxCount) override {
    // Checked on each call, so a restart or an earlier failure that left old blocks behind shows
    // up here.
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(maxCount, kMaxCustomFunctions);
    blocks.resize(count);
    if (fail) throw std::runtime_error("provider failed");
  }
};

// Raises the error and returns a copy of the exception, so callers can inspect it after the
// handler has ended. ADD_FAILURE is used because FAIL() returns from the function without a value
// and would not compile here; the last return only satisfies the signature.
EKuraEngineError catchRaise(TDataEngine& engine, const TErrorContext& details) {
  try {
    engine.RaiseError(details);
  } catch (const EKuraEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "RaiseError returned";
  return EKuraEngineError(details, "");
}

TEST(DataEngine, RaiseErrorCopiesTheContextIntoTheException) {
  TDataEngine engine;
  TErrorContext details;
  details.errorCode = KURA_HEADERCORRUPT;
  details.tableName = "x";
  details.databaseName = "db";
  details.line = 5;
  details.sessionId = 9;
  EKuraEngineError e = catchRaise(engine, details);
  EXPECT_STREQ(e.what(), "Kura Engine Error # 8961 Header information corrupt in the table 'x'");
  EXPECT_EQ(e.ErrorCode(), 8961);
  EXPECT_EQ(e.MessageText(), "Header information corrupt in the table 'x'");
  EXPECT_EQ(e.Context().tableName, "x");
  EXPECT_EQ(e.Context().databaseName, "db");
  EXPECT_EQ(e.Context().line, 5);
  EXPECT_EQ(e.Context().sessionId, 0);  // the exception does not carry the session

  // The engine keeps the last error, session included, until the next one.
  EXPECT_EQ(engine.ErrorContext().tableName, "x");
  EXPECT_EQ(engine.ErrorContext().sessionId, 9);
  engine.ClearErrorContext();
  EXPECT_EQ(engine.ErrorContext().tableName, "");

  // The short form raises with the table name alone, replacing the whole previous context.
  try {
    engine.RaiseError(KURA_BOF);
    FAIL();
  } catch (const EKuraEngineError& e) {
    EXPECT_STREQ(e.what(),
                 "Kura Engine Error # 8705 Beginning of table '' unexpectedly encountered");
    EXPECT_EQ(e.Context().databaseName, "");
  }
}

TEST(DataEngine, EachExceptionCarriesItsOwnContextUnderConcurrentRaises) {
  TDataEngine engine;
  // Both threads share one engine and so one stored last error, which may belong to the other
  // thread at any moment. That is why the exception is checked and not engine.ErrorContext(). Each
  // thread has its own counter, read only after the joins, so no lock is needed.
  auto raiseMany = [&engine](const std::string& table, int* mismatches) {
    TErrorContext details;
    details.errorCode = KURA_TABLEFULL;
    details.tableName = table;
    for (int i = 0; i < 500; ++i) {
      EKuraEngineError e = catchRaise(engine, details);
      // The context and the finished text are tested separately, since either could pick up the
      // other thread's table name.
      if (e.Context().tableName != table ||
          e.MessageText().find("'" + table + "'") == std::string::npos) {
        ++*mismatches;
      }
    }
  };
  int mismatchesA = 0, mismatchesB = 0;
  std::thread a(raiseMany, "alpha", &mismatchesA);
  std::thread b(raiseMany, "beta", &mismatchesB);
  a.join();
  b.join();
  EXPECT_EQ(mismatchesA + mismatchesB, 0);
}

TEST(DataEngine, CapturedErrorsTravelWithTheNextErrorOnly) {
  TDataEngine engine;
  SetLastOSError(EACCES);
  // Capturing returns the mapped code and also keeps it in the engine for the next raise.
  EXPECT_EQ(engine.CaptureOSError(), 11013);
  engine.CaptureSocketError(10054);
  TErrorContext details;
  details.errorCode = KURA_READERR;
  details.tableName = "t";
  EKuraEngineError first = catchRaise(engine, details);
  EXPECT_EQ(first.Context().osErrorCode, 11013);
  EXPECT_EQ(first.Context().socketErrorCode, 10054);
  // The same details are raised again. The first raise used up both captured codes, so this one
  // reports zeros.
  EKuraEngineError second = catchRaise(engine, details);
  EXPECT_EQ(second.Context().osErrorCode, 0);
  EXPECT_EQ(second.Context().socketErrorCode, 0);

  // An unmapped system error prints its own code, 11047.
  SetLastOSError(EIO);
  details.errorCode = static_cast<uint16_t>(engine.CaptureOSError());
  EXPECT_STREQ(catchRaise(engine, details).what(),
               "Kura Engine Error # 11047 An unknown operating system error 11047 occurred with "
               "the table or backup file 't'");
}

TEST(DataEngine, LibraryErrorsGetTheTableMessagesWhileTheEngineExists) {
  TErrorContext details;
  details.errorCode = KURA_KEYVIOL;
  details.indexName = "byDate";
  details.tableName = "yotei";
  {
    // The inner block ends the engine's life before the last check below. EngineRaiseError takes
    // no engine argument, so the link between the two has to be undone by the destructor.
    TDataEngine engine;
    engine.Startup("kura.lck");
    try {
      EngineRaiseError(details);
      FAIL();
    } catch (const EKuraEngineError& e) {
      EXPECT_EQ(e.MessageText(), "Duplicate key found in the index 'byDate' of the table 'yotei'");
    }
  }
  // The destroyed engine no longer formats library errors.
  EXPECT_THROW(EngineRaiseError(details), EKuraEngineError);
}

TEST(DataEngine, StartupAndShutdown) {
  TDataEngine engine;
  FakeFunctionProvider provider;
  // Set before Startup, which calls the provider. The hook survives Shutdown, so the later changes
  // to provider.fail and provider.count take effect without setting it again.
  engine.SetCustomFunctionListHook(&provider);
  engine.Startup("other.lck");
  EXPECT_TRUE(engine.Active());
  EXPECT_EQ(engine.Settings().LockFileName, "other.lck");
  EXPECT_EQ(engine.CustomFunctions().size(), 2u);
  engine.Shutdown();
  EXPECT_FALSE(engine.Active());
  EXPECT_TRUE(engine.CustomFunctions().empty());

  // A second start loads afresh; a provider that fails leaves the engine inactive and empty.
  engine.Startup("kura.lck");
  EXPECT_EQ(engine.CustomFunctions().size(), 2u);
  engine.Shutdown();
  provider.fail = true;
  EXPECT_THROW(engine.Startup("kura.lck"), std::runtime_error);
  EXPECT_FALSE(engine.Active());
  EXPECT_TRUE(engine.CustomFunctions().empty());

  // The engine takes no more than the room it offers.
  provider.fail = false;
  provider.count = kMaxCustomFunctions + 5;
  engine.Startup("kura.lck");
  EXPECT_EQ(engine.CustomFunctions().size(), kMaxCustomFunctions);
}

TEST(DataEngine, FileOperationsUseTheEnginesRegistriesAndShutdownEmptiesThem) {
  kiwa_test::TempFolder temp;
  // The folder is made before the first c: path is used.
  std::filesystem::create_directories(temp.DriveC());
  TDataEngine engine;
  engine.Startup("kura.lck");
  TBaseFile* disk = nullptr;
  TBaseFile* memory = nullptr;
  // A result above zero means success, and a refusal comes back as a negated error code. ASSERT
  // stops the test here because the memory pointer is used further down.
  ASSERT_GT(engine.CreateRegisteredFile("c:\\a.dat", false, false, false, disk), 0);
  ASSERT_GT(engine.CreateRegisteredFile("c:\\a.dat", true, false, false, memory), 0);
  EXPECT_NE(disk, memory);  // one registry per kind: the same name is two files
  size_t index = 0;
  // The lookup ignores case: the file was created as c:\a.dat.
  EXPECT_TRUE(engine.FindFile("C:\\A.DAT", false, index));
  EXPECT_TRUE(engine.FileExists("c:\\a.dat", true));
  // A second creator of an open name is refused, in the registry it names.
  TBaseFile* again = nullptr;
  EXPECT_EQ(engine.CreateRegisteredFile("c:\\a.dat", true, false, false, again), -KURA_OSEACCES);
  EXPECT_EQ(engine.CloseRegisteredFile(memory, true, 1), 0);
  // rfind with position 0 can match only at the start, so a result of 0 means the name begins with
  // the folder.
  EXPECT_EQ(engine.MakeTempFileName("c:\\", ".tmp", true).rfind("c:\\", 0), 0u);

  // Whole-buffer compression goes through the engine's hooks.
  const uint8_t text[] = "yotei yotei yotei yotei";
  // sizeof text is 24, the 23 characters plus the terminating zero. Below, a limit of 24 therefore
  // passes and a limit of 23 throws.
  std::vector<uint8_t> packed = engine.CompressBuffer(text, sizeof text, 6);
  EXPECT_EQ(engine.DecompressBuffer(packed.data(), static_cast<uint32_t>(packed.size())),
            std::vector<uint8_t>(text, text + sizeof text));
  // A limit stops the output at that many bytes: exactly enough passes, one byte less fails.
  EXPECT_EQ(
      engine.DecompressBuffer(packed.data(), static_cast<uint32_t>(packed.size()), sizeof text)
          .size(),
      sizeof text);
  EXPECT_THROW(
      engine.DecompressBuffer(packed.data(), static_cast<uint32_t>(packed.size()), sizeof text - 1),
      EKuraEngineError);
  // The packed bytes are still valid, so the error can come only from the hook's false result,
  // which the engine turns into an exception.
  engine.SetDecompressHook([](const uint8_t*, uint32_t, std::vector<uint8_t>&) { return false; });
  try {
    engine.DecompressBuffer(packed.data(), static_cast<uint32_t>(packed.size()));
    FAIL();
  } catch (const EKuraEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KURA_UNCOMPRESS);
  }

  // The disk file was never closed above, so Shutdown itself has to drop it from the registry.
  engine.Shutdown();
  EXPECT_EQ(engine.FileRegistry(false).Count(), 0u);
  EXPECT_EQ(engine.FileRegistry(true).Count(), 0u);  // memory files do not outlive the engine
  EXPECT_FALSE(engine.FileExists("c:\\a.dat", true));
}

TEST(DataEngine, SessionsAreMadeAndFreedByTheEngine) {
  TDataEngine engine;
  engine.SetEngineSignature("YOTEI_SIG");
  TDataSession& first = engine.CreateSession();
  TDataSession& second = engine.CreateSession();
  EXPECT_EQ(&first.Engine(), &engine);
  EXPECT_EQ(engine.Sessions().Count(), 2u);
  EXPECT_EQ(engine.Sessions().IndexOf(&second), 1);
  TDataEngine other;
  TDataSession& stranger = other.CreateSession();
  EXPECT_FALSE(engine.FreeSession(&stranger));  // not in this engine's list: left alone
  EXPECT_EQ(other.Sessions().Count(), 1u);
  // This ends the session's life, so the reference first must not be used afterwards. The second
  // session moves up from index 1 to 0.
  EXPECT_TRUE(engine.FreeSession(&first));
  EXPECT_EQ(engine.Sessions().IndexOf(&second), 0);
  // Frees the session that is left, although Startup was never called on this engine.
  engine.Shutdown();
  EXPECT_EQ(engine.Sessions().Count(), 0u);
}

TEST(DataEngine, DataEngineReturnsTheRegisteredObject) {
  SetDataEngine(nullptr);
  EXPECT_THROW(DataEngine(), std::logic_error);
  TDataEngine engine;
  SetDataEngine(&engine);
  EXPECT_EQ(&DataEngine(), &engine);
  // Unregisters the engine before it goes out of scope; otherwise the global pointer would refer
  // to a destroyed object.
  SetDataEngine(nullptr);
}

}  // namespace
}  // namespace kura
