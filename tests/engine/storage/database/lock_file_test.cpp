// Lock file: the bytes of the table list, the lock regions, locks shared and refused between
// sessions and processes, database-wide locks and the disabled mode.
#include "engine/storage/database/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "tests/platform/os_test_support.h"
#include "tests/support/kernel_locks.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

// Gives each test its own temporary folder with a db directory, and one registry, one set of
// settings and one layout for the sessions it opens. Two results of open() in one test therefore
// stand for two sessions of the same process, which can refuse each other's locks.
class LockFileTest : public ::testing::Test {
 protected:
  LockFileTest() {
    std::filesystem::create_directories(temp_.DriveC() / "db");
    // Few retries and the short waits below let an expected refusal end quickly, since many tests
    // provoke one on purpose.
    for (uint16_t* retries :
         {&settings_.TableReadLockRetryCount, &settings_.TableWriteLockRetryCount,
          &settings_.TableTransLockRetryCount}) {
      *retries = 2;
    }
    settings_.TableReadLockWaitTime = 1;
    settings_.TableWriteLockWaitTime = 1;
    settings_.TableTransLockWaitTime = 1;
  }

  // A session's view of the database c:\db (or folder), opened with tables for a new lock file.
  std::unique_ptr<TDataDirectoryLocks> open(const std::vector<std::string>& tables = {},
                                            const std::string& folder = "c:\\db",
                                            bool inMemory = false) {
    // The table names count only when the lock file does not exist yet; on an existing file they
    // are ignored, so open({"Zeta"}) after a file with three tables still shows three slots.
    auto locks = std::make_unique<TDataDirectoryLocks>(services_, settings_, layout_, "Db", folder,
                                                       inMemory);
    locks->Open(tables);
    return locks;
  }

  // Reads the file afresh on each call; a file that cannot be opened gives an empty vector.
  std::vector<uint8_t> fileBytes() const {
    std::ifstream in(temp_.DriveC() / "db" / "kura.lck", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Returns 0 when the action throws nothing, so a lock that was wrongly granted shows up as 0
  // against the expected code. Other exception types pass through and fail the test.
  static uint16_t errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EKuraEngineError& error) {
      return error.ErrorCode();
    }
    return 0;
  }

  // Declared first, so it exists before the constructor body makes db in it and is destroyed after
  // the other members.
  kiwa_test::TempFolder temp_;
  TFileServices services_;
  TEngineSettings settings_;
  // The lock_file helper computes its layout with the same argument, so both processes lock the
  // same byte offsets.
  TLockLayout layout_ = ComputeLockLayout(false);
};

TEST_F(LockFileTest, ListBytesWhenMadeAndWhenATableIsAdded) {
  auto locks = open({"Alpha", "Beta"});
  EXPECT_FALSE(locks->Disabled());
  // Two little-endian 32-bit numbers, then each name behind its length byte. The first number is
  // the change counter, 1 for a new file; the second is 15, the bytes from itself to the end: 4 +
  // 6 for Alpha + 5 for Beta.
  std::vector<uint8_t> made{1,   0,   0,   0,   15, 0,   0,   0,   5,  'A',
                            'l', 'p', 'h', 'a', 4,  'B', 'e', 't', 'a'};
  EXPECT_EQ(fileBytes(), made);

  TDataTableLocks& gamma = locks->FindOrAddTable("Gamma");
  EXPECT_EQ(gamma.Slot(), 3);
  // Adding Gamma moves the counter to 2 and the size from 15 to 21, one length byte and five
  // letters more; the earlier names keep their places and so their slots.
  std::vector<uint8_t> added{2,   0, 0,   0,   21,  0,   0, 0,   5,   'A', 'l', 'p', 'h',
                             'a', 4, 'B', 'e', 't', 'a', 5, 'G', 'a', 'm', 'm', 'a'};
  EXPECT_EQ(fileBytes(), added);

  // Another session reads the same slots; names are found without regard to case.
  auto other = open({"Zeta"});
  ASSERT_EQ(other->SlotCount(), 3u);
  EXPECT_EQ(other->ChangeCounter(), 2u);
  EXPECT_EQ(other->FindOrAddTable("BETA").Slot(), 2);
  EXPECT_EQ(other->FindOrAddTable("Delta").Slot(), 4);
  // The first session finds the slot the other one has just added instead of adding a second, so
  // the counter moves only once, from 2 to 3.
  EXPECT_EQ(locks->FindOrAddTable("delta").Slot(), 4);
  EXPECT_EQ(locks->ChangeCounter(), 3u);
}

