// BLOB handles of a cursor: opening a record buffer's BLOB field, editing the copy, writing the
// modified copies as chains and closing the handle again; stale records and damaged input.
#include "engine/storage/cursor/blob_buffer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "tests/support/error_code_of.h"
#include "tests/support/temp_folder.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;

// The seed fixes the sequence, so a failing test sees the same bytes on every run, and different
// seeds keep values apart. Each byte is the low 8 bits of one generator output.
std::vector<uint8_t> randomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
  return bytes;
}

// Answers a stale chain with the reference it was told to give.
class FakeRecordSource : public IBlobRecordSource {
 public:
  void RefreshIfChanged() override { refreshed = true; }
  bool ReadStoredBlobReference(uint32_t recordNumber, const uint8_t*, const TFieldDescriptor&,
                               uint32_t& firstBlock, uint32_t& blobId) override {
    // Noted before the existence check, so the number asked for is recorded even when the record
    // is reported as gone.
    askedFor = recordNumber;
    // The two output references stay untouched on this path; the caller has to go by the return
    // value.
    if (!exists) return false;
    firstBlock = storedBlock;
    blobId = storedId;
    return true;
  }
  bool exists = true;
  uint32_t storedBlock = 0;
  uint32_t storedId = 0;
  bool refreshed = false;
  uint32_t askedFor = 0;
};

// Members are destroyed in reverse order of declaration: the handles go first, then the chains,
// which refer to the BLOB file, then the files, and the folder and services they use last.
class BlobBufferTest : public ::testing::Test {
 protected:
  BlobBufferTest() {
    std::filesystem::create_directories(temp_.DriveC());
    data_ = std::make_unique<TDataFile>(services_, "c:\\t.dat", false, nullptr, settings_);
    data_->CreateFile();
    openBlobFile(true);
    memo_.number = 1;
    memo_.name = "Notes";
    memo_.type = edtBlob;
    // Byte 25 of the record is the field's has-a-value flag. The 8 physical bytes follow it: the
    // block number in bytes 26 to 29 and the BLOB id in bytes 30 to 33.
    memo_.offset = 25;
    memo_.physicalSize = 8;
  }

  // Replaces the BLOB file object, either creating the file or opening the existing one. The
  // chains go first because they hold a reference to the old object, and changed blocks and the
  // header are written out so that the new object finds them on disk.
  void openBlobFile(bool create) {
    chains_.reset();
    if (blob_) {
      blob_->WriteBack();
      blob_->WriteHeader(false);
    }
    // The assignment destroys the old file object before the create or open below runs, so two
    // objects never have the file open through this helper.
    blob_ = std::make_unique<TBlobFile>(services_, "c:\\t.blb", false, nullptr, settings_, 64);
    create ? blob_->CreateFile() : blob_->Open();
    chains_ = std::make_unique<TBlobChains>(*blob_, services_.compression);
  }

  // A record buffer of physical record number, the BLOB field naming block with blobId.
  static std::vector<uint8_t> record(uint32_t number, uint32_t block = 0, uint32_t blobId = 0) {
    // The flag at byte 25 stays 0 even when a block is named; tests that look at the flag set it
    // through the handle calls.
    std::vector<uint8_t> r(40, 0);
    EncodeFixed32(&r[1], number);
    EncodeFixed32(&r[26], block);
    EncodeFixed32(&r[30], blobId);
    return r;
  }
  // The sign tells what the field holds: a negative value is an open handle, so -3 means handle 3,
  // a positive one is the first block of a stored chain, and 0 is neither.
  int32_t reference(const std::vector<uint8_t>& r) const {
    return GetBlobReference(r.data(), memo_);
  }

  // Returns the BLOB's length and changes r in place: its block number gives way to the negated
  // handle until the handle is freed. Without a source, a record whose BLOB id does not match the
  // chain cannot be looked up again.
  uint32_t open(std::vector<uint8_t>& r, uint8_t mode = boReadWrite, bool temporary = false,
                IBlobRecordSource* source = nullptr) {
    return handles_.OpenBlob(chains_.get(), source, memo_, r.data(), temporary, mode, false);
  }
  // Needs an open handle in r. The size is asked first so that one read from offset 0 must return
  // exactly that many bytes.
  std::vector<uint8_t> contentsOf(const std::vector<uint8_t>& r) {
    std::vector<uint8_t> out(handles_.GetBlobSize(memo_, r.data()));
    EXPECT_EQ(handles_.GetBlob(memo_, r.data(), static_cast<uint32_t>(out.size()), out.data(), 0),
              out.size());
    return out;
  }

