// The commit journal: a commit cut off at any of its in-place writes is finished by the next open
// or the next read lock of the table, and a journal without the mark in the data header is never
// used. The cut states are made by hand from the files before the commit and the commit's own
// journal, exactly as a writer killed there leaves them.
#include "engine/storage/tables/commit_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/file_services.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/table_creation.h"
#include "tests/support/error_code_of.h"
#include "tests/support/record_checks.h"
#include "tests/support/record_table.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

using TBytes = std::vector<uint8_t>;

TBytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void writeAt(TBytes& file, int64_t offset, std::span<const uint8_t> bytes) {
  size_t end = static_cast<size_t>(offset) + bytes.size();
  if (file.size() < end) file.resize(end, 0);
  std::copy(bytes.begin(), bytes.end(), file.begin() + offset);
}

// The data, index and BLOB file of a table (in the order of TJournalTarget); a file that does not
// exist is empty.
using TTableFiles = std::array<TBytes, 3>;
constexpr const char* kTableExtensions[3] = {".dat", ".idx", ".blb"};

TTableFiles readTable(const std::filesystem::path& folder, const std::string& name) {
  TTableFiles files;
  for (size_t i = 0; i < 3; ++i) files[i] = readFile(folder / (name + kTableExtensions[i]));
  return files;
}

void writeTable(const std::filesystem::path& folder, const std::string& name,
                const TTableFiles& files) {
  for (size_t i = 0; i < 3; ++i) {
    if (!files[i].empty()) writeFile(folder / (name + kTableExtensions[i]), files[i]);
  }
}

// The files as a writer killed after its first cut in-place writes leaves them: the files before
// the commit, the mark, then the first cut entries.
TTableFiles cutAfter(const TTableFiles& before, const std::vector<TJournalEntry>& entries,
                     size_t cut) {
  TTableFiles files = before;
  files[0][kCommitPendingOffset] = 1;
  for (size_t i = 0; i < cut; ++i) {
    writeAt(files[static_cast<size_t>(entries[i].target)], entries[i].offset, entries[i].bytes);
  }
  return files;
}

// An engine, a session and the database "data" of folder, opened on demand and closed whole.
class TBookDatabase {
 public:
  explicit TBookDatabase(const std::filesystem::path& folder, bool journal = true) {
    engine_.Settings().WriteCommitJournal = journal;
    engine_.Startup("kura.lck");
    database_ = &session_.OpenDatabase("data", ForwardToBackSlashes(folder.string()));
  }
  TDataDirectory& Database() { return *database_; }
  TDataSession& Session() { return session_; }

 private:
  TDataEngine engine_;
  TDataSession& session_ = engine_.CreateSession();
  TDataDirectory* database_ = nullptr;
};

