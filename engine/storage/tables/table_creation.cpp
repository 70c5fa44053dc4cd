/*
 * Checks a table definition and completes it in place, suggests an index page size and works out
 * the table's file names. ValidateTableDefinition drives the checks: table limits first, then
 * fields, then indexes, because key widths are computed from the physical sizes that the field
 * step fills in. keyWidthOf serves both the raising index check and the page size suggestion,
 * which must not raise. Since the definition is edited along the way, one that fails a check may
 * come back partly completed.
 */
#include "engine/storage/tables/table_creation.h"

#include <algorithm>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/engine_object/field_types.h"
#include "engine/storage/tables/data_header_check.h"
#include "platform/os_error_codes.h"
#include "platform/os_locale.h"

namespace kura {
namespace {

constexpr uint32_t kRecordIDKeyWidth = 5;     // 4 bytes + null flag
constexpr uint32_t kRecordHashKeyWidth = 17;  // 16 bytes + null flag
constexpr uint32_t kNonUniqueKeyExtra = 4;    // the RecordID appended to every key

// Blanks go first so that they don't use up the byte limit; the cut then falls on a character
// boundary.
std::string trimmedName(const std::string& name) {
  std::string_view trimmed = TrimBlanks(name);
  return std::string(trimmed.substr(0, Utf8CutLength(trimmed, kMaxDefinitionNameBytes)));
}

bool isSizedType(TEngineDataType type) {
  return type == edtString || type == edtBytes || type == edtVarBytes;
}

// Returns the first match, or nullptr for an unknown number. The pointer leads into fields and
// holds only while that vector is not resized.
const TFieldDescriptor* fieldOfNumber(const std::vector<TFieldDescriptor>& fields, int16_t number) {
  for (const TFieldDescriptor& f : fields) {
    if (f.number == number) return &f;
  }
  return nullptr;
}

// The key fields of index up to the first 0; the index of a key field found after that 0, or -1.
int firstKeyFieldAfterGap(const TIndexDescriptor& index, int count) {
  // count is where keyFieldCountOf stopped. For the numbers 3, 0, 5 it is 1, and the scan from
  // there returns 2, the place of the stray 5.
  for (int i = count; i < kMaxIndexKeyFields; ++i) {
    if (index.fieldNumbers[i] != 0) return i;
  }
  return -1;
}

int keyFieldCountOf(const TIndexDescriptor& index) {
  int count = 0;
  while (count < kMaxIndexKeyFields && index.fieldNumbers[count] != 0) ++count;
  return count;
}

// The key width of index over fields: key width + 1 per field. Unknown numbers add nothing unless
// strict, which raises for them, for BLOB fields and for key fields after a gap.
uint32_t keyWidthOf(const TIndexDescriptor& index, const std::vector<TFieldDescriptor>& fields,
                    const TDefinitionNames* strict, const std::string& indexName) {
  // strict doubles as a switch: null means measure without raising, otherwise it supplies the
  // names for the errors.
  const int count = keyFieldCountOf(index);
  if (strict != nullptr && firstKeyFieldAfterGap(index, count) >= 0) {
    RaiseDefinitionError(KURA_INVALIDIDXDESC, *strict, {}, indexName);
  }
  uint32_t width = 0;
  for (int i = 0; i < count; ++i) {
    const int16_t number = index.fieldNumbers[i];
    // The two record keys are tested before the field lookup, so they get their fixed widths
    // without needing a descriptor in fields.
    if (number == kRecordIDFieldNumber) {
      width += kRecordIDKeyWidth;
    } else if (number == kRecordHashFieldNumber) {
      width += kRecordHashKeyWidth;
    } else if (const TFieldDescriptor* f = fieldOfNumber(fields, number)) {
      if (f->type == edtBlob) {
        if (strict != nullptr)
          RaiseDefinitionError(KURA_SEARCHCOLREQD, *strict, f->name, indexName);
        // When only measuring, a BLOB field adds nothing and the remaining key fields still count.
        continue;
      }
      // The extra byte is the key field's null flag: a key field of 20 bytes takes 21.
      width += KeyFieldSize(f->type, f->physicalSize) + 1u;
    } else if (strict != nullptr) {
      RaiseDefinitionError(KURA_INVALIDIDXDESC, *strict, {}, indexName);
    }
  }
  return width;
}

// Only the field numbers of fullText are the caller's choice; the attributes set here are
// overwritten whatever they held. A descriptor without key fields passes and ends with a
// keyFieldCount of 0.
void checkFullTextIndex(const TDefinitionNames& names, TIndexDescriptor& fullText,
                        const std::vector<TFieldDescriptor>& fields) {
  fullText.name = kFullTextIndexName;
  fullText.keySize = kFullTextKeySize;
  fullText.compression = icFull;
  fullText.noKeyStatistics = 1;
  fullText.unique = 0;
  const int count = keyFieldCountOf(fullText);
  if (firstKeyFieldAfterGap(fullText, count) >= 0) {
    RaiseDefinitionError(KURA_INVALIDIDXDESC, names, {}, fullText.name);
  }
  for (int i = 0; i < count; ++i) {
    const int16_t number = fullText.fieldNumbers[i];
    const TFieldDescriptor* f = fieldOfNumber(fields, number);
    // RecordID and RecordHash are let through here because they are known numbers; having no
    // descriptor, they fail the next test instead, as columns that cannot be searched for text.
    if (f == nullptr && number != kRecordIDFieldNumber && number != kRecordHashFieldNumber) {
      RaiseDefinitionError(KURA_INVALIDIDXDESC, names, {}, fullText.name);
    }
    const bool memo = f != nullptr && f->type == edtBlob && f->subType == estMemo;
    if (f == nullptr || (f->type != edtString && !memo)) {
      RaiseDefinitionError(KURA_SEARCHCOLREQD, names, f != nullptr ? f->name : std::string(),
                           fullText.name);
    }
  }
  fullText.keyFieldCount = static_cast<uint8_t>(count);
}

}  // namespace

void RaiseDefinitionError(uint16_t code, const TDefinitionNames& names,
                          const std::string& fieldName, const std::string& indexName) {
  TErrorContext context;
  context.errorCode = code;
  context.tableName = names.tableName;
  context.databaseName = names.databaseName;
  context.fieldName = fieldName;
  context.indexName = indexName;
  EngineRaiseError(context);
}

void RaiseUnlessExclusive(bool exclusive, const TDefinitionNames& names) {
  if (!exclusive) RaiseDefinitionError(KURA_NEEDEXCLACCESS, names);
}

void RaiseIfReadOnly(bool readOnly, const TDefinitionNames& names) {
  if (readOnly) RaiseDefinitionError(KURA_OSEACCES, names);
}

void RaiseIfTableOpen(bool open, const TDefinitionNames& names) {
  if (open) RaiseDefinitionError(KURA_TABLEOPEN, names);
}

// Sizes above 0xFFFFFFF8 are capped because adding 7 would wrap round to a tiny value. 1020 gives
// 1024, and 1024 stays as it is.
uint32_t RoundUpToEight(uint32_t size) {
  return size > 0xFFFFFFF8u ? 0xFFFFFFF8u : (size + 7u) & ~7u;
}

void AssignRecordOffsets(std::vector<TFieldDescriptor>& fields) {
  uint32_t offset = kRecordHeaderSize;
  for (TFieldDescriptor& d : fields) {
    // A computed field takes no room in the record, so its offset is left alone and the next field
    // follows directly on the one before.
    if (d.computed != 0) continue;
    // The running offset is 32 bits wide but the stored one 16, so it is capped to keep a long
    // record from wrapping to a low offset. With a start of 25 and physical sizes 20 and 4, the
    // fields land at 25 and 46, and the next would be at 51.
    d.offset = static_cast<uint16_t>(std::min<uint32_t>(offset, 0xFFFF));
    offset += d.physicalSize + 1u;
  }
}

void ValidateFieldDefinitions(const TDefinitionNames& names, std::vector<TFieldDescriptor>& fields,
                              bool assignOffsets, bool allowComputed) {
  // Trimmed once: every field's name is compared with every other's.
  std::vector<std::string> trimmed;
  trimmed.reserve(fields.size());
  for (const TFieldDescriptor& f : fields) trimmed.push_back(trimmedName(f.name));
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& d = fields[i];
    // Stored before the checks, so errors about this field carry the trimmed name.
    d.name = trimmed[i];
    // RecordID and RecordHash are refused as names because indexes use them for the record's own
    // keys. The empty test comes before the look at the first character.
    if (d.name.empty() || SameTextAscii(d.name, "RecordID") ||
        SameTextAscii(d.name, "RecordHash") || !IsNameStartChar(d.name[0])) {
      RaiseDefinitionError(KURA_INVALIDFIELDNAME, names, d.name);
    }
    for (size_t other = 0; other < fields.size(); ++other) {
      // Compares with the trimmed copies, since fields after this one still hold their untrimmed
      // names at this point.
      if (other != i && SameTextAscii(trimmed[other], d.name)) {
        RaiseDefinitionError(KURA_INVALIDFIELDNAME, names, d.name);
      }
    }
    for (size_t other = 0; other < fields.size(); ++other) {
      const int16_t number = fields[other].number;
      // The two record key numbers are exempt, so several fields may carry them without counting
      // as duplicates.
      if (other != i && number == d.number && number != kRecordIDFieldNumber &&
          number != kRecordHashFieldNumber) {
        RaiseDefinitionError(KURA_INVALIDFLDTYPE, names, d.name);
      }
    }
    if (d.type == 0) RaiseDefinitionError(KURA_INVALIDFLDTYPE, names, d.name);
    if (isSizedType(d.type)) {
      // The narrower limit follows the subtype: size 300 passes for a plain String but raises for
      // estWideChar.
      const uint16_t limit = d.subType == estWideChar ? 256 : 512;
      if (d.size < 1 || d.size > limit) RaiseDefinitionError(KURA_INVALIDFLDTYPE, names, d.name);
    } else {
      // A size given for a type of fixed length is dropped rather than reported.
      d.size = 0;
    }
    for (const std::string* text : {&d.defaultText, &d.minimumText, &d.maximumText}) {
      if (!IsValidDefaultText(*text, d.type))
        RaiseDefinitionError(KURA_INVALIDVCHKSTRUCT, names, d.name);
    }
    // Level 0 is allowed for every type; 1 to 9 only for a BLOB.
    if (d.compression > 9 || (d.compression != 0 && d.type != edtBlob)) {
      RaiseDefinitionError(KURA_INVALIDFLDTYPE, names, d.name);
    }
    if (d.computed != 0 && !allowComputed) RaiseDefinitionError(KURA_INVALIDFLDTYPE, names, d.name);
    if (d.type != edtBcd) d.decimals = 0;
    // Must follow the settling of size and decimals above, and precede both AssignRecordOffsets
    // and the index checks, which read the physical size.
    ComputePhysicalSize(d);
    // The data file finds its fields by position; a table whose numbers differ from the
    // positions would fail its own header check when opened.
    if (d.computed == 0 && assignOffsets && d.number != static_cast<int64_t>(i) + 1) {
      RaiseDefinitionError(KURA_INVALIDFLDTYPE, names, d.name);
    }
  }
  // Runs after the loop because each offset depends on the physical sizes of the fields before it.
  if (assignOffsets) AssignRecordOffsets(fields);
}

