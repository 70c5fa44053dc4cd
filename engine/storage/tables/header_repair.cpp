/*
 * Verifies the headers and definitions of a table's data, BLOB and index files and, when
 * repairing, mends them in place. The three functions work alike: they take a reference to the
 * file object's own header, compare it with what the file length and the field list imply, report
 * through TFindings, and at the end of a repair set the format version and mark the header
 * changed. The answer tells whether anything was found, so a repair that mended every finding
 * still answers false. Index key widths are built from the data file's descriptors, so any mending
 * of those has to come before RepairIndexHeader.
 */
#include "engine/storage/tables/header_repair.h"

#include <string>
#include <vector>

#include "engine/library/paths.h"
#include "engine/library/text_scan.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/engine_object/field_types.h"
#include "engine/storage/tables/blob_file.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/data_header_check.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/table_codec.h"

namespace kura {

namespace {

constexpr size_t kMaxName = 60;

// Mended names pass through here because a prefix such as "_" can push a name of 60 bytes over the
// limit.
std::string cut(const std::string& text) { return text.substr(0, Utf8CutLength(text, kMaxName)); }

// The name of a data type in messages.
std::string typeName(TEngineDataType type) {
  switch (type) {
    case edtString:
      return "String";
    case edtBytes:
      return "Bytes";
    case edtVarBytes:
      return "VarBytes";
    case edtBoolean:
      return "Boolean";
    case edtSmallInt:
      return "SmallInt";
    case edtWord:
      return "Word";
    case edtInteger:
      return "Integer";
    case edtLargeInt:
      return "LargeInt";
    case edtFloat:
      return "Float";
    case edtBcd:
      return "BCD";
    case edtDate:
      return "Date";
    case edtTime:
      return "Time";
    case edtTimestamp:
      return "Timestamp";
    case edtBlob:
      return "BLOB";
    default:
      return "Unknown";
  }
}

bool isTextType(TEngineDataType type) {
  return type == edtString || type == edtBytes || type == edtVarBytes;
}

// Writes one finding: text, then the repair ending when repairing.
struct TFindings {
  const TRepairLog& log;
  bool verifyOnly;
  bool sound = true;
  // Clears sound even when no log is set, so the result does not depend on anyone listening. The
  // ending is added only when repairing; callers pass their own where the usual one does not fit.
  void note(const std::string& text, const std::string& fixed = ", error fixed") {
    sound = false;
    if (log) log(verifyOnly ? text : text + fixed);
  }
};

// Cuts the file at size and, with flush, forces it to disk.
void cutFile(TEngineFile& file, int64_t size, bool flush) {
  file.Seek(0, size);
  // The empty write at the new position is what ends the file there; the seek alone would not
  // change its length.
  file.WriteBuffer(nullptr, 0);
  if (flush) file.Flush();
}

}  // namespace

bool RepairDataHeader(TDataFile& file, bool verifyOnly, bool flush, const TRepairLog& log) {
  TFindings f{log, verifyOnly};
  TDataHeader& h = file.HeaderForRepair();
  std::vector<TFieldDescriptor>& fields = file.FieldsForRepair();
  // The name tests judge each name as it was read, while the mending below changes the live copy;
  // without this snapshot a name already given a prefix would be tested in place of the stored
  // one.
  const std::vector<TFieldDescriptor> asRead = fields;
  const std::string header = " in table header";
  uint32_t running = kRecordHeaderSize;
  uint16_t blobFields = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& d = fields[i];
    const std::string read = asRead[i].name;
    const std::string n = std::to_string(d.number);
    // Runs in verify mode too, so the physical sizes in memory are refreshed even when nothing
    // else is changed.
    ComputePhysicalSize(d);
    if (read.empty()) {
      f.note("Invalid field name (blank) for field # " + n + header);
      if (!verifyOnly) d.name = "Repaired_Fld" + n;
    } else if (!IsNameStartChar(read[0])) {
      f.note("Invalid field name (first character) for field " + d.name + header);
      if (!verifyOnly) d.name = cut("_" + d.name);
    }
    if (read.size() > kMaxName) {
      f.note("Invalid field name (too long) for field " + d.name + header);
      if (!verifyOnly) d.name = cut(d.name);
    }
    if (!read.empty()) {
      // Against the other names as they stand now: once the first of two equal names is mended,
      // the second no longer matches.
      for (size_t other = 0; other < fields.size(); ++other) {
        // With fields 2 and 5 both named "City", field 2 meets field 5 and becomes "_2City"; field
        // 5 then finds no equal name and keeps its own. In verify mode nothing is renamed, so both
        // are reported.
        if (other == i || !SameTextAscii(TrimBlanks(fields[other].name), read)) continue;
        f.note("Invalid field name (duplicate) for field " + d.name + header);
        // A leading "_" keeps the mended name a valid name: a digit may not start one.
        if (!verifyOnly) d.name = cut("_" + n + d.name);
        break;
      }
    }
    if (d.type == 0) {
      f.note("Invalid field data type (Unknown) for field " + d.name + header,
             ", error cannot be fixed");
    }
    if (isTextType(d.type)) {
      const uint16_t limit = d.subType == estWideChar ? 256 : 512;
      if (d.size > limit) {
        f.note("Invalid field length for field " + d.name + header + " (" + std::to_string(d.size) +
                   ")",
               ", error fixed");
        if (!verifyOnly) {
          d.size = limit;
          // The physical size follows from the declared size and feeds the running offset below,
          // so it has to be renewed before the next field is placed.
          ComputePhysicalSize(d);
        }
      } else if (d.size == 0) {
        f.note("Invalid field length for field " + d.name + header + " (0)",
               ", error cannot be fixed");
      }
    } else if (d.size != 0 && d.type != 0) {
      f.note("Invalid field length for field " + d.name + header);
      if (!verifyOnly) {
        d.size = 0;
        ComputePhysicalSize(d);
      }
    }
    const std::pair<const char*, std::string*> texts[] = {
        {"Invalid default value for field ", &d.defaultText},
        {"Invalid minimum value for field ", &d.minimumText},
        {"Invalid maximum value for field ", &d.maximumText}};
    for (const auto& [line, text] : texts) {
      if (IsValidDefaultText(*text, d.type)) continue;
      f.note(line + d.name + header);
      if (!verifyOnly) text->clear();
    }
    if (d.decimals != 0 && d.type != edtBcd) {
      f.note("Invalid field decimals for field " + d.name + header);
      if (!verifyOnly) {
        d.decimals = 0;
        // Renews physicalScale, which is a copy of decimals.
        ComputePhysicalSize(d);
      }
    }
    if (d.offset != running) {
      f.note("Invalid field offset for field " + d.name + header);
      if (!verifyOnly) d.offset = static_cast<uint16_t>(running);
    }
    if (d.number != static_cast<int64_t>(i) + 1) {
      f.note("Invalid field number for field " + d.name + header);
      if (!verifyOnly) d.number = static_cast<int16_t>(i + 1);
    }
    // Advances by the size as mended plus the null-flag byte: a 4-byte value at offset 25 puts the
    // next field at 30. One wrong size would therefore shift the expected offset of every later
    // field.
    running += d.physicalSize + 1u;
    if (d.type == edtBlob) ++blobFields;
  }
  const uint32_t expected = (running + 7u) & ~7u;
  if (h.recordSize != expected) {
    f.note("Invalid physical record length in table header");
    if (!verifyOnly) h.recordSize = static_cast<uint16_t>(expected);
  }
  const int64_t area = kDataHeaderSize + int64_t{kFieldDescriptorSize} * fields.size();
  int64_t length = file.Size();
  // The record size was mended first, so the remainder is measured with the new one; in verify
  // mode it may still be 0, hence the guard. With two fields the records start at 2048: a file of
  // 2200 bytes with records of 56 has 40 bytes too many and is cut to 2160, leaving two records
  // and a next record number of 3.
  if (h.recordSize > 0 && length > area && (length - area) % h.recordSize != 0) {
    f.note("Physical records not aligned on even record size boundaries");
    if (!verifyOnly) {
      length -= (length - area) % h.recordSize;
      cutFile(file, length, flush);
    }
  }
  const int64_t records = h.recordSize > 0 && length > area ? (length - area) / h.recordSize : 0;
  if (int64_t{h.nextRecordNumber} != records + 1) {
    f.note("Physical record count not correct");
    if (!verifyOnly) h.nextRecordNumber = static_cast<uint32_t>(records + 1);
  }
  if (int64_t{h.freeRecordHead} > records) {
    f.note("Invalid next free record pointer");
    if (!verifyOnly) h.freeRecordHead = 0;
  }
  if (h.blobFieldCount != blobFields) {
    f.note("Invalid BLOB field count in table header");
    if (!verifyOnly) h.blobFieldCount = blobFields;
  }
  if (!verifyOnly) {
    h.version = kTableFormatVersion;
    // A repair empties the free chain even when its head was in range; the test above only decides
    // whether the head is reported.
    h.freeRecordHead = 0;
    file.MarkHeaderChanged();
    file.MarkDescriptorsChanged();
  }
  return f.sound;
}