class CommitJournalTest : public ::testing::Test {
 protected:
  CommitJournalTest() {
    std::filesystem::create_directories(dataFolder());
    TBookDatabase book(dataFolder());
    kiwa_test::CreateBook(book.Database());
    // Nothing was committed yet: no journal.
    EXPECT_FALSE(std::filesystem::exists(path(".jnl")));
    TDataCursor& cursor = kiwa_test::OpenBook(book.Database());
    book.Database().StartTransaction({"book"});
    for (int i = 1; i <= 30; ++i) {
      std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "C-" + std::to_string(i));
      cursor.AppendRecord(record.data());
    }
    book.Database().Commit();
  }
  std::filesystem::path dataFolder() const { return folder_.Path() / "data"; }
  std::filesystem::path path(const char* extension) const {
    return dataFolder() / (std::string("book") + extension);
  }
  TTableFiles files() const { return readTable(dataFolder(), "book"); }
  void restore(const TTableFiles& files) const { writeTable(dataFolder(), "book", files); }
  // One commit that renames C-7 to E-7, deletes C-5 and appends C-31..C-90 (splitting index
  // pages); returns the journal's image as the commit left it. files() before and after it are
  // kept. durable: the commit waits for the disk (ForceBufferFlush), so its journal is sealed,
  // then retired; the image returned is the sealed one, as it was before the retirement.
  TBytes commitAndKeepJournal(bool durable = false) {
    before_ = files();
    {
      TBookDatabase book(dataFolder());
      book.Session().SetForceBufferFlush(durable);
      TDataCursor& cursor = kiwa_test::OpenBook(book.Database());
      book.Database().StartTransaction({"book"});
      cursor.PlaceOnRecord(7);
      std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
      kiwa_test::SetText(cursor, record, 1, "E-7");
      cursor.ModifyRecord(record.data());
      cursor.PlaceOnRecord(5);
      EXPECT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
      cursor.DeleteRecord(record.data());
      for (int i = 31; i <= 90; ++i) {
        record = kiwa_test::NewBook(cursor, "C-" + std::to_string(i));
        cursor.AppendRecord(record.data());
      }
      book.Database().Commit();
    }
    after_ = files();
    TBytes journal = readFile(path(".jnl"));
    if (durable) {
      // Retired: its head no longer names a journal. The name is all the retirement took.
      EXPECT_TRUE(journal.size() >= 4 &&
                  std::equal(journal.begin(), journal.begin() + 4, TBytes(4, 0).begin()));
      std::copy_n("KJNL", 4, journal.begin());
    }
    return journal;
  }
  // C-first..C-last.
  static std::set<std::string> names(int first, int last) {
    std::set<std::string> result;
    for (int i = first; i <= last; ++i) result.insert("C-" + std::to_string(i));
    return result;
  }
  // The names after the commit.
  static std::set<std::string> committed() {
    std::set<std::string> result = names(1, 90);
    result.erase("C-5");
    result.erase("C-7");
    result.insert("E-7");
    return result;
  }

  kiwa_test::TempFolder folder_;
  TTableFiles before_;
  TTableFiles after_;
};

// The entries a visitor is handed, as (target, offset, bytes).
struct TSeenEntry {
  TJournalTarget target;
  int64_t offset;
  TBytes bytes;
  bool operator==(const TSeenEntry&) const = default;
};

// A visitor that keeps the entries in seen. An entry read back from a journal's file comes in parts
// of a chunk at most (those over the data header whole): the parts of one entry are joined again.
TJournalVisitor JoinParts(std::vector<TSeenEntry>& seen, size_t chunk) {
  return [&seen, chunk](const TJournalEntry& e) {
    if (!e.OverDataHeader()) {
      EXPECT_LE(e.bytes.size(), chunk);
    }
    if (!seen.empty() && seen.back().target == e.target &&
        seen.back().offset + static_cast<int64_t>(seen.back().bytes.size()) == e.offset) {
      seen.back().bytes.insert(seen.back().bytes.end(), e.bytes.begin(), e.bytes.end());
      return;
    }
    seen.push_back({e.target, e.offset, TBytes(e.bytes.begin(), e.bytes.end())});
  };
}

