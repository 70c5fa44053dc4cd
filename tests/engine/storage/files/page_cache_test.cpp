// The page cache over a file that counts its reads and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/files/buffered_file.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uint32_t kUnit = 64;
constexpr int64_t kHeader = 128;

// The table of a file: counts the reads from disk it is asked to prepare, and refuses them (a
// change found) while refuse is set.
class TReadGate : public kura::IBufferedFileOwner {
 public:
  std::string GetTableName() const override { return "gate"; }
  std::string GetDatabaseName() const override { return {}; }
  bool HasWritten() const override { return false; }
  void MarkWritten() override {}
  bool InTransaction() const override { return false; }
  bool ForceBufferFlush() const override { return false; }
  bool PrepareRead(kura::IUnitReader*) override {
    ++prepared;
    return !refuse;
  }

  int prepared = 0;
  bool refuse = false;
};

// A table file of 64-byte units after a 128-byte header, with a settable cache limit, counting the
// reads and writes that reach the registered file.
class TCountingFile : public kura::TBufferedFile {
 public:
  TCountingFile(kura::TFileServices& services, const std::string& name, bool exclusive,
                kura::IBufferedFileOwner* owner = nullptr, bool inMemory = false)
      : TBufferedFile(services, name, inMemory, owner) {
    SetExclusive(exclusive);
  }
  // Buffers with their bytes in the same block (as records), or made on first use (as pages).
  std::unique_ptr<kura::TBuffer> NewBuffer() override {
    if (inlineBytes) return MakeInlineBuffer<kura::TBuffer>(*this);
    return std::make_unique<kura::TBuffer>(*this);
  }
  [[noreturn]] void RaiseBuffersCorrupt() override {
    kura::TErrorContext context;
    context.errorCode = 8962;
    context.tableName = Name();
    kura::EngineRaiseError(context);
  }
  void AfterAppend() override { ++units; }
  uint32_t GetMaxBuffers() override { return maxBuffers; }
  uint32_t GetUnitSize() override { return kUnit; }
  uint32_t GetDataSize() override { return kUnit; }
  int64_t GetDataOffset() override { return kHeader; }
  uint32_t GetUnitCount() override { return units; }
  uint32_t GetReadAheadCount(kura::IUnitReader*, int&, uint32_t) override { return readAhead; }
  uint32_t GetReserveCount() override { return reserve; }
  uint32_t GetWalkWindowBytes() override { return walkWindowBytes; }
  int64_t GetStoreBudget() override { return storeBudget; }
  int64_t GetBufferBytes() override { return bufferBytes; }
  int64_t ReadBufferAt(int64_t offset, void* buffer, int64_t count, bool noRaise) override {
    ++reads;
    return TBufferedFile::ReadBufferAt(offset, buffer, count, noRaise);
  }
  void WriteBufferAt(int64_t offset, const void* buffer, int64_t count) override {
    writes.push_back(count);
    TBufferedFile::WriteBufferAt(offset, buffer, count);
  }

  uint32_t units = 0;
  uint32_t maxBuffers = 4;
  uint32_t readAhead = 1;
  uint32_t reserve = 1;
  uint32_t walkWindowBytes = 0;
  int64_t storeBudget = 0;
  int64_t bufferBytes = 0;
  bool inlineBytes = true;
  int reads = 0;
  std::vector<int64_t> writes;
};

// A file whose units are enciphered on disk (each byte XOR its unit's own key byte, a stand-in
// for the table cipher): buffers load and save through the cipher, and the store keeps units
// deciphered. Counts the units deciphered.
class TCipheredFile : public TCountingFile {
 public:
  using TCountingFile::TCountingFile;
  static uint8_t Key(int64_t offsetInUnit) { return static_cast<uint8_t>(0x5A + offsetInUnit); }
  static void Cipher(uint8_t* unit) {
    for (uint32_t i = 0; i < kUnit; ++i) unit[i] ^= Key(i);
  }
  void LoadBuffer(kura::TBuffer& buffer, const uint8_t* source) override {
    std::vector<uint8_t> clear(source, source + kUnit);
    Cipher(clear.data());
    buffer.LoadCommon(clear.data());
  }
  void SaveBuffer(kura::TBuffer& buffer, uint8_t* destination) override {
    buffer.SaveCommon(destination);
    Cipher(destination);
  }
  bool UnitsEnciphered() override { return true; }
  void DecipherUnits(uint8_t* bytes, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) Cipher(bytes + size_t{i} * kUnit);
    deciphered += count;
  }
  void LoadClearBuffer(kura::TBuffer& buffer, const uint8_t* clear) override {
    buffer.LoadCommon(clear);
  }
  void DecipherPieces(uint8_t* bytes, uint32_t pieceLength, uint32_t count) override {
    for (size_t i = 0; i < size_t{pieceLength} * count; ++i) bytes[i] ^= Key(i % pieceLength);
    deciphered += count;
  }
  bool DecipherUnitBlocks(const uint8_t* units, uint32_t count, uint64_t blocks, uint8_t* out,
                          uint32_t outStride) override {
    for (uint32_t i = 0; i < count; ++i) {
      for (uint32_t at = 0; at < kUnit; ++at) {
        if ((blocks >> (at / 8) & 1) != 0)
          out[size_t{i} * outStride + at] = units[size_t{i} * kUnit + at] ^ Key(at);
      }
    }
    deciphered += count;
    return true;
  }

  uint64_t deciphered = 0;
};

class PageCacheTest : public ::testing::Test {
 protected:
  PageCacheTest() { std::filesystem::create_directories(temp_.DriveC()); }