TEST_F(LockFileTest, SessionsMakingTheFileAtOnceNumberTablesAlike) {
  constexpr int kSessions = 6;
  for (int round = 0; round < 30; ++round) {
    // Without the file, each round starts with all sessions competing to make it.
    std::filesystem::remove(temp_.DriveC() / "db" / "kura.lck");
    // Separate registries, as separate processes have; each session lists the tables in its own
    // order, so a file replaced after another session read it would number them differently.
    std::vector<std::unique_ptr<TFileServices>> services;
    // Declared after the registries, so the sessions are destroyed before the registries they were
    // made with.
    std::vector<std::unique_ptr<TDataDirectoryLocks>> sessions;
    for (int i = 0; i < kSessions; ++i) {
      services.push_back(std::make_unique<TFileServices>());
      sessions.push_back(std::make_unique<TDataDirectoryLocks>(*services.back(), settings_, layout_,
                                                               "Db", "c:\\db", false));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
      threads.emplace_back([&, i] {
        std::vector<std::string> names{"One", "Two", "Three"};
        // Sessions 0 and 3 start with One, 1 and 4 with Two, 2 and 5 with Three, so each order is
        // used by two sessions.
        std::rotate(names.begin(), names.begin() + i % 3, names.end());
        sessions[i]->Open(names);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& session : sessions) {
      // A session that met the file at the moment it was moved into place still locks in it.
      EXPECT_FALSE(session->Disabled());
      ASSERT_EQ(session->SlotCount(), 3u);
      // A counter of 1 means the list was written once and no session had to add a name
      // afterwards.
      EXPECT_EQ(session->ChangeCounter(), 1u);
      for (size_t k = 1; k <= 3; ++k) {
        EXPECT_EQ(session->SlotAt(k).TableName(), sessions[0]->SlotAt(k).TableName());
      }
    }
  }
  // No file made on the way is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_.DriveC() / "db"), {}), 1);
}

TEST_F(LockFileTest, WriteRegionShowsInKernelLocks) {
  auto locks = open({"Alpha", "Beta"});
  TDataTableLocks& beta = locks->FindOrAddTable("Beta");
  beta.WriteLock(false);
  const std::filesystem::path lockFile = temp_.DriveC() / "db" / "kura.lck";
  struct stat info {};
  ASSERT_EQ(stat(lockFile.c_str(), &info), 0);
  int64_t start = layout_.TableLockRegionStart(2);
  // For slot 2 this is 4294766594. The region is 65535 bytes long, so its last byte, start +
  // 65534, is 4294832128.
  EXPECT_EQ(start, 4294967295LL - 65535 - 4096 - 2 * 65535);
  std::ostringstream wanted;
  // The leading colon keeps the inode from matching the tail of a longer number.
  wanted << ":" << info.st_ino << " " << start << " " << start + 65534;
  const std::vector<std::string> held = kiwa_test::KernelLocksHeld(getpid(), lockFile);
  EXPECT_TRUE(std::any_of(held.begin(), held.end(),
                          [&](const std::string& line) {
                            // OFDLCK marks a lock owned by the open file description, not by the
                            // process, which is what lets two opens within one process conflict.
                            return line.find("OFDLCK") != std::string::npos &&
                                   line.ends_with(wanted.str());
                          }))
      << wanted.str() << " in " << ::testing::PrintToString(held);
  beta.WriteUnlock(false);
}

TEST_F(LockFileTest, ReadLocksShareAndWriteLocksWaitAcrossProcesses) {
  auto locks = open({"Alpha"});
  TDataTableLocks& alpha = locks->FindOrAddTable("Alpha");
  EXPECT_TRUE(alpha.ReadLock());
  // False means this session held the lock already. Repeated calls do not add up: the single
  // ReadUnlock below is enough to let the helper write.
  EXPECT_FALSE(alpha.ReadLock());
  EXPECT_EQ(kiwa_test::RunHelper("lock_file", {"c:\\db", "Alpha", "read", "2"}), 0);
  // The lower-case name must reach the same slot; a slot of its own would let this write through.
  EXPECT_EQ(kiwa_test::RunHelper("lock_file", {"c:\\db", "alpha", "write", "2"}), 227);
  alpha.ReadUnlock();
  EXPECT_EQ(kiwa_test::RunHelper("lock_file", {"c:\\db", "Alpha", "write", "2"}), 0);

  alpha.TransLock();
  EXPECT_EQ(kiwa_test::RunHelper("lock_file", {"c:\\db", "Alpha", "trans", "2"}), 229);
  // No read lock is left, so the transaction byte alone stops the writer. WriteLock(true) needs
  // that byte too and reports its refusal as a write lock error, 227, not 229.
  EXPECT_EQ(kiwa_test::RunHelper("lock_file", {"c:\\db", "Alpha", "write", "2"}), 227);
  // The helper added a slot of its own, which this session sees at its next look.
  EXPECT_EQ(kiwa_test::RunHelper("lock_file", {"c:\\db", "Other", "write", "2"}), 0);
  EXPECT_EQ(locks->FindOrAddTable("Other").Slot(), 2);
}

TEST_F(LockFileTest, FailedWriteLockKeepsTransactionByteItDidNotTake) {
  auto first = open({"Alpha"});
  auto second = open();
  TDataTableLocks& mine = first->FindOrAddTable("Alpha");
  TDataTableLocks& theirs = second->FindOrAddTable("Alpha");
  // A read lock blocks the write region but leaves the transaction byte free, so WriteLock(true)
  // gets halfway before it fails.
  ASSERT_TRUE(theirs.ReadLock());

  // Taken by this call, then released when the region is refused.
  EXPECT_EQ(errorOf([&] { mine.WriteLock(true); }), KURA_WRITELOCK);
  EXPECT_EQ(mine.Held(), 0);
  EXPECT_TRUE(theirs.TransLock());
  theirs.TransUnlock();

  // Held before the call: it stays held, and locked.
  ASSERT_TRUE(mine.TransLock());
  EXPECT_EQ(errorOf([&] { mine.WriteLock(true); }), KURA_WRITELOCK);
  EXPECT_EQ(mine.Held(), TDataTableLocks::kTransHeld);
  EXPECT_EQ(errorOf([&] { theirs.TransLock(); }), KURA_TRANSLOCK);

  theirs.ReadUnlock();
  // False although the write region is newly taken, because the transaction byte was held before
  // the call.
  EXPECT_FALSE(mine.WriteLock(true));
  EXPECT_EQ(mine.Held(), TDataTableLocks::kTransHeld | TDataTableLocks::kWriteHeld);
  EXPECT_EQ(errorOf([&] { theirs.ReadLock(); }), KURA_READLOCK);
  // Passing true gives back the transaction byte as well, even though a separate TransLock took
  // it.
  mine.WriteUnlock(true);
  EXPECT_EQ(mine.Held(), 0);
  EXPECT_TRUE(theirs.WriteLock(true));
}

TEST_F(LockFileTest, DatabaseWideLocksCoverEverySlot) {
  auto first = open({"Alpha", "Beta"});
  auto second = open();
  TDataTableLocks& beta = second->FindOrAddTable("Beta");

  first->LockAllTransactions();
  EXPECT_EQ(first->SlotAt(2).Held(), TDataTableLocks::kTransHeld | TDataTableLocks::kTransWide);
  EXPECT_FALSE(first->SlotAt(2).TransLock());
  EXPECT_EQ(errorOf([&] { beta.TransLock(); }), KURA_TRANSLOCK);
  // A write of a slot under the database-wide lock, and the slot's own unlocks, leave it whole.
  EXPECT_FALSE(first->SlotAt(2).WriteLock(true));
  // On a slot locked by itself this would drop the transaction byte; kTransWide marks it as part
  // of the database-wide lock, which only UnlockAllTransactions ends.
  first->SlotAt(2).WriteUnlock(true);
  first->SlotAt(2).TransUnlock();
  EXPECT_EQ(errorOf([&] { beta.TransLock(); }), KURA_TRANSLOCK);
  first->LockAllTables();
  EXPECT_FALSE(first->SlotAt(1).WriteLock(true));
  EXPECT_EQ(errorOf([&] { beta.ReadLock(); }), KURA_READLOCK);
  first->UnlockAllTables();
  first->UnlockAllTransactions();
  EXPECT_EQ(first->SlotAt(1).Held(), 0);
  EXPECT_TRUE(beta.WriteLock(true));
  // Beta's WriteLock(true) also holds its transaction byte, and LockAllTables is refused there,
  // hence the transaction code.
  EXPECT_EQ(errorOf([&] { first->LockAllTables(); }), KURA_TRANSLOCK);
}

TEST_F(LockFileTest, ReadOnlyOrMissingLockFileDisablesLocking) {
  // Makes the lock file and closes it again, so that the sessions below meet an existing file they
  // may only read.
  open({"Alpha"}).reset();
  std::filesystem::permissions(temp_.DriveC() / "db" / "kura.lck",
                               std::filesystem::perms::owner_read);
  auto first = open();
  auto second = open();
  EXPECT_TRUE(first->Disabled());
  EXPECT_TRUE(first->FindOrAddTable("Alpha").WriteLock(true));
  // Both sessions are granted the same write lock: with locking disabled the calls succeed but
  // exclude nobody.
  EXPECT_TRUE(second->FindOrAddTable("Alpha").WriteLock(true));
  first->LockAllTables();
  first->UnlockAllTables();

  // A missing folder does not make Open throw; it leads to the same disabled mode.
  auto nowhere = open({"Alpha"}, "c:\\missing");
  EXPECT_TRUE(nowhere->Disabled());
  EXPECT_TRUE(nowhere->FindOrAddTable("Alpha").ReadLock());
}

TEST_F(LockFileTest, FullListRefusesAnotherName) {
  std::vector<std::string> names;
  for (int i = 1; i <= 4096; ++i) names.push_back("T" + std::to_string(i));
  auto locks = open(names);
  EXPECT_EQ(errorOf([&] { locks->FindOrAddTable("One more"); }), KURA_DATABASEFULL);
  // A full list still finds the names it has, in any case; only a 4097th name is refused.
  EXPECT_EQ(locks->FindOrAddTable("t4096").Slot(), 4096);
  // The lock-file write lock was released after the refusal.
  auto other = open();
  EXPECT_EQ(other->FindOrAddTable("T17").Slot(), 17);
}

TEST_F(LockFileTest, InMemoryDatabaseLocksInTheMemoryRegistry) {
  auto first = open({"Alpha"}, "memory", true);
  auto second = open({}, "memory", true);
  EXPECT_FALSE(first->Disabled());
  EXPECT_EQ(second->FindOrAddTable("alpha").Slot(), 1);
  EXPECT_TRUE(first->FindOrAddTable("Alpha").WriteLock(true));
  // The conflict shows that both sessions share one set of locks though no folder stands behind
  // the database.
  EXPECT_EQ(errorOf([&] { second->FindOrAddTable("Alpha").ReadLock(); }), KURA_READLOCK);
  EXPECT_FALSE(std::filesystem::exists(temp_.DriveC() / "db" / "kura.lck"));
}

}  // namespace
}  // namespace kura