void ValidateIndexDefinitions(const TDefinitionNames& names, std::vector<TIndexDescriptor>& indexes,
                              TIndexDescriptor& fullTextIndex,
                              const std::vector<TFieldDescriptor>& fields, uint32_t indexPageSize) {
  // The guard keeps the unsigned subtraction from wrapping on a tiny page size; the limit of 0
  // then fails every index. A 4096-byte page allows keys of (4096 - 13) / 3 = 1361 bytes, a
  // 1024-byte page 337.
  const uint32_t pageLimit = indexPageSize > 13 ? (indexPageSize - 13) / 3 : 0;
  for (size_t slot = 0; slot < indexes.size(); ++slot) {
    TIndexDescriptor& d = indexes[slot];
    std::string errorName;
    if (slot == kPrimaryIndexSlot) {
      d.name.clear();
      d.unique = 1;
      // Replaces the whole descriptor, so other settings the caller made on a primary index
      // without key fields are lost.
      if (d.fieldNumbers[0] == 0) d = DefaultPrimaryIndex();
      // The primary index has just lost its name, so errors use this fixed one in its place.
      errorName = kPrimaryIndexErrorName;
    } else {
      d.name = trimmedName(d.name);
      if (d.name.empty() || !IsNameStartChar(d.name[0])) {
        RaiseDefinitionError(KURA_INVALIDINDEXNAME, names, {}, d.name);
      }
      // Starts at 1 because slot 0 has no name to clash with. Later slots are not trimmed yet,
      // hence the trimming inside the comparison: "ByName " and "byname" count as the same name.
      for (size_t other = 1; other < indexes.size(); ++other) {
        if (other != slot && SameTextAscii(trimmedName(indexes[other].name), d.name)) {
          RaiseDefinitionError(KURA_INDEXEXISTS, names, {}, d.name);
        }
      }
      errorName = d.name;
    }
    const uint32_t width = keyWidthOf(d, fields, &names, errorName);
    // A secondary index without key fields has width 0 and is caught here. The upper limits apply
    // to the width before the RecordID is added, and they also keep the sum below within 16 bits.
    if (width < 1 || width > kMaxIndexKeySize || width > pageLimit) {
      RaiseDefinitionError(KURA_INVALIDKEY, names, {}, errorName);
    }
    // A RecordID key has width 5, so its key size is 5 in a unique index and 9 in one that is not.
    d.keySize = static_cast<uint16_t>(width + (d.unique != 0 ? 0 : kNonUniqueKeyExtra));
    d.keyFieldCount = static_cast<uint8_t>(keyFieldCountOf(d));
  }
  // Runs even when no full-text fields are chosen, so the descriptor gets its fixed attributes in
  // every valid definition.
  checkFullTextIndex(names, fullTextIndex, fields);
}