  // A file of unitCount units on disk, unit u filled with byte u.
  std::unique_ptr<TCountingFile> makeFile(uint32_t unitCount, bool exclusive = true,
                                          kura::IBufferedFileOwner* owner = nullptr,
                                          const std::string& name = "c:\\cache.dat") {
    {
      kura::TEngineFile maker(services_, name, false);
      maker.CreateFile();
      std::vector<uint8_t> bytes(kHeader + size_t{unitCount} * kUnit, 0);
      for (uint32_t u = 1; u <= unitCount; ++u) {
        std::memset(bytes.data() + kHeader + (u - 1) * kUnit, static_cast<int>(u), kUnit);
      }
      maker.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    auto file = std::make_unique<TCountingFile>(services_, name, exclusive, owner);
    file->units = unitCount;
    file->Open();
    return file;
  }

  // makeFile's file with its units enciphered as TCipheredFile reads them.
  std::unique_ptr<TCipheredFile> makeCipheredFile(uint32_t unitCount,
                                                  kura::IBufferedFileOwner* owner,
                                                  bool exclusive = false) {
    const std::string name = "c:\\ciphered.dat";
    {
      kura::TEngineFile maker(services_, name, false);
      maker.CreateFile();
      std::vector<uint8_t> bytes(kHeader + size_t{unitCount} * kUnit, 0);
      for (uint32_t u = 1; u <= unitCount; ++u) {
        uint8_t* unit = bytes.data() + kHeader + (u - 1) * kUnit;
        std::memset(unit, static_cast<int>(u), kUnit);
        TCipheredFile::Cipher(unit);
      }
      maker.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    auto file = std::make_unique<TCipheredFile>(services_, name, exclusive, owner);
    file->units = unitCount;
    file->Open();
    return file;
  }

  // makeCipheredFile's file with room for 1,000 buffers and a store of a megabyte.
  std::unique_ptr<TCipheredFile> makeStoredCipheredFile(uint32_t unitCount, TReadGate& gate) {
    auto file = makeCipheredFile(unitCount, &gate);
    file->maxBuffers = 1000;
    file->storeBudget = 1 << 20;
    file->ResetStatistics();
    return file;
  }

  // Gets unit (as touch does) and checks that its first and last bytes are byte.
  void expectBytes(TCountingFile& file, uint32_t unit, int byte) {
    kura::TBuffer* buffer = touch(file, unit);
    EXPECT_EQ(buffer->Data()[0], byte) << unit;
    EXPECT_EQ(buffer->Data()[kUnit - 1], byte) << unit;
  }

  // Fills unit's buffer with byte, releases it changed and writes it back; then reads units 300
  // to 600, so that unit's buffer goes (its bytes stay in the store, if the file has one).
  void rewriteAndEvict(TCountingFile& file, const std::vector<uint32_t>& units, int byte) {
    for (uint32_t unit : units) {
      kura::TBuffer* buffer = touch(file, unit, false);
      std::memset(buffer->Data(), byte + static_cast<int>(unit), kUnit);
      buffer->SetDirty(true);
      file.ReleaseBuffer(buffer);
    }
    ASSERT_TRUE(file.WriteBack());
    for (uint32_t unit = 300; unit <= 600; ++unit) touch(file, unit);
    for (uint32_t unit : units) ASSERT_FALSE(file.Holds(unit));
  }

  // Gets unit (read ahead forward), checks its content, releases it.
  kura::TBuffer* touch(TCountingFile& file, uint32_t unit, bool release = true) {
    kura::TBuffer* buffer = nullptr;
    EXPECT_TRUE(file.GetBuffer(nullptr, 0, buffer, 1, true, unit));
    EXPECT_EQ(buffer->UnitNumber(), unit);
    if (release) file.ReleaseBuffer(buffer);
    return buffer;
  }

  kiwa_test::TempFolder temp_;
  kura::TFileServices services_;
};

TEST_F(PageCacheTest, HitReadsNothingAndMissReadsOneRun) {
  auto file = makeFile(20);
  file->maxBuffers = 16;
  file->ResetStatistics();
  file->readAhead = 8;
  kura::TBuffer* third = touch(*file, 3);
  EXPECT_EQ(file->reads, 1);
  EXPECT_EQ(file->BufferCount(), 8u);  // units 3..10 in one read
  EXPECT_EQ(third->Data()[0], 3);
  for (uint32_t unit = 3; unit <= 10; ++unit) EXPECT_EQ(touch(*file, unit)->Data()[5], unit);
  EXPECT_EQ(file->reads, 1);
  // The next run stops before the cached unit 3.
  touch(*file, 1);
  EXPECT_EQ(file->reads, 2);
  EXPECT_EQ(file->BufferCount(), 10u);
  // Backward runs end at the unit asked for and never start before unit 1.
  kura::TBuffer* buffer = nullptr;
  file->readAhead = 30;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, buffer, 2, true, 15));
  EXPECT_EQ(buffer->Data()[0], 15);
  file->ReleaseBuffer(buffer);
  EXPECT_EQ(file->reads, 3);
  EXPECT_THROW(file->GetBuffer(nullptr, 0, buffer, 0, false, 0), kura::EKuraEngineError);
}

// With a unit store, a single miss reads the block around the unit (64 units of 64 bytes), and the
// buffers beyond those kept are recycled; the store follows every write to the file.
TEST_F(PageCacheTest, UnitStoreServesMissesAndFollowsWrites) {
  auto file = makeFile(700);  // the last block holds 60 units
  file->maxBuffers = 1000;
  file->storeBudget = 1 << 20;
  file->ResetStatistics();
  ASSERT_EQ(file->KeptBuffers(), 256u);
  auto expectUnit = [&](uint32_t unit, int byte) {
    kura::TBuffer* buffer = touch(*file, unit);
    EXPECT_EQ(buffer->Data()[0], byte) << unit;
    EXPECT_EQ(buffer->Data()[kUnit - 1], byte) << unit;
  };
  for (uint32_t unit = 1; unit <= 700; ++unit) expectUnit(unit, unit & 0xFF);
  EXPECT_EQ(file->reads, 11);
  EXPECT_EQ(file->BufferCount(), 256u);
  for (uint32_t unit = 1; unit <= 700; ++unit) expectUnit(unit, unit & 0xFF);
  EXPECT_EQ(file->reads, 11);  // every evicted unit came from the store

  // A change written back reaches the stored copy: units 5 and 6 are read again after their
  // buffers went, without a read.
  rewriteAndEvict(*file, {5, 6}, 0xA0);
  const int reads = file->reads;
  expectUnit(5, 0xA5);
  expectUnit(6, 0xA6);
  EXPECT_EQ(file->reads, reads);

  // Writes the store cannot place drop what they touch: part of unit 70, a unit appended after the
  // short last block, a write at the file pointer.
  struct TCase {
    const char* name;
    std::function<void()> write;
    uint32_t stored;  // a unit whose block is stored before the write
    uint32_t unit;    // read after the write: its block is read again
    int byte;
  };
  const std::vector<uint8_t> ones(kUnit, 0x11);
  const std::vector<TCase> cases = {
      {"part of a unit", [&] { file->WriteBufferAt(kHeader + 69 * kUnit + 8, ones.data(), 8); }, 70,
       70, 0x11},
      {"beyond the block",
       [&] {
         kura::TBuffer* buffer = nullptr;
         ASSERT_TRUE(file->GetBuffer(nullptr, 0, buffer, 0, false, 701));
         std::memset(buffer->Data(), 0x22, kUnit);
         buffer->SetDirty(true);
         file->ReleaseBuffer(buffer);
         ASSERT_TRUE(file->WriteBack());
       },
       650, 701, 0x22},
      {"at the file pointer",
       [&] {
         file->Seek(0, kHeader + 199 * kUnit);
         file->WriteBuffer(ones.data(), kUnit);
       },
       200, 200, 0x11},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    touch(*file, c.stored);  // stored, then its buffer goes
    for (uint32_t unit = 300; unit <= 600; ++unit) touch(*file, unit);
    ASSERT_FALSE(file->Holds(c.stored));
    c.write();
    for (uint32_t unit = 300; unit <= 600; ++unit) touch(*file, unit);
    ASSERT_FALSE(file->Holds(c.unit));
    const int before = file->reads;
    kura::TBuffer* buffer = touch(*file, c.unit);
    EXPECT_EQ(file->reads, before + 1);
    EXPECT_EQ(buffer->Data()[8], c.byte);
  }

  // The store keeps within the budget the buffers leave it, and goes with them.
  EXPECT_LE(file->StoreBytes(), int64_t{1} << 20);
  file->FreeAllBuffers();
  EXPECT_EQ(file->StoreBytes(), 0);
}

// An enciphered file keeps its units deciphered in the store: a unit read again, as a buffer or a
// copy, is not deciphered again, a change written back reaches the store in clear, and the file
// keeps only enciphered bytes.
TEST_F(PageCacheTest, UnitStoreOfAnEncipheredFileHoldsClearUnits) {
  using TUnitCopy = kura::TBufferedFile::TUnitCopy;
  TReadGate gate;
  auto file = makeStoredCipheredFile(700, gate);
  auto expectUnit = [&](uint32_t unit, int byte) { expectBytes(*file, unit, byte); };
  for (uint32_t unit = 1; unit <= 700; ++unit) expectUnit(unit, unit & 0xFF);
  const uint64_t deciphered = file->deciphered;
  EXPECT_GE(deciphered, 700u - 256u);  // the blocks stored, deciphered once
  const int reads = file->reads;
  for (uint32_t unit = 1; unit <= 700; ++unit) expectUnit(unit, unit & 0xFF);
  std::vector<uint8_t> copy(kUnit);
  for (uint32_t unit : {100u, 200u}) {
    ASSERT_FALSE(file->Holds(unit));
    ASSERT_EQ(file->CopyUnit(nullptr, unit, copy.data()), TUnitCopy::Copied);
    EXPECT_EQ(copy, std::vector<uint8_t>(kUnit, static_cast<uint8_t>(unit)));
  }
  EXPECT_EQ(file->reads, reads);
  EXPECT_EQ(file->deciphered, deciphered);

  // A changed unit is written enciphered and read back from the store in clear.
  rewriteAndEvict(*file, {5}, 0xA0);
  const int before = file->reads;
  expectUnit(5, 0xA5);
  EXPECT_EQ(file->reads, before);
  std::vector<uint8_t> onDisk(kUnit);
  ASSERT_EQ(file->ReadBufferAt(kHeader + 4 * kUnit, onDisk.data(), kUnit, false), kUnit);
  TCipheredFile::Cipher(onDisk.data());
  EXPECT_EQ(onDisk, std::vector<uint8_t>(kUnit, 0xA5));

  // A unit read alone for a copy (the store has no room for its block) is deciphered too.
  file->FreeAllBuffers();
  file->storeBudget = 1;
  file->ResetStatistics();
  const uint64_t before640 = file->deciphered;
  ASSERT_EQ(file->CopyUnit(nullptr, 640, copy.data()), TUnitCopy::Copied);
  EXPECT_EQ(copy, std::vector<uint8_t>(kUnit, static_cast<uint8_t>(640 & 0xFF)));
  EXPECT_EQ(file->deciphered, before640 + 1);
}

