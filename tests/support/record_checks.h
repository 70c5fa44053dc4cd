// Test support for record tests between processes: starting and killing the helper program of a
// test folder, and checking the book table (record_table.h) afterwards.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_table.h"
#include "tests/support/record_table.h"

extern char** environ;

namespace kiwa_test {

// Starts program of the test folder with arguments (posix_spawn: it shares neither descriptors
// nor lock lists with us). With output, its stdout goes to a pipe whose read end is returned
// there. -1 when it could not start.
inline pid_t SpawnHelper(const std::string& program, const std::vector<std::string>& arguments,
                         int* output = nullptr) {
  std::string path = std::string(KIWA_TEST_BIN_DIR) + "/" + program;
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv{path.data()};
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeEnds[2] = {-1, -1};
  if (output != nullptr) {
    if (pipe(pipeEnds) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  }
  pid_t child = -1;
  if (posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) {
    close(pipeEnds[1]);
    *output = pipeEnds[0];
  }
  return child;
}

// The child's exit code; -1 when it did not exit normally.
inline int WaitHelper(pid_t child) {
  int status = 0;
  if (child <= 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the commit numbers child writes on output and kills it with SIGKILL right after a random
// one of the first 40; returns the last number read.
inline int KillAfterRandomCommit(pid_t child, int output) {
  std::mt19937 random(std::random_device{}());
  int killAfter = std::uniform_int_distribution<int>(1, 40)(random);
  FILE* lines = fdopen(output, "r");
  int reported = 0;
  char line[32];
  while (reported < killAfter && std::fgets(line, sizeof line, lines) != nullptr) {
    reported = std::atoi(line);
  }
  kill(child, SIGKILL);
  WaitHelper(child);
  std::fclose(lines);
  return reported;
}

// Waits up to ten seconds for path to appear.
inline bool WaitForFile(const std::filesystem::path& path) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::filesystem::exists(path);
}

// Checks that every active record of the book table has a unique RecordID and exactly its keys
// in both indexes; returns the names of the active records.
inline std::set<std::string> CheckBookTable(kura::TDataCursor& cursor) {
  cursor.Refresh();
  kura::TDataFile& data = *cursor.Table()->DataFile();
  uint32_t count = data.Header().nextRecordNumber - 1;
  std::set<uint32_t> ids;
  std::set<std::string> names;
  std::vector<uint8_t> key(kura::kMaxIndexKeySize, 0);
  for (uint32_t n = 1; n <= count; ++n) {
    cursor.PlaceOnRecord(n);
    const std::vector<uint8_t>& record = cursor.CurrentRecord();
    if (record[0] == kura::kRecordStatusDeleted) continue;
    EXPECT_TRUE(ids.insert(kura::TDataCursor::GetRecordID(record.data())).second) << n;
    names.insert(GetText(cursor, record, 1));
    for (int slot : {0, 1}) {
      cursor.SetCurrentIndex(slot);
      cursor.BuildKey(record.data(), key.data());
      EXPECT_TRUE(cursor.Tree().FindKeyOfRecord(key.data(), n)) << n << " in " << slot;
    }
  }
  EXPECT_EQ(ids.size(), data.Header().activeRecordCount);
  for (int slot : {0, 1}) {
    cursor.SetCurrentIndex(slot);
    uint64_t counted = 0;
    uint32_t root = cursor.Tree().GetRootPage();
    if (root != 0) {
      EXPECT_TRUE(cursor.Tree().VerifySubtree(root, nullptr, nullptr, count, &counted));
    }
    EXPECT_EQ(counted, ids.size()) << "keys of index " << slot;
  }
  return names;
}

// Every reported commit "C-1".."C-reported" is in names, and the writer's later commits, if any,
// follow without a gap: names are "C-1".."C-m".
inline void ExpectWholeCommits(const std::set<std::string>& names, int reported) {
  EXPECT_GE(names.size(), static_cast<size_t>(reported));
  for (size_t i = 1; i <= names.size(); ++i) {
    EXPECT_EQ(names.count("C-" + std::to_string(i)), 1u) << "commit " << i << " of " << reported;
  }
}

}  // namespace kiwa_test
