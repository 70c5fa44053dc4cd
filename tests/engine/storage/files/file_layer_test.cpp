// The open-file registry, disk and memory files, and range locks between sessions and processes.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/files/file_registry.h"
#include "engine/storage/files/memory_file.h"
#include "platform/os_error_codes.h"
#include "tests/platform/os_test_support.h"
#include "tests/support/error_code_of.h"

namespace {

using kura::TBaseFile;
using kura::TEngineFile;

// Runs file_lock in a new process: it opens the file itself and tries one lock.
int lockInOtherProcess(const std::string& name, int64_t offset, int64_t length) {
  return kiwa_test::RunHelper("file_lock", {name, std::to_string(offset), std::to_string(length)});
}

using kiwa_test::ErrorCodeOf;

class FileLayerTest : public ::testing::Test {
 protected:
  FileLayerTest() { std::filesystem::create_directories(temp_.DriveC()); }
  kiwa_test::TempFolder temp_;
  kura::TFileServices services_;
};

TEST_F(FileLayerTest, OpensShareOneObjectAndLastCloseReleasesIt) {
  TEngineFile first(services_, "c:\\t.dat", false);
  first.CreateFile();
  first.WriteBuffer("abc", 3);
  first.Close();
  TEngineFile second(services_, "C:\\T.DAT ", false);  // names match without case and blanks
  first.Open();
  second.Open();
  EXPECT_EQ(first.RegisteredFile(), second.RegisteredFile());
  EXPECT_EQ(first.RegisteredFile()->OpenCount(), 2);
  EXPECT_NE(first.Handle(), second.Handle());
  EXPECT_EQ(services_.disk.Count(), 1u);
  first.Close();
  second.Close();
  EXPECT_EQ(services_.disk.Count(), 0u);
}

// The last opener of a disk file retains it and takes it back, among few registered files and
// among many; a file another opener still holds is closed by the retain instead.
TEST_F(FileLayerTest, TheLastOpenerRetainsAFileAmongFewOrMany) {
  for (const int count : {3, 70}) {
    std::vector<std::unique_ptr<TEngineFile>> files;
    for (int i = 0; i < count; ++i) {
      files.push_back(std::make_unique<TEngineFile>(
          services_, "c:\\r" + std::to_string(count) + "_" + std::to_string(i) + ".dat", false));
      files.back()->CreateFile();
      files.back()->Close();
      files.back()->Open();  // shared: a created file is open exclusively
    }
    TEngineFile& middle = *files[count / 2];
    const TBaseFile* object = middle.RegisteredFile();
    middle.Retain();
    EXPECT_TRUE(middle.Retained()) << count;
    EXPECT_EQ(services_.disk.RetainedCount(), 1u) << count;
    EXPECT_EQ(services_.disk.Count(), static_cast<size_t>(count - 1)) << count;
    ASSERT_TRUE(middle.Reclaim()) << count;
    EXPECT_EQ(middle.RegisteredFile(), object) << count;
    EXPECT_EQ(services_.disk.Count(), static_cast<size_t>(count)) << count;

    TEngineFile other(services_, middle.GetFileName(), false);
    other.Open();
    middle.Retain();
    EXPECT_FALSE(middle.Retained()) << count;
    EXPECT_EQ(services_.disk.RetainedCount(), 0u) << count;
    EXPECT_EQ(other.RegisteredFile(), object) << count;
    other.Close();
    for (auto& file : files) file->Close();
    EXPECT_EQ(services_.disk.Count(), 0u) << count;
  }
}

TEST_F(FileLayerTest, ExclusiveOpensConflict) {
  std::ofstream(temp_.DriveC() / "x.dat") << "x";
  TEngineFile shared(services_, "c:\\x.dat", false);
  TEngineFile exclusive(services_, "c:\\x.dat", false);
  exclusive.SetExclusive(true);
  shared.Open();
  EXPECT_EQ(ErrorCodeOf([&] { exclusive.Open(); }), kura::KURA_OSEACCES);
  shared.Close();
  exclusive.Open();
  EXPECT_EQ(ErrorCodeOf([&] { shared.Open(); }), kura::KURA_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { TEngineFile(services_, "c:\\none.dat", false).Open(); }),
            kura::KURA_OSENOENT);
}

