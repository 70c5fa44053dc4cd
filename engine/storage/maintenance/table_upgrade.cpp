// TDataCursor::UpgradeTable: a closed table of format versions 0 to 5 becomes a table of the
// current format.
//
// The old files are read directly (older_table_format.h). The field and index definitions and
// the full-text parameters become a work table of the table's own folder, made by table
// creation; every record that is not deleted is carried over with its RecordID, values and BLOB
// contents, and its keys and words go into the work table's indexes as it is appended. Only when
// all three work files are complete are they swapped in (table_file_swap.h); the old files then
// move to the upgrade extensions. Any failure before leaves the old table untouched and deletes
// the work table, so the upgrade can simply be run again.
#include "engine/storage/maintenance/table_upgrade.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/library/bcd.h"
#include "engine/library/date_format.h"
#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_clock.h"
#include "engine/library/format_settings.h"
#include "engine/library/little_endian.h"
#include "engine/library/number_text.h"
#include "engine/library/paths.h"
#include "engine/library/scramble.h"
#include "engine/library/text_scan.h"
#include "engine/library/value_checks.h"
#include "engine/library/value_text.h"
#include "engine/storage/cursor/blob_buffer.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/database/table_file_swap.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/remote_message.h"
#include "engine/storage/tables/blob_header.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/older_data_header.h"
#include "engine/storage/tables/older_table_format.h"
#include "engine/storage/tables/table_codec.h"
#include "engine/storage/tables/text_index_params.h"

namespace kura {

namespace {

using namespace older_format;

constexpr const char* kCurrentVersionName = "4.00";

// A length-prefixed text of width bytes.
std::string shortText(const uint8_t* bytes, size_t width) {
  const size_t length = std::min<size_t>(bytes[0], width - 1);
  return {reinterpret_cast<const char*>(bytes + 1), length};
}

// An open engine file of the old table, read-only use, closed on every path.
struct TOldFile {
  TEngineFile file;
  bool open = false;
  TOldFile(TFileServices& services, const std::string& name, bool inMemory)
      : file(services, name, inMemory) {}
  ~TOldFile() {
    if (open) file.Close();
  }
  bool OpenIfExists() {
    if (!file.Exists()) return false;
    file.Open();
    open = true;
    return true;
  }
  // Exactly count bytes at offset; a short read raises the file's read error.
  void Read(int64_t offset, uint8_t* bytes, int64_t count) {
    file.ReadBufferAt(offset, bytes, count);
  }
};

// Restores length bytes that an encrypted older table stored scrambled (nothing when not).
void unscramble(bool encrypted, uint8_t* bytes, size_t length) {
  if (encrypted) ScrambleBuffer(bytes, length, kContentSeedLow, kContentSeedHigh);
}

// The BLOB file of an older table: its blocks and chains.
struct TOlderBlobFile {
  TEngineFile* file = nullptr;
  uint8_t version = 0;
  uint32_t blockSize = 0;
  bool encrypted = false;