  kiwa_test::TempFolder temp_;
  TFileServices services_;
  TTableFileSettings settings_;
  std::unique_ptr<TDataFile> data_;
  std::unique_ptr<TBlobFile> blob_;
  std::unique_ptr<TBlobChains> chains_;
  TFieldDescriptor memo_;
  TBlobHandles handles_{TDefinitionNames{"plan", "db"}};
};

TEST_F(BlobBufferTest, EditedBlobIsPostedAndReadBackWhileStillOpen) {
  // Both passes share the same files, so the second one adds its chain to a BLOB file that already
  // holds the first. That is why the block number is checked as at least 1 and not as a fixed
  // value.
  for (int level : {0, 6}) {
    SCOPED_TRACE(level);
    memo_.compression = static_cast<uint8_t>(level);
    std::vector<uint8_t> caller = record(3);
    EXPECT_EQ(open(caller), 0u);
    EXPECT_EQ(caller[25], 0) << "an empty BLOB has no value";
    const int32_t handle = -reference(caller);
    EXPECT_GE(handle, 1);
    const std::vector<uint8_t> value = randomBytes(300, level + 1);
    handles_.PutBlob(memo_, caller.data(), 300, value.data(), 0);
    EXPECT_EQ(caller[25], 1);

    // The record operation works on its own copy of the record buffer.
    std::vector<uint8_t> posted = caller;
    // The copied record carries the same negative handle, so this finds the buffer opened through
    // the caller's record. It has to run while the handle is still in the field, before block
    // numbers are stored over it.
    const std::vector<TBlobBuffer*> own = handles_.RecordBuffers(posted.data(), {memo_});
    TBlobHandles::StoreBlobBlockNumbers(posted.data(), true, own);
    TBlobHandles::AssignNewBlobIds(posted.data(), *data_, own);
    EXPECT_TRUE(handles_.WriteModifiedBlobs(*chains_, own));
    // A new BLOB has first block 0 until its chain is written, so the block numbers are stored
    // again after the write to bring the real one into the record.
    TBlobHandles::StoreBlobBlockNumbers(posted.data(), false, own);
    EXPECT_FALSE(handles_.WriteModifiedBlobs(*chains_, own)) << "nothing is left modified";
    const uint32_t first = static_cast<uint32_t>(reference(posted));
    EXPECT_GE(first, 1u);
    EXPECT_EQ(GetRecordBlobId(posted.data(), memo_), data_->Header().lastBlobId);

    // The handle kept open still reads the uncompressed bytes.
    EXPECT_EQ(contentsOf(caller), value);
    // The caller's own record still held the handle; freeing it puts in the block number that the
    // write gave the shared buffer.
    handles_.FreeBlob(memo_, caller.data());
    EXPECT_EQ(reference(caller), static_cast<int32_t>(first));
    EXPECT_EQ(handles_.OpenCount(), 0u);

    // Reopening drops the old file object, so the value below has to come from what was written to
    // disk. The length reported is the uncompressed 300 at both levels.
    openBlobFile(false);
    EXPECT_EQ(open(posted, boRead), 300u);
    EXPECT_EQ(contentsOf(posted), value);
    handles_.FreeBlob(memo_, posted.data());
  }
}

TEST_F(BlobBufferTest, SecondOpenSharesTheHandle) {
  // The second argument is the BLOB id kept with the chain. The record below must name the same 9,
  // or the open would treat it as stale.
  const uint32_t first = chains_->WriteBlobChain(0, 9, 0, randomBytes(50, 1));
  std::vector<uint8_t> r = record(1, first, 9);
  EXPECT_EQ(open(r, boRead), 50u);
  const int32_t handle = reference(r);
  EXPECT_EQ(open(r, boRead), 50u);
  EXPECT_EQ(reference(r), handle);
  // Two opens need two frees: the first takes the count from 2 to 1 and leaves the handle in the
  // field, the second brings the block number back.
  EXPECT_EQ(handles_.GetBlobBuffer(-handle).UseCount, 2);
  handles_.FreeBlob(memo_, r.data());
  EXPECT_EQ(reference(r), handle);
  handles_.FreeBlob(memo_, r.data());
  EXPECT_EQ(reference(r), static_cast<int32_t>(first));

  // A temporary buffer opened again for writing becomes a lasting one without a second use.
  open(r, boReadWrite, true);
  open(r, boReadWrite, false);
  TBlobBuffer& buffer = handles_.GetBlobBuffer(-reference(r));
  EXPECT_FALSE(buffer.Temporary);
  EXPECT_EQ(buffer.UseCount, 1);
  std::vector<uint8_t> other = record(2);
  open(other, boRead, true);
  // With false only the temporary copy of the other record goes, taking the count from 2 to 1;
  // with true the lasting one goes as well.
  handles_.FreeAllBlobs(false);
  EXPECT_EQ(handles_.OpenCount(), 1u);
  handles_.FreeAllBlobs(true);
  EXPECT_EQ(handles_.OpenCount(), 0u);
}