// A shared read-write open that meets an exclusive holder fails with the sharing violation; it
// never falls back to a read-only open that gets in once the holder has let go. The holder (another
// registry, as another process has) opens and closes without pause, so that the refusals keep
// coming just before the holder lets go.
TEST_F(FileLayerTest, SharingViolationFailsTheOpenInsteadOfOpeningReadOnly) {
  std::ofstream(temp_.DriveC() / "s.dat") << "x";
  std::atomic<bool> done{false};
  kura::TFileServices otherServices;
  std::thread holder([&] {
    TEngineFile exclusive(otherServices, "c:\\s.dat", false);
    exclusive.SetExclusive(true);
    while (!done) {
      if (ErrorCodeOf([&] { exclusive.Open(); }) == 0) exclusive.Close();
    }
  });
  int refused = 0;
  int readOnly = 0;
  for (int attempt = 0; attempt < 5000 && refused < 100 && readOnly == 0; ++attempt) {
    TEngineFile shared(services_, "c:\\s.dat", false);
    uint16_t code = ErrorCodeOf([&] { shared.Open(); });
    if (code != 0) {
      EXPECT_EQ(code, kura::KURA_OSEACCES);
      ++refused;
      continue;
    }
    readOnly += shared.ReadOnly() ? 1 : 0;
    shared.Close();
  }
  done = true;
  holder.join();
  EXPECT_EQ(readOnly, 0) << "an open came back read-only after " << refused << " refusals";
}

TEST_F(FileLayerTest, ReadOnlyFileOpensReadOnlyAndTemporaryFileDisappears) {
  std::filesystem::path path = temp_.DriveC() / "ro.dat";
  std::ofstream(path) << "x";
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  TEngineFile readOnly(services_, "c:\\ro.dat", false);
  readOnly.Open();
  EXPECT_TRUE(readOnly.ReadOnly());
  EXPECT_TRUE(readOnly.ReadOnlyAttribute());

  TEngineFile temporary(services_, "c:\\tmp.dat", false);
  temporary.SetTemporary(true);
  temporary.CreateFile();
  EXPECT_TRUE(std::filesystem::exists(temp_.DriveC() / "tmp.dat"));
  temporary.Close();
  EXPECT_FALSE(std::filesystem::exists(temp_.DriveC() / "tmp.dat"));
}

TEST_F(FileLayerTest, MemoryFileKeepsDataAfterCloseAndTruncationKeepsPages) {
  TEngineFile file(services_, "memory\\m.dat", true);
  EXPECT_EQ(ErrorCodeOf([&] { file.Open(); }), kura::KURA_OSENOENT);
  file.CreateFile();
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  file.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  file.Close();
  EXPECT_EQ(services_.memory.Count(), 1u);
  file.Open();
  std::vector<uint8_t> back(data.size());
  file.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
  EXPECT_EQ(back, data);
  file.Seek(0, 10);
  file.WriteBuffer(nullptr, 0);
  EXPECT_EQ(file.Size(), 10);
  auto* memory = static_cast<kura::TMemoryFile*>(file.RegisteredFile());
  EXPECT_EQ(memory->Capacity(), 2 * kura::TMemoryFile::kPageSize);
  file.Seek(0, 5);
  EXPECT_EQ(file.ReadBuffer(back.data(), 100, true), 5);
  // Writing past the end leaves zeros in the gap, not the bytes from before the truncation.
  file.Seek(0, 20);
  file.WriteBuffer("z", 1);
  file.Seek(0, 10);
  file.ReadBuffer(back.data(), 11);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 10), std::vector<uint8_t>(10, 0));
  // So does an extension without data, over the bytes of the first write.
  file.Seek(0, 69000);
  file.WriteBuffer(nullptr, 0);
  file.Seek(0, 21);
  EXPECT_EQ(file.ReadBuffer(back.data(), 68979), 68979);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 68979),
            std::vector<uint8_t>(68979, 0));
  file.Close();
  file.Delete();
  EXPECT_EQ(services_.memory.Count(), 0u);
  // A new file gets the pages the deleted one gave back: none of their bytes shows.
  TEngineFile next(services_, "memory\\n.dat", true);
  next.CreateFile();
  next.Seek(0, 100000);
  next.WriteBuffer("y", 1);
  next.Seek(0, 0);
  std::vector<uint8_t> fresh(100000);
  EXPECT_EQ(next.ReadBuffer(fresh.data(), 100000), 100000);
  EXPECT_EQ(fresh, std::vector<uint8_t>(100000, 0));
  // Writes inside that gap split it; bytes written there and cut off again by a truncation do not
  // show in the gap that a later write past the new end leaves.
  next.Seek(0, 50000);
  next.WriteBuffer("w", 1);
  next.Seek(0, 55000);
  next.WriteBuffer(std::vector<uint8_t>(30000, 0xAB).data(), 30000);
  next.Seek(0, 60000);
  next.WriteBuffer(nullptr, 0);
  next.Seek(0, 90000);
  next.WriteBuffer("v", 1);
  std::vector<uint8_t> expected(90001, 0);
  expected[50000] = 'w';
  std::fill(expected.begin() + 55000, expected.begin() + 60000, 0xAB);
  expected[90000] = 'v';
  std::vector<uint8_t> got(90001);
  next.Seek(0, 0);
  EXPECT_EQ(next.ReadBuffer(got.data(), 90001), 90001);
  EXPECT_EQ(got, expected);
  next.Close();
  next.Delete();
}