  uint32_t blockNumber(uint32_t reference) const {
    return version < 5 ? BlockNumberOfOffset(reference, blockSize) : reference;
  }
  // The blocks the file holds (its next new block - 1).
  uint32_t BlockCount() const {
    if (file == nullptr || blockSize == 0) return 0;
    uint8_t header[kOldBlobHeaderSize] = {};
    file->ReadBufferAt(0, header, kOldBlobHeaderSize);
    unscramble(encrypted, header, kOldBlobHeaderSize);
    const uint32_t next = blockNumber(DecodeFixed32(header + kBlobEndBlock));
    return next == 0 ? 0 : (version < 5 ? next - 1 : next - 1);
  }
  // The contents of the chain from block first (0: none). A chain that leaves the file, loops
  // or holds less than its first block's total raises 8963.
  std::vector<uint8_t> Read(uint32_t first, const std::string& table) const {
    std::vector<uint8_t> contents;
    if (first == 0) return contents;
    const uint32_t count = BlockCount();
    std::vector<uint8_t> block(blockSize);
    uint32_t total = 0;
    uint32_t visited = 0;
    for (uint32_t n = first; n != 0;) {
      if (file == nullptr || n > count || ++visited > count || blockSize <= kBlockHeaderSize) {
        corrupt(table);
      }
      file->ReadBufferAt(kOldBlobHeaderSize + int64_t{n - 1} * blockSize, block.data(), blockSize);
      // A block was scrambled as two pieces: its header, then its data.
      unscramble(encrypted, block.data(), kBlockHeaderSize);
      unscramble(encrypted, block.data() + kBlockHeaderSize, blockSize - kBlockHeaderSize);
      const TBlockHeader header = DecodeBlockHeader(block.data());
      if (visited == 1) total = header.totalLength;
      const uint32_t used = std::min<uint32_t>(header.usedLength, blockSize - kBlockHeaderSize);
      contents.insert(contents.end(), block.begin() + kBlockHeaderSize,
                      block.begin() + kBlockHeaderSize + used);
      n = blockNumber(header.nextBlock);
    }
    if (contents.size() < total) corrupt(table);
    contents.resize(total);
    return contents;
  }
  [[noreturn]] static void corrupt(const std::string& table) {
    TErrorContext context;
    context.errorCode = KURA_MEMOCORRUPT;
    context.tableName = table;
    EngineRaiseError(context);
  }
};

// The index definitions and (version 5) the full-text definition and parameters of an older
// index file into definition.
void readOlderIndexDefinitions(TEngineFile& file, uint8_t version, uint32_t locale, bool encrypted,
                               TTableDefinition& definition) {
  const bool wide = version >= 3;
  std::vector<uint8_t> b(wide ? kIndexHeaderSizeV3 : kIndexHeaderSizeV0);
  file.ReadBufferAt(0, b.data(), static_cast<int64_t>(b.size()));
  unscramble(encrypted, b.data(), b.size());
  const int count = std::min<int>(b[kIndexSecondaryCount], kMaxSecondaryIndexes);
  const size_t size = wide ? kIndexDescriptorSizeV3 : kIndexDescriptorSizeV0;
  definition.indexes.clear();
  for (int slot = 0; slot <= count; ++slot) {
    const uint8_t* d = b.data() + kIndexDescriptors + static_cast<size_t>(slot) * size;
    TIndexDescriptor x;
    x.name = shortText(d, 31);
    x.keySize = wide ? DecodeFixed16(d + 31) : d[31];
    x.descending = d[wide ? 33 : 32];
    x.caseInsensitive = d[wide ? 34 : 33];
    x.unique = d[wide ? 35 : 34];
    x.compression = wide ? d[36] : 0;
    x.keyFieldCount = std::min<uint8_t>(d[wide ? 37 : 35], kIndexKeyFields);
    const uint8_t* numbers = d + (wide ? 54 : 36);
    for (size_t k = 0; k < kIndexKeyFields; ++k) {
      x.fieldNumbers[k] = static_cast<int16_t>(DecodeFixed16(numbers + 2 * k));
      x.fieldDescending[k] = x.descending;
    }
    if (slot == 0 && (x.fieldNumbers[0] == 0 || (wide && b[kNoPrimaryIndex] != 0))) {
      x = DefaultPrimaryIndex();
    }
    definition.indexes.push_back(x);
  }
  if (version < 5) return;
  const int textFields = std::min<int>(b[kTextFieldCount], kIndexKeyFields);
  for (int k = 0; k < textFields; ++k) {
    definition.fullTextIndex.fieldNumbers[k] =
        static_cast<int16_t>(DecodeFixed16(b.data() + kTextFieldNumbers + 2 * k));
  }
  uint32_t next = DecodeFixed32(b.data() + kTextParamChain);
  if (next == 0) return;
  // The parameter pages in chain order; a chain longer than the file has pages must loop.
  const int64_t pages = file.Size() / static_cast<int64_t>(kIndexPageSize);
  int64_t left = pages;
  std::vector<uint8_t> page(kIndexPageSize);
  auto nextArea = [&]() -> const uint8_t* {
    if (next == 0) return nullptr;
    if (--left < 0 || next >= pages) EngineRaiseError(KURA_INDEXCORRUPT);
    file.ReadBufferAt(int64_t{next} * kIndexPageSize, page.data(), kIndexPageSize);
    unscramble(encrypted, page.data(), kIndexPageSize);
    next = DecodeFixed32(page.data() + kIndexPageNextLink);
    return page.data() + kIndexPageHeaderSize;
  };
  TTextIndexParams params;
  params.stopWords.SetLocale(locale);
  if (!ParseTextIndexParams(nextArea, kIndexPageSize - kIndexPageHeaderSize, params)) {
    EngineRaiseError(KURA_INDEXCORRUPT);
  }
  definition.textIndex.hasStopWords = true;
  for (size_t i = 0; i < params.stopWords.Count(); ++i) {
    definition.textIndex.stopWords.push_back(params.stopWords.Strings(i));
  }
  definition.textIndex.spaceChars = params.spaceChars;
  definition.textIndex.includeChars = params.includeChars;
}

// Appends every record of the old data file that is not deleted to work (open, physical order):
// values, BLOB contents and RecordIDs carried over. Reports the status line's progress through
// cursor. Returns the count appended.
uint32_t copyOlderRecords(TDataCursor& cursor, TEngineFile& file, uint8_t version,
                          const TDataHeader& header, const std::vector<TOlderFieldPlace>& places,
                          const TOlderBlobFile& blobs, TDataCursor& work) {
  const std::string name = cursor.GetDisplayName();
  const size_t descriptorSize = version >= 3 ? kFieldDescriptorSizeV3 : kFieldDescriptorSizeV0;
  const int64_t start = kOlderDataHeaderSize + int64_t{header.fieldCount} * descriptorSize;
  const uint32_t count = header.nextRecordNumber == 0 ? 0 : header.nextRecordNumber - 1;
  std::vector<uint8_t> old(header.recordSize);
  std::vector<uint8_t> record(work.RecordSize());
  std::vector<uint8_t> value(64);
  const std::vector<TFieldDescriptor> fields = work.CursorFields();
  uint32_t appended = 0;
  int lastReported = 0;
  // The BLOB ids the old records carry (versions 4 and 5) or that follow from their numbers:
  // per new record, its BLOB fields and ids.
  struct TIds {
    uint32_t record = 0;
    std::vector<std::pair<size_t, uint32_t>> fields;
  };
  std::vector<TIds> ids;
  cursor.ReportStatus("Upgrading records for " + name, 0);
  for (uint32_t n = 1; n <= count; ++n) {
    file.ReadBufferAt(start + int64_t{n - 1} * header.recordSize, old.data(), header.recordSize);
    unscramble(header.encrypted != 0, old.data(), old.size());
    if (old[0] == kRecordStatusDeleted) continue;
    work.ClearRecordBuffer(record.data());
    TIds own;
    uint32_t blobField = 0;
    for (size_t i = 0; i < fields.size() && i < places.size(); ++i) {
      const TFieldDescriptor& f = fields[i];
      const int field = static_cast<int>(i) + 1;
      const size_t at = places[i].offset;
      const size_t width = f.type == edtBlob ? 4 : f.physicalSize;
      if (at + 1 + (f.type == edtBcd && version < 5 ? 8 : width) > old.size()) {
        TErrorContext context;
        context.errorCode = KURA_HEADERCORRUPT;
        context.tableName = name;
        context.fieldName = f.name;
        EngineRaiseError(context);
      }
      if (f.type == edtBlob) ++blobField;
      if (old[at] == 0) {
        work.SetFieldValue(field, record.data(), true, false, nullptr);
        continue;
      }
      const uint8_t* bytes = old.data() + at + 1;
      if (f.type == edtBlob) {
        own.fields.emplace_back(i, version >= 4 ? DecodeFixed32(bytes + 4)
                                                : (n - 1) * header.blobFieldCount + blobField);
        const std::vector<uint8_t> contents =
            blobs.Read(blobs.blockNumber(DecodeFixed32(bytes)), name);
        work.OpenBlob(field, record.data(), false, true, true, boReadWrite);
        if (!contents.empty()) {
          work.PutBlob(field, record.data(), true, static_cast<uint32_t>(contents.size()),
                       contents.data(), 0);
        }
        continue;
      }
      if (f.type == edtBcd && version < 5) {
        std::fill(value.begin(), value.end(), 0);
        CurrencyToBcd(places[i].bcdScale, value.data(),
                      Int64ToCurrency(static_cast<int64_t>(DecodeFixed64(bytes))));
        work.SetFieldValue(field, record.data(), false, false, value.data());
        continue;
      }
      work.SetFieldValue(field, record.data(), false, false, bytes);
    }
    TDataCursor::SetRecordID(record.data(), DecodeFixed32(old.data() + kOldRecordIDOffset));
    work.AppendRecord(record.data(), false, true, false, true);
    work.FreeAllBlobs(false, true);
    if (!own.fields.empty()) {
      own.record = DecodeFixed32(record.data() + kRecordLinkOffset);
      ids.push_back(std::move(own));
    }
    ++appended;
    const int percent = static_cast<int>(uint64_t{n} * 100 / count);
    if (percent >= lastReported + cursor.GetProgressStep()) {
      cursor.ReportStatus("Upgrading records for " + name, percent);
      lastReported = percent;
    }
  }
  if (lastReported != 100) cursor.ReportStatus("Upgrading records for " + name, 100);
  // The records take their old BLOB ids (outside the RecordHash); the chains adopt them in the
  // closing repair. The table's last BLOB id stays above every id taken.
  uint32_t last = version >= 4 ? header.lastBlobId : header.blobFieldCount * count;
  for (const TIds& entry : ids) {
    for (const auto& field : entry.fields) last = std::max(last, field.second);
  }
  TDataFile& target = *work.Table()->DataFile();
  if (target.Header().lastBlobId < last) target.SetLastBlobId(last);
  for (const TIds& entry : ids) {
    TRecord* stored = work.FetchRecord(entry.record, 0, false);
    const uint8_t* data = stored->Data();
    std::vector<uint8_t> bytes(data, data + target.Header().recordSize);
    for (const auto& [i, id] : entry.fields) SetRecordBlobId(bytes.data(), fields[i], id);
    stored->SetData(bytes.data());
    work.ReleaseRecord(stored);
  }
  return appended;
}

}  // namespace

std::string NormaliseValueText(const std::string& text, TEngineDataType type) {
  if (text.empty()) return text;
  const std::string_view word = TrimBlanks(text);
  auto is = [&](const char* keyword) { return SameTextAscii(word, keyword); };
  // Older tables stored their value texts in the formats of the system's settings.
  auto readDateTime = [&]() -> TDateTime {
    if (text.find(' ') != std::string::npos) {
      return StrToDateTimeFmt(text, SystemShortDateFormat, SystemShortTimeFormat);
    }
    if (text.find(':') != std::string::npos) return StrToTimeFmt(text, SystemShortTimeFormat);
    return StrToDateFmt(text, SystemShortDateFormat);
  };
  switch (type) {
    case edtDate:
      if (is("DATE")) return "CURRENT_DATE";
      if (IsDateText(text)) return DateToEngineText(StrToDateFmt(text, SystemShortDateFormat));
      break;
    case edtTime:
      if (is("TIME")) return "CURRENT_TIME";
      if (IsTimeText(text)) {
        return TimeToEngineText(true, StrToTimeFmt(text, SystemShortTimeFormat));
      }
      break;
    case edtTimestamp:
      if (is("NOW")) return "CURRENT_TIMESTAMP";
      if (is("DATE")) return "CURRENT_DATE";
      if (is("TIME")) return "CURRENT_TIME";
      if (IsDateTimeText(text) || IsDateText(text) || IsTimeText(text)) {
        return DateTimeToEngineText(true, readDateTime());
      }
      break;
    case edtFloat:
      // No test first: a text that does not read ends the upgrade with the conversion error.
      return FloatToEngineText(StrToFloatSep(text, SystemDecimalSeparator));
    case edtBcd:
      return CurrencyToEngineText(StrToCurrSep(text, SystemDecimalSeparator));
    default:
      break;
  }
  return text;
}

std::vector<TFieldDescriptor> DecodeOlderFieldDescriptors(const uint8_t* bytes, int count,
                                                          uint8_t version,
                                                          std::vector<TOlderFieldPlace>& places,
                                                          std::vector<std::string>& renamed) {
  const bool wide = version >= 3;
  const size_t size = wide ? kFieldDescriptorSizeV3 : kFieldDescriptorSizeV0;
  std::vector<TFieldDescriptor> fields;
  for (int i = 0; i < count; ++i) {
    const uint8_t* d = bytes + static_cast<size_t>(i) * size;
    TFieldDescriptor f;
    f.number = static_cast<int16_t>(i + 1);
    f.name = shortText(d + kFieldName, kFieldNameWidth);
    f.description = shortText(d + kFieldDescription, kFieldDescriptionWidth);
    f.type = d[kFieldType];
    f.subType = d[kFieldSubType];
    f.size = d[kFieldSize];
    f.decimals = d[kFieldDecimals];
    TOlderFieldPlace place;
    place.offset = DecodeFixed16(d + (wide ? kFieldOffsetV3 : kFieldOffsetV0));
    place.bcdScale = wide ? d[kFieldScaleV3] : d[kFieldDecimals];
    f.required = d[wide ? kFieldRequiredV3 : kFieldRequiredV0];
    f.charCase = version >= 4 ? d[kFieldCharCaseV3] : 0;
    f.minimumText = shortText(d + (wide ? kFieldMinimumV3 : kFieldMinimumV0), kValueTextWidth);
    f.maximumText = shortText(d + (wide ? kFieldMaximumV3 : kFieldMaximumV0), kValueTextWidth);
    f.defaultText = shortText(d + (wide ? kFieldDefaultV3 : kFieldDefaultV0),
                              wide ? kFieldDefaultWidthV3 : kFieldDefaultWidthV0);
    if (f.type == edtBlob && f.subType != 0 && f.subType != estMemo && f.subType != 26) {
      f.subType = 0;
    }
    if (version < 5) {
      f.minimumText = NormaliseValueText(f.minimumText, f.type);
      f.maximumText = NormaliseValueText(f.maximumText, f.type);
      f.defaultText = NormaliseValueText(f.defaultText, f.type);
    }
    if (SameTextAscii(f.name, "RecordID") || SameTextAscii(f.name, "RecordHash")) {
      renamed.push_back(f.name);
      f.name = ("_" + f.name).substr(0, 60);
    }
    fields.push_back(f);
    places.push_back(place);
  }
  return fields;
}

void TDataCursor::UpgradeTable(bool wantsProgress, bool wantsLog) {
  CommitPendingTransaction();
  RequireClosed();
  RequireExclusive();
  RequireWritable();
  if (IsRemote()) {
    runRemote([&] {
      BeginRequest(REQUEST_UPGRADETABLE);
      TRemoteMessage& request = GetSession().Request();
      request.WriteUInt32(serverHandle_);
      request.WriteString(tableName_);
      request.WriteUInt8(wantsProgress ? 1 : 0);
      request.WriteUInt8(wantsLog ? 1 : 0);
      Exchange();
    });
    return;
  }
  struct TClearCallbacks {
    TDataCursor& cursor;
    ~TClearCallbacks() {
      cursor.SetStatusCallback(nullptr, nullptr);
      cursor.SetLogCallback(nullptr, nullptr);
    }
  } clearAtEnd{*this};
  TDataSession& session = GetSession();
  const TEngineSettings& settings = session.Engine().Settings();
  TFileServices& services = session.Engine().FileServices();
  auto path = [&](const std::string& extension) {
    return directory_.Directory() +
           ForceFileExtension(tableName_, settings.TableDataExtension, extension);
  };
  const std::string name = GetDisplayName();
  TOldFile data(services, path(settings.TableDataExtension), directory_.IsMemory());
  if (!data.OpenIfExists()) raise(KURA_OSENOENT);
  uint8_t head[kOlderDataHeaderSize] = {};
  data.Read(0, head, kOlderDataHeaderSize);
  const uint8_t version = head[older_header::kVersion];
  if (version == kTableFormatVersion) {
    ReportLog(name + " is already at the highest " + "table version of " + kCurrentVersionName +
              ", upgrade aborted");
    return;
  }
  if (version > kTableFormatVersion) {
    ReportLog(name + " is already at a higher " + "table version then the current engine version" +
              ", upgrade aborted");
    return;
  }
  ReportLog("Upgrade of table " + name + " to version " + kCurrentVersionName + " started at " +
            LogTimeNow());
  const TOlderDataHeader old =
      DecodeOlderDataHeader(head, session.Engine().EngineSignatureDigest());
  const TDataHeader& oldHeader = old.header;
  const bool encrypted = oldHeader.encrypted != 0;
  TTableDefinition definition;
  if (encrypted) {
    // The session must hold the table's password (asked of the password hook: 10498 when it
    // declines); the new table is enciphered with it.
    definition.encrypted = true;
    definition.password = GetTableHeader().password;
  }

  // ---- Field definitions ----
  ReportStatus("Upgrading field definitions for " + name, 0);
  const size_t descriptorSize = version >= 3 ? kFieldDescriptorSizeV3 : kFieldDescriptorSizeV0;
  std::vector<uint8_t> descriptorBytes(descriptorSize * oldHeader.fieldCount);
  data.Read(kOlderDataHeaderSize, descriptorBytes.data(),
            static_cast<int64_t>(descriptorBytes.size()));
  // Versions up to 3 scrambled the descriptors over their byte count modulo 65,536.
  unscramble(encrypted, descriptorBytes.data(),
             version <= 3 ? descriptorBytes.size() % 65536 : descriptorBytes.size());
  std::vector<TOlderFieldPlace> places;
  std::vector<std::string> renamed;
  definition.fields = DecodeOlderFieldDescriptors(descriptorBytes.data(), oldHeader.fieldCount,
                                                  version, places, renamed);
  for (const std::string& field : renamed) {
    ReportLog("Field name '" + field + "'" + " is a reserved field name and has been changed to " +
              "'" + "_" + field + "'");
  }
  definition.localeId = oldHeader.localeId;
  definition.userMajorVersion = oldHeader.userMajorVersion;
  definition.userMinorVersion = oldHeader.userMinorVersion;
  definition.description = oldHeader.description;
  definition.indexPageSize = 4096;
  definition.blobBlockSize = oldHeader.blobBlockSize == 0 ? 1024 : oldHeader.blobBlockSize;
  definition.lastAutoIncValue = oldHeader.lastRecordID;
  definition.overwrite = true;

  // ---- Index definitions and full-text parameters ----
  TOldFile index(services, path(settings.TableIndexExtension), directory_.IsMemory());
  if (index.OpenIfExists()) {
    readOlderIndexDefinitions(index.file, version, oldHeader.localeId, encrypted, definition);
  }
  ReportLog(std::string("Field definitions of ") + name + " upgraded to " +
            "latest table version " + kCurrentVersionName);
  const std::string work = directory_.UniqueTableName();
  definition.tableName = work;
  try {
    TCursorLease copy = openWorkCopy(definition, name);
    TOldFile blob(services, path(settings.TableBlobExtension), directory_.IsMemory());
    const bool hasBlobs = oldHeader.blobFieldCount > 0 && blob.OpenIfExists();
    const TOlderBlobFile blobs{hasBlobs ? &blob.file : nullptr, version, oldHeader.blobBlockSize,
                               encrypted};
    const uint32_t records =
        copyOlderRecords(*this, data.file, version, oldHeader, places, blobs, *copy);
    ReportLog(std::to_string(records) + " records of " + name + " upgraded to " +
              "latest table version " + kCurrentVersionName);
    ReportStatus("Upgrading index definitions for " + name, 100);
    ReportLog(std::string("Index definitions of ") + name + " upgraded to " +
              "latest table version " + kCurrentVersionName);
    if (hasBlobs) {
      ReportLog(std::string("BLOB header of ") + name + " upgraded to " + "latest table version " +
                kCurrentVersionName);
      ReportStatus("Upgrading BLOB blocks for " + name, 100);
      ReportLog(std::to_string(blobs.BlockCount()) + " BLOB blocks of " + name + " upgraded to " +
                "latest table version " + kCurrentVersionName);
    }
    TDataFile& target = *copy->Table()->DataFile();
    target.SetLastRecordID(oldHeader.lastRecordID);
    if (target.Header().lastAutoIncValue < oldHeader.lastRecordID) {
      target.SetLastAutoIncValue(oldHeader.lastRecordID);
    }
    copy->FlushBuffers(true, false, true, true, true);
    copy->CloseTable();
    // The chains adopt the records' BLOB ids; the counters are checked.
    copy->RepairTable(false, true, false, false);
  } catch (...) {
    if (directory_.TableExists(work)) directory_.DeleteTable(work);
    throw;
  }
  data.file.Close();
  data.open = false;
  index.file.Close();
  index.open = false;
  // Every work file is complete: the swap puts them in place and the old files under the upgrade
  // names. The upgrade has taken effect once the new files are in place; old files that cannot
  // take their names are reported, not raised.
  for (const std::string& left :
       SwapTableFiles(directory_, tableName_, work, TReplacedFiles::Upgrade)) {
    ReportLog(LeftAsideLine(left));
  }
  ReportLog("Upgrade of table " + name + " to version " + kCurrentVersionName + " completed at " +
            LogTimeNow());
}

}  // namespace kura
