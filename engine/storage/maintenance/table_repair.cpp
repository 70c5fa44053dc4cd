// TDataCursor: verify and repair of a closed table. The records are read once in physical order
// for the RecordID, RecordHash, BLOB chain and index key checks; then each index tree is checked
// once; indexes found wrong are rebuilt from a second pass over the records.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_clock.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/blob_buffer.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/remote_message.h"
#include "engine/storage/tables/header_repair.h"
#include "engine/storage/tables/text_index_params.h"

namespace kura {

namespace {

// Engine errors carry their own message text, which is preferred to what() in the log lines.
std::string messageOf(const std::exception& error) {
  if (const auto* engine = dynamic_cast<const EKuraEngineError*>(&error)) {
    return engine->MessageText();
  }
  return error.what();
}

// " for physical record # n (logical record ID of id)" and its repair form.
std::string recordPart(uint32_t n, uint32_t id) {
  return " for physical record # " + std::to_string(n) + " (logical record ID of " +
         std::to_string(id) + ")";
}

}  // namespace

// Opens the table for the run and closes it again. The result is true only when nothing wrong was
// found, so a table that was mended successfully still gives false.
bool TDataCursor::RepairTable(bool verifyOnly, bool adoptBlobIds, bool wantsProgress, bool wantsLog,
                              bool forceIndexRebuild) {
  CommitPendingTransaction();
  RequireClosed();
  RequireExclusive();
  if (!verifyOnly) RequireWritable();
  if (IsRemote()) {
    bool result = false;
    runRemote([&] {
      BeginRequest(REQUEST_REPAIRTABLE);
      TRemoteMessage& request = GetSession().Request();
      request.WriteUInt32(serverHandle_);
      request.WriteString(tableName_);
      for (bool flag : {verifyOnly, adoptBlobIds, wantsProgress, wantsLog, forceIndexRebuild}) {
        request.WriteUInt8(flag ? 1 : 0);
      }
      Exchange();
      result = GetSession().GetReplyBuffer().ReadBool();
    });
    return result;
  }
  const bool noIndex = noIndexAtOpen_;
  // The flag is meant for this one open only and gets its former value back on both paths, so
  // later opens of the cursor are not affected.
  noIndexAtOpen_ = true;
  try {
    OpenTable();
  } catch (...) {
    noIndexAtOpen_ = noIndex;
    throw;
  }
  noIndexAtOpen_ = noIndex;
  // The close may fail during unwinding, and an exception leaving a destructor would end the
  // program, so it is swallowed here.
  struct TClose {
    TDataCursor& cursor;
    ~TClose() {
      try {
        cursor.CloseTable();
      } catch (...) {
        // The run's own failure, if any, is the one reported.
      }
    }
  } closeAtEnd{*this};
  return repairLocal(verifyOnly, adoptBlobIds, forceIndexRebuild);
}

// Goes from headers to records to trees to counters, as each stage relies on the one before. In
// verify mode the same checks run and log, but the fixes are skipped. The flag indexesValid
// gathers every doubt about the indexes and leads to one rebuild near the end, not to fixes of
// single keys.
bool TDataCursor::repairLocal(bool verifyOnly, bool adoptBlobIds, bool forced) {
  TDataFile& data = *table_->DataFile();
  TIndexFile& index = *table_->IndexFile();
  const std::string fixed = verifyOnly ? "" : ", error fixed";
  auto log = [&](const std::string& line) { ReportLog(line); };
  const std::string kind = verifyOnly ? "Verification of table " : "Repair of table ";
  log(kind + GetDisplayName() + " started at " + LogTimeNow());
  ReportStatus(verifyOnly ? "Verifying headers" : "Repairing headers", 0);
  const bool flush = GetSession().ForceBufferFlush();
  bool result = RepairDataHeader(data, verifyOnly, flush, log);
  bool indexesValid = RepairIndexHeader(index, data, verifyOnly, log);
  // The repair call was made on its own line before the &&, so an earlier fault cannot skip it.
  // The BLOB header below is handled likewise, with the call on the left.
  result = indexesValid && result;
  if (table_->HasBlobs())
    result = RepairBlobHeader(*table_->BlobFile(), verifyOnly, flush, log) && result;
  if (!verifyOnly) {
    // Mended descriptors and record size: the cached records and the cursor's copies follow.
    table_->DiscardChanges(false, false);
    copyFieldDefinitions();
    for (auto& record : records_) record.assign(recordSize_, 0);
  }
  TTextIndexParams params;
  try {
    // Read now and kept, because rebuildIndexes cuts the index file back and has to write these
    // parameters into it again.
    params = TextIndexParams();
  } catch (const EKuraEngineError&) {
    log("Invalid or corrupt text indexing parameters in index" + fixed);
    // With the stored parameters unreadable, defaults for the table's locale take their place.
    // Clearing indexesValid makes a repair rebuild the indexes, which also writes these defaults
    // to the file.
    params = ResolveTextIndexParams(TTextIndexOptions{}, localeId_);
    indexesValid = false;
    result = false;
  }
  ReportStatus(verifyOnly ? "Verifying headers" : "Repairing headers", 100);

  const std::string recordsText = verifyOnly ? "Verifying record, index, and BLOB data"
                                             : "Repairing record, index, and BLOB data";
  // Numbers start at 1 and the header holds the next unused one: a value of 101 means records 1 to
  // 100, deleted ones included. Blocks are counted the same way, and a table without BLOBs gets 0,
  // which makes any positive reference out of range.
  const uint32_t count = data.Header().nextRecordNumber - 1;
  const uint32_t blockCount =
      table_->HasBlobs() ? table_->BlobFile()->Header().nextNewBlock - 1 : 0;
  std::unordered_set<uint32_t> ids;
  // Collects the blocks of the chains that were walked, for the free-block check after the loop.
  std::unordered_set<uint32_t> chainBlocks;
  uint32_t largestID = 0;
  uint32_t largestAutoInc = 0;
  // Stands in for the header's counter in verify mode, where the header must not change.
  uint32_t running = data.Header().lastRecordID;
  uint32_t active = 0;
  int lastReported = 0;
  const std::vector<TFieldDescriptor>& fields = data.FieldDescriptors();
  std::vector<uint8_t> value(8192);
  for (uint32_t n = 1; n <= count; ++n) {
    TRecord* record = FetchRecord(n, 1, false);
    uint32_t id = record->GetRecordID();
    try {
      // Zero is not a valid ID, and of two records with the same ID the one with the lower
      // physical number keeps it. With lastRecordID at 50 and two records of ID 7, verifying
      // counts the second one as 51.
      if (id == 0 || ids.count(id) != 0) {
        log("Record ID " + std::to_string(id) + " for physical record # " + std::to_string(n) +
            " is invalid" + fixed);
        if (verifyOnly) {
          // The wrap goes to 1 and skips 0, which would be invalid again.
          running = running == UINT32_MAX ? 1 : running + 1;
          id = running;
        } else {
          id = data.IncrementLastRecordID();
          record->SetRecordID(id);
          record->SetDirty(true);
        }
        result = false;
      }
      ids.insert(id);
      largestID = std::max(largestID, id);
      const bool deleted = record->GetStatus() == kRecordStatusDeleted;
      if (deleted) {
        if (!verifyOnly) {
          FreeRecordSlot(record);
          record->SetDirty(true);
        }
      } else {
        // The hash is worked out from the data as it stands. A repair stores the new hash and so
        // accepts that data; it cannot bring back bytes that were lost.
        const std::array<uint8_t, 16> hash = ComputeRecordHash(record->Data());
        if (hash != record->GetRecordHash()) {
          log("Checksum" + recordPart(n, id) + " is invalid and the data is most likely corrupted" +
              fixed);
          if (!verifyOnly) {
            record->SetRecordHash(hash);
            record->SetDirty(true);
          }
          result = false;
        }
        ++active;
        // The key checks stop for the rest of the run at the first mismatch, because the rebuild
        // makes every index anew anyway. A forced run skips them for the same reason.
        if (!forced && indexesValid) {
          try {
            uint8_t* key = scratchKey(0);
            for (int slot = 0; slot <= index.GetSecondaryIndexCount() && indexesValid; ++slot) {
              SetCurrentIndex(slot);
              BuildKey(record->Data(), key);
              // The key must exist and lead to this physical record; a key with the same values
              // that belongs to another record is not enough.
              if (!Tree().FindKeyOfRecord(key, n)) indexesValid = false;
            }
          } catch (const EKuraEngineError&) {
            // An engine error from a damaged tree counts as a bad index. Without this catch it
            // would reach the outer one and end the checks of this record, its BLOBs included.
            indexesValid = false;
          }
        }
        if (!forced && indexesValid) {
          try {
            if (!recordWordsIndexed(record->Data())) indexesValid = false;
          } catch (const EKuraEngineError&) {
            indexesValid = false;
          }
        }
        for (const TFieldDescriptor& field : fields) {
          if (field.type != edtInteger || field.subType != estAutoInc) continue;
          bool isNull = false;
          fieldValues_->GetFieldValue(field.number, record->Data(), isNull, value.data());
          // The highest value found in active records is later compared with the header's
          // auto-increment counter.
          if (!isNull) largestAutoInc = std::max(largestAutoInc, DecodeFixed32(value.data()));
        }
      }
      for (const TFieldDescriptor& field : fields) {
        if (field.type != edtBlob) continue;
        uint8_t* bytes = record->Data();
        // The byte at the field's offset is the null flag, with 0 for null; the block reference is
        // read separately, so the two can contradict each other.
        const bool isNull = bytes[field.offset] == 0;
        const int32_t reference = GetBlobReference(bytes, field);
        // A negative reference becomes 0 here and is reported below. With 40 blocks, a reference
        // of 41 is refused as well and b is set to 0, so a repair clears the field.
        uint32_t b = reference > 0 ? static_cast<uint32_t>(reference) : 0;
        bool chainOk = true;
        if (reference < 0 || b > blockCount) {
          log("Invalid BLOB offset into BLOB file for physical record # " + std::to_string(n) +
              (verifyOnly ? " (logical record ID of " + std::to_string(id) + ")"
                          : "(logical record ID of " + std::to_string(id) + "), error fixed"));
          b = 0;
          chainOk = false;
        } else if (b > 0) {
          // b is passed by reference: in a repair it comes back as 0 when the first block belongs
          // to another BLOB, and unchanged when the chain could be mended.
          chainOk = VerifyBlobChain(verifyOnly, b, adoptBlobIds, id, n,
                                    GetRecordBlobId(bytes, field), &chainBlocks);
        }
        if (!chainOk) result = false;
        // A field marked as filled but without a block is a contradiction, which a repair settles
        // by making the field null.
        if (reference == 0 && !isNull) {
          log("Invalid BLOB offset into BLOB file for physical record # " + std::to_string(n) +
              (verifyOnly ? " (logical record ID of " + std::to_string(id) + ")"
                          : "(logical record ID of " + std::to_string(id) + "), error fixed"));
          result = false;
        }
        if (!verifyOnly && (!chainOk || (reference == 0 && !isNull))) {
          // Also written when b is still a valid block, after a mended chain. Only a b of 0 turns
          // the field null as well.
          SetBlobBlockReference(bytes, field, b);
          if (b == 0) bytes[field.offset] = 0;
          record->SetDirty(true);
        }
      }
    } catch (const std::exception& error) {
      // A failure costs only the remaining checks of this one record; the loop releases it below
      // and goes on with the next.
      log("Unexpected error '" + messageOf(error) + "'" +
          (verifyOnly ? " during verification" : " during repair") + recordPart(n, id) + ", " +
          (verifyOnly ? "continuing with verification" : "continuing with repair"));
      result = false;
    }
    ReleaseRecord(record);
    const int percent = static_cast<int>(std::lround(100.0 * n / count));
    if (percent >= lastReported + GetProgressStep()) {
      ReportStatus(recordsText, percent);
      lastReported = percent;
    }
  }
  if (lastReported != 100) ReportStatus(recordsText, 100);

  // A free-block head that is a block of some record's chain would hand that block out again.
  if (table_->HasBlobs()) {
    TBlobFile& blobs = *table_->BlobFile();
    const int32_t head = blobs.Header().freeBlock;
    if (head > 0 && chainBlocks.count(static_cast<uint32_t>(head)) != 0) {
      log("Invalid free BLOB block pointer in header" + fixed);
      // The list is emptied as a whole and not mended link by link. The blocks it led to are no
      // longer offered for reuse, but no block in use can be handed out.
      if (!verifyOnly) blobs.SetFreeBlock(0);
      result = false;
    }
  }

  // The trees, each once.
  const std::string indexText = verifyOnly ? "Verifying index data" : "Repairing index data";
  const int indexCount = index.GetSecondaryIndexCount();
  for (int slot = 0; slot <= indexCount && indexesValid && !forced; ++slot) {
    // Without active records a tree may rightly have no root page, which the test below would take
    // for damage.
    if (active == 0) break;
    try {
      SetCurrentIndex(slot);
      const uint32_t root = index.GetRootPage(slot);
      uint64_t counted = 0;
      const uint64_t expected = active;
      // The first pass showed that every active record has its key; the count shows that there are
      // no others. With 5 active records and 6 keys each lookup succeeds, yet the sixth key is a
      // leftover and makes the index invalid.
      if (root == 0 || !Tree().VerifySubtree(root, nullptr, &expected, count, &counted) ||
          counted != active) {
        indexesValid = false;
      }
    } catch (const EKuraEngineError&) {
      indexesValid = false;
    }
    ReportStatus(indexText, static_cast<int>(std::lround(100.0 * (slot + 1) / (indexCount + 1))));
  }
  if (indexesValid && !forced && index.GetRootPage(kFullTextIndexSlot) > 0) {
    // The word keys: readable, in order, each naming a record of the file.
    try {
      SetCurrentIndex(kFullTextIndexSlot);
      // No expected count is given here, because the number of word keys depends on the text and
      // not on the number of records.
      if (!Tree().VerifySubtree(index.GetRootPage(kFullTextIndexSlot), nullptr, nullptr, count)) {
        indexesValid = false;
      }
    } catch (const EKuraEngineError&) {
      indexesValid = false;
    }
  }
  ReportStatus(indexText, 100);

  if (forced || !indexesValid) {
    if (!forced) {
      log(verifyOnly ? "Indexes do not match record data and are invalid"
                     : "Indexes do not match record data and are invalid, starting to fix indexes");
    }
    if (!verifyOnly) {
      // The count is taken over from the rebuild, which may delete records that break a unique
      // index. The header check below would otherwise store a number that is too high.
      active = rebuildIndexes(result, forced, params);
      if (!forced) log("Invalid indexes fixed");
    }
    // A forced rebuild is a request and not a finding, so it does not by itself make the result
    // false.
    if (!forced) result = false;
  }

  const TDataHeader& header = data.Header();
  // A counter above the largest ID is normal, since records may have been deleted. One below it
  // would give out IDs already in use: with 90 in the header and 120 found, it is raised to 120.
  // The maximum value is refused because no next ID would follow it.
  if (header.lastRecordID < largestID || header.lastRecordID == UINT32_MAX) {
    log("Invalid next available record ID of " + std::to_string(header.lastRecordID) + fixed);
    if (!verifyOnly) data.SetLastRecordID(largestID);
    result = false;
  }
  // Raised when too low and otherwise left alone, as with the RecordIDs.
  if (header.lastAutoIncValue < largestAutoInc) {
    log("Invalid next available auto-increment value of " +
        std::to_string(header.lastAutoIncValue) + fixed);
    if (!verifyOnly) data.SetLastAutoIncValue(largestAutoInc);
    result = false;
  }
  // Unlike the two counters above, this one has to match exactly.
  if (header.activeRecordCount != active) {
    log("Invalid total record count of " + std::to_string(header.activeRecordCount) + fixed);
    if (!verifyOnly) data.SetActiveRecordCount(active);
    result = false;
  }
  if (!verifyOnly) {
    // Everything is marked as changed so that the flush writes all the files, even where no single
    // fix had marked them.
    table_->MarkChanged(true, true, true);
    FlushBuffers(true, false, true, true, true);
  }
  log(kind + GetDisplayName() + " completed at " + LogTimeNow());
  return result;
}

// Looks from the record towards the index only: each word must have its key, while surplus keys
// are not noticed. It leaves the full-text index as the current one, so callers must set their own
// slot afterwards.
bool TDataCursor::recordWordsIndexed(const uint8_t* record) {
  const TIndexDescriptor text = table_->IndexFile()->GetIndexDescriptor(kFullTextIndexSlot);
  // Without a full-text index there is nothing to miss, so the record passes.
  if (text.keyFieldCount == 0 || text.fieldNumbers[0] == 0) return true;
  const TTextIndexParams& params = TextIndexParams();
  const std::vector<TFieldDescriptor>& fields = table_->DataFile()->FieldDescriptors();
  SetCurrentIndex(kFullTextIndexSlot);
  uint8_t* key = scratchKey(0);
  TLocaleStringList words;
  std::string buffer;
  for (int i = 0; i < kMaxIndexKeyFields && text.fieldNumbers[i] != 0; ++i) {
    const int16_t number = text.fieldNumbers[i];
    // Numbers outside the field list are passed over, which also keeps the lookup below within the
    // vector.
    if (number < 1 || number > static_cast<int>(fields.size())) continue;
    const TFieldDescriptor& field = fields[number - 1];
    words.Clear();
    if (!recordFieldText(field, record, record, record, buffer)) continue;
    SplitTextWords(field.name, false, false, words,
                   GetSession().Engine().FilterText(GetDisplayName(), field.name, buffer));
    for (size_t j = 0; j < words.Count(); ++j) {
      size_t found = 0;
      if (params.stopWords.Find(words.Strings(j), found)) continue;  // stop words have no key
      // The key holds the field number, the word and the RecordID, not the physical number. A
      // record that got a new ID earlier in a repair no longer matches its old word keys, and this
      // is what sends the run to the rebuild.
      BuildTextKey(number, words.Strings(j), GetRecordID(record), key);
      if (!Tree().KeyExists(key)) return false;
    }
  }
  return true;
}

// Fills all the indexes in one pass over the records and returns how many active records are left.
// It clears result when a record is dropped or fails, but leaves it alone otherwise.
uint32_t TDataCursor::rebuildIndexes(bool& result, bool forced, const TTextIndexParams& params) {
  TDataFile& data = *table_->DataFile();
  TIndexFile& index = *table_->IndexFile();
  const std::string text = forced ? "Rebuilding indexes" : "Repairing indexes";
  ReportStatus(text, 0);
  // The index file cut back to its definitions; the parameters written again first.
  index.Truncate();
  // Buffered pages still show the trees from before the cut and must not be used or written again.
  index.FreeAllBuffers();
  index.NoteTreeEdit();
  WriteTextIndexParamPages(index, this, params);
  // Drops the cursor's own copy, so that the parameters are taken afresh after the rewrite.
  textParams_.reset();
  const uint32_t count = data.Header().nextRecordNumber - 1;
  const int indexCount = index.GetSecondaryIndexCount();
  uint32_t active = 0;
  int lastReported = 0;
  uint8_t* key = scratchKey(0);
  for (uint32_t n = 1; n <= count; ++n) {
    TRecord* record = FetchRecord(n, 1, false);
    const uint32_t id = record->GetRecordID();
    try {
      if (record->GetStatus() != kRecordStatusDeleted) {
        bool violation = false;
        // All unique indexes are tested before any key is inserted, so a refused record leaves no
        // key behind. If record 8 repeats the primary key of record 3, the key already exists and
        // record 8 is dropped: the lower physical number wins.
        for (int slot = 0; slot <= indexCount && !violation; ++slot) {
          if (!IsUniqueIndex(slot)) continue;
          SetCurrentIndex(slot);
          BuildKey(record->Data(), key);
          violation = Tree().KeyExists(key);
        }
        if (violation) {
          ReportLog("Error rebuilding index keys" + recordPart(n, id) +
                    ", error fixed but physical record deleted");
          // Nothing of the record is in any index yet: its BLOBs and its slot go.
          writeRecordBlobs(record->Data(), n, true);
          FreeRecordSlot(record);
          record->SetDirty(true);
          result = false;
        } else {
          for (int slot = 0; slot <= indexCount; ++slot) {
            SetCurrentIndex(slot);
            BuildKey(record->Data(), key);
            Tree().InsertKey(key, n);
          }
          // The null pointer stands for the missing earlier version of the record, so all its
          // words are added as new.
          updateRecordWords(nullptr, record->Data(), n);
          // Counted only after its keys and words are in; a record whose insertion raised an error
          // is logged and not counted.
          ++active;
        }
      }
    } catch (const std::exception& error) {
      ReportLog("Unexpected error '" + messageOf(error) + "' during rebuild of index keys" +
                recordPart(n, id) + ", continuing with repair");
      result = false;
    }
    ReleaseRecord(record);
    const int percent = static_cast<int>(std::lround(100.0 * n / count));
    if (percent >= lastReported + GetProgressStep()) {
      ReportStatus(text, percent);
      lastReported = percent;
    }
  }
  if (lastReported != 100) ReportStatus(text, 100);
  index.MarkDescriptorsChanged();
  return active;
}

// Follows one record's chain from its first block and compares it with the total length stored
// there. Returns false when a fault was found, even if it was mended. The caller has to make sure
// that firstBlock lies between 1 and the block count.
bool TDataCursor::VerifyBlobChain(bool verifyOnly, uint32_t& firstBlock, bool adoptBlobIds,
                                  uint32_t id, uint32_t n, uint32_t recordBlobId,
                                  std::unordered_set<uint32_t>* chainBlocks) {
  TBlobChains& chains = *blobChains_;
  const std::string fixedPart = recordPart(n, id) + (verifyOnly ? "" : ", error fixed");
  const uint32_t blockCount = table_->BlobFile()->Header().nextNewBlock - 1;
  // Each fetched block must be released again by the caller; a block that cannot be fetched raises
  // an error and does not count as the end of the chain.
  auto fetch = [&](uint32_t number) {
    TBlock* block = nullptr;
    if (!chains.FetchBlobBlock(number, true, block, 1)) table_->BlobFile()->RaiseBuffersCorrupt();
    return block;
  };
  TBlock* current = fetch(firstBlock);
  // A different ID means the first block belongs to another BLOB. The record loses its reference
  // then, but the chain itself is left untouched. With adoptBlobIds the block is accepted instead,
  // and a repair writes the record's ID into it.
  if (current->Header().blobId != recordBlobId) {
    if (!adoptBlobIds) {
      ReportLog("Invalid BLOB offset in BLOB file" + fixedPart);
      chains.ReleaseBlobBlock(current);
      if (!verifyOnly) firstBlock = 0;
      return false;
    }
    if (!verifyOnly) current->SetBlobId(recordBlobId);
  }
  bool ok = true;
  const uint32_t total = current->Header().totalLength;
  // Wider than the 32-bit total, so adding up damaged lengths cannot wrap round.
  uint64_t counted = 0;
  if (!verifyOnly && current->Header().prevBlock != 0) current->SetPrevBlock(0);
  // Starts with the first block, so a link back to the head is recognised as a loop too.
  std::unordered_set<uint32_t> visited{firstBlock};
  uint32_t currentNumber = firstBlock;
  const uint32_t dataSize = chains.BlockDataSize();
  try {
    while (total > 0) {
      if (counted < total) {
        // Every block is full except the last: with 500 bytes per block and a total of 1200, the
        // expected lengths are 500, 500 and 200.
        const uint64_t expected = std::min<uint64_t>(dataSize, total - counted);
        if (current->Header().usedLength != expected) {
          ReportLog("Invalid block size in BLOB file" + fixedPart);
          if (!verifyOnly) current->SetUsedLength(static_cast<uint16_t>(expected));
          ok = false;
        }
      }
      const uint32_t next = current->Header().nextBlock;
      if (next == 0) break;
      if (next > blockCount) {
        ReportLog("Invalid intra-block pointer in BLOB file" + fixedPart);
        if (!verifyOnly) current->SetNextBlock(0);
        ok = false;
        break;
      }
      // Without this test a loop would never end. In a chain 5, 9, 5 the link is cut at block 9,
      // which becomes the last one.
      if (visited.count(next) != 0) {
        ReportLog("Recursive intra-block pointer in BLOB file" + fixedPart);
        if (!verifyOnly) current->SetNextBlock(0);
        ok = false;
        break;
      }
      visited.insert(next);
      // The next block is fetched while the current one is still held. If the fetch raises, the
      // catch below releases the current block exactly once.
      TBlock* following = fetch(next);
      // Added after the length was corrected above, so a repair counts the mended value and a
      // verification the stored one.
      if (counted < total) counted += current->Header().usedLength;
      if (!verifyOnly) following->SetPrevBlock(currentNumber);
      chains.ReleaseBlobBlock(current);
      current = following;
      currentNumber = next;
    }
    // The loop ends on the last block before adding its length, so that is done here.
    if (counted < total) counted += current->Header().usedLength;
  } catch (...) {
    chains.ReleaseBlobBlock(current);
    throw;
  }
  chains.ReleaseBlobBlock(current);
  if (chainBlocks != nullptr) chainBlocks->insert(visited.begin(), visited.end());
  // The total follows what the chain really holds. With a stored total of 1200 and a chain that
  // ends after two blocks of 500, a repair writes 1000 and the missing bytes are given up. The
  // first block is fetched again because the walk has already released it.
  if (counted != total) {
    ReportLog("BLOB size mismatch in BLOB file" + fixedPart);
    if (!verifyOnly) {
      TBlock* first = fetch(firstBlock);
      first->SetTotalLength(static_cast<uint32_t>(counted));
      chains.ReleaseBlobBlock(first);
    }
    ok = false;
  }
  return ok;
}

}  // namespace kura