// A memory file's write at an offset (one step under one lock) leaves the file, the handle's
// position and the unchanged mark exactly as a seek and a write of the same bytes do, truncations,
// extensions, holes and refused writes included.
TEST_F(FileLayerTest, AMemoryFileWritesAtAnOffsetAsASeekAndAWriteWould) {
  struct TStep {
    int64_t offset;
    int64_t count;  // 0: truncate or extend; negative: refused
    bool markFirst;
  };
  constexpr int64_t kPage = kura::TMemoryFile::kPageSize;
  const TStep steps[] = {
      {0, 100, false},       {kPage - 10, 30, true}, {3 * kPage, 5, false},  // a hole behind
      {kPage + 7, 0, false}, {2 * kPage, 0, true},   {50, 20, false},        // cut, then extend
      {-4, 8, false},        {10, -1, false},        {2 * kPage - 3, 9, true},
      {0, 0, false},         {5000, 1, false},
  };
  kura::TMemoryFile at("c:\\at.dat");
  kura::TMemoryFile seek("c:\\seek.dat");
  const int32_t atHandle = at.CreateFile();
  const int32_t seekHandle = seek.CreateFile();
  ASSERT_GT(atHandle, 0);
  ASSERT_GT(seekHandle, 0);
  uint8_t fill = 1;
  for (const TStep& step : steps) {
    SCOPED_TRACE(std::to_string(step.offset) + "+" + std::to_string(step.count));
    if (step.markFirst) {
      at.MarkUnchanged();
      seek.MarkUnchanged();
    }
    const std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(step.count, 0)), fill++);
    const int64_t written = at.WriteAt(atHandle, step.offset, bytes.data(), step.count);
    seek.Seek(seekHandle, 0, step.offset);
    EXPECT_EQ(written, seek.Write(seekHandle, bytes.data(), step.count));
    EXPECT_EQ(at.GetSize(), seek.GetSize());
    EXPECT_EQ(at.UnchangedUpTo(), seek.UnchangedUpTo());
    EXPECT_EQ(at.Seek(atHandle, 1, 0), seek.Seek(seekHandle, 1, 0));
    // A plain write goes on from where the write at the offset left the position.
    at.Write(atHandle, "p", 1);
    seek.Write(seekHandle, "p", 1);
    std::vector<uint8_t> left(static_cast<size_t>(at.GetSize()), 0xEE);
    std::vector<uint8_t> right(static_cast<size_t>(seek.GetSize()), 0xEE);
    EXPECT_EQ(at.ReadAt(atHandle, 0, left.data(), at.GetSize()), at.GetSize());
    EXPECT_EQ(seek.ReadAt(seekHandle, 0, right.data(), seek.GetSize()), seek.GetSize());
    EXPECT_EQ(left, right);
  }
  EXPECT_EQ(at.WriteAt(atHandle + 99, 0, "x", 1), 0);  // an unknown handle writes nothing
  at.Close(atHandle);
  seek.Close(seekHandle);
}