// Releasing a record's BLOBs drops one use of the copies that record names and leaves the copies
// of other records open; with no copy open at all a record is left as it stands.
TEST_F(BlobBufferTest, ReleaseRecordBlobsDropsOnlyThatRecordsCopies) {
  const uint32_t first = chains_->WriteBlobChain(0, 9, 0, randomBytes(50, 3));
  std::vector<uint8_t> r = record(1, first, 9);
  const std::vector<uint8_t> stored = r;
  handles_.ReleaseRecordBlobs(r.data(), {memo_});
  EXPECT_EQ(r, stored);

  std::vector<uint8_t> other = record(2);
  open(other);
  open(r, boRead);
  open(r, boRead);
  handles_.ReleaseRecordBlobs(r.data(), {memo_});
  // Stops the test here if the handle is already gone, since the next line negates the reference
  // to look up a buffer.
  ASSERT_LT(reference(r), 0) << "one use is left";
  EXPECT_EQ(handles_.GetBlobBuffer(-reference(r)).UseCount, 1);
  handles_.ReleaseRecordBlobs(r.data(), {memo_});
  EXPECT_EQ(reference(r), static_cast<int32_t>(first));
  EXPECT_EQ(handles_.OpenCount(), 1u);
  EXPECT_LT(reference(other), 0);
  handles_.ReleaseRecordBlobs(other.data(), {memo_});
  EXPECT_EQ(handles_.OpenCount(), 0u);
}

TEST_F(BlobBufferTest, ReadsAndWritesOfTheCopy) {
  std::vector<uint8_t> r = record(1);
  open(r);
  const std::vector<uint8_t> fifty = randomBytes(50, 2);
  handles_.PutBlob(memo_, r.data(), 50, fifty.data(), 0);
  uint8_t out[100];
  // Offset 50 is the very end of the 50 bytes, so nothing is read and no error is raised. From
  // offset 10 a request for 100 is cut to the 40 bytes left.
  EXPECT_EQ(handles_.GetBlob(memo_, r.data(), 100, out, 50), 0u);
  EXPECT_EQ(handles_.GetBlob(memo_, r.data(), 100, out, 10), 40u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 40),
            std::vector<uint8_t>(fifty.begin() + 10, fifty.end()));

  handles_.TruncateBlob(memo_, r.data(), 10);
  const uint8_t tail[3] = {7, 8, 9};
  // Writing past the end fills the gap with zeros: 10 bytes are kept, bytes 10 to 99 become 0 and
  // the 3 new ones end at 103.
  handles_.PutBlob(memo_, r.data(), 3, tail, 100);
  std::vector<uint8_t> expected(fifty.begin(), fifty.begin() + 10);
  expected.resize(100, 0);
  expected.insert(expected.end(), tail, tail + 3);
  EXPECT_EQ(contentsOf(r), expected);
  // The end would be 2147483646 + 2 = 2147483648, one more than INT32_MAX.
  EXPECT_EQ(ErrorCodeOf([&] { handles_.PutBlob(memo_, r.data(), 2, tail, INT32_MAX - 1); }),
            KURA_INVALIDBLOBLEN);
  // A length past the longest BLOB is refused before anything is allocated.
  EXPECT_EQ(ErrorCodeOf([&] { handles_.TruncateBlob(memo_, r.data(), uint32_t{INT32_MAX} + 1); }),
            KURA_INVALIDBLOBLEN);
  // Both refused calls left the copy at its 103 bytes.
  EXPECT_EQ(handles_.GetBlobSize(memo_, r.data()), 103u);
  handles_.TruncateBlob(memo_, r.data(), 0);
  EXPECT_EQ(r[25], 0);

  // A BLOB opened for reading ignores writes.
  std::vector<uint8_t> readOnly = record(2);
  open(readOnly, boRead);
  handles_.PutBlob(memo_, readOnly.data(), 3, tail, 0);
  handles_.TruncateBlob(memo_, readOnly.data(), 5);
  EXPECT_EQ(handles_.GetBlobSize(memo_, readOnly.data()), 0u);
  EXPECT_FALSE(handles_.GetBlobBuffer(-reference(readOnly)).Modified);
}