TEST(CommitJournalChunks, AJournalReadsBackTheSameWhateverItsChunkSize) {
  // Writes of several sizes, one over the data header, two larger than the small chunks; the
  // second of these is handed in parts (BeginWrite, ReservePart).
  const std::vector<TSeenEntry> writes = {
      {TJournalTarget::Data, 0, TBytes(512, 0x11)},
      {TJournalTarget::Index, 4096, TBytes(4096, 0x22)},
      {TJournalTarget::Data, 1280, TBytes(75, 0x33)},
      {TJournalTarget::Blob, 512, TBytes(3, 0x44)},
      {TJournalTarget::Index, 0, TBytes(300, 0x55)},
      {TJournalTarget::Data, 2048, TBytes(1000, 0x66)},
  };
  std::vector<TSeenEntry> expected(writes.begin() + 1, writes.end());
  expected.push_back(writes[0]);  // the data header goes last
  TFileServices services;
  // A sealed journal is summed as it is gathered and spilled; what the next open checks must hold
  // however the writes were cut into chunks, and the file holds the same bytes.
  for (bool seal : {false, true}) {
    TBytes whole;
    for (size_t chunk : {size_t{1} << 20, size_t{200}, size_t{1}}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + (seal ? ", sealed" : ""));
      TEngineFile file(services, "c:\\book.jnl", true);
      file.CreateFile();
      TCommitJournal journal(chunk);
      journal.Begin([&file]() -> TEngineFile& { return file; }, seal);
      for (const TSeenEntry& w : writes) {
        const auto target = static_cast<uint8_t>(w.target);
        const auto size = static_cast<int64_t>(w.bytes.size());
        if (&w != &writes.back()) {
          journal.TakeWrite(target, w.offset, w.bytes.data(), size);
          continue;
        }
        journal.BeginWrite(target, w.offset, size);
        for (int64_t done = 0; done < size; done += 250) {
          std::copy_n(w.bytes.begin() + done, 250, journal.ReservePart(250));
        }
      }
      EXPECT_TRUE(journal.CoversDataHeader());
      journal.Finish(7, 8);
      TBytes image(static_cast<size_t>(file.Size()));
      file.ReadBufferAt(0, image.data(), static_cast<int64_t>(image.size()));
      if (whole.empty()) whole = image;
      EXPECT_EQ(image, whole);
      std::vector<TSeenEntry> seen;
      TJournalVisitor keep = JoinParts(seen, chunk);
      EXPECT_TRUE(journal.ForEachEntry(keep));
      EXPECT_EQ(seen, expected);
      seen.clear();
      // Kept where they were handed until the journal says they go: still the bytes written.
      std::vector<TJournalEntry> kept;
      const std::function<void()> release = [&] {
        for (const TJournalEntry& e : kept) keep(e);
        kept.clear();
      };
      EXPECT_TRUE(journal.ForEachEntry(
          [&](const TJournalEntry& e) {
            if (e.OverDataHeader()) {
              release();
              keep(e);
              return;
            }
            kept.push_back(e);
          },
          release));
      EXPECT_TRUE(kept.empty());
      EXPECT_EQ(seen, expected);
      seen.clear();
      EXPECT_TRUE(TCommitJournal::Replay(file, keep, chunk));
      EXPECT_EQ(seen, expected);
      uint32_t base = 0;
      uint32_t final = 0;
      EXPECT_EQ(TCommitJournal::ReadSeal(file, base, final), seal);
      if (seal) {
        EXPECT_EQ(base, 7u);
        EXPECT_EQ(final, 8u);
      }
      file.Close();
      file.Delete();
    }
  }
}

// A journal that went to its file and reads back damaged is reported: the writes before the damage
// were handed, the data header's never, so the commit's mark stays set.
TEST(CommitJournalChunks, AJournalThatReadsBackDamagedIsReported) {
  const std::vector<TSeenEntry> writes = {
      {TJournalTarget::Data, 0, TBytes(512, 0x11)},
      {TJournalTarget::Index, 4096, TBytes(4096, 0x22)},
      {TJournalTarget::Data, 1280, TBytes(75, 0x33)},
      {TJournalTarget::Blob, 512, TBytes(3, 0x44)},
  };
  TFileServices services;
  TEngineFile file(services, "c:\\book.jnl", true);
  file.CreateFile();
  TCommitJournal journal(200);
  journal.Begin([&file]() -> TEngineFile& { return file; });
  for (const TSeenEntry& w : writes) {
    journal.TakeWrite(static_cast<uint8_t>(w.target), w.offset, w.bytes.data(),
                      static_cast<int64_t>(w.bytes.size()));
  }
  journal.Finish();
  // The fourth entry's target byte: after the 40-byte head and three entries of 13 + n bytes.
  const int64_t fourth = 40 + (13 + 512) + (13 + 4096) + (13 + 75);
  const uint8_t badTarget = 9;
  file.WriteBufferAt(fourth, &badTarget, 1);
  std::vector<TSeenEntry> seen;
  EXPECT_FALSE(journal.ForEachEntry(JoinParts(seen, 200)));
  EXPECT_EQ(seen, std::vector<TSeenEntry>(writes.begin() + 1, writes.begin() + 3));
  file.Close();
  file.Delete();
}