// A miss of one unit stores its whole block as the file holds it: only the units taken from it are
// deciphered, each once, whether for a buffer or a copy; a unit written meanwhile is stored clear
// and not deciphered again.
TEST_F(PageCacheTest, UnitStoreDeciphersOnlyTheUnitsTakenFromABlock) {
  using TUnitCopy = kura::TBufferedFile::TUnitCopy;
  TReadGate gate;
  auto file = makeStoredCipheredFile(700, gate);
  auto expectUnit = [&](uint32_t unit, int byte) { expectBytes(*file, unit, byte); };
  expectUnit(10, 10);
  EXPECT_EQ(file->reads, 1);
  EXPECT_EQ(file->deciphered, 1u);
  std::vector<uint8_t> copy(kUnit);
  ASSERT_EQ(file->CopyUnit(nullptr, 11, copy.data()), TUnitCopy::Copied);
  EXPECT_EQ(copy, std::vector<uint8_t>(kUnit, 11));
  expectUnit(12, 12);
  expectUnit(11, 11);  // the store's bytes, clear since the copy
  EXPECT_EQ(file->reads, 1);
  EXPECT_EQ(file->deciphered, 3u);

  // Unit 13 is written and its buffer goes: the store holds its new bytes clear.
  rewriteAndEvict(*file, {13}, 0xC0);
  const uint64_t deciphered = file->deciphered;
  const int reads = file->reads;
  ASSERT_EQ(file->CopyUnit(nullptr, 13, copy.data()), TUnitCopy::Copied);
  EXPECT_EQ(copy, std::vector<uint8_t>(kUnit, 0xCD));
  EXPECT_EQ(file->deciphered, deciphered);
  EXPECT_EQ(file->reads, reads);
}

// A unit taken from the store is in memory as a hit is: only a read from the file asks the table
// to prepare it, and a read refused leaves nothing behind.
TEST_F(PageCacheTest, UnitStoreHitNeedsNoReadPreparation) {
  TReadGate gate;
  auto file = makeFile(700, false, &gate);
  file->maxBuffers = 1000;
  file->storeBudget = 1 << 20;
  file->ResetStatistics();
  for (uint32_t unit = 1; unit <= 640; ++unit) touch(*file, unit);
  EXPECT_EQ(gate.prepared, 10);  // one block of 64 units per read
  ASSERT_FALSE(file->Holds(1));
  gate.refuse = true;
  for (uint32_t unit = 1; unit <= 640; ++unit) {
    EXPECT_EQ(touch(*file, unit)->Data()[0], unit & 0xFF);
  }
  EXPECT_EQ(gate.prepared, 10);
  EXPECT_EQ(file->reads, 10);

  // Unit 641 lies in a block not stored: the read is refused, nothing is read or placed.
  kura::TBuffer* buffer = nullptr;
  const size_t cached = file->BufferCount();
  EXPECT_FALSE(file->GetBuffer(nullptr, 0, buffer, 0, false, 641));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(gate.prepared, 11);
  EXPECT_EQ(file->reads, 10);
  EXPECT_EQ(file->BufferCount(), cached);
  EXPECT_FALSE(file->Holds(641));
  gate.refuse = false;
  EXPECT_EQ(touch(*file, 641)->Data()[0], 641 & 0xFF);
  EXPECT_EQ(gate.prepared, 12);

  // When the table is refreshed the store goes with the buffers: the next read asks again.
  file->FreeAllBuffers();
  EXPECT_EQ(file->StoreBytes(), 0);
  touch(*file, 1);
  EXPECT_EQ(gate.prepared, 13);
}

// A cache grown beyond the buffers kept (every buffer pinned, as by a burst of changes) gives the
// surplus back: as misses read blocks, each freeing the oldest clean buffers, as many as the block
// costs; or at once by Trim, down to the buffers kept, the cache limit staying as it was.
TEST_F(PageCacheTest, UnitStoreTakesBackBuffersBeyondThoseKept) {
  for (const bool trim : {false, true}) {
    SCOPED_TRACE(trim ? "Trim" : "misses");
    auto file = makeFile(700);
    file->maxBuffers = 1000;
    file->storeBudget = 1 << 20;
    file->ResetStatistics();
    std::vector<kura::TBuffer*> pinned;
    for (uint32_t unit = 1; unit <= 400; ++unit) pinned.push_back(touch(*file, unit, false));
    EXPECT_EQ(file->BufferCount(), 400u);
    for (kura::TBuffer* buffer : pinned) file->ReleaseBuffer(buffer);
    if (trim) {
      file->Trim();
      EXPECT_EQ(file->PageCapacity(), 1000u);
    } else {
      // Units 449..700: four blocks read, each freeing 37 buffers of 112 bytes for its 4 KB.
      for (uint32_t unit = 449; unit <= 700; ++unit) touch(*file, unit);
      EXPECT_EQ(file->reads, 11);
    }
    EXPECT_EQ(file->BufferCount(), file->KeptBuffers());
    const int reads = file->reads;
    for (uint32_t unit = 1; unit <= 700; ++unit) {
      EXPECT_EQ(touch(*file, unit)->Data()[kUnit - 1], unit & 0xFF);
    }
    if (!trim) {
      EXPECT_EQ(file->reads, reads);
    }
  }
}

// A full store reads the block of a miss only when it wants it: at the block's second miss, or
// when a walk through the file comes to it; any other miss reads its unit alone, and a block taken
// in drops the oldest, whose memory it takes over.
TEST_F(PageCacheTest, FullUnitStoreReadsAUnitAloneUntilItWantsTheBlock) {
  auto file = makeFile(2000);  // 64 units to a block; the last block holds 16
  file->maxBuffers = 1000;
  // The 256 buffers kept (112 bytes each), four blocks (4,152 bytes each) and the record of
  // misses (64 slots of 4 bytes).
  const int64_t storeLimit = 4 * 4152 + 64 * 4;
  file->storeBudget = 256 * 112 + storeLimit;
  file->ResetStatistics();
  ASSERT_EQ(file->KeptBuffers(), 256u);
  auto expectUnit = [&](uint32_t unit) {
    kura::TBuffer* buffer = touch(*file, unit);
    EXPECT_EQ(buffer->Data()[0], unit & 0xFF) << unit;
    EXPECT_EQ(buffer->Data()[kUnit - 1], unit & 0xFF) << unit;
  };
  for (uint32_t unit = 1; unit <= 256; ++unit) expectUnit(unit);
  EXPECT_EQ(file->RunReads(), 4u);
  EXPECT_EQ(file->RunUnits(), 256u);
  ASSERT_EQ(file->BufferCount(), 256u);

  struct TStep {
    uint32_t unit;
    uint64_t units;  // read from the file for it: 1 alone, 64 with its block, 0 stored
  };
  const TStep steps[] = {
      // A first miss of a block reads the unit alone, the second the block, in place of the
      // oldest; the rest of the block is stored.
      {1001, 1},
      {1002, 64},
      {1024, 0},
      // A block not next to the one before: alone; then the walk goes on into the next blocks.
      {1601, 1},
      {1602, 64},
      {1665, 64},
      {1729, 64},
      // After a jump, alone again; the last block is short.
      {1993, 1},
      {1994, 16},
  };
  for (const TStep& step : steps) {
    const uint64_t before = file->RunUnits();
    expectUnit(step.unit);
    EXPECT_EQ(file->RunUnits() - before, step.units) << step.unit;
    EXPECT_LE(file->StoreBytes(), storeLimit) << step.unit;
  }
  // The blocks read last are served from the store; the oldest went.
  const uint64_t reads = file->RunReads();
  for (uint32_t unit = 1665; unit <= 1792; ++unit) expectUnit(unit);
  EXPECT_EQ(file->RunReads(), reads);
  EXPECT_FALSE(file->Holds(64));
  expectUnit(64);
  EXPECT_EQ(file->RunReads(), reads + 1);
}