void ValidateTableDefinition(const TDefinitionNames& names, TTableDefinition& definition) {
  if (definition.encrypted) {
    // Counts characters, not bytes, and only measures the trimmed text; the password in definition
    // keeps its blanks.
    const size_t length = Utf8CharCount(TrimBlanks(definition.password));
    if (length < 1 || length > kMaxTablePasswordLength) {
      RaiseDefinitionError(KURA_INVALIDPASSWORD, names);
    }
  }
  if (definition.localeId != 0 && !IsInstalledLocale(definition.localeId)) {
    RaiseDefinitionError(KURA_CANNOTLOADLDDRV, names);
  }
  if (definition.fields.empty() || definition.fields.size() > kMaxTableFields) {
    RaiseDefinitionError(KURA_FLDLIMIT, names);
  }
  if (definition.indexPageSize < kMinIndexPageSize ||
      definition.indexPageSize > kMaxIndexPageSize) {
    RaiseDefinitionError(KURA_INDEXLIMIT, names);
  }
  // Ensures that slot 0 exists before ValidateIndexDefinitions, whose loop would otherwise pass
  // over an empty list and leave the table without a primary index.
  if (definition.indexes.empty()) definition.indexes.push_back(DefaultPrimaryIndex());
  // The added 1 is the primary index in slot 0, which does not count as a secondary one.
  if (definition.indexes.size() > size_t{kMaxSecondaryIndexes} + 1) {
    RaiseDefinitionError(KURA_INDEXLIMIT, names);
  }
  if (definition.blobBlockSize < kMinBlobBlockSize ||
      definition.blobBlockSize > kMaxBlobBlockSize) {
    RaiseDefinitionError(KURA_BLOBLIMIT, names);
  }
  // Fields must be completed before the indexes are checked: the index step looks up their numbers
  // and builds key widths from their physical sizes.
  ValidateFieldDefinitions(names, definition.fields, true, false);
  ValidateIndexDefinitions(names, definition.indexes, definition.fullTextIndex, definition.fields,
                           definition.indexPageSize);
}