TEST(CommitJournalChunks, AJournalOfTheFirstVersionStillReads) {
  // The first version's head: "KJNL", 1, entry count, 4 reserved bytes, total length (24 bytes).
  const TBytes bytes = {1, 2, 3};
  TBytes image = {'K', 'J', 'N', 'L', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0};
  const TBytes entry = {
      static_cast<uint8_t>(TJournalTarget::Index), 0, 16, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  image.insert(image.end(), entry.begin(), entry.end());
  image.insert(image.end(), bytes.begin(), bytes.end());
  std::vector<TJournalEntry> entries;
  ASSERT_TRUE(TCommitJournal::Decode(image, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].target, TJournalTarget::Index);
  EXPECT_EQ(entries[0].offset, 4096);
  EXPECT_EQ(TBytes(entries[0].bytes.begin(), entries[0].bytes.end()), bytes);
  image.pop_back();
  EXPECT_FALSE(TCommitJournal::Decode(image, entries));
}

TEST_F(CommitJournalTest, EveryCutOfACommitIsFinishedAtTheNextOpen) {
  TBytes journal = commitAndKeepJournal();
  std::vector<TJournalEntry> entries;
  ASSERT_TRUE(TCommitJournal::Decode(journal, entries));
  ASSERT_GT(entries.size(), 3u);
  // The data header's write comes last: it is the one that clears the mark.
  EXPECT_TRUE(entries.back().OverDataHeader());
  EXPECT_EQ(after_[0][kCommitPendingOffset], 0);

  for (size_t cut = 0; cut <= entries.size(); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(entries.size()));
    restore(cutAfter(before_, entries, cut));
    {
      TBookDatabase book(dataFolder());
      EXPECT_EQ(kiwa_test::CheckBookTable(kiwa_test::OpenBook(book.Database())), committed());
    }
    EXPECT_TRUE(files() == after_);
  }
}

// Contents for the BLOB of the note numbered n: a few blocks long, different for every n.
TBytes noteContents(int n) {
  TBytes bytes(700 + 450 * static_cast<size_t>(n));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + n * 7);
  return bytes;
}