// A unit copied out makes no buffer: from the store, or read alone as a miss reads it, after the
// read is prepared. Copied again soon it is left to GetBuffer, which makes its buffer from the
// bytes just read; whatever writes to the file or drops the store forgets those bytes.
TEST_F(PageCacheTest, UnitsCopiedOutMakeABufferOnlyWhenCopiedAgainSoon) {
  using TUnitCopy = kura::TBufferedFile::TUnitCopy;
  TReadGate gate;
  auto file = makeFile(2000, false, &gate);  // 64 units to a block
  file->maxBuffers = 1000;
  // The 256 buffers kept (112 bytes each), four blocks (4,152 bytes each), the record of misses.
  file->storeBudget = 256 * 112 + 4 * 4152 + 64 * 4;
  file->ResetStatistics();
  for (uint32_t unit = 1; unit <= 256; ++unit) touch(*file, unit);
  ASSERT_EQ(file->BufferCount(), 256u);
  std::vector<uint8_t> copy(kUnit);
  // Copies unit; expects what it answers, the units read from the file for it and, when copied,
  // its bytes, with no buffer made.
  auto expectCopy = [&](uint32_t unit, TUnitCopy expected, uint64_t unitsRead) {
    SCOPED_TRACE(unit);
    const uint64_t before = file->RunUnits();
    const size_t buffers = file->BufferCount();
    std::fill(copy.begin(), copy.end(), 0);
    EXPECT_EQ(file->CopyUnit(nullptr, unit, copy.data()), expected);
    EXPECT_EQ(file->RunUnits() - before, unitsRead);
    if (expected != TUnitCopy::Copied) return;
    EXPECT_EQ(copy, std::vector<uint8_t>(kUnit, static_cast<uint8_t>(unit)));
    EXPECT_EQ(file->BufferCount(), buffers);
    EXPECT_FALSE(file->Holds(unit));
  };
  // Gets unit as a miss after a copy: a buffer, its bytes right, unitsRead read for it.
  auto expectBuffer = [&](uint32_t unit, uint8_t value, uint64_t unitsRead) {
    SCOPED_TRACE(unit);
    const uint64_t before = file->RunUnits();
    kura::TBuffer* buffer = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, buffer, 0, false, unit));
    EXPECT_EQ(buffer->Data()[0], value);
    EXPECT_EQ(buffer->Data()[kUnit - 1], value);
    file->ReleaseBuffer(buffer);
    EXPECT_EQ(file->RunUnits() - before, unitsRead);
    EXPECT_TRUE(file->Holds(unit));
  };

  // The first miss of a block reads the unit alone, the second the block; the store then serves
  // the block's other units without a read or its preparation.
  expectCopy(1001, TUnitCopy::Copied, 1);
  EXPECT_EQ(gate.prepared, 5);
  expectCopy(1002, TUnitCopy::Copied, 64);
  expectCopy(1003, TUnitCopy::Copied, 0);
  EXPECT_EQ(gate.prepared, 6);
  // Copied again soon: the unit is in demand and takes a buffer, from the store.
  expectCopy(1003, TUnitCopy::NeedsBuffer, 0);
  expectBuffer(1003, 1003 & 0xFF, 0);
  // A buffer holds it now: it is read from there.
  expectCopy(1003, TUnitCopy::NeedsBuffer, 0);

  // Read alone and asked for again: the buffer takes the bytes just read.
  expectCopy(1601, TUnitCopy::Copied, 1);
  expectCopy(1601, TUnitCopy::NeedsBuffer, 0);
  expectBuffer(1601, 1601 & 0xFF, 0);
  EXPECT_EQ(gate.prepared, 7);

  // A write to the file, or a refresh of the table, forgets the bytes read: the buffer made then
  // takes what the file holds now.
  const std::vector<uint8_t> changed(kUnit, 0xAB);
  for (const bool refresh : {false, true}) {
    SCOPED_TRACE(refresh ? "refresh" : "write");
    const uint32_t unit = refresh ? 1301 : 1901;
    expectCopy(unit, TUnitCopy::Copied, 1);
    const int64_t offset = kHeader + int64_t{unit - 1} * kUnit;
    if (refresh) {
      kura::TEngineFile other(services_, "c:\\cache.dat", false);
      other.Open();
      other.WriteBufferAt(offset, changed.data(), kUnit);
      file->FreeAllBuffers();
    } else {
      file->WriteBufferAt(offset, changed.data(), kUnit);
    }
    expectBuffer(unit, 0xAB, 64);  // the block, at its second miss or into the emptied store
  }

  // A read refused (a change found) reads and places nothing; a unit beyond the file, or of a file
  // that keeps no store, is left to GetBuffer.
  gate.refuse = true;
  const int prepared = gate.prepared;
  expectCopy(1701, TUnitCopy::Changed, 0);
  EXPECT_EQ(gate.prepared, prepared + 1);
  EXPECT_FALSE(file->Holds(1701));
  gate.refuse = false;
  expectCopy(2001, TUnitCopy::NeedsBuffer, 0);
  file->storeBudget = 0;
  file->ResetStatistics();
  expectCopy(1702, TUnitCopy::NeedsBuffer, 0);
}

// A store may use the room of another file's buffers idle for long (not used while that cache
// turned over eight times), never of those in use; when that cache grows again, the store shrinks
// back to its own share at once, and what it still holds reads right.
TEST_F(PageCacheTest, UnitStoreBorrowsTheRoomOfIdleBuffersOfItsLender) {
  auto file = makeFile(2000);  // 64 units to a block
  file->maxBuffers = 1000;
  // The 256 buffers kept (112 bytes each), two blocks (4,152 bytes each), the record of misses.
  const int64_t ownLimit = 2 * 4152 + 64 * 4;
  file->storeBudget = 256 * 112 + ownLimit;
  file->ResetStatistics();
  auto lender = makeFile(8, true, nullptr, "c:\\lender.idx");
  lender->maxBuffers = 8;
  lender->bufferBytes = 4152;  // one block's room to each buffer
  lender->ResetStatistics();
  lender->LendRoomTo(file.get());
  auto expectUnit = [&](uint32_t unit) {
    kura::TBuffer* buffer = touch(*file, unit);
    EXPECT_EQ(buffer->Data()[0], unit & 0xFF) << unit;
    EXPECT_EQ(buffer->Data()[kUnit - 1], unit & 0xFF) << unit;
  };
  auto walk = [&] {
    for (uint32_t unit = 1; unit <= 2000; ++unit) expectUnit(unit);
  };

  for (uint32_t unit = 1; unit <= 8; ++unit) touch(*lender, unit);
  // A full lender whose buffers were all used lately lends nothing.
  walk();
  EXPECT_LE(file->StoreBytes(), ownLimit);
  EXPECT_EQ(lender->BufferCount(), 8u);

  // Units 1 and 2 stay in use while the lender's chain turns over ten times.
  for (int i = 0; i < 40; ++i) {
    touch(*lender, 1);
    touch(*lender, 2);
  }
  walk();
  EXPECT_EQ(lender->BufferCount(), 2u);
  EXPECT_TRUE(lender->Holds(1));
  EXPECT_TRUE(lender->Holds(2));
  EXPECT_GT(file->StoreBytes(), ownLimit + 5 * 4152);
  EXPECT_LE(file->StoreBytes(), ownLimit + 6 * 4152);
  // The blocks walked last are served from the store.
  const uint64_t reads = file->RunReads();
  for (uint32_t unit = 2000 - 6 * 64; unit <= 2000; ++unit) expectUnit(unit);
  EXPECT_EQ(file->RunReads(), reads);

  // The lender takes its room back: the store is within its own share again.
  const int lenderReads = lender->reads;
  for (uint32_t unit = 3; unit <= 8; ++unit) touch(*lender, unit);
  EXPECT_EQ(lender->reads, lenderReads + 6);
  EXPECT_EQ(lender->BufferCount(), 8u);
  // The store's own share: the budget less what its buffers take (fewer than 256 leave it more).
  auto ownShare = [&] {
    return file->storeBudget - static_cast<int64_t>(file->BufferCount()) * 112;
  };
  EXPECT_LE(file->StoreBytes(), ownShare());
  walk();
  EXPECT_LE(file->StoreBytes(), ownShare());

  // Either file may go first; the other then goes on alone.
  lender.reset();
  walk();
  EXPECT_LE(file->StoreBytes(), ownShare());
}