// A hidden memory file is nobody's file: no name, listing or count finds it, and operations on its
// old name pass it by. Its object makes it again under a new name as an empty file on the same
// pages, where none of the old bytes shows; a name taken meanwhile makes a new file instead, and
// the hidden one goes. Disk files are never hidden.
TEST_F(FileLayerTest, AHiddenMemoryFileIsMadeAgainUnderANewName) {
  kura::TFileRegistry& registry = services_.memory;
  TEngineFile file(services_, "c:\\p\\1.dat", true);
  file.CreateFile();
  const std::vector<uint8_t> old(70000, 0x5A);
  file.WriteBuffer(old.data(), static_cast<int64_t>(old.size()));
  const kura::TBaseFile* pages = file.RegisteredFile();
  ASSERT_TRUE(file.Hide());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(registry.FileExists("c:\\p\\1.dat"));
  EXPECT_EQ(registry.Count(), 0u);
  EXPECT_EQ(registry.BytesHeld(), 0);
  std::vector<std::string> names;
  registry.GetFileList("c:\\p\\*", names, true, false);
  EXPECT_TRUE(names.empty());
  // The old name is free for others, and what they do with it leaves the hidden file alone.
  TEngineFile other(services_, "c:\\p\\1.dat", true);
  other.CreateFile();
  other.Close();
  other.Delete();
  EXPECT_EQ(registry.RetainedCount(), 1u);

  file.SetName("c:\\p\\2.dat");
  file.CreateFile();
  EXPECT_EQ(file.RegisteredFile(), pages);
  EXPECT_EQ(registry.RetainedCount(), 0u);
  EXPECT_TRUE(registry.FileExists("c:\\p\\2.dat"));
  EXPECT_EQ(file.Size(), 0);
  EXPECT_EQ(static_cast<const kura::TMemoryFile*>(pages)->Capacity(),
            2 * kura::TMemoryFile::kPageSize);
  file.Seek(0, 69999);
  file.WriteBuffer("e", 1);
  std::vector<uint8_t> back(70000);
  file.Seek(0, 0);
  EXPECT_EQ(file.ReadBuffer(back.data(), 70000), 70000);
  std::vector<uint8_t> expected(70000, 0);
  expected.back() = 'e';
  EXPECT_EQ(back, expected);
  // Exclusive, as a created file.
  TEngineFile second(services_, "c:\\p\\2.dat", true);
  EXPECT_EQ(ErrorCodeOf([&] { second.Open(); }), kura::KURA_OSEACCES);

  // Hidden again; its new name taken meanwhile: a file of its own is made, the hidden one goes.
  ASSERT_TRUE(file.Hide());
  TEngineFile taker(services_, "c:\\p\\3.dat", true);
  taker.CreateFile();
  file.SetName("c:\\p\\3.dat");
  EXPECT_EQ(ErrorCodeOf([&] { file.CreateFile(); }), kura::KURA_OSEACCES);
  EXPECT_EQ(registry.RetainedCount(), 0u);
  file.SetName("c:\\p\\4.dat");
  file.CreateFile();
  EXPECT_EQ(file.Size(), 0);
  // Hidden and then closed or destroyed, the file goes for good.
  ASSERT_TRUE(file.Hide());
  file.Close();
  EXPECT_EQ(registry.RetainedCount(), 0u);
  {
    TEngineFile scoped(services_, "c:\\p\\5.dat", true);
    scoped.CreateFile();
    ASSERT_TRUE(scoped.Hide());
    EXPECT_EQ(registry.RetainedCount(), 1u);
  }
  EXPECT_EQ(registry.RetainedCount(), 0u);
  EXPECT_EQ(registry.Count(), 1u);  // 3.dat
  taker.Close();
  taker.Delete();

  // Made again, a hidden file keeps the first bytes asked for when no write has changed them
  // since they were marked, and ends after them; otherwise it is emptied.
  TEngineFile marked(services_, "c:\\p\\6.dat", true);
  marked.CreateFile();
  marked.WriteBuffer("abcdefgh", 8);
  marked.MarkUnchanged();
  marked.WriteBuffer("tail", 4);
  for (bool changedBelow : {false, true}) {
    SCOPED_TRACE(changedBelow ? "changed" : "unchanged");
    if (changedBelow) {
      marked.Seek(0, 2);
      marked.WriteBuffer("X", 1);
    }
    ASSERT_TRUE(marked.Hide());
    marked.KeepOnCreate(8);
    marked.CreateFile();
    EXPECT_EQ(marked.KeptOnCreate(), !changedBelow);
    EXPECT_EQ(marked.Size(), changedBelow ? 0 : 8);
    char head[8] = {};
    marked.Seek(0, 0);
    EXPECT_EQ(marked.ReadBuffer(head, 8, true), changedBelow ? 0 : 8);
    if (!changedBelow) {
      EXPECT_EQ(std::string(head, 8), "abcdefgh");
    }
  }
  marked.Close();
  marked.Delete();

  TEngineFile disk(services_, "c:\\d.dat", false);
  disk.CreateFile();
  EXPECT_FALSE(disk.Hide());
  EXPECT_TRUE(disk.IsOpen());
  disk.Close();
}