TEST_F(CommitJournalTest, EveryCutOfACommitWithBlobsIsFinished) {
  constexpr int kBody = 2;
  auto writeBody = [](TDataCursor& cursor, std::vector<uint8_t>& record, const TBytes& bytes) {
    cursor.OpenBlob(kBody, record.data(), false, false, true, boReadWrite);
    cursor.TruncateBlob(kBody, record.data(), true, 0);
    cursor.PutBlob(kBody, record.data(), true, static_cast<uint32_t>(bytes.size()), bytes.data(),
                   0);
  };
  auto appendNote = [&](TDataCursor& cursor, int n) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    kiwa_test::SetText(cursor, record, 1, "N-" + std::to_string(n));
    writeBody(cursor, record, noteContents(n));
    cursor.AppendRecord(record.data());
    cursor.FreeBlob(kBody, record.data());
  };
  {
    TBookDatabase notes(dataFolder());
    TDataCursor& maker = notes.Database().CreateCursor();
    maker.SetExclusive(true);
    TTableDefinition d;
    d.tableName = "notes";
    d.blobBlockSize = 512;
    d.fields = {NewFieldDescriptor(1, "Name", edtString, 20),
                NewFieldDescriptor(2, "Body", edtBlob, 0)};
    d.indexes = {TIndexDescriptor()};
    maker.CreateTable(d, false);
    notes.Database().FreeCursor(&maker);
    appendNote(kiwa_test::OpenBook(notes.Database(), "notes"), 1);
  }
  const TTableFiles before = readTable(dataFolder(), "notes");
  {
    // One commit: N-1 gets the contents of N-9, and N-2..N-4 are appended.
    TBookDatabase notes(dataFolder());
    TDataCursor& cursor = kiwa_test::OpenBook(notes.Database(), "notes");
    notes.Database().StartTransaction({"notes"});
    cursor.PlaceOnRecord(1);
    std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
    writeBody(cursor, record, noteContents(9));
    cursor.ModifyRecord(record.data());
    cursor.FreeBlob(kBody, record.data());
    for (int n = 2; n <= 4; ++n) appendNote(cursor, n);
    notes.Database().Commit();
  }
  const TTableFiles after = readTable(dataFolder(), "notes");
  std::vector<TJournalEntry> entries;
  TBytes journal = readFile(dataFolder() / "notes.jnl");
  ASSERT_TRUE(TCommitJournal::Decode(journal, entries));
  ASSERT_TRUE(std::any_of(entries.begin(), entries.end(),
                          [](const TJournalEntry& e) { return e.target == TJournalTarget::Blob; }));

  for (size_t cut = 0; cut <= entries.size(); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(entries.size()));
    writeTable(dataFolder(), "notes", cutAfter(before, entries, cut));
    {
      TBookDatabase notes(dataFolder());
      TDataCursor& cursor = kiwa_test::OpenBook(notes.Database(), "notes");
      for (uint32_t n = 1; n <= 4; ++n) {
        cursor.PlaceOnRecord(n);
        std::vector<uint8_t> record = cursor.CurrentRecord();
        cursor.OpenBlob(kBody, record.data());
        uint32_t size = cursor.GetBlobSize(kBody, record.data());
        TBytes bytes(size);
        cursor.GetBlob(kBody, record.data(), true, size, bytes.data(), 0);
        cursor.FreeBlob(kBody, record.data());
        EXPECT_EQ(bytes, noteContents(n == 1 ? 9 : static_cast<int>(n))) << n;
      }
    }
    EXPECT_TRUE(readTable(dataFolder(), "notes") == after);
  }
}

// A power loss keeps any part of a durable commit's in-place writes, the mark included or not;
// the sealed journal reached the disk before any of them.
TEST_F(CommitJournalTest, EveryPowerLossCutOfADurableCommitIsFinishedAtTheNextOpen) {
  TBytes journal = commitAndKeepJournal(true);
  std::vector<TJournalEntry> entries;
  ASSERT_TRUE(TCommitJournal::Decode(journal, entries));
  ASSERT_TRUE(entries.back().OverDataHeader());
  std::vector<TTableFiles> cuts;
  for (size_t cut = 0; cut <= entries.size(); ++cut) {
    TTableFiles files = cutAfter(before_, entries, cut);
    files[0][kCommitPendingOffset] = 0;  // the mark did not reach the disk
    cuts.push_back(files);
  }
  // The data header (with its new counter) reached the disk, nothing else did.
  TTableFiles headerOnly = before_;
  writeAt(headerOnly[0], entries.back().offset, entries.back().bytes);
  cuts.push_back(headerOnly);
  for (size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE("cut " + std::to_string(i) + " of " + std::to_string(cuts.size()));
    restore(cuts[i]);
    writeFile(path(".jnl"), journal);
    {
      TBookDatabase book(dataFolder());
      EXPECT_EQ(kiwa_test::CheckBookTable(kiwa_test::OpenBook(book.Database())), committed());
    }
    EXPECT_TRUE(files() == after_);
    // Written again, the journal is retired: the next open leaves the files alone.
    EXPECT_FALSE(TCommitJournal::Decode(readFile(path(".jnl")), entries));
  }
}