// The lender's cache grows beyond its limit on the borrower's unused budget rather than drop
// pages it needs again, keeps them through Trim while that budget lasts, and gives them back to
// the store as they fall idle, beyond its limit sooner than within. The lender's pages, the
// buffers kept and the store together stay within the two budgets.
TEST_F(PageCacheTest, LenderGrowsIntoTheUnusedBudgetOfItsBorrower) {
  auto file = makeFile(2000);  // 64 units to a block
  file->maxBuffers = 1000;
  constexpr int64_t kPage = 4152;
  // The 256 buffers kept (112 bytes each), ten pages, some slack for the record of misses.
  file->storeBudget = 256 * 112 + 10 * kPage + 400;
  file->ResetStatistics();
  auto lender = makeFile(40, true, nullptr, "c:\\lender.idx");
  lender->maxBuffers = 8;
  lender->bufferBytes = kPage;
  lender->ResetStatistics();
  lender->LendRoomTo(file.get());
  // Both budgets together: the lender's eight pages and the borrower's.
  const auto withinBudget = [&] {
    const auto pages = static_cast<int64_t>(lender->BufferCount()) * kPage;
    return file->StoreBytes() + 256 * 112 + pages <= file->storeBudget + 8 * kPage;
  };
  const auto expectUnit = [&](uint32_t unit) {
    kura::TBuffer* buffer = touch(*file, unit);
    EXPECT_EQ(buffer->Data()[0], unit & 0xFF) << unit;
  };

  // The store holds one block: nine pages beyond the limit fit what is left; the seventeen used
  // last stay.
  expectUnit(1);
  for (uint32_t unit = 1; unit <= 30; ++unit) touch(*lender, unit);
  EXPECT_EQ(lender->BufferCount(), 17u);
  EXPECT_TRUE(withinBudget());
  int reads = lender->reads;
  for (uint32_t unit = 14; unit <= 30; ++unit) touch(*lender, unit);
  EXPECT_EQ(lender->reads, reads);
  lender->Trim();
  EXPECT_EQ(lender->BufferCount(), 17u);

  // Pages in use keep their room; idle ones give it to the store.
  for (uint32_t unit = 1; unit <= 2000; unit += 7) expectUnit(unit);
  EXPECT_EQ(lender->BufferCount(), 17u);
  EXPECT_TRUE(withinBudget());
  // Beyond its limit a page is idle once the chain turned over once (here 40 pushes, 17 pages);
  // within the limit only after eight turns.
  const auto useTwoPages = [&](int times) {
    for (int i = 0; i < times; ++i) {
      touch(*lender, 29);
      touch(*lender, 30);
    }
  };
  const auto walkAll = [&] {
    for (uint32_t unit = 1; unit <= 2000; ++unit) {
      expectUnit(unit);
      ASSERT_TRUE(withinBudget()) << unit;
    }
  };
  useTwoPages(20);
  walkAll();
  EXPECT_EQ(lender->BufferCount(), 8u);
  EXPECT_TRUE(lender->Holds(29));
  EXPECT_TRUE(lender->Holds(30));
  useTwoPages(40);
  walkAll();
  EXPECT_EQ(lender->BufferCount(), 2u);
  EXPECT_GT(file->StoreBytes(), 8 * kPage);

  // Back within its own limit the lender takes its room as before, and no more while the store
  // holds the rest.
  reads = lender->reads;
  for (uint32_t unit = 1; unit <= 12; ++unit) touch(*lender, unit);
  EXPECT_EQ(lender->reads, reads + 12);
  EXPECT_EQ(lender->BufferCount(), 8u);
  EXPECT_TRUE(withinBudget());
}

TEST_F(PageCacheTest, RunsStayWithinTheFileAndStopAtCachedUnits) {
  auto file = makeFile(20);
  file->maxBuffers = 32;
  file->ResetStatistics();
  file->readAhead = 30;
  // Forward from 15: units 15..20, never past the last.
  touch(*file, 15);
  EXPECT_EQ(file->RunUnits(), 6u);
  touch(*file, 5);  // 5..14, up to the cached 15
  EXPECT_EQ(file->RunUnits(), 16u);
  EXPECT_EQ(file->BufferCount(), 16u);
  // Backward from 4: 1..4, never before unit 1; then a backward run ends after a cached unit.
  file->FreeAllBuffers();
  kura::TBuffer* buffer = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, buffer, 2, true, 4));
  file->ReleaseBuffer(buffer);
  EXPECT_EQ(file->BufferCount(), 4u);
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, buffer, 2, true, 12));
  EXPECT_EQ(buffer->Data()[7], 12);
  file->ReleaseBuffer(buffer);
  EXPECT_EQ(file->BufferCount(), 12u);  // 5..12 read, 1..4 kept
  EXPECT_EQ(file->RunReads(), 4u);
  EXPECT_EQ(file->RunUnits(), 16u + 4 + 8);
  EXPECT_EQ(file->reads, 4);
}

TEST_F(PageCacheTest, EvictionFollowsRecencyAndPinnedBuffersGrowTheCache) {
  auto file = makeFile(10);
  for (uint32_t unit : {1, 2, 3, 4}) touch(*file, unit);
  touch(*file, 1);  // 2 is now the oldest
  touch(*file, 5);
  EXPECT_EQ(file->BufferCount(), 4u);
  int before = file->reads;
  touch(*file, 1);
  touch(*file, 3);
  EXPECT_EQ(file->reads, before);
  touch(*file, 2);  // evicted: read again
  EXPECT_EQ(file->reads, before + 1);

  std::vector<kura::TBuffer*> pinned;
  for (uint32_t unit : {6, 7, 8, 9}) pinned.push_back(touch(*file, unit, false));
  touch(*file, 10);
  EXPECT_EQ(file->PageCapacity(), 4u + 32u);
  EXPECT_EQ(file->BufferCount(), 5u);
  for (kura::TBuffer* buffer : pinned) {
    file->ReleaseBuffer(buffer);
    file->ReleaseBuffer(buffer);  // a second release leaves the pin count at 0
    EXPECT_EQ(buffer->PinCount(), 0);
  }
  file->Trim();
  EXPECT_EQ(file->BufferCount(), 4u);
  EXPECT_EQ(file->PageCapacity(), 4u);
}