TEST_F(FileLayerTest, StringsAndShortReads) {
  TEngineFile file(services_, "c:\\s.dat", false);
  file.CreateFile();
  file.WriteString(std::string(300, 'q'));
  EXPECT_EQ(file.Size(), 256);
  file.Seek(0, 0);
  std::string text;
  EXPECT_EQ(file.ReadString(text), 255);
  EXPECT_EQ(text, std::string(255, 'q'));
  char buffer[4];
  EXPECT_EQ(file.ReadBuffer(buffer, 4, true), 0);
  try {
    file.ReadBuffer(buffer, 4);
    FAIL();
  } catch (const kura::EKuraEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), kura::KURA_READERR);
    EXPECT_EQ(error.Context().tableName, "c:\\s.dat");
  }
}

TEST_F(FileLayerTest, RenameDeleteAndTempNames) {
  TEngineFile file(services_, "c:\\a.dat", false);
  file.CreateFile();
  EXPECT_EQ(ErrorCodeOf([&] { file.Rename("c:\\b.dat"); }), kura::KURA_OSEACCES);  // open
  file.Close();
  file.Rename("c:\\b.dat");
  EXPECT_TRUE(std::filesystem::exists(temp_.DriveC() / "b.dat"));
  std::string name = services_.disk.MakeTempFileName("c:", ".tmp");
  std::ofstream(temp_.DriveC() / std::filesystem::path(name.substr(3)).string());
  EXPECT_NE(services_.disk.MakeTempFileName("c:", ".tmp"), name);
  file.Delete();
  EXPECT_FALSE(std::filesystem::exists(temp_.DriveC() / "b.dat"));

  TEngineFile memory(services_, "memory\\x.DAT", true);
  memory.CreateFile();
  std::vector<std::string> list;
  services_.memory.GetFileList("memory\\*.dat", list, false, true);
  EXPECT_EQ(list, std::vector<std::string>{"memory\\x"});
}