// An open that found the journal retired remembers that only while the journal file is
// unchanged: a sealed journal put in its place (with the same size), soon or late, is used.
TEST_F(CommitJournalTest, AJournalReplacedAfterAnOpenIsReadAgainByTheNext) {
  TBytes journal = commitAndKeepJournal(true);
  TBytes retired = journal;
  std::fill_n(retired.begin(), 4, 0);
  std::vector<TJournalEntry> entries;
  ASSERT_TRUE(TCommitJournal::Decode(journal, entries));
  TTableFiles cut = cutAfter(before_, entries, entries.size() / 2);
  cut[0][kCommitPendingOffset] = 0;
  for (bool settled : {true, false}) {
    SCOPED_TRACE(settled ? "replaced long after the first open" : "replaced at once");
    restore(after_);
    writeFile(path(".jnl"), retired);
    if (settled) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
      TBookDatabase book(dataFolder());
      EXPECT_EQ(kiwa_test::CheckBookTable(kiwa_test::OpenBook(book.Database())), committed());
    }
    restore(cut);
    writeFile(path(".jnl"), journal);
    {
      TBookDatabase book(dataFolder());
      EXPECT_EQ(kiwa_test::CheckBookTable(kiwa_test::OpenBook(book.Database())), committed());
    }
    EXPECT_TRUE(files() == after_);
  }
}

TEST_F(CommitJournalTest, ASealedJournalIsUsedOnlyWhileItIsWholeAndTheCounterMatches) {
  TBytes journal = commitAndKeepJournal(true);
  const TTableFiles durable = after_;
  TBytes flipped = journal;
  flipped[flipped.size() - 7] ^= 0x40;
  TTableFiles cutHalf = before_;
  {
    std::vector<TJournalEntry> entries;
    ASSERT_TRUE(TCommitJournal::Decode(journal, entries));
    cutHalf = cutAfter(before_, entries, entries.size() / 2);
    cutHalf[0][kCommitPendingOffset] = 0;
  }
  // A later commit moves the counter on: the durable commit's journal is stale.
  {
    TBookDatabase book(dataFolder());
    TDataCursor& cursor = kiwa_test::OpenBook(book.Database());
    std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "C-91");
    cursor.AppendRecord(record.data());
  }
  const TTableFiles later = files();
  struct TCase {
    const char* what;
    const TTableFiles& files;
    const TBytes& journal;
  };
  const TCase cases[] = {
      {"a torn sealed journal, nothing written in place", before_, flipped},
      {"a stale journal after a later commit", later, journal},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    restore(c.files);
    writeFile(path(".jnl"), c.journal);
    {
      TBookDatabase book(dataFolder());
      kiwa_test::CheckBookTable(kiwa_test::OpenBook(book.Database()));
    }
    EXPECT_TRUE(files() == c.files);
  }

  // Read-only files: the table opens when the journal would change nothing, else it fails.
  for (bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "read-only, cut in half" : "read-only, whole");
    restore(torn ? cutHalf : durable);
    writeFile(path(".jnl"), journal);
    for (const char* extension : {".dat", ".idx"}) {
      std::filesystem::permissions(path(extension),
                                   std::filesystem::perms::owner_write |
                                       std::filesystem::perms::group_write |
                                       std::filesystem::perms::others_write,
                                   std::filesystem::perm_options::remove);
    }
    {
      TBookDatabase book(dataFolder());
      if (torn) {
        EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { kiwa_test::OpenBook(book.Database()); }),
                  KURA_HEADERCORRUPT);
      } else {
        EXPECT_EQ(kiwa_test::CheckBookTable(kiwa_test::OpenBook(book.Database())), committed());
      }
    }
    for (const char* extension : {".dat", ".idx"}) {
      std::filesystem::permissions(path(extension), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
    }
    EXPECT_TRUE(files() == (torn ? cutHalf : durable));
  }
}

TEST_F(CommitJournalTest, AReaderFinishesTheCommitAtItsNextReadLock) {
  TBytes journal = commitAndKeepJournal();
  std::vector<TJournalEntry> entries;
  ASSERT_TRUE(TCommitJournal::Decode(journal, entries));
  restore(before_);
  TBookDatabase book(dataFolder());
  book.Session().SetStrictChangeDetection(true);
  TDataCursor& cursor = kiwa_test::OpenBook(book.Database());
  EXPECT_EQ(kiwa_test::CheckBookTable(cursor), names(1, 30));

  // Behind the open table's back, a writer dies halfway through the commit.
  restore(cutAfter(before_, entries, entries.size() / 2));
  EXPECT_EQ(kiwa_test::CheckBookTable(cursor), committed());
  EXPECT_TRUE(files() == after_);
}