TEST_F(PageCacheTest, RecentlyUsedUnitsSurviveEveryMissUnderPressure) {
  // A hit may leave a buffer behind its exact place, by at most the newest eighth of a cache of 64
  // or more: the units used last stay cached through any run of hits and misses.
  struct TCase {
    uint32_t capacity;
    size_t keptRecent;  // distinct units used last that must be cached after every access
  };
  for (TCase c : {TCase{16, 16}, TCase{64, 56}, TCase{200, 175}}) {
    SCOPED_TRACE(c.capacity);
    auto file = makeFile(3 * c.capacity);
    file->maxBuffers = c.capacity;
    file->ResetStatistics();
    std::vector<uint32_t> recent;  // distinct units, most recently used first
    uint32_t seed = 12345;
    int misses = 0;
    for (int step = 0; step < 4000; ++step) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t pick = seed >> 8;
      // Mostly a recently used unit (a hit, or just evicted), sometimes any unit of the file.
      const size_t near = c.capacity + c.capacity / 4;
      const uint32_t unit = pick % 4 != 0 && recent.size() >= near
                                ? recent[(pick >> 2) % near]
                                : 1 + (pick >> 2) % (3 * c.capacity);
      const int reads = file->reads;
      touch(*file, unit);
      misses += file->reads - reads;
      recent.erase(std::remove(recent.begin(), recent.end(), unit), recent.end());
      recent.insert(recent.begin(), unit);
      ASSERT_LE(file->BufferCount(), c.capacity);
      for (size_t i = 0; i < std::min(c.keptRecent, recent.size()); ++i) {
        ASSERT_TRUE(file->Holds(recent[i])) << "step " << step << ", recency " << i;
      }
    }
    EXPECT_GT(misses, 1000);  // the cache was under pressure
  }
}

TEST_F(PageCacheTest, SharedFileKeepsTheReserveAndGrowsInsteadOfWriting) {
  auto file = makeFile(10, false);
  ASSERT_EQ(file->ReserveCount(), 1u);
  // Three dirty buffers and one clean: dirty + reserve = 4 is not below 4, so nothing is evicted.
  for (uint32_t unit : {1, 2, 3}) {
    kura::TBuffer* buffer = touch(*file, unit, false);
    buffer->Data()[0] = 0xEE;
    buffer->SetDirty(true);
    file->ReleaseBuffer(buffer);
  }
  touch(*file, 4);
  touch(*file, 5);
  EXPECT_EQ(file->BufferCount(), 5u);
  EXPECT_TRUE(file->writes.empty());
  EXPECT_TRUE(file->WriteBack());
  EXPECT_EQ(file->writes, std::vector<int64_t>{3 * kUnit});
}

// An exclusive file held in memory (a statement's result) keeps every buffer up to its byte
// budget: units appended beyond the cache limit are neither written to the file's memory nor read
// back from there. Beyond the budget it evicts as any cache does, so its buffers stay bounded.
// An exclusive file on disk keeps its limit.
TEST_F(PageCacheTest, ExclusiveFileInMemoryGrowsUpToItsBudgetInsteadOfWritingBack) {
  constexpr uint32_t kWithinBudget = 48;
  constexpr uint32_t kAppended = 80;
  for (const bool grows : {true, false}) {
    SCOPED_TRACE(grows ? "in memory" : "on disk");
    const std::string name = grows ? "c:\\result.dat" : "c:\\table.dat";
    TCountingFile file(services_, name, true, nullptr, grows);
    file.maxBuffers = 4;
    file.bufferBytes = kura::TBufferedFile::kMaxMemoryFileCacheBytes / kWithinBudget;
    file.CreateFile();
    for (uint32_t unit = 1; unit <= kAppended; ++unit) {
      kura::TBuffer* buffer = nullptr;
      ASSERT_TRUE(file.GetBuffer(nullptr, 0, buffer, 0, false, unit));
      std::vector<uint8_t> data(kUnit, static_cast<uint8_t>(unit));
      buffer->SetData(data.data());
      file.ReleaseBuffer(buffer);
      if (unit == kWithinBudget) {
        EXPECT_EQ(file.BufferCount(), grows ? kWithinBudget : 4u);
        EXPECT_EQ(file.writes.empty(), grows);
      }
    }
    if (grows) {
      EXPECT_EQ(file.BufferCount(), kWithinBudget);
      EXPECT_EQ(file.PageCapacity(), kWithinBudget);
    }
    EXPECT_FALSE(file.writes.empty());
    // The newest units are at hand; every unit reads back as written.
    const int before = file.reads;
    for (uint32_t unit = kAppended; unit > kAppended - 4; --unit) touch(file, unit);
    EXPECT_EQ(file.reads, before);
    for (uint32_t unit = 1; unit <= kAppended; ++unit)
      EXPECT_EQ(touch(file, unit)->Data()[9], unit);
    file.Close();
  }
}

TEST_F(PageCacheTest, VictimSearchSkipsQueuedTailAndSeesItAgainOnceWritten) {
  // A shared file keeps its queued buffers at the tail until they are written: the search starts
  // past them, and must still follow recency and see the written ones again.
  auto file = makeFile(10, false);
  for (uint32_t unit : {1, 2}) {
    kura::TBuffer* buffer = touch(*file, unit, false);
    buffer->Data()[0] = 0xEE;
    buffer->SetDirty(true);
    file->ReleaseBuffer(buffer);
  }
  touch(*file, 3);
  touch(*file, 4);
  touch(*file, 5);  // 3 goes
  touch(*file, 4);  // a hit on the oldest clean buffer makes 5 the oldest
  touch(*file, 6);
  EXPECT_FALSE(file->Holds(3));
  EXPECT_FALSE(file->Holds(5));
  EXPECT_TRUE(file->Holds(4));
  touch(*file, 7);  // 4 is the oldest clean buffer now, not the newer 6
  EXPECT_FALSE(file->Holds(4));
  EXPECT_TRUE(file->Holds(6));
  EXPECT_EQ(file->PageCapacity(), 4u);
  EXPECT_TRUE(file->WriteBack());
  EXPECT_EQ(file->writes, std::vector<int64_t>{2 * kUnit});
  touch(*file, 8);  // unit 1, written and now the oldest clean buffer, goes
  EXPECT_FALSE(file->Holds(1));
  EXPECT_TRUE(file->Holds(2));
  EXPECT_TRUE(file->Holds(6));
  EXPECT_EQ(touch(*file, 1)->Data()[0], 0xEE);
  EXPECT_EQ(file->PageCapacity(), 4u);
}

TEST_F(PageCacheTest, AMissPassesNoQueuedBufferTwice) {
  // A transaction's changes fill half of a shared file's cache, behind a buffer in use at the
  // tail; each miss after them must find the next clean buffer without walking the changes again.
  for (uint32_t size : {1000u, 20000u}) {
    SCOPED_TRACE(size);
    auto file = makeFile(size + 500, false);
    file->maxBuffers = size;
    file->ResetStatistics();
    kura::TBuffer* held = touch(*file, 1, false);
    for (uint32_t unit = 2; unit <= size / 2; ++unit) {
      kura::TBuffer* buffer = touch(*file, unit, false);
      buffer->Data()[0] = 0xEE;
      buffer->SetDirty(true);
      file->ReleaseBuffer(buffer);
    }
    for (uint32_t unit = size / 2 + 1; unit <= size; ++unit) touch(*file, unit);
    const uint64_t before = file->VictimSteps();
    for (uint32_t unit = size + 1; unit <= size + 500; ++unit) touch(*file, unit);
    EXPECT_EQ(file->PageCapacity(), size);
    EXPECT_TRUE(file->Holds(1));
    EXPECT_FALSE(file->Holds(size / 2 + 1));
    // The first miss passes the changes once; every later one looks at a buffer or two.
    EXPECT_LE(file->VictimSteps() - before, size / 2 + 2 * 500) << "steps of 500 misses";
    file->ReleaseBuffer(held);
  }
}

