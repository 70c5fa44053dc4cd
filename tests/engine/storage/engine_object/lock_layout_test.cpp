/*
 * Checks where the byte ranges used for locking lie, for both file size settings. The first test
 * takes the layout from a started engine and compares it with fixed numbers. The second computes
 * it directly and checks how the regions relate, so that they neither overlap nor reach into the
 * data.
 */
#include "engine/storage/engine_object/lock_layout.h"

#include <gtest/gtest.h>

#include "engine/storage/engine_object/data_engine.h"

namespace kura {
namespace {

struct LayoutCase {
  bool largeFiles;
  int64_t maxFileSize, maxRecordCount, lockFileTop;
  int64_t databaseLockStart, tableLockBase, allTablesStart, tableFileLockStart;
};

// Regions are stacked downwards from the top. For 4 GB files: 4294967295 - 65535 = 4294901760 for
// the database, - 4096 = 4294897664 for the table base, - 268431360 = 4026466304 for all tables.
// The last value is the top less the record count.
const LayoutCase kLayouts[] = {
    {false, 4'000'000'000, 200'000'000, 4'294'967'295,  //
     4'294'901'760, 4'294'897'664, 4'026'466'304, 4'094'967'295},
    {true, 128'000'000'000, 1'000'000'000, 9'223'372'036'854'775'807,  //
     9'223'372'036'854'710'272, 9'223'372'036'854'706'176, 9'223'372'036'586'274'816,
     9'223'372'035'854'775'807},
};

void expectLayout(const TLockLayout& l, const LayoutCase& c) {
  SCOPED_TRACE(c.largeFiles ? "large files" : "4 GB files");
  EXPECT_EQ(l.MaxFileSize, c.maxFileSize);
  EXPECT_EQ(l.MaxRecordCount, c.maxRecordCount);
  EXPECT_EQ(l.LockFileTop, c.lockFileTop);
  EXPECT_EQ(l.DataFileLockTop, c.lockFileTop);
  EXPECT_EQ(l.DatabaseLockSize, 65535);
  EXPECT_EQ(l.TransactionLockSize, 4096);
  EXPECT_EQ(l.TableReadLockSize, 65535);
  EXPECT_EQ(l.TableWriteLockSize, 65535);
  EXPECT_EQ(l.AllTablesLockSize, 268'431'360);
  EXPECT_EQ(l.DatabaseLockStart, c.databaseLockStart);
  EXPECT_EQ(l.TableReadLockBase, c.tableLockBase);
  EXPECT_EQ(l.TableWriteLockBase, c.tableLockBase);
  EXPECT_EQ(l.AllTablesLockStart(), c.allTablesStart);
  EXPECT_EQ(l.TableFileLockStart, c.tableFileLockStart);
  EXPECT_EQ(l.MaxSemaphore, 1024);
}

TEST(LockLayout, StartupComputesTheLayoutForTheFileSizeSetting) {
  TDataEngine engine;
  for (const LayoutCase& c : kLayouts) {
    // Set before Startup, which computes the layout from it; the Shutdown below ends each round
    // before the setting changes.
    engine.Settings().LargeFileSupport = c.largeFiles;
    engine.Startup("kura.lck");
    expectLayout(engine.LockLayout(), c);
    engine.Shutdown();
  }
}

TEST(LockLayout, RegionsStayApartAndAboveTheData) {
  for (const LayoutCase& c : kLayouts) {
    const TLockLayout l = ComputeLockLayout(c.largeFiles);
    // Lock file: slot 1's transaction byte lies just below the database region, the 4096 slots'
    // table regions tile the all-tables region exactly.
    EXPECT_EQ(l.TableTransactionLockOffset(1), l.DatabaseLockStart - 1);
    EXPECT_EQ(l.TableLockRegionStart(1) + l.TableReadLockSize, l.TableReadLockBase);
    // Slots grow downwards by 65535 bytes each, and 4096 * 65535 = 268431360 is exactly the
    // all-tables size.
    EXPECT_EQ(l.TableLockRegionStart(4096), l.AllTablesLockStart());
    EXPECT_GT(l.AllTablesLockStart(), l.MaxFileSize);
    // Data file: record and semaphore bytes on either side of the whole-table region's start.
    EXPECT_EQ(l.RecordLockOffset(l.MaxRecordCount), l.TableFileLockStart);
    EXPECT_EQ(l.SemaphoreLockOffset(1), l.TableFileLockStart - 1);
    // The last semaphore has the lowest offset, so it is the one that could fall into the data.
    EXPECT_GT(l.SemaphoreLockOffset(l.MaxSemaphore), l.MaxFileSize);
  }
}

}  // namespace
}  // namespace kura