TEST_F(BlobBufferTest, FieldsWithoutAnOpenHandleAreRefused) {
  std::vector<uint8_t> r = record(1);
  uint8_t out[4];
  EXPECT_EQ(ErrorCodeOf([&] { handles_.GetBlob(memo_, r.data(), 4, out, 0); }),
            KURA_INVALIDBLOBHANDLE);
  SetBlobHandleReference(r.data(), memo_, 5, 1);  // a handle freed long ago
  EXPECT_EQ(ErrorCodeOf([&] { handles_.GetBlobSize(memo_, r.data()); }), KURA_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorCodeOf([&] { handles_.FreeBlob(memo_, r.data()); }), KURA_INVALIDBLOBHANDLE);
  // Opening reports a different code from the other calls: a negative reference that matches no
  // open handle cannot serve as a block number either.
  EXPECT_EQ(ErrorCodeOf([&] { open(r); }), KURA_INVALIDBLOBOFFSET);
  EXPECT_EQ(ErrorCodeOf([&] { handles_.GetBlobBuffer(5); }), KURA_INVALIDBLOBHANDLE);

  // A damaged chain leaves no handle behind and the field as it was.
  const uint32_t first = chains_->WriteBlobChain(0, 4, 0, randomBytes(100, 3));
  TBlock* block = nullptr;
  ASSERT_TRUE(chains_->FetchBlobBlock(first, false, block, 1));
  // The block now names itself as its successor, so the chain is a loop. Reading it has to end in
  // an error and not go round for ever.
  block->SetNextBlock(first);
  chains_->ReleaseBlobBlock(block);
  std::vector<uint8_t> damaged = record(2, first, 4);
  EXPECT_EQ(ErrorCodeOf([&] { open(damaged); }), KURA_MEMOCORRUPT);
  EXPECT_EQ(handles_.OpenCount(), 0u);
  EXPECT_EQ(reference(damaged), static_cast<int32_t>(first));

  std::vector<std::vector<uint8_t>> records;
  // Every buffer starts with reference 0, so each takes a handle of its own although all carry
  // record number 1. The table fills exactly because the refused opens above left nothing open.
  for (int i = 0; i < TBlobHandles::kCapacity; ++i) {
    records.push_back(record(1));
    open(records.back(), boRead);
  }
  std::vector<uint8_t> oneTooMany = record(1);
  EXPECT_THROW(open(oneTooMany), std::runtime_error);
  EXPECT_EQ(reference(oneTooMany), 0);
}

TEST_F(BlobBufferTest, StaleRecordTakesTheStoredReference) {
  const std::vector<uint8_t> value = randomBytes(120, 4);
  const uint32_t first = chains_->WriteBlobChain(0, 5, 0, value);
  FakeRecordSource source;
  source.storedBlock = first;
  source.storedId = 5;
  std::vector<uint8_t> r = record(7, first, 4);  // an old copy: BlobId 4
  EXPECT_EQ(open(r, boRead, false, &source), 120u);
  EXPECT_TRUE(source.refreshed);
  EXPECT_EQ(source.askedFor, 7u);
  // The record takes over the stored id as well as the block; with the old id 4 it would be stale
  // again at the next open.
  EXPECT_EQ(GetRecordBlobId(r.data(), memo_), 5u);
  EXPECT_EQ(contentsOf(r), value);
  handles_.FreeBlob(memo_, r.data());
  EXPECT_EQ(reference(r), static_cast<int32_t>(first));

  struct Case {
    bool exists;
    uint32_t storedId;
    bool withSource;
    uint16_t code;
  };
  // In order: the record no longer exists; the stored reference has the same wrong id 4, so the
  // chain itself is at fault; and there is no source to ask, so the mismatch cannot be resolved.
  for (const Case& c :
       {Case{false, 5, true, KURA_KEYORRECDELETED}, Case{true, 4, true, KURA_MEMOCORRUPT},
        Case{true, 5, false, KURA_MEMOCORRUPT}}) {
    source.exists = c.exists;
    source.storedId = c.storedId;
    std::vector<uint8_t> stale = record(7, first, 4);
    EXPECT_EQ(ErrorCodeOf([&] { open(stale, boRead, false, c.withSource ? &source : nullptr); }),
              c.code);
    EXPECT_EQ(handles_.OpenCount(), 0u);
  }
}