// Names compare trimmed and without regard to ASCII case, byte by byte after that, wherever in a
// long shared first part the difference lies.
TEST(FileNameOrder, IgnoresBlanksAndAsciiCaseOnly) {
  const std::string folder = "/tmp/kiwa3-bench-Ab12Cd/ours/";
  struct TCase {
    std::string a, b;
    int sign;
  } cases[] = {
      {folder + "yotei_t.dat", folder + "YOTEI_T.DAT", 0},
      {" " + folder + "Yotei_T.dat\t", folder + "yotei_t.DAT", 0},
      {folder + "yotei_t.dat", folder + "yotei_t.idx", -1},
      {folder + "yotei_t.idx", folder + "YOTEI_T.DAT", 1},
      {folder + "yotei_t", folder + "yotei_t.dat", -1},
      {folder + "yotei_t.dat", folder + "yotei_t", 1},
      {"/TMP/KIWA3-BENCH-AB12CD/OURS/A", folder + "b", -1},
      {folder + "_", folder + "A", -1},       // 'a' (0x61) lies above '_' (0x5F)
      {folder + "\xE4", folder + "\xC4", 1},  // bytes above ASCII keep their case
      {"", "", 0},
      {"", " ", 0},
  };
  for (const TCase& c : cases) {
    const int result = kura::CompareFileNames(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
    const int reverse = kura::CompareFileNames(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " / " << c.a;
  }
}

// Memory files and disk files follow the same range-lock rules; a disk lock also holds against a
// second session of this process (which shares the registered file) and another process.
TEST_F(FileLayerTest, RangeLocksExcludeOverlapsEverywhere) {
  std::ofstream(temp_.DriveC() / "l.dat") << "data";
  TEngineFile disk1(services_, "c:\\l.dat", false);
  TEngineFile disk2(services_, "c:\\l.dat", false);
  TEngineFile memory1(services_, "memory\\l.dat", true);
  memory1.CreateFile();
  memory1.Close();
  TEngineFile memory2(services_, "memory\\l.dat", true);
  disk1.Open();
  disk2.Open();
  memory1.Open();
  memory2.Open();
  const int64_t high = 4294967294LL;
  for (auto pair : {std::pair<TEngineFile*, TEngineFile*>{&disk1, &disk2},
                    std::pair<TEngineFile*, TEngineFile*>{&memory1, &memory2}}) {
    SCOPED_TRACE(pair.first->Name());
    TEngineFile& one = *pair.first;
    TEngineFile& two = *pair.second;
    EXPECT_TRUE(one.LockRegion(true, 10, 100));
    EXPECT_FALSE(two.LockRegion(true, 1, 105));
    EXPECT_FALSE(one.LockRegion(true, 10, 100));  // the same caller, again
    EXPECT_FALSE(two.LockRegion(true, 5, 96));
    EXPECT_TRUE(two.LockRegion(true, 1, 110));
    EXPECT_TRUE(one.LockRegion(true, 1, high));
    EXPECT_FALSE(two.LockRegion(true, 1, high));
    EXPECT_FALSE(one.LockRegion(true, 0, 500));
    EXPECT_TRUE(two.LockRegion(false, 1, high));  // any session may unlock
    EXPECT_FALSE(two.LockRegion(false, 1, high));
    EXPECT_TRUE(one.LockRegion(true, 1, high));
  }
  EXPECT_TRUE(memory2.LockRegion(false, 999, 100));  // memory unlock ignores the length

  EXPECT_EQ(lockInOtherProcess("c:\\l.dat", high, 1), 13);
  EXPECT_EQ(lockInOtherProcess("c:\\l.dat", 105, 1), 13);
  EXPECT_EQ(lockInOtherProcess("c:\\l.dat", 200, 1), 0);
  EXPECT_TRUE(disk1.LockRegion(false, 1, high));
  EXPECT_EQ(lockInOtherProcess("c:\\l.dat", high, 1), 0);
  EXPECT_EQ(lockInOtherProcess("c:\\missing.dat", 1, 1), 10);
}

// Thousands of record locks taken out of order (each new one in front of the others, while the
// list of held ranges grows in steps) are all held, and all given back.
TEST_F(FileLayerTest, ManyRangeLocksTakenOutOfOrderAreAllHeld) {
  TEngineFile one(services_, "memory\\many.dat", true);
  one.CreateFile();
  one.Close();
  TEngineFile two(services_, "memory\\many.dat", true);
  one.Open();
  two.Open();
  constexpr int64_t kLocks = 9000;
  for (int64_t i = kLocks; i >= 1; --i) ASSERT_TRUE(one.LockRegion(true, 5, i * 10)) << i;
  for (int64_t i = 1; i <= kLocks; ++i) {
    ASSERT_FALSE(two.LockRegion(true, 1, i * 10 + 4)) << i;
    ASSERT_TRUE(two.LockRegion(true, 5, i * 10 + 5)) << i;  // the gap after each lock is free
  }
  for (int64_t i = 1; i <= kLocks; ++i) {
    ASSERT_TRUE(one.LockRegion(false, 5, i * 10)) << i;
    ASSERT_TRUE(two.LockRegion(false, 5, i * 10 + 5)) << i;
  }
  EXPECT_TRUE(two.LockRegion(true, kLocks * 10, 10));
}

}  // namespace