TEST_F(PageCacheTest, AMissThatReusesTheNewestBufferPassesNoQueuedBufferTwice) {
  // A transaction's changes fill the cache but for the buffer read last, which each further miss
  // takes (an UPDATE of many rows reads them in runs beside its own changes): the search must not
  // start again at the tail when the buffer it stopped at is the one reused. An exclusive file
  // with a full cache, and a shared one with a unit store, whose buffers beyond those kept beside
  // the store are taken before the cache grows.
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive);
    constexpr uint32_t kChanged = 2000;
    constexpr uint32_t kMisses = 500;
    auto file = makeFile(kChanged + 1 + kMisses, exclusive);
    file->maxBuffers = exclusive ? kChanged + 1 : 2 * kChanged;
    file->storeBudget = exclusive ? 0 : 16 * kUnit;
    file->SetNoWriteBackOnEvict(true);
    file->ResetStatistics();
    for (uint32_t unit = 1; unit <= kChanged; ++unit) {
      kura::TBuffer* buffer = touch(*file, unit, false);
      buffer->Data()[0] = 0xEE;
      buffer->SetDirty(true);
      file->ReleaseBuffer(buffer);
    }
    touch(*file, kChanged + 1);
    const uint64_t before = file->VictimSteps();
    for (uint32_t unit = kChanged + 2; unit <= kChanged + 1 + kMisses; ++unit) {
      touch(*file, unit);
      ASSERT_FALSE(file->Holds(unit - 1)) << unit;
    }
    EXPECT_EQ(file->BufferCount(), kChanged + 1);
    EXPECT_EQ(file->DirtyCount(), kChanged);
    // The first miss passes the changes once; every later one looks at a buffer or two.
    EXPECT_LE(file->VictimSteps() - before, kChanged + 2 * kMisses) << "steps of the misses";
  }
}

TEST_F(PageCacheTest, DirtyUnitsGoOutInOneWritePerRun) {
  for (bool exclusive : {true, false})
    for (bool inlineBytes : {true, false}) {
      SCOPED_TRACE(testing::Message() << exclusive << inlineBytes);
      auto file = makeFile(12, exclusive);
      file->inlineBytes = inlineBytes;
      file->maxBuffers = 16;
      file->ResetStatistics();
      for (uint32_t unit : {9, 3, 4, 5}) {  // released out of order: written in unit order
        kura::TBuffer* buffer = touch(*file, unit, false);
        std::vector<uint8_t> data(kUnit, static_cast<uint8_t>(0xA0 + unit));
        buffer->SetData(data.data());
        file->ReleaseBuffer(buffer);
      }
      EXPECT_TRUE(file->WriteBack());
      EXPECT_EQ(file->writes, (std::vector<int64_t>{3 * kUnit, kUnit}));
      EXPECT_FALSE(file->WriteBack());
      file->FreeAllBuffers();
      for (uint32_t unit : {3, 4, 5, 9}) EXPECT_EQ(touch(*file, unit)->Data()[7], 0xA0 + unit);
      EXPECT_EQ(touch(*file, 6)->Data()[7], 6);
    }
}

TEST_F(PageCacheTest, PinnedQueuedBufferWaitsForTheNextExclusiveWriteBack) {
  auto file = makeFile(6);
  file->maxBuffers = 8;
  file->ResetStatistics();
  std::vector<uint8_t> data(kUnit, 0x33);
  kura::TBuffer* three = touch(*file, 3, false);
  three->SetData(data.data());
  file->ReleaseBuffer(three);
  touch(*file, 3, false);  // queued and pinned again
  kura::TBuffer* four = touch(*file, 4, false);
  four->SetData(data.data());
  file->ReleaseBuffer(four);
  EXPECT_TRUE(file->WriteBack());
  EXPECT_EQ(file->writes, std::vector<int64_t>{kUnit});  // unit 4 alone
  file->ReleaseBuffer(three);
  EXPECT_TRUE(file->WriteBack());
  EXPECT_EQ(file->writes, (std::vector<int64_t>{kUnit, kUnit}));
  EXPECT_FALSE(file->WriteBack());
  file->FreeAllBuffers();
  for (uint32_t unit : {3, 4}) EXPECT_EQ(touch(*file, unit)->Data()[1], 0x33);
}

TEST_F(PageCacheTest, ReadAheadStopsBeforeACachedUnitOfTheNextBlock) {
  // Units 1020..1030 lie on both sides of a boundary of the cache's unit table blocks.
  auto file = makeFile(1030);
  file->maxBuffers = 64;
  file->ResetStatistics();
  file->readAhead = 16;
  touch(*file, 1026);
  int reads = file->reads;
  touch(*file, 1020);  // reads 1020..1025 in one read
  EXPECT_EQ(file->reads, reads + 1);
  for (uint32_t unit = 1020; unit <= 1026; ++unit)
    EXPECT_EQ(touch(*file, unit)->Data()[3], unit & 0xFF);
  EXPECT_EQ(file->reads, reads + 1);
  file->maxBuffers = 2;
  file->Trim();
  EXPECT_EQ(file->BufferCount(), 2u);
  EXPECT_EQ(touch(*file, 1021)->Data()[0], 1021 & 0xFF);
}

TEST_F(PageCacheTest, BufferWithoutBytesReadsAndWritesZeros) {
  auto file = makeFile(2);
  kura::TBuffer buffer(*file);
  EXPECT_FALSE(buffer.HasData());
  buffer.ZeroData();
  EXPECT_FALSE(buffer.HasData());
  std::vector<uint8_t> out(kUnit, 0xFF);
  buffer.SaveToDisk(out.data());
  EXPECT_EQ(out, std::vector<uint8_t>(kUnit, 0));
  EXPECT_TRUE(buffer.EqualsData(out.data()));
  EXPECT_TRUE(buffer.HasData());
}

// Plain, and enciphered (the run deciphered at once): the units read and those written back
// while the run is placed hold their latest bytes in clear.
TEST_F(PageCacheTest, WriteBackDuringARunLeavesNoStaleCopy) {
  for (bool enciphered : {false, true}) {
    SCOPED_TRACE(enciphered ? "enciphered" : "plain");
    std::unique_ptr<TCountingFile> file =
        enciphered ? makeCipheredFile(8, nullptr, true) : makeFile(8);
    file->maxBuffers = 2;
    file->ResetStatistics();
    file->readAhead = 4;
    // Unit 6 changed and released; the cache is full of changed buffers.
    kura::TBuffer* six = touch(*file, 6, false);
    std::vector<uint8_t> data(kUnit, 0x66);
    six->SetData(data.data());
    file->ReleaseBuffer(six);
    kura::TBuffer* eight = touch(*file, 8, false);
    eight->SetData(data.data());
    file->ReleaseBuffer(eight);
    // Reading 5..8 must write 6 and 8 back to make room, while the run holds their old bytes.
    EXPECT_EQ(touch(*file, 5)->Data()[kUnit - 1], 5);
    for (uint32_t unit : {6, 8}) {
      kura::TBuffer* buffer = touch(*file, unit);
      EXPECT_EQ(buffer->Data()[0], 0x66);
      EXPECT_EQ(buffer->Data()[kUnit - 1], 0x66);
    }
    EXPECT_EQ(touch(*file, 7)->Data()[kUnit - 1], 7);
    file.reset();
  }
}