TEST_F(BlobBufferTest, NewRecordInheritsTheSlotsChain) {
  const uint32_t first = chains_->WriteBlobChain(0, 5, 0, randomBytes(200, 5));
  // New blocks are taken from this number upwards, so finding it unchanged at the end shows that
  // the later write stayed within the existing chain.
  const uint32_t blocks = blob_->Header().nextNewBlock;
  const std::vector<uint8_t> slot = record(4, first, 5);

  // A delete empties the record's BLOBs; the chain stays for the next record of the slot.
  std::vector<uint8_t> deleted = slot;
  handles_.ClearRecordBlobs(chains_.get(), nullptr, deleted.data(), {memo_});
  const std::vector<TBlobBuffer*> cleared = handles_.RecordBuffers(deleted.data(), {memo_});
  TBlobHandles::AssignNewBlobIds(deleted.data(), *data_, cleared);
  EXPECT_TRUE(handles_.WriteModifiedBlobs(*chains_, cleared));
  TBlobHandles::StoreBlobBlockNumbers(deleted.data(), false, cleared);
  handles_.FreeAllBlobs(false);
  EXPECT_EQ(reference(deleted), static_cast<int32_t>(first));
  std::vector<uint8_t> contents;
  // Read with the id now in the record, because emptying the BLOB also gave it a new one. The
  // chain is still readable and holds no bytes.
  EXPECT_EQ(chains_->ReadBlobChain(first, GetRecordBlobId(deleted.data(), memo_), 0, contents),
            TBlobChainRead::Done);
  EXPECT_TRUE(contents.empty());

  std::vector<uint8_t> fresh = record(4);
  open(fresh);
  const std::vector<uint8_t> value = randomBytes(150, 6);
  handles_.PutBlob(memo_, fresh.data(), 150, value.data(), 0);
  // The copies are those of the record as the caller handed it, before the slot's chains.
  const std::vector<TBlobBuffer*> own = handles_.RecordBuffers(fresh.data(), {memo_});
  // The fresh record's BLOB has no chain yet. This passes it the first block of the deleted
  // record, so the write below goes over that chain and the record ends with the same block
  // number.
  handles_.InheritSlotBlobs(deleted.data(), fresh.data(), {memo_});
  TBlobHandles::StoreBlobBlockNumbers(fresh.data(), true, own);
  TBlobHandles::AssignNewBlobIds(fresh.data(), *data_, own);
  handles_.WriteModifiedBlobs(*chains_, own);
  TBlobHandles::StoreBlobBlockNumbers(fresh.data(), false, own);
  EXPECT_EQ(reference(fresh), static_cast<int32_t>(first));
  EXPECT_EQ(blob_->Header().nextNewBlock, blocks) << "the old chain's blocks were reused";
  handles_.FreeAllBlobs(true);

  // The reader takes a record holding a block number, opens the BLOB for itself and closes it
  // again. All handles were freed just before, so a count of 0 afterwards shows it left none
  // behind.
  TBlobContentReader reader = handles_.ContentReader(chains_.get(), nullptr);
  EXPECT_EQ(reader(memo_, fresh.data()), value);
  EXPECT_EQ(handles_.OpenCount(), 0u);
}

TEST_F(BlobBufferTest, OneWriteTakesTheBlobsOfOneRecord) {
  std::vector<uint8_t> a = record(1);
  std::vector<uint8_t> b = record(2);
  open(a);
  open(b);
  const uint8_t byte = 1;
  handles_.PutBlob(memo_, a.data(), 1, &byte, 0);
  handles_.PutBlob(memo_, b.data(), 1, &byte, 0);
  // The copy of another record is neither written nor stored into this one.
  const std::vector<TBlobBuffer*> own = handles_.RecordBuffers(a.data(), {memo_});
  ASSERT_EQ(own.size(), 1u);
  EXPECT_TRUE(handles_.WriteModifiedBlobs(*chains_, own));
  EXPECT_TRUE(handles_.GetBlobBuffer(-reference(b)).Modified);
  EXPECT_EQ(handles_.GetBlobBuffer(-reference(b)).FirstBlock, 0u);
  // Copies of two records handed to one write: nothing is written.
  const uint32_t blocks = blob_->Header().nextNewBlock;
  // The earlier write cleared the modified mark, so this second byte makes the copy of a due for
  // writing again. Otherwise only b would have anything to write.
  handles_.PutBlob(memo_, a.data(), 1, &byte, 1);
  std::vector<TBlobBuffer*> mixed = own;
  mixed.push_back(&handles_.GetBlobBuffer(-reference(b)));
  // The mix is noticed before any chain is touched. The copy of b has no chain yet, so writing it
  // would have needed a block.
  EXPECT_EQ(ErrorCodeOf([&] { handles_.WriteModifiedBlobs(*chains_, mixed); }), KURA_MEMOCORRUPT);
  EXPECT_EQ(blob_->Header().nextNewBlock, blocks) << "nothing was written";
}

}  // namespace
}  // namespace kura
