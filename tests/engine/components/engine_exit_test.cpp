#include <gtest/gtest.h>

#include <filesystem>

#include "engine/library/paths.h"
#include "tests/support/record_checks.h"
#include "tests/support/temp_folder.h"

namespace kiwa_test {
namespace {

// The program ends with sessions, a database and a table open: freeing the engine component at
// exit releases them all (the sanitizer's leak check fails the helper otherwise).
TEST(EngineExit, FreeingTheEngineWithSessionsAndDatabasesOpenLeaksNothing) {
  TempFolder folder;
  std::filesystem::create_directories(folder.Path() / "data");
  const pid_t child =
      SpawnHelper("engine_exit", {kura::ForwardToBackSlashes((folder.Path() / "data").string())});
  ASSERT_GT(child, 0);
  EXPECT_EQ(WaitHelper(child), 0);
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "data" / "open.dat"));
}

}  // namespace
}  // namespace kiwa_test