// Applies the data file's scheme to BLOB blocks: cut a partial block off the end, count the whole
// ones, then set the next new block to that count plus one. A unit size of 0 skips the division
// and counts as no blocks.
bool RepairBlobHeader(TBlobFile& file, bool verifyOnly, bool flush, const TRepairLog& log) {
  TFindings f{log, verifyOnly};
  TBlobHeader& h = file.HeaderForRepair();
  const uint32_t size = file.GetUnitSize();
  int64_t length = file.Size();
  if (size > 0 && length > kBlobHeaderSize && (length - kBlobHeaderSize) % size != 0) {
    f.note("BLOB blocks not aligned on even block size boundaries");
    if (!verifyOnly) {
      length -= (length - kBlobHeaderSize) % size;
      cutFile(file, length, flush);
    }
  }
  const int64_t blocks =
      size > 0 && length > kBlobHeaderSize ? (length - kBlobHeaderSize) / size : 0;
  if (int64_t{h.nextNewBlock} != blocks + 1) {
    f.note("Physical BLOB block count not correct");
    if (!verifyOnly) h.nextNewBlock = static_cast<uint32_t>(blocks + 1);
  }
  // Block 0 as the head leaves the free list empty, so a bad pointer costs the reuse of free
  // blocks and is not followed.
  if (!file.IsValidBlock(h.freeBlock)) {
    f.note("Invalid free BLOB block pointer in header");
    if (!verifyOnly) h.freeBlock = 0;
  }
  if (!verifyOnly) {
    h.version = kTableFormatVersion;
    file.MarkHeaderChanged();
  }
  return f.sound;
}

