// The wire form of table definitions: field definitions with their record values and the body of
// a remote table creation.
#include "engine/storage/remote/table_definition_wire.h"

#include <array>

#include "engine/library/engine_error.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/tables/index_header.h"

namespace kura {

namespace {

// The stop-word count that stands for the engine's default list.
constexpr uint32_t kStopWordsDefaultMarker = 0xFFFFFFFFu;

// Goes through a zeroed array of the fixed descriptor size, so the item's length never depends on
// the descriptor's contents or its layout in memory.
void writeIndexDescriptor(TRemoteMessage& message, const TIndexDescriptor& descriptor) {
  std::array<uint8_t, kIndexDescriptorSize> bytes{};
  EncodeIndexDescriptor(descriptor, bytes.data());
  message.WriteItem(bytes.data(), kIndexDescriptorSize);
}

// A result other than the full descriptor size raises before decoding, so a partly filled array
// never becomes an index descriptor.
TIndexDescriptor readIndexDescriptor(TRemoteMessage& message) {
  std::array<uint8_t, kIndexDescriptorSize> bytes{};
  if (message.ReadItem(bytes.data(), kIndexDescriptorSize) != kIndexDescriptorSize) {
    EngineRaiseError(remote_error::kUncompress);
  }
  return DecodeIndexDescriptor(bytes.data());
}

}  // namespace

void WriteFieldDefs(TRemoteMessage& message, const std::vector<TFieldDescriptor>& fields,
                    const uint8_t* record, const TBlobContentReader& blobs) {
  // The count travels in 16 bits, so the list may hold at most 65,535 fields if it is to agree
  // with the items that follow.
  message.WriteUInt16(static_cast<uint16_t>(fields.size()));
  std::array<uint8_t, kFieldDescriptorSize> bytes{};
  // All descriptors go before the first value: the reader must know every field's type to tell
  // whether a BLOB item follows its value.
  for (const TFieldDescriptor& field : fields) {
    EncodeFieldDescriptor(field, TDescriptorForm::Wire, bytes.data());
    message.WriteItem(bytes.data(), kFieldDescriptorSize);
  }
  std::vector<uint8_t> nullValue;
  for (const TFieldDescriptor& field : fields) {
    // The extra byte is the null flag, which sits at the field's offset ahead of the value: a
    // physical size of 4 gives an item of 5 bytes.
    uint32_t length = field.physicalSize + 1u;
    const uint8_t* value = nullptr;
    if (record != nullptr) {
      value = record + field.offset;
    } else {
      // Refitted and zeroed for each field, because lengths differ; a zero first byte is what
      // marks the value as null.
      nullValue.assign(length, 0);
      value = nullValue.data();
    }
    message.WriteItem(value, length);
    // A BLOB field gets a second item in every case, empty when it is null, when there is no
    // record or when no reader was given. Leaving it out would shift all later items for the
    // reader, which expects one per BLOB field.
    if (field.type != edtBlob) continue;
    if (record != nullptr && value[0] != 0 && blobs) {
      std::vector<uint8_t> data = blobs(field, record);
      message.WriteItem(data.data(), static_cast<uint32_t>(data.size()));
    } else {
      message.WriteItem(nullptr, 0);
    }
  }
}

TFieldDefsItems ReadFieldDefs(TRemoteMessage& message) {
  TFieldDefsItems items;
  uint16_t count = message.ReadUInt16();
  items.fields.resize(count);
  std::array<uint8_t, kFieldDescriptorSize> bytes{};
  for (TFieldDescriptor& field : items.fields) {
    if (message.ReadItem(bytes.data(), kFieldDescriptorSize) != kFieldDescriptorSize) {
      EngineRaiseError(remote_error::kUncompress);
    }
    DecodeFieldDescriptor(bytes.data(), TDescriptorForm::Wire, field);
  }
  // Both lists are as long as the field list, so one index serves all three; entries of fields
  // that are not BLOBs simply stay empty.
  items.values.resize(count);
  items.blobs.resize(count);
  for (uint16_t i = 0; i < count; ++i) {
    items.values[i] = message.ReadString();
    if (items.fields[i].type == edtBlob) items.blobs[i] = message.ReadString();
  }
  return items;
}

namespace {

// What the creation (470) and the alteration (480) requests both carry after the table's name:
// its settings, and after their own flags its fields and indexes.
void writeTableSettings(TRemoteMessage& message, const TTableDefinition& definition) {
  // Items carry no names, so this order is the format: a setting added or moved here needs the
  // same change in readTableSettings.
  message.WriteUInt32(definition.localeId);
  message.WriteUInt16(definition.userMajorVersion);
  message.WriteUInt16(definition.userMinorVersion);
  message.WriteUInt8(definition.encrypted ? 1 : 0);
  message.WriteString(definition.password);
  message.WriteString(definition.description);
  message.WriteUInt32(definition.indexPageSize);
  message.WriteUInt32(definition.blobBlockSize);
  // The sign survives the unsigned trip: -1 goes out as 0xFFFFFFFF and the reader's cast to
  // int32_t turns it back into -1.
  message.WriteUInt32(static_cast<uint32_t>(definition.lastAutoIncValue));
  WriteTextIndexOptions(message, definition.textIndex);
}

void readTableSettings(TRemoteMessage& message, TTableDefinition& definition) {
  definition.localeId = message.ReadUInt32();
  definition.userMajorVersion = message.ReadUInt16();
  definition.userMinorVersion = message.ReadUInt16();
  definition.encrypted = message.ReadBool();
  definition.password = message.ReadString();
  definition.description = message.ReadString();
  definition.indexPageSize = message.ReadUInt32();
  definition.blobBlockSize = message.ReadUInt32();
  definition.lastAutoIncValue = static_cast<int32_t>(message.ReadUInt32());
  definition.textIndex = ReadTextIndexOptions(message);
}

void writeFieldsAndIndexes(TRemoteMessage& message, const TTableDefinition& definition) {
  WriteFieldDefs(message, definition.fields, nullptr);
  // Works on a copy so that the default index can be added without touching the caller's
  // definition.
  std::vector<TIndexDescriptor> indexes = definition.indexes;
  if (indexes.empty()) indexes.push_back(DefaultPrimaryIndex());
  // Counts the indexes after slot 0, so three indexes send 2. The default added above keeps the
  // list from being empty, so the subtraction cannot wrap.
  message.WriteUInt8(static_cast<uint8_t>(indexes.size() - 1));
  for (const TIndexDescriptor& index : indexes) writeIndexDescriptor(message, index);
  writeIndexDescriptor(message, definition.fullTextIndex);
}

// Appends to the index list, so it expects a newly constructed definition, which is what both
// request readers pass.
void readFieldsAndIndexes(TRemoteMessage& message, TTableDefinition& definition) {
  // Only the descriptors are kept, but the values must still be read to bring the message to the
  // index count.
  definition.fields = ReadFieldDefs(message).fields;
  uint8_t secondaryCount = message.ReadUInt8();
  definition.indexes.reserve(secondaryCount + 1u);
  // The bound is inclusive because slot 0 is not counted: a count of 2 reads three descriptors.
  // The slot is wider than the count so that the loop also ends at 255, where a uint8_t would wrap
  // to 0 and go on.
  for (unsigned slot = 0; slot <= secondaryCount; ++slot) {
    definition.indexes.push_back(readIndexDescriptor(message));
  }
  definition.fullTextIndex = readIndexDescriptor(message);
}

}  // namespace

void WriteCreateTableRequest(TRemoteMessage& message, const TTableDefinition& definition) {
  message.WriteString(definition.tableName);
  message.WriteUInt8(definition.temporary ? 1 : 0);
  writeTableSettings(message, definition);
  message.WriteUInt8(definition.overwrite ? 1 : 0);
  writeFieldsAndIndexes(message, definition);
}

void WriteTextIndexOptions(TRemoteMessage& message, const TTextIndexOptions& options) {
  // An explicit list with no words sends 0 and stays distinct from the marker, so the reader can
  // tell "no stop words" from "use the default list".
  if (options.hasStopWords) {
    message.WriteUInt32(static_cast<uint32_t>(options.stopWords.size()));
    for (const std::string& word : options.stopWords) message.WriteString(word);
  } else {
    message.WriteUInt32(kStopWordsDefaultMarker);
  }
  message.WriteString(CharSetToString(options.spaceChars));
  message.WriteString(CharSetToString(options.includeChars));
}

TTextIndexOptions ReadTextIndexOptions(TRemoteMessage& message) {
  TTextIndexOptions options;
  uint32_t count = message.ReadUInt32();
  options.hasStopWords = count != kStopWordsDefaultMarker;
  if (options.hasStopWords) {
    // Every word is an item of at least 4 bytes: a count beyond that is a lie, not a long list.
    if (count > message.Header().payloadLength / 4) EngineRaiseError(remote_error::kUncompress);
    // Reserving comes after the bound check, so a false count cannot ask for a huge allocation: a
    // payload of 400 bytes admits at most 100 words.
    options.stopWords.reserve(count);
    for (uint32_t i = 0; i < count; ++i) options.stopWords.push_back(message.ReadString());
  }
  options.spaceChars = StringToCharSet(message.ReadString());
  options.includeChars = StringToCharSet(message.ReadString());
  return options;
}

// Unlike WriteTextIndexOptions, this has no marker for a default list: the count is the real
// number of words, and the two forms must be read by their own readers.
void WriteTextIndexParams(TRemoteMessage& message, const TTextIndexParams& params) {
  message.WriteUInt32(static_cast<uint32_t>(params.stopWords.Count()));
  for (size_t i = 0; i < params.stopWords.Count(); ++i) {
    message.WriteString(params.stopWords.Strings(i));
  }
  message.WriteString(CharSetToString(params.spaceChars));
  message.WriteString(CharSetToString(params.includeChars));
}

void ReadTextIndexParams(TRemoteMessage& message, TTextIndexParams& params) {
  uint32_t count = message.ReadUInt32();
  // Checked before the list is cleared, so a refused count leaves params as they were.
  if (count > message.Header().payloadLength / 4) EngineRaiseError(remote_error::kUncompress);
  params.stopWords.Clear();
  for (uint32_t i = 0; i < count; ++i) params.stopWords.Add(message.ReadString());
  // The words are sorted here once all are added, so the order in which they arrive does not
  // matter.
  params.stopWords.Sort();
  params.spaceChars = StringToCharSet(message.ReadString());
  params.includeChars = StringToCharSet(message.ReadString());
}

TTableDefinition ReadCreateTableRequest(TRemoteMessage& message) {
  TTableDefinition definition;
  definition.tableName = message.ReadString();
  definition.temporary = message.ReadBool();
  readTableSettings(message, definition);
  definition.overwrite = message.ReadBool();
  readFieldsAndIndexes(message, definition);
  return definition;
}

// Shares the settings and the field and index blocks with the creation request, but three flag
// bytes stand where that one has overwrite, and no temporary flag follows the name. Each body
// therefore needs its own reader.
void WriteAlterTableRequest(TRemoteMessage& message, const TTableDefinition& definition,
                            bool noBackup, uint8_t firstReserved, uint8_t secondReserved) {
  message.WriteString(definition.tableName);
  writeTableSettings(message, definition);
  message.WriteUInt8(noBackup ? 1 : 0);
  message.WriteUInt8(firstReserved);
  message.WriteUInt8(secondReserved);
  writeFieldsAndIndexes(message, definition);
}

TAlterTableRequest ReadAlterTableRequest(TRemoteMessage& message) {
  TAlterTableRequest request;
  // A reference into the result, so the shared readers fill the request that is returned.
  TTableDefinition& definition = request.definition;
  definition.tableName = message.ReadString();
  readTableSettings(message, definition);
  request.noBackup = message.ReadBool();
  request.firstReserved = message.ReadUInt8();
  request.secondReserved = message.ReadUInt8();
  readFieldsAndIndexes(message, definition);
  return request;
}

}  // namespace kura