TEST_F(CommitJournalTest, AJournalIsUsedOnlyWhenTheMarkIsSetAndItIsWhole) {
  TBytes journal = commitAndKeepJournal();
  TBytes cutShort(journal.begin(), journal.begin() + static_cast<ptrdiff_t>(journal.size() / 2));
  TTableFiles marked = before_;
  marked[0][kCommitPendingOffset] = 1;
  struct TCase {
    const char* what;
    const TTableFiles& files;
    const TBytes* journal;  // nullptr: no journal file
    int error;              // 0: the table opens as before the commit
  };
  const TCase cases[] = {
      {"killed while writing the journal", before_, &cutShort, 0},
      {"killed before the mark", before_, &journal, 0},
      {"marked, journal cut short", marked, &cutShort, KURA_HEADERCORRUPT},
      {"marked, journal lost", marked, nullptr, KURA_OSENOENT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    restore(c.files);
    std::filesystem::remove(path(".jnl"));
    if (c.journal != nullptr) writeFile(path(".jnl"), *c.journal);
    TBookDatabase book(dataFolder());
    if (c.error == 0) {
      EXPECT_EQ(kiwa_test::CheckBookTable(kiwa_test::OpenBook(book.Database())), names(1, 30));
    } else {
      EXPECT_EQ(kiwa_test::ErrorCodeOf([&] { kiwa_test::OpenBook(book.Database()); }), c.error);
    }
    // Nothing was written: a later good journal can still finish the commit.
    EXPECT_TRUE(files() == c.files);
  }
}

TEST_F(CommitJournalTest, WithoutTheJournalSettingACommitWritesInPlaceOnly) {
  std::filesystem::remove(path(".jnl"));  // the fixture's commit made it
  {
    TBookDatabase book(dataFolder(), false);
    TDataCursor& cursor = kiwa_test::OpenBook(book.Database());
    std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "C-31");
    cursor.AppendRecord(record.data());
  }
  EXPECT_FALSE(std::filesystem::exists(path(".jnl")));
  TBookDatabase book(dataFolder());
  EXPECT_EQ(kiwa_test::CheckBookTable(kiwa_test::OpenBook(book.Database())), names(1, 31));
}

TEST_F(CommitJournalTest, ACommitThatCannotWriteItsJournalKeepsItsTransaction) {
  const TTableFiles before = files();
  for (bool commitAgain : {true, false}) {
    SCOPED_TRACE(commitAgain ? "committed again" : "rolled back");
    // A folder where the journal should be: no journal can be written.
    std::filesystem::remove(path(".jnl"));
    std::filesystem::create_directory(path(".jnl"));
    TBookDatabase book(dataFolder());
    TDataCursor& cursor = kiwa_test::OpenBook(book.Database());
    book.Database().StartTransaction({"book"});
    cursor.PlaceOnRecord(3);
    std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
    kiwa_test::SetText(cursor, record, 1, commitAgain ? "E-3" : "R-3");
    cursor.ModifyRecord(record.data());
    record = kiwa_test::NewBook(cursor, commitAgain ? "C-31" : "R-31");
    cursor.AppendRecord(record.data());
    EXPECT_NE(kiwa_test::ErrorCodeOf([&] { book.Database().Commit(); }), 0);
    if (commitAgain) {
      EXPECT_TRUE(files() == before);
    }

    std::filesystem::remove(path(".jnl"));
    if (commitAgain) {
      book.Database().Commit();
    } else {
      book.Database().Rollback();
      // The rolled-back edit holds no lock any more.
      TBookDatabase other(dataFolder());
      TDataCursor& locker = kiwa_test::OpenBook(other.Database());
      locker.LockRecord(3);
      locker.UnlockRecord(3);
    }
  }
  // The table holds the committed transaction whole and nothing of the other.
  TBookDatabase other(dataFolder());
  TDataCursor& reader = kiwa_test::OpenBook(other.Database());
  std::set<std::string> expected = names(1, 31);
  expected.erase("C-3");
  expected.insert("E-3");
  EXPECT_EQ(kiwa_test::CheckBookTable(reader), expected);
}

