// TDataCursor::AlterTable: a closed table gets a new definition by the cheapest of three ways.
//
// Restructure: every record is copied, its values converted, into a work table of the table's own
// folder, whose files then replace the table's through the safe swap of table_file_swap.h (the
// old files go to their backup names first; a failure rolls back; a kill is settled at the next
// open). A stopped copy deletes the work table: the table's files stay as they were.
//
// Index work: the index file is backed up, the changed indexes are emptied and rebuilt from the
// records. Records whose key is taken in a new unique index are removed only once every key is
// in; a stopped or failed build puts the backup back, so nothing but the index file was touched.
//
// Otherwise only the stored definitions and the table settings are rewritten.
#include "engine/storage/maintenance/table_alteration.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_convert.h"
#include "engine/library/paths.h"
#include "engine/library/strings.h"
#include "engine/library/text_scan.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/database/table_file_swap.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/remote_message.h"
#include "engine/storage/remote/table_definition_wire.h"

namespace kura {

namespace {

// Searches by the stored number rather than by position, since the caller's fields may come in
// another order. The pointer refers into fields, so it lasts only as long as that vector is
// unchanged.
const TFieldDescriptor* fieldOfNumber(const std::vector<TFieldDescriptor>& fields, int number) {
  for (const TFieldDescriptor& f : fields) {
    if (f.number == number) return &f;
  }
  return nullptr;
}

// Translates the key field numbers of index from the caller's numbers to positions.
void translateKeyFields(TIndexDescriptor& index, const std::vector<int16_t>& sources) {
  // A zero ends the key, and the record ID and record hash fields keep their special numbers. With
  // sources {3, 1, 7}, key field 7 is found at offset 2 and becomes 3. A number that no field
  // carries raises KURA_OUTOFRANGE with the index name.
  for (int16_t& number : index.fieldNumbers) {
    if (number == 0) break;
    if (number == kRecordIDFieldNumber || number == kRecordHashFieldNumber) continue;
    auto found = std::find(sources.begin(), sources.end(), number);
    if (found == sources.end()) {
      TErrorContext context;
      context.errorCode = KURA_OUTOFRANGE;
      context.indexName = index.name;
      EngineRaiseError(context);
    }
    number = static_cast<int16_t>(found - sources.begin() + 1);
  }
}

// The words and character sets of params as creation options.
TTextIndexOptions optionsOf(const TTextIndexParams& params) {
  // hasStopWords is set even when the list is empty, so an empty list counts as given and is not
  // mistaken for one left out.
  TTextIndexOptions options;
  options.hasStopWords = true;
  for (size_t i = 0; i < params.stopWords.Count(); ++i) {
    options.stopWords.push_back(params.stopWords.Strings(i));
  }
  options.spaceChars = params.spaceChars;
  options.includeChars = params.includeChars;
  return options;
}

// Stop words are compared in order, so the same words in another sequence count as a change and
// lead to a rebuild of the text index.
bool sameTextParams(const TTextIndexParams& a, const TTextIndexParams& b) {
  if (a.spaceChars != b.spaceChars || a.includeChars != b.includeChars) return false;
  if (a.stopWords.Count() != b.stopWords.Count()) return false;
  for (size_t i = 0; i < a.stopWords.Count(); ++i) {
    if (a.stopWords.Strings(i) != b.stopWords.Strings(i)) return false;
  }
  return true;
}

}  // namespace

// Returns true when the fields differ, not when they match. The field name is left out, so a plain
// rename needs no copying of records and is done by rewriteStoredDefinitions. The subtype counts
// only when an auto-increment field becomes an ordinary one.
bool CompareFieldDefinitions(const TFieldDescriptor& oldField, const TFieldDescriptor& newField) {
  return oldField.number != newField.number || oldField.type != newField.type ||
         oldField.physicalSize != newField.physicalSize ||
         oldField.physicalScale != newField.physicalScale ||
         oldField.required != newField.required || oldField.charCase != newField.charCase ||
         oldField.compression != newField.compression ||
         (oldField.subType == estAutoInc && newField.subType == 0) ||
         !SameTextAscii(oldField.defaultText, newField.defaultText) ||
         !SameTextAscii(oldField.minimumText, newField.minimumText) ||
         !SameTextAscii(oldField.maximumText, newField.maximumText);
}

// Returns true when the index has to be rebuilt. The index name is not compared, so a renamed
// index keeps its tree. Both definitions must use the same numbering of fields, which is why
// AlterTable passes the new one through givenIndex first.
bool CompareIndexDefinitions(const TIndexDescriptor& oldIndex,
                             const std::vector<TFieldDescriptor>& oldFields,
                             const TIndexDescriptor& newIndex,
                             const std::vector<TFieldDescriptor>& newFields) {
  if (oldIndex.keySize != newIndex.keySize || oldIndex.keyFieldCount != newIndex.keyFieldCount ||
      oldIndex.caseInsensitive != newIndex.caseInsensitive || oldIndex.unique != newIndex.unique ||
      oldIndex.compression != newIndex.compression ||
      oldIndex.noKeyStatistics != newIndex.noKeyStatistics) {
    return true;
  }
  for (int i = 0; i < kMaxIndexKeyFields; ++i) {
    const int16_t a = oldIndex.fieldNumbers[i];
    const int16_t b = newIndex.fieldNumbers[i];
    if (a != b || oldIndex.fieldDescending[i] != newIndex.fieldDescending[i]) return true;
    // Both numbers are equal here, so a zero ends both keys at once. Negative numbers have no
    // descriptor to look up and are equal already.
    if (a == 0) break;
    if (a < 0) continue;
    const TFieldDescriptor* oldField = fieldOfNumber(oldFields, a);
    const TFieldDescriptor* newField = fieldOfNumber(newFields, b);
    if (newField == nullptr) EngineRaiseError(KURA_OUTOFRANGE);
    // A key field whose own definition changed makes the index differ too, even though the index
    // definition itself is the same.
    if (oldField == nullptr || CompareFieldDefinitions(*oldField, *newField)) return true;
  }
  return false;
}

// Renumbers the fields by position and keeps the caller's numbers in sources, where sources[i]
// belongs to the field now numbered i + 1. Fields given as 3, 1 become 1, 2 with sources {3, 1}.
// Those numbers are the link to the old fields, so they are saved before being overwritten, and
// the indexes are translated only once sources is complete.
TAlterationPlan PlanAlteration(const TTableDefinition& definition) {
  TAlterationPlan plan;
  plan.definition = definition;
  for (size_t i = 0; i < plan.definition.fields.size(); ++i) {
    plan.sources.push_back(plan.definition.fields[i].number);
    plan.definition.fields[i].number = static_cast<int16_t>(i + 1);
  }
  for (TIndexDescriptor& index : plan.definition.indexes) translateKeyFields(index, plan.sources);
  translateKeyFields(plan.definition.fullTextIndex, plan.sources);
  return plan;
}

void TDataCursor::AlterTable(TTableDefinition& definition, bool noBackup, uint8_t firstReserved,
                             uint8_t secondReserved) {
  CommitPendingTransaction();
  RequireClosed();
  RequireExclusive();
  RequireWritable();
  // The sizes are rounded in the caller's definition before it is validated and compared with the
  // header. The table name is replaced by the cursor's own, so an alteration cannot rename the
  // table.
  definition.indexPageSize = RoundUpToEight(definition.indexPageSize);
  definition.blobBlockSize = RoundUpToEight(definition.blobBlockSize);
  definition.tableName = tableName_;
  TAlterationPlan plan = PlanAlteration(definition);
  ValidateTableDefinition(definitionNames(), plan.definition);
  if (IsRemote()) {
    runRemote([&] {
      BeginRequest(REQUEST_ALTERTABLE);
      TRemoteMessage& request = GetSession().Request();
      request.WriteUInt32(serverHandle_);
      // The request carries the caller's definition with its own field numbers, not the renumbered
      // plan.
      WriteAlterTableRequest(request, definition, noBackup, firstReserved, secondReserved);
      Exchange();
    });
    return;
  }
  OpenTable();
  std::string work;
  bool swap = false;
  {
    // Closes the table however the block is left: at its end, by the early return after a stopped
    // index build, or by an exception.
    struct TClose {
      TDataCursor& cursor;
      ~TClose() { cursor.CloseTable(); }
    } closeAtEnd{*this};
    SetCurrentIndex(kPhysicalOrderSlot);
    TDataFile& data = *table_->DataFile();
    TIndexFile& index = *table_->IndexFile();
    const TDataHeader& header = data.Header();
    TTableDefinition& target = plan.definition;
    // The kept items: the table's stop words and character sets, its last auto-increment value.
    const TTextIndexParams& oldParams = TextIndexParams();
    // An unset hasStopWords means that the caller said nothing about stop words. A list given
    // empty is taken as it is and removes them.
    if (!target.textIndex.hasStopWords) {
      target.textIndex.hasStopWords = true;
      target.textIndex.stopWords = optionsOf(oldParams).stopWords;
    }
    if (target.textIndex.spaceChars.none()) target.textIndex.spaceChars = oldParams.spaceChars;
    if (target.textIndex.includeChars.none()) {
      target.textIndex.includeChars = oldParams.includeChars;
    }
    // -1 keeps the table's last auto-increment value; a lower one is never taken, or values that
    // records hold would be handed out again.
    target.lastAutoIncValue =
        std::max<int64_t>(target.lastAutoIncValue, int64_t{header.lastAutoIncValue});
    const std::vector<TFieldDescriptor>& oldFields = data.FieldDescriptors();
    // The new fields under the numbers the caller gave them, for the comparisons.
    std::vector<TFieldDescriptor> givenFields = target.fields;
    // Fields are compared by number at the same position, so a new order alone forces a
    // restructure. If the caller lists fields 2, 1, the first old field has number 1 and the first
    // given one number 2, which differ.
    for (size_t i = 0; i < givenFields.size(); ++i) givenFields[i].number = plan.sources[i];
    auto givenIndex = [&](int slot) {
      TIndexDescriptor d = slot == kFullTextIndexSlot ? target.fullTextIndex : target.indexes[slot];
      for (int16_t& number : d.fieldNumbers) {
        // Reverses translateKeyFields. With sources {5, 2}, key position 2 becomes field 2 again,
        // while zero and negative numbers stay as they are.
        if (number > 0) number = plan.sources[number - 1];
      }
      return d;
    };
    bool restructure = (header.encrypted != 0) != target.encrypted ||
                       (target.encrypted && GetTablePassword() != target.password) ||
                       header.indexPageSize != target.indexPageSize ||
                       header.blobBlockSize != target.blobBlockSize ||
                       header.localeId != target.localeId ||
                       oldFields.size() != target.fields.size();
    // The loop is entered only when both lists have the same length, because a different count has
    // already set restructure. That keeps givenFields[i] within range.
    for (size_t i = 0; !restructure && i < oldFields.size(); ++i) {
      restructure = CompareFieldDefinitions(oldFields[i], givenFields[i]);
    }
    // A changed primary index takes the restructure too: its tree holds every record.
    if (!restructure) {
      restructure = CompareIndexDefinitions(index.GetIndexDescriptor(kPrimaryIndexSlot), oldFields,
                                            givenIndex(kPrimaryIndexSlot), givenFields);
    }
    if (restructure) {
      work = directory_.UniqueTableName();
      swap = restructureTable(plan, work);
      if (!swap) work.clear();
    } else {
      const TTextIndexParams newParams = ResolveTextIndexParams(target.textIndex, target.localeId);
      // The old parameters go through the same resolution as the new ones, so that sameTextParams
      // compares like with like.
      TTextIndexParams oldResolved = ResolveTextIndexParams(optionsOf(oldParams), target.localeId);
      std::vector<int> marked;
      const int oldCount = index.GetSecondaryIndexCount();
      const int newCount = static_cast<int>(target.indexes.size()) - 1;
      // Indexes are matched by slot, not by name. With two old and three new secondary indexes,
      // slot 3 is marked without a comparison, as there is nothing to compare it with.
      for (int slot = 1; slot <= newCount; ++slot) {
        if (slot > oldCount || CompareIndexDefinitions(index.GetIndexDescriptor(slot), oldFields,
                                                       givenIndex(slot), givenFields)) {
          marked.push_back(slot);
        }
      }
      const bool textMarked =
          !sameTextParams(oldResolved, newParams) ||
          CompareIndexDefinitions(index.GetIndexDescriptor(kFullTextIndexSlot), oldFields,
                                  givenIndex(kFullTextIndexSlot), givenFields);
      // A lower index count needs this step even when nothing is marked, because the trees of the
      // dropped indexes still have to be freed.
      if (oldCount != newCount || !marked.empty() || textMarked) {
        // A stopped build has already put the index file back, so the stored definitions must not
        // be rewritten either.
        if (!rebuildAlteredIndexes(plan, marked, textMarked, noBackup)) return;
      }
      rewriteStoredDefinitions(plan);
    }
  }
  // The swap waits until the block above has closed the table, since it replaces the files that
  // were open there.
  if (swap) {
    const bool keep = !noBackup && !directory_.IsMemory();
    for (const std::string& left :
         SwapTableFiles(directory_, tableName_, work,
                        keep ? TReplacedFiles::Backup : TReplacedFiles::Deleted)) {
      ReportLog(LeftAsideLine(left));
    }
  }
}

// Returns true when the work table is complete, flushed and closed, ready for AlterTable to swap
// in. When the copy is stopped it returns false, and on an error it throws again. In both of those
// cases the work table is deleted first.
bool TDataCursor::restructureTable(const TAlterationPlan& plan, const std::string& work) {
  TTableDefinition definition = plan.definition;
  definition.tableName = work;
  definition.overwrite = true;
  definition.temporary = false;
  // The work table is enciphered with the new password, which the session needs meanwhile.
  TDataSession& session = GetSession();
  // The password is lent only if the session does not have it yet. Otherwise TLent would take away
  // a password that the session held before the alteration.
  const bool lend = definition.encrypted && !session.HasPassword(definition.password);
  if (lend) session.AddPassword(definition.password);
  struct TLent {
    TDataSession& session;
    bool lent;
    std::string password;
    ~TLent() {
      if (lent) session.RemovePassword(password);
    }
  } lent{session, lend, definition.password};
  bool completed = false;
  try {
    TCursorLease copy = openWorkCopy(definition, GetDisplayName());
    completed = copyAlteredRecords(*copy, plan);
    if (completed) {
      TDataFile& target = *copy->Table()->DataFile();
      const TDataHeader& header = table_->DataFile()->Header();
      const auto wanted = static_cast<uint32_t>(plan.definition.lastAutoIncValue);
      // The value is only raised, as the appended records may already have moved it past the
      // wanted one.
      if (target.Header().lastAutoIncValue < wanted) target.SetLastAutoIncValue(wanted);
      // Copied records keep their IDs, so the counter is carried over as well and IDs already
      // given out, even to records since deleted, are not reused.
      target.SetLastRecordID(header.lastRecordID);
      copy->FlushBuffers(true, false, true, true, true);
    }
    copy->CloseTable();
  } catch (...) {
    // A failure can come between opening and freeing a BLOB of the source. The work cursor's lease
    // ended with the try block, and the existence check covers a failure before the work table was
    // created.
    FreeAllBlobs(false, true);
    if (directory_.TableExists(work)) directory_.DeleteTable(work);
    throw;
  }
  if (!completed) directory_.DeleteTable(work);
  return completed;
}

// Copies the live records in physical order, matching old fields to new ones through plan.sources.
// It returns false as soon as a data loss report clears continueOn. Losses that are accepted drop
// a value or a whole record from the copy, never from the source table.
bool TDataCursor::copyAlteredRecords(TDataCursor& work, const TAlterationPlan& plan) {
  TDataFile& data = *table_->DataFile();
  const std::vector<TFieldDescriptor> oldFields = data.FieldDescriptors();
  const std::vector<TFieldDescriptor>& newFields = work.Table()->DataFile()->FieldDescriptors();
  std::vector<uint8_t> from(RecordSize());
  std::vector<uint8_t> to(work.RecordSize());
  std::vector<uint8_t> value;
  std::vector<uint8_t> contents;
  bool continueOn = true;
  bool stopAsking = false;
  // Once stopAsking is set, later losses are accepted without a report and continueOn keeps its
  // last value.
  auto report = [&](TDataLossCause cause, const std::string& context) {
    if (!stopAsking) ReportDataLoss(cause, context, continueOn, stopAsking);
  };
  // nextRecordNumber is one past the last slot in use, so a value of 101 gives slots 1 to 100.
  // Deleted slots among them are skipped, which leaves the copy without gaps.
  const uint32_t count = data.Header().nextRecordNumber - 1;
  int lastReported = 0;
  for (uint32_t n = 1; n <= count && continueOn; ++n) {
    TRecord* record = FetchRecord(n, 1, false);
    const bool deleted = record->GetStatus() == kRecordStatusDeleted;
    if (!deleted) std::memcpy(from.data(), record->Data(), data.Header().recordSize);
    ReleaseRecord(record);
    if (deleted) continue;
    // Starts each record from its initial state. A new field without an old one, or a value that
    // could not be converted, keeps what is set here.
    work.InitRecord(to.data());
    for (const TFieldDescriptor& old : oldFields) {
      if (old.hidden != 0) continue;
      const auto found = std::find(plan.sources.begin(), plan.sources.end(), old.number);
      if (found == plan.sources.end()) {
        report(dlcFieldDeleted, old.name);
        if (!continueOn) break;
        continue;
      }
      // The position in sources is the new field number less one. With sources {3, 1}, old field 1
      // is found at offset 1 and goes to new field 2.
      const int field = static_cast<int>(found - plan.sources.begin()) + 1;
      const TFieldDescriptor& now = newFields[field - 1];
      // The buffer has room for the old and the new form of the value, because ConvertFieldValue
      // works in place.
      value.assign(std::max<size_t>({old.physicalSize, now.physicalSize, 600}) + 8, 0);
      bool isNull = false;
      GetFieldValue(old.number, from.data(), isNull, value.data());
      if (old.type == edtBlob) {
        const uint32_t size = OpenBlob(old.number, from.data(), false, true, true, boRead);
        contents.assign(size, 0);
        if (size > 0) GetBlob(old.number, from.data(), true, size, contents.data(), 0);
        FreeBlob(old.number, from.data(), true);
        // A BLOB that is empty but not null is not caught here, so it is written as an empty BLOB
        // and the difference survives the copy.
        if (isNull && size == 0) {
          work.SetFieldValue(field, to.data(), true, false, nullptr);
        } else if (now.type != edtBlob) {
          report(dlcFieldConversion, old.name);
          if (!continueOn) break;
        } else {
          work.OpenBlob(field, to.data(), false, true, true, boReadWrite);
          // Truncating first leaves nothing in the field but the contents written next.
          work.TruncateBlob(field, to.data(), true, 0);
          work.PutBlob(field, to.data(), true, size, contents.data(), 0);
        }
        continue;
      }
      if (isNull) {
        work.SetFieldValue(field, to.data(), true, false, nullptr);
        continue;
      }
      bool converted = true;
      if (old.type != now.type || old.physicalSize != now.physicalSize ||
          old.physicalScale != now.physicalScale) {
        // A text longer than the new field would lose its end: that is data lost, reported.
        if (old.type == edtString && now.type == edtString) {
          // The comparison is strict because a byte must remain for the terminator. In a new field
          // with a physicalSize of 11, a text of 10 bytes fits and one of 11 does not. strnlen
          // stops at the old size, so a text without a terminator is not read past its field.
          converted = strnlen(reinterpret_cast<const char*>(value.data()), old.physicalSize) <
                      now.physicalSize;
        } else if (now.type == edtBlob) {
          converted = false;
        } else {
          converted =
              ConvertFieldValue(old.type, old.physicalSize, old.physicalScale, now.type,
                                now.physicalSize, now.physicalScale, value.data(), value.size());
        }
      }
      if (!converted) {
        report(dlcFieldConversion, old.name);
        if (!continueOn) break;
        continue;
      }
      work.SetFieldValue(field, to.data(), false, false, value.data());
    }
    // A stop inside the field loop leaves the record half filled, so it must not be appended.
    if (continueOn) {
      SetRecordID(to.data(), GetRecordID(from.data()));
      try {
        // Auto-increment values the records hold are kept; a new auto-increment field is filled.
        work.AppendRecord(to.data(), false, true, false, false);
      } catch (const EKuraEngineError& error) {
        // A record that the work table refuses is left out and reported by cause, and the copy
        // goes on unless the report stops it. Exceptions of other types leave the method and end
        // the alteration.
        const uint16_t code = error.ErrorCode();
        if (code == KURA_KEYVIOL) {
          report(dlcKeyViolation, error.Context().indexName);
        } else if (code == KURA_MINVALERR || code == KURA_MAXVALERR || code == KURA_REQDERR) {
          report(dlcValidityCheck, error.Context().fieldName);
        } else {
          report(dlcOtherError, {});
        }
      }
    }
    work.FreeAllBlobs(false, true);
    FreeAllBlobs(false, true);
    stepProgress(static_cast<int>(std::lround(100.0 * n / count)), lastReported);
  }
  // Deleted records skip the progress step and an empty table never reaches it, so the final 100
  // is reported here if it is still due.
  if (continueOn && lastReported != 100) ReportProgress(100);
  return continueOn;
}

// Rebuilds the marked indexes, and the text index if textMarked is set, in a single pass over the
// records. A false result means that the user stopped the build and the backup is in place again.
// On an error the backup is restored as well and the exception goes on to the caller.
bool TDataCursor::rebuildAlteredIndexes(const TAlterationPlan& plan, const std::vector<int>& marked,
                                        bool textMarked, bool noBackup) {
  const TTableDefinition& target = plan.definition;
  TIndexFile& index = *table_->IndexFile();
  TDataFile& data = *table_->DataFile();
  const int oldCount = index.GetSecondaryIndexCount();
  const int newCount = static_cast<int>(target.indexes.size()) - 1;
  table_->BackupIndexFile(directory_);
  bool continueOn = true;
  bool stopAsking = false;
  std::vector<uint32_t> removals;
  // The backup back, the headers and definitions re-read: the index file is as it was.
  auto restore = [&] {
    // The cached text parameters may already be the new ones, so they are dropped along with the
    // changed index file.
    textParams_.reset();
    textParamsChanged_ = false;
    restoreIndexBackup();
  };
  try {
    auto empty = [&](int slot) {
      // The index must be current before its pages are freed, since FreePageSubtree works through
      // Tree(). Setting the root to 0 afterwards leaves an empty index that no longer refers to
      // the freed pages.
      SetCurrentIndex(slot);
      const uint32_t root = index.GetRootPage(slot);
      if (root > 0) FreePageSubtree(root);
      index.SetRootPage(slot, 0);
    };
    // Slots go from the highest down, so that removing one does not shift those still to be
    // removed. Going from four indexes to two removes slot 4, then slot 3.
    for (int slot = oldCount; slot > newCount; --slot) RemoveIndex(slot, false, true);
    if (newCount > oldCount) index.SetSecondaryIndexCount(newCount);
    for (int slot : marked) {
      // Slots above oldCount are new and have no tree to empty.
      if (slot <= oldCount) empty(slot);
      index.SetIndexDefinition(slot, target.indexes[slot]);
    }
    if (textMarked) {
      empty(kFullTextIndexSlot);
      index.SetIndexDefinition(kFullTextIndexSlot, target.fullTextIndex);
      SetTextIndexParams(target.textIndex);
    }
    index.SetSecondaryIndexCount(newCount);
    index.MarkDescriptorsChanged();
    SetCurrentIndex(kPhysicalOrderSlot);
    const uint32_t count = data.Header().nextRecordNumber - 1;
    std::vector<uint8_t> record(data.Header().recordSize);
    uint8_t* key = scratchKey(0);
    int lastReported = 0;
    for (uint32_t n = 1; n <= count && continueOn; ++n) {
      TRecord* cached = FetchRecord(n, 1, false);
      const bool deleted = cached->GetStatus() == kRecordStatusDeleted;
      if (!deleted) std::memcpy(record.data(), cached->Data(), record.size());
      ReleaseRecord(cached);
      if (deleted) continue;
      std::string violated;
      // Every unique index is checked before the first key is inserted. A record refused by one
      // index therefore leaves no key in any of the marked ones, which the removal below relies
      // on.
      for (int slot : marked) {
        if (!IsUniqueIndex(slot)) continue;
        SetCurrentIndex(slot);
        BuildKey(record.data(), key);
        if (Tree().KeyExists(key)) {
          violated = index.GetIndexDescriptor(slot).name;
          break;
        }
      }
      if (!violated.empty()) {
        if (!stopAsking) ReportDataLoss(dlcKeyViolation, violated, continueOn, stopAsking);
        if (continueOn) removals.push_back(n);
        continue;
      }
      for (int slot : marked) {
        SetCurrentIndex(slot);
        BuildKey(record.data(), key);
        Tree().InsertKey(key, n);
      }
      // With no old record given, all words of this one are added. The removal below passes the
      // record as the old one instead.
      if (textMarked) updateRecordWords(nullptr, record.data(), n);
      stepProgress(static_cast<int>(std::lround(100.0 * n / count)), lastReported);
    }
    if (!continueOn) {
      restore();
      return false;
    }
    if (count > 0 && lastReported != 100) ReportProgress(100);
    // Every key is in: only now do the records whose key was taken leave the table, with their
    // keys in the indexes that were not rebuilt, their words and their BLOBs.
    for (uint32_t n : removals) {
      TRecord* cached = FetchRecord(n, 0, false);
      try {
        for (int slot = kPrimaryIndexSlot; slot <= newCount; ++slot) {
          // The rebuilt indexes never received a key for this record. The key stored there belongs
          // to the record that took it first, and deleting it would drop that record from the
          // index.
          if (std::find(marked.begin(), marked.end(), slot) != marked.end()) continue;
          SetCurrentIndex(slot);
          BuildKey(cached->Data(), key);
          Tree().DeleteKey(key);
        }
        SetCurrentIndex(kPhysicalOrderSlot);
        data.DecrementActiveRecordCount();
        updateRecordWords(cached->Data(), nullptr, n);
        writeRecordBlobs(cached->Data(), n, true);
        // The slot is freed last because the keys, words and BLOBs above are all found through the
        // record's contents.
        FreeRecordSlot(cached);
      } catch (...) {
        ReleaseRecord(cached);
        throw;
      }
      ReleaseRecord(cached);
    }
    SetCurrentIndex(kPhysicalOrderSlot);
    SaveTextIndexParams();
    FlushBuffers(true, false, true, true, false);
  } catch (...) {
    restore();
    throw;
  }
  // Reached only after the flush, when the rebuilt index file is complete and stays in use.
  table_->RestoreIndexFile(directory_, true, noBackup);
  return true;
}

// Runs when no restructure was needed, after any index work. Field numbers and order are unchanged
// on this path, so each definition goes to the position it had before.
void TDataCursor::rewriteStoredDefinitions(const TAlterationPlan& plan) {
  const TTableDefinition& target = plan.definition;
  TDataFile& data = *table_->DataFile();
  TIndexFile& index = *table_->IndexFile();
  for (size_t i = 0; i < target.fields.size(); ++i) {
    data.UpdateFieldDescriptor(static_cast<int>(i) + 1, target.fields[i]);
  }
  data.MarkDescriptorsChanged();
  // Starts at slot 1, as the first entry of indexes is the primary index.
  for (int slot = 1; slot < static_cast<int>(target.indexes.size()); ++slot) {
    index.SetIndexNameAndFields(slot, target.indexes[slot]);
  }
  index.MarkDescriptorsChanged();
  const TDataHeader& header = data.Header();
  // The last auto-increment value is only ever raised: a lower one would hand out values that
  // records already hold.
  const uint32_t lastAutoInc =
      std::max(header.lastAutoIncValue, static_cast<uint32_t>(target.lastAutoIncValue));
  // The password check value is taken from the header unchanged, because a new password or a
  // switch of encryption would have led to a restructure.
  data.SetTableProperties(target.localeId, target.userMajorVersion, target.userMinorVersion,
                          target.encrypted, header.passwordCheck, target.description,
                          target.indexPageSize, target.blobBlockSize, lastAutoInc);
  FlushBuffers(true, false, true, true, false);
}

}  // namespace kura
