// Shared pieces of the operating-system layer tests: a fixture with drive c: in a fresh temporary
// folder, and a runner for the lock_probe program, a separately started process.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os_error_codes.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace kiwa_test {

// What an open or a lock answers: success, or a sharing conflict as its operating-system error.
inline constexpr int kOK = 0;
inline constexpr int kConflict = kura::KURA_OSEACCES - 11000;

class OSFolderTest : public ::testing::Test {
 protected:
  OSFolderTest() { std::filesystem::create_directories(temp_.DriveC()); }

  // Writes a Linux file under drive c: with the given contents.
  void WriteFile(const std::string& relative, const std::string& contents) {
    std::ofstream(temp_.DriveC() / relative, std::ios::binary) << contents;
  }

  std::string ReadFile(const std::string& relative) {
    std::ifstream in(temp_.DriveC() / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempFolder temp_;
};

// Runs the helper program of this test folder named program with arguments in a new process
// (posix_spawn: it shares neither our descriptors nor our lock lists) and returns its exit code,
// or -1 when it could not run.
inline int RunHelper(const std::string& program, const std::vector<std::string>& arguments) {
  std::string path = std::string(KIWA_TEST_BIN_DIR) + "/" + program;
  std::vector<char*> argv{path.data()};
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child;
  if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs lock_probe with arguments: 0 success, 13 conflict, 10 missing.
inline int RunProbe(const std::vector<std::string>& arguments) {
  return RunHelper("lock_probe", arguments);
}

}  // namespace kiwa_test