// A walk that goes on past the run placed in buffers (the reserve, 8 units) reads the units it
// takes next with that run, in one read into the walk window (32 units): the runs after it are
// placed from there, forward and backward, plain and enciphered. A write to a unit the window
// holds reaches it; a drop of the buffers drops it. (The store is too small to take a block here.)
TEST_F(PageCacheTest, WalkWindowServesTheRunsAheadAndFollowsWrites) {
  for (bool enciphered : {false, true}) {
    SCOPED_TRACE(enciphered ? "enciphered" : "plain");
    TReadGate gate;
    std::unique_ptr<TCountingFile> file =
        enciphered ? makeCipheredFile(700, &gate) : makeFile(700, false, &gate);
    file->maxBuffers = 16;
    file->storeBudget = 4096;
    file->reserve = 8;
    file->walkWindowBytes = 32 * kUnit;
    file->readAhead = 1000;  // the walk takes every unit ahead
    file->ResetStatistics();
    const auto walk = [&](int direction) {
      for (uint32_t step = 0; step < 700; ++step) {
        const uint32_t unit = direction == 1 ? step + 1 : 700 - step;
        kura::TBuffer* buffer = nullptr;
        ASSERT_TRUE(file->GetBuffer(nullptr, 0, buffer, direction, true, unit));
        EXPECT_EQ(buffer->Data()[0], unit & 0xFF) << unit;
        EXPECT_EQ(buffer->Data()[kUnit - 1], unit & 0xFF) << unit;
        file->ReleaseBuffer(buffer);
      }
    };
    walk(1);
    EXPECT_EQ(file->reads, 22);             // 700 / 32, rounded up
    EXPECT_EQ(gate.prepared, 700 / 8 + 1);  // every run placed is a miss as before

    // The window holds units 673..700. Unit 690 is written; its buffer goes (single misses
    // elsewhere, read alone, leave the window as it is); it comes back from the window, changed.
    std::vector<uint8_t> changed(kUnit, 0x5C);
    if (enciphered) TCipheredFile::Cipher(changed.data());
    file->WriteBufferAt(kHeader + 689 * kUnit, changed.data(), kUnit);
    for (uint32_t unit = 1; unit <= 40; ++unit) {
      kura::TBuffer* buffer = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, buffer, 0, false, unit));
      file->ReleaseBuffer(buffer);
    }
    ASSERT_FALSE(file->Holds(690));
    int reads = file->reads;
    expectBytes(*file, 690, 0x5C);
    EXPECT_EQ(file->reads, reads);

    // Dropped with the buffers: the backward walk reads its windows anew.
    file->FreeAllBuffers();
    reads = file->reads;
    changed.assign(kUnit, 690 & 0xFF);
    if (enciphered) TCipheredFile::Cipher(changed.data());
    file->WriteBufferAt(kHeader + 689 * kUnit, changed.data(), kUnit);
    walk(2);
    EXPECT_EQ(file->reads, reads + 22);

    // A reader that cannot tell where its walk stops reads as without a window.
    struct TBlindReader : kura::IUnitReader {
      bool PrepareRead() override { return true; }
      uint32_t GetRecordReadAhead(uint32_t, int, int*) override { return 1; }
      bool KnowsWalkAhead() const override { return false; }
    } blind;
    const auto blindWalkReads = [&](uint32_t windowBytes) {
      file->walkWindowBytes = windowBytes;
      file->FreeAllBuffers();
      const int before = file->reads;
      for (uint32_t unit = 1; unit <= 700; ++unit) {
        kura::TBuffer* buffer = nullptr;
        EXPECT_TRUE(file->GetBuffer(&blind, 0, buffer, 1, true, unit));
        file->ReleaseBuffer(buffer);
      }
      return file->reads - before;
    };
    const int blindReads = blindWalkReads(32 * kUnit);
    EXPECT_GT(blindReads, 22);
    EXPECT_EQ(blindReads, blindWalkReads(0));
    file.reset();
  }
}

// Past the run its first miss placed, a walk over an enciphered file copies the units the window
// holds, deciphered a run at a time, each unit once: whole, or as far as its reader takes them (the
// cipher blocks that hold the prefix, zeros after them), of those only the blocks it reads where
// it names them (zeros in place of the others). A write to a unit of the run deciphered already
// reaches the copy.
TEST_F(PageCacheTest, WalkCopiesEncipheredUnitsClearFromTheWindow) {
  struct TPrefixReader : kura::IUnitReader {
    bool PrepareRead() override { return true; }
    uint32_t GetRecordReadAhead(uint32_t, int, int*) override { return 1; }
    uint32_t ClearPrefix() const override { return prefix; }
    uint64_t ClearBlocks() const override { return blocks; }
    uint32_t prefix = 0;
    uint64_t blocks = 0;
  } reader;
  struct TCase {
    uint32_t prefix;
    uint64_t blocks;
  };
  for (const TCase& read : {TCase{0, 0}, TCase{13, 0}, TCase{20, 0b101}}) {
    SCOPED_TRACE(read.prefix);
    reader.prefix = read.prefix;
    reader.blocks = read.blocks;
    const uint32_t clear = read.prefix == 0 ? kUnit : (read.prefix + 7) / 8 * 8;
    // The bytes a copy holds clear: the blocks asked for within the prefix.
    const auto isRead = [&](uint32_t at) {
      return at < clear && (read.blocks == 0 || (read.blocks >> (at / 8) & 1) != 0);
    };
    TReadGate gate;
    std::unique_ptr<TCipheredFile> file = makeCipheredFile(200, &gate);
    file->maxBuffers = 16;
    file->storeBudget = 64;  // too small for a block: the runs are not stored
    file->reserve = 8;
    file->walkWindowBytes = 64 * kUnit;
    file->readAhead = 1000;
    file->ResetStatistics();
    constexpr uint32_t kRewritten = 102;
    std::vector<uint8_t> bytes(kUnit);
    uint32_t copies = 0;
    for (uint32_t unit = 1; unit <= 200; ++unit) {
      int expected = static_cast<int>(unit & 0xFF);
      if (unit == kRewritten) expected = 0xA5;
      const auto copied = file->CopyWalkUnit(&reader, unit, 1, bytes.data());
      if (copied == kura::TBufferedFile::TUnitCopy::NeedsBuffer) {
        kura::TBuffer* buffer = nullptr;
        ASSERT_TRUE(file->GetBuffer(&reader, 0, buffer, 1, true, unit));
        // As a walk that takes prefixes reads its buffers: only the prefix deciphered.
        if (read.prefix == 0) {
          buffer->GetData(bytes.data());
        } else {
          buffer->CopyClearPrefix(bytes.data(), read.prefix);
        }
        file->ReleaseBuffer(buffer);
        for (uint32_t at = 0; at < kUnit; ++at) {
          if (!isRead(at)) bytes[at] = 0;
        }
      } else {
        ASSERT_EQ(copied, kura::TBufferedFile::TUnitCopy::Copied) << unit;
        ++copies;
      }
      std::vector<uint8_t> want(kUnit, 0);
      for (uint32_t at = 0; at < kUnit; ++at) {
        if (isRead(at)) want[at] = static_cast<uint8_t>(expected);
      }
      EXPECT_EQ(bytes, want) << unit;
      if (unit == 100) {
        // Unit 102 belongs to the run 97..104, deciphered when 97 was copied.
        std::vector<uint8_t> changed(kUnit, 0xA5);
        TCipheredFile::Cipher(changed.data());
        file->WriteBufferAt(kHeader + (kRewritten - 1) * int64_t{kUnit}, changed.data(), kUnit);
      }
    }
    // The runs at 1, 65, 129 and 193 were misses placed in buffers; the others were copied.
    EXPECT_EQ(copies, 200u - 4 * 8);
    EXPECT_EQ(file->BufferCount(), 16u);
    // Each unit deciphered once, the one written twice.
    EXPECT_EQ(file->deciphered, 201u);
    file.reset();
  }
}

TEST_F(PageCacheTest, AppendReadsNothingAndShortReadNamesTheFile) {
  auto file = makeFile(3);
  kura::TBuffer* buffer = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, buffer, 0, false, 4));
  EXPECT_EQ(file->reads, 0);
  EXPECT_EQ(file->units, 4u);
  file->ReleaseBuffer(buffer);
  // Unit 5 is within the unit count, but the file on disk ends after unit 3.
  file->units = 5;
  try {
    file->GetBuffer(nullptr, 0, buffer, 0, false, 5);
    FAIL();
  } catch (const kura::EKuraEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), kura::KURA_READERR);
    EXPECT_EQ(error.Context().tableName, "c:\\cache.dat");
  }
}

}  // namespace