// A commit writes records far apart in runs that read the bytes between them and write them
// back: every record it did not change stays byte for byte as it was, durable or not.
TEST(CommitInPlace, TheRecordsBetweenTheChangedOnesStayAsTheyWere) {
  constexpr uint32_t kRecords = 1500;
  // Neighbours and two more within the next pages (a run that reads the records between), and
  // two far off.
  const std::set<uint32_t> changed = {3, 4, 20, 40, 700, 1450};
  for (bool durable : {false, true}) {
    SCOPED_TRACE(durable ? "durable" : "not durable");
    kiwa_test::TempFolder folder;
    const std::filesystem::path data = folder.Path() / "data";
    std::filesystem::create_directories(data);
    {
      TBookDatabase book(data);
      kiwa_test::CreateBook(book.Database());
      TDataCursor& cursor = kiwa_test::OpenBook(book.Database());
      book.Database().StartTransaction({"book"});
      for (uint32_t n = 1; n <= kRecords; ++n) {
        std::vector<uint8_t> record = kiwa_test::NewBook(cursor, "C-" + std::to_string(n));
        cursor.AppendRecord(record.data());
      }
      book.Database().Commit();
    }
    const TBytes before = readFile(data / "book.dat");
    int64_t dataOffset = 0;
    int64_t recordSize = 0;
    {
      TBookDatabase book(data);
      book.Session().SetForceBufferFlush(durable);
      TDataCursor& cursor = kiwa_test::OpenBook(book.Database());
      dataOffset = cursor.Table()->DataFile()->GetDataOffset();
      recordSize = cursor.Table()->DataFile()->GetUnitSize();
      book.Database().StartTransaction({"book"});
      for (uint32_t n : changed) {
        cursor.PlaceOnRecord(n);
        std::vector<uint8_t> record = kiwa_test::ReadForEdit(cursor);
        kiwa_test::SetInteger(cursor, record, 2, 50);
        cursor.ModifyRecord(record.data());
      }
      book.Database().Commit();
    }
    const TBytes after = readFile(data / "book.dat");
    ASSERT_EQ(after.size(), before.size());
    ASSERT_EQ(before.size(), static_cast<size_t>(dataOffset + kRecords * recordSize));
    EXPECT_TRUE(std::equal(before.begin() + kDataHeaderSize, before.begin() + dataOffset,
                           after.begin() + kDataHeaderSize));
    for (uint32_t n = 1; n <= kRecords; ++n) {
      const auto at = static_cast<ptrdiff_t>(dataOffset + (n - 1) * recordSize);
      const bool same =
          std::equal(before.begin() + at, before.begin() + at + recordSize, after.begin() + at);
      EXPECT_EQ(same, changed.count(n) == 0) << "record " << n;
    }
    TBookDatabase book(data);
    TDataCursor& reader = kiwa_test::OpenBook(book.Database());
    for (uint32_t n : {1u, 3u, 4u, 5u, 20u, 39u, 40u, 700u, 1449u, 1450u, kRecords}) {
      reader.PlaceOnRecord(n);
      EXPECT_EQ(kiwa_test::GetInteger(reader, reader.CurrentRecord(), 2),
                changed.count(n) != 0 ? 50 : 7)
          << "record " << n;
    }
  }
}

TEST_F(CommitJournalTest, DeletingATableDeletesItsJournal) {
  commitAndKeepJournal();
  ASSERT_TRUE(std::filesystem::exists(path(".jnl")));
  TBookDatabase book(dataFolder());
  book.Database().DeleteTable("book");
  EXPECT_FALSE(std::filesystem::exists(path(".dat")));
  EXPECT_FALSE(std::filesystem::exists(path(".jnl")));
}

}  // namespace
}  // namespace kura