bool RepairIndexHeader(TIndexFile& file, const TDataFile& data, bool verifyOnly,
                       const TRepairLog& log) {
  TFindings f{log, verifyOnly};
  TIndexHeader& h = file.HeaderForRepair();
  const uint32_t pageSize = data.Header().indexPageSize;
  // A page of 4096 bytes allows keys of (4096 - 13) / 3 = 1361 bytes. The test against 13 keeps
  // the unsigned subtraction from wrapping; a smaller page gives 0, which makes every index fail
  // the width test below.
  const uint32_t pageLimit = pageSize > 13 ? (pageSize - 13) / 3 : 0;
  if (!file.IsValidPage(h.freePageHead)) f.note("Invalid free index page pointer");
  const std::vector<TFieldDescriptor>& fields = data.FieldDescriptors();
  // Field numbers start at 1 and the vector at 0. Zero, the negative pseudo-field numbers and
  // numbers past the end all give null, so the caller has to tell these apart by the number
  // itself.
  auto fieldOf = [&](int number) -> const TFieldDescriptor* {
    if (number < 1 || number > static_cast<int>(fields.size())) return nullptr;
    return &fields[number - 1];
  };
  // The field list of slot: entries naming no field, or after a gap, are reported and (when
  // repairing) removed; answers the key width and the fields counted. fullText: only String and
  // memo fields.
  auto walkFields = [&](TIndexDescriptor& d, const std::string& name, bool fullText,
                        uint32_t& width) {
    width = 0;
    int counted = 0;
    // The loop has no step of its own: after a removal the next entry slides into slot i and must
    // be looked at there.
    for (int i = 0; i < kMaxIndexKeyFields;) {
      const int number = d.fieldNumbers[i];
      const bool last = i + 1 >= kMaxIndexKeyFields;
      // Two zeros in a row, or a zero in the last slot, end the list; a single zero before another
      // entry is a gap. For 3, 0, 5 the zero is reported and removed, and 5 moves up to the second
      // slot.
      if (number == 0 && (last || d.fieldNumbers[i + 1] == 0)) break;
      const TFieldDescriptor* field = fieldOf(number);
      std::string problem;
      if (number == 0 || (number > 0 && field == nullptr) || number < -2 ||
          (fullText && number < 0)) {
        problem = "Invalid field number " + std::to_string(number) + " in index " + name;
      } else if (fullText && field != nullptr && field->type != edtString &&
                 !(field->type == edtBlob && field->subType == estMemo)) {
        problem = "Invalid field type " + typeName(field->type) + " in index " + name;
      } else if (!fullText && field != nullptr && field->type == edtBlob) {
        problem = "Invalid field number " + std::to_string(number) + " in index " + name;
      }
      if (!problem.empty()) {
        f.note(problem, ", error fixed and field removed from index");
        // In verify mode the entry stays in the list but is left out of width and count, so both
        // come out as they would after a repair.
        if (verifyOnly) {
          ++i;
          continue;
        }
        for (int k = i; k + 1 < kMaxIndexKeyFields; ++k) d.fieldNumbers[k] = d.fieldNumbers[k + 1];
        d.fieldNumbers[kMaxIndexKeyFields - 1] = 0;
        continue;
      }
      // Adds one byte to each field's value: RecordID gives 4 + 1, RecordHash 16 + 1, and BCD
      // takes 8 + 1 whatever its physical size. The last branch may use field because unknown
      // numbers were rejected above, so it is not null there.
      width += number == -1   ? 5
               : number == -2 ? 17
                              : (field->type == edtBcd ? 8 : field->physicalSize) + 1u;
      ++counted;
      ++i;
    }
    return counted;
  };
  auto checkPages = [&](int slot, const std::string& name) {
    if (!file.IsValidPage(h.rootPages[slot])) f.note("Invalid root page pointer for index " + name);
    if (!file.IsValidPage(h.dataRootPages[slot])) {
      f.note("Invalid data root page pointer for index " + name);
    }
  };
  // Slot 0 is the primary index and slots 1 to secondaryCount are the secondary ones, hence the
  // inclusive bound.
  for (int k = 0; k <= h.secondaryCount; ++k) {
    TIndexDescriptor& d = file.GetIndexDescriptor(k);
    // The mark belongs to this pass alone; a value left from before would make the closing loop
    // delete a good index.
    d.removalMark = 0;
    const std::string name = d.name;
    if (k >= 1) {
      const std::string trimmed(TrimBlanks(d.name));
      if (trimmed.empty() || !IsNameStartChar(trimmed[0])) {
        f.note("Invalid index name for index " + name);
        if (!verifyOnly) d.name = cut("_" + d.name);
      }
      if (trimmed.size() > kMaxName) {
        f.note("Invalid index name (too long) for index " + name);
        if (!verifyOnly) d.name = cut(trimmed);
      }
      // Starts at 1 because the primary index has no name to clash with. As with fields, renaming
      // the first of two equal names keeps the second from matching.
      for (int other = 1; other <= h.secondaryCount; ++other) {
        if (other == k ||
            !SameTextAscii(TrimBlanks(file.GetIndexDescriptor(other).name), trimmed)) {
          continue;
        }
        f.note("Duplicate index name for index " + name);
        if (!verifyOnly) d.name = cut("_" + d.name);
        break;
      }
    } else if (!d.name.empty() || d.unique == 0 || d.fieldNumbers[0] == 0) {
      f.note("Invalid primary index definition");
      if (!verifyOnly) {
        // Without a first field there is nothing to keep, so the whole definition is replaced;
        // otherwise the fields stay and only the name and the unique flag are put right.
        if (d.fieldNumbers[0] == 0) {
          d = DefaultPrimaryIndex();
        } else {
          d.name.clear();
          d.unique = 1;
        }
      }
    }
    uint32_t width = 0;
    const int counted = walkFields(d, name, false, width);
    // Tested after walkFields, so an index that lost all its fields arrives with width 0. It is
    // only marked here, since deleting it now would disturb the slots this loop is still walking.
    if (width == 0 || width > kMaxIndexKeySize || width > pageLimit) {
      f.note("Invalid key size of " + std::to_string(width) + " for index " + name,
             ", error fixed and index removed");
      if (!verifyOnly) d.removalMark = 1;
    } else {
      // An index that is not unique has 4 more bytes per key: one 4-byte field gives a key size of
      // 5 when unique and 9 when not. The limits above apply to the width without them.
      const uint32_t size = width + (d.unique != 0 ? 0 : 4);
      if (d.keySize != size) {
        f.note("Invalid key size of " + std::to_string(d.keySize) + " for index " + name);
        if (!verifyOnly) d.keySize = static_cast<uint16_t>(size);
      }
    }
    if (d.keyFieldCount != counted) {
      f.note("Invalid key field count of " + std::to_string(d.keyFieldCount) + " for index " +
             name);
      if (!verifyOnly) d.keyFieldCount = static_cast<uint8_t>(counted);
    }
    checkPages(k, name);
  }
  TIndexDescriptor& text = file.GetIndexDescriptor(kFullTextIndexSlot);
  const std::string textName = text.name;
  if (!SameTextAscii(text.name, kFullTextIndexName) || text.keySize != kFullTextKeySize ||
      text.compression != icFull || text.noKeyStatistics == 0) {
    f.note("Invalid index definition for index " + textName);
    if (!verifyOnly) {
      text.name = kFullTextIndexName;
      text.keySize = kFullTextKeySize;
      text.compression = icFull;
      text.noKeyStatistics = 1;
    }
  }
  uint32_t width = 0;
  // The width is ignored here, because this index has a fixed key size whatever its fields are;
  // only the count is used.
  const int counted = walkFields(text, textName, true, width);
  if (text.keyFieldCount != counted) {
    f.note("Invalid key field count of " + std::to_string(text.keyFieldCount) + " for index " +
           textName);
    if (!verifyOnly) text.keyFieldCount = static_cast<uint8_t>(counted);
  }
  checkPages(kFullTextIndexSlot, textName);
  if (!verifyOnly) {
    // Goes from the highest slot down, so that deleting one definition leaves the numbers of the
    // slots still to be visited unchanged.
    for (int k = h.secondaryCount; k >= 0; --k) {
      if (file.GetIndexDescriptor(k).removalMark != 0) file.DeleteIndexDefinition(k, true);
    }
    h.version = kTableFormatVersion;
    file.MarkHeaderChanged();
    file.MarkDescriptorsChanged();
  }
  return f.sound;
}

}  // namespace kura