uint32_t SuggestIndexPageSize(const std::vector<TFieldDescriptor>& fields,
                              const std::vector<TIndexDescriptor>& indexes) {
  uint32_t largest = 0;
  for (size_t slot = 0; slot < indexes.size(); ++slot) {
    // Works on a copy, so filling in the default primary index leaves the caller's list unchanged.
    TIndexDescriptor d = indexes[slot];
    if (slot == kPrimaryIndexSlot) {
      if (d.fieldNumbers[0] == 0) d = DefaultPrimaryIndex();
      d.unique = 1;
    }
    // The null argument selects measuring without errors, so a half-finished definition still gets
    // a suggestion; unknown fields count as 0 bytes.
    uint32_t size = keyWidthOf(d, fields, nullptr, {});
    if (d.unique == 0) size += kNonUniqueKeyExtra;
    largest = std::max(largest, size);
  }
  // The RecordID counts here: a non-unique index of width 253 reaches 257 and moves the suggestion
  // to 8192. With no indexes the largest key is 0 and the answer 4096.
  if (largest <= 256) return 4096;
  if (largest <= 512) return 8192;
  return 16384;
}

TTableFileNames TableFileNames(const TDataEngine& engine, const TTableLocation& location,
                               const std::string& tableName, bool temporary) {
  const TEngineSettings& s = engine.Settings();
  const std::string folder = IncludeTrailingBackslash(location.directory);
  const std::string& dataExtension = temporary ? s.TableDataTempExtension : s.TableDataExtension;
  // The usual data extension is passed as the second argument for temporary tables too; only the
  // extension to put on varies between the three files.
  auto nameWith = [&](const std::string& extension) {
    return folder + ForceFileExtension(tableName, s.TableDataExtension, extension);
  };
  return TTableFileNames{nameWith(dataExtension),
                         nameWith(temporary ? s.TableIndexTempExtension : s.TableIndexExtension),
                         nameWith(temporary ? s.TableBlobTempExtension : s.TableBlobExtension)};
}

bool TableExists(TDataEngine& engine, const TTableLocation& location, const std::string& tableName,
                 bool temporary) {
  // Only the data file decides: an index or BLOB file left without it does not make the table
  // exist.
  return engine.FileExists(TableFileNames(engine, location, tableName, temporary).data,
                           location.inMemory);
}

}  // namespace kura
