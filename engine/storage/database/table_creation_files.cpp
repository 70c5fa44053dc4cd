// CreateTable: the checks, then the three files of the new table.
#include <memory>
#include <optional>

#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/library/utf8_chars.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/blob_file.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/table_cipher.h"
#include "engine/storage/tables/table_codec.h"
#include "engine/storage/tables/table_creation.h"
#include "engine/storage/tables/table_file_settings.h"
#include "engine/storage/tables/table_file_template.h"

namespace kura {
namespace {

// Gives the new files the table and database names for their errors; nothing else of a shared
// table applies while the files are made.
class TCreationOwner final : public IBufferedFileOwner {
 public:
  explicit TCreationOwner(TDefinitionNames names) : names_(std::move(names)) {}
  std::string GetTableName() const override { return names_.tableName; }
  std::string GetDatabaseName() const override { return names_.databaseName; }
  bool HasWritten() const override { return false; }
  void MarkWritten() override {}
  bool InTransaction() const override { return false; }
  bool ForceBufferFlush() const override { return false; }
  bool PrepareRead(IUnitReader*) override { return true; }

 private:
  TDefinitionNames names_;
};

bool hasBlobFields(const std::vector<TFieldDescriptor>& fields) {
  for (const TFieldDescriptor& f : fields) {
    if (f.type == edtBlob) return true;
  }
  return false;
}

std::string bareTableName(const TDataEngine& engine, const std::string& name) {
  std::string bare = ExtractFileNameNoExt(name, engine.Settings().TableDataExtension);
  return bare.substr(0, Utf8CutLength(bare, kMaxDefinitionNameBytes));
}

void deleteIfExists(TDataEngine& engine, const std::string& name, bool inMemory) {
  if (engine.FileExists(name, inMemory)) {
    const int32_t result = engine.DeleteRegisteredFile(name, inMemory);
    if (result < 0) RaiseTableError(static_cast<uint16_t>(-result), name);
  }
}

// Makes the files of the new table through data, index and blob (blob only when the table has
// BLOB fields), each file object closed so far; with closeEach every file is closed once written,
// otherwise they stay open. The caller removes the files when this raises.
void writeTableFiles(const TTableDefinition& definition, TTableCipher* cipher,
                     const std::array<uint8_t, 16>& passwordCheck, TDataFile& data,
                     TIndexFile& index, TBlobFile* blob, bool closeEach) {
  const bool temporary = definition.temporary;
  const bool scratch = definition.scratch;

  data.SetTemporary(temporary);
  data.SetScratch(scratch);
  data.SetCipher(cipher);
  data.CreateFile();
  data.SetFieldDescriptors(definition.fields);
  const std::string& description = definition.description;
  data.SetTableProperties(
      definition.localeId, definition.userMajorVersion, definition.userMinorVersion,
      definition.encrypted, passwordCheck,
      description.substr(0, Utf8CutLength(description, kMaxTableDescriptionBytes)),
      definition.indexPageSize, definition.blobBlockSize,
      definition.lastAutoIncValue == -1 ? 0 : static_cast<uint32_t>(definition.lastAutoIncValue));
  data.WriteHeader(true);
  data.WriteFieldDescriptors();
  data.ResetStatistics();

  index.SetTemporary(temporary);
  index.SetScratch(scratch);
  index.SetCipher(cipher);
  index.CreateFile();
  index.SetIndexDefinition(kPrimaryIndexSlot, definition.indexes[kPrimaryIndexSlot]);
  for (size_t slot = 1; slot < definition.indexes.size(); ++slot) {
    index.AddIndexDefinition(definition.indexes[slot]);
  }
  index.SetIndexDefinition(kFullTextIndexSlot, definition.fullTextIndex);
  // The descriptor area goes before the pages that follow it: written the other way round, the
  // pages would leave a 24 KB gap that a memory file clears first and the area then overwrites.
  index.WriteDescriptors(true);
  WriteNewTextIndexParams(index, definition.textIndex, definition.localeId);
  index.WriteBack();
  index.WriteHeader(true);
  index.ResetStatistics();
  if (closeEach) index.Close();

  if (blob != nullptr) {
    blob->SetTemporary(temporary);
    blob->SetScratch(scratch);
    blob->SetCipher(cipher);
    blob->CreateFile();
    blob->WriteHeader(true);
    blob->ResetStatistics();
    if (closeEach) blob->Close();
  }
  if (closeEach) data.Close();
}

// The three files made and closed by file objects of their own.
void writeClosedTableFiles(TDataEngine& engine, const TTableLocation& location,
                           const TTableFileNames& files, const TTableDefinition& definition,
                           TCreationOwner& owner) {
  TFileServices& services = engine.FileServices();
  const TTableFileSettings settings = TableFileSettingsOf(engine);
  std::optional<TTableCipher> cipher;
  std::array<uint8_t, 16> passwordCheck{};
  if (definition.encrypted) {
    cipher.emplace(TTableCipher::FromPassword(engine, definition.password));
    passwordCheck = cipher->PasswordCheck();
  }
  TDataFile data(services, files.data, location.inMemory, &owner, settings);
  TIndexFile index(services, files.index, location.inMemory, &owner, settings,
                   definition.indexPageSize, &data);
  std::optional<TBlobFile> blob;
  if (hasBlobFields(definition.fields)) {
    blob.emplace(services, files.blob, location.inMemory, &owner, settings,
                 definition.blobBlockSize);
  }
  writeTableFiles(definition, cipher ? &*cipher : nullptr, passwordCheck, data, index,
                  blob ? &*blob : nullptr, true);
}

// Removes what a failed creation made.
void deleteTableFiles(TDataEngine& engine, const TTableFileNames& files, bool inMemory) {
  for (const std::string* name : {&files.data, &files.index, &files.blob}) {
    try {
      deleteIfExists(engine, *name, inMemory);
    } catch (const EKuraEngineError&) {
      // The creation error matters more than a file that could not be removed.
    }
  }
}

}  // namespace

namespace {

// PrepareTableDefinition up to the checks of the definition.
TDefinitionNames beginTableDefinition(const TDataEngine& engine, const std::string& databaseName,
                                      TTableDefinition& definition,
                                      ITableMaintenanceGuards* guards) {
  definition.tableName = bareTableName(engine, definition.tableName);
  TDefinitionNames names{definition.tableName, databaseName};
  if (guards != nullptr) {
    guards->CommitPendingTransaction();
    guards->RequireExclusive();
    guards->RequireWritable();
  }
  definition.indexPageSize = RoundUpToEight(definition.indexPageSize);
  definition.blobBlockSize = RoundUpToEight(definition.blobBlockSize);
  return names;
}

// Makes file, a scratch file, with the bytes of image. A hidden file made again (a kept result
// table's) keeps those of its bytes that are still the image's since markImages.
void createFromImage(TEngineFile& file, const TFileImage& image) {
  file.SetTemporary(false);
  file.SetScratch(true);
  file.KeepOnCreate(image.size);
  file.CreateFile();
  if (!file.KeptOnCreate()) image.WriteInto(file);
}

// The files of a table just made hold the bytes of their template (the data header's time stamp
// aside, which is written anew each time): noted for createFromImage.
void markImages(TDataFile& data, TIndexFile& index, TBlobFile* blob) {
  data.MarkUnchanged();
  index.MarkUnchanged();
  if (blob != nullptr) blob->MarkUnchanged();
}

// Writes the files of a new table from shape, as writeTableFiles would: the same bytes but for the
// time stamp of the data file's header, which is that of now. The files then hold the headers and
// descriptors that reading them back would give.
void writeTemplateFiles(const TTableFileTemplate& shape, TDataFile& data, TIndexFile& index,
                        TBlobFile* blob) {
  data.SetCipher(nullptr);
  createFromImage(data, shape.data);
  TDataHeader header = shape.dataHeader;
  header.lastUpdate = TDataFile::HeaderTimeNow();
  uint8_t stamp[8];
  EncodeDouble(stamp, header.lastUpdate);
  data.WriteBufferAt(kDataHeaderTimeOffset, stamp, sizeof stamp);
  // The header written counts as a write of the table, as it does for a table made anew.
  if (data.OwnerTable() != nullptr) data.OwnerTable()->MarkWritten();

  index.SetCipher(nullptr);
  createFromImage(index, shape.index);
  if (blob != nullptr) {
    blob->SetCipher(nullptr);
    createFromImage(*blob, shape.blob);
  }
  markImages(data, index, blob);

  data.AdoptReadBack(header, shape.fields, shape.fieldsMark);
  index.AdoptReadBack(shape.indexHeader, shape.indexSlots, shape.fullTextSlot);
  if (blob != nullptr) blob->AdoptReadBack(shape.blobHeader);
}

// What the files of table, just made and read back, hold: the template's read-back state.
void keepReadBack(TDataTable& table, TTableFileTemplate& shape) {
  shape.dataHeader = table.DataFile()->Header();
  shape.fields = table.DataFile()->FieldDescriptors();
  TIndexFile& index = *table.IndexFile();
  shape.indexHeader = index.Header();
  const int count = std::min<int>(shape.indexHeader.secondaryCount, kMaxSecondaryIndexes);
  for (int k = 0; k <= count; ++k) shape.indexSlots.push_back(index.GetIndexDescriptor(k));
  shape.fullTextSlot = index.GetIndexDescriptor(kFullTextIndexSlot);
  if (shape.hasBlob) shape.blobHeader = table.BlobFile()->Header();
}

}  // namespace

TDefinitionNames PrepareTableDefinition(const TDataEngine& engine, const std::string& databaseName,
                                        TTableDefinition& definition,
                                        ITableMaintenanceGuards* guards) {
  TDefinitionNames names = beginTableDefinition(engine, databaseName, definition, guards);
  ValidateTableDefinition(names, definition);
  return names;
}

TDataTable* CreateTable(TDataEngine& engine, const TTableLocation& location,
                        TTableDefinition& definition, ITableMaintenanceGuards* guards,
                        const std::function<TDataTable*(const TTableFileTemplate*)>& openTable,
                        TTableFileTemplates* templates) {
  const TDefinitionNames names =
      beginTableDefinition(engine, location.databaseName, definition, guards);
  // A scratch table opened on its files in memory, not enciphered, may be made from the files of
  // one made before to the same definition: the definition passed the checks then.
  const bool fromTemplates = templates != nullptr && openTable && definition.scratch &&
                             !definition.temporary && !definition.encrypted && location.inMemory;
  std::shared_ptr<const TTableFileTemplate> shape;
  std::shared_ptr<TTableFileTemplate> newShape;
  if (fromTemplates) shape = templates->Find(definition, engine.EngineSignatureDigest());
  if (shape != nullptr) {
    // The definition as the checks complete it, under its own name.
    shape->Complete(definition);
  } else {
    if (fromTemplates) {
      newShape = std::make_shared<TTableFileTemplate>();
      newShape->given = definition;
    }
    ValidateTableDefinition(names, definition);
  }
  // The names of the three files, worked out when first needed: a result opened on files made
  // in memory, with BLOB fields, needs none of them unless its creation fails.
  std::optional<TTableFileNames> fileNameSet;
  auto fileNames = [&]() -> const TTableFileNames& {
    if (!fileNameSet)
      fileNameSet.emplace(
          TableFileNames(engine, location, definition.tableName, definition.temporary));
    return *fileNameSet;
  };
  // A table of a disk folder may also have its files in memory (a scratch result kept there).
  const bool heldInMemory = !location.inMemory && engine.FileExists(fileNames().data, true);
  if (!definition.overwrite &&
      (heldInMemory || engine.FileExists(fileNames().data, location.inMemory))) {
    RaiseDefinitionError(KURA_TABLEEXISTS, names);
  }
  if (heldInMemory) {
    // Replaced by files on disk: the ones in memory go first (11013 while they are open), or
    // they would still be found in place of the new table.
    const TTableFileNames& files = fileNames();
    for (const std::string* name : {&files.data, &files.index, &files.blob})
      deleteIfExists(engine, *name, true);
  }

  const bool blobFields = hasBlobFields(definition.fields);
  TDataTable* table = definition.encrypted || !openTable ? nullptr : openTable(shape.get());
  if (table != nullptr) {
    try {
      // A replaced table may leave a BLOB file behind that the new one does not have.
      if (!blobFields) deleteIfExists(engine, fileNames().blob, location.inMemory);
      table->OpenNewFiles(location.inMemory, definition.indexPageSize, definition.blobBlockSize,
                          [&](TDataFile& data, TIndexFile& index, TBlobFile& blob) {
                            if (shape != nullptr) {
                              writeTemplateFiles(*shape, data, index, blobFields ? &blob : nullptr);
                              return true;
                            }
                            writeTableFiles(definition, nullptr, {}, data, index,
                                            blobFields ? &blob : nullptr, false);
                            if (newShape == nullptr) return false;
                            newShape->completed = definition;
                            newShape->signature = engine.EngineSignatureDigest();
                            newShape->data = TFileImage::Of(data);
                            newShape->index = TFileImage::Of(index);
                            newShape->hasBlob = blobFields;
                            if (blobFields) newShape->blob = TFileImage::Of(blob);
                            markImages(data, index, blobFields ? &blob : nullptr);
                            return false;
                          });
      if (newShape != nullptr) {
        keepReadBack(*table, *newShape);
        table->SetFileTemplate(newShape);
        templates->Add(std::move(newShape));
      } else {
        table->SetFileTemplate(shape);
      }
    } catch (...) {
      // The table has closed its files.
      deleteTableFiles(engine, fileNames(), location.inMemory);
      throw;
    }
    return table;
  }
  const TTableFileNames& files = fileNames();
  TCreationOwner owner(names);
  try {
    writeClosedTableFiles(engine, location, files, definition, owner);
    // A replaced table may leave a BLOB file behind that the new one does not have.
    if (!blobFields) deleteIfExists(engine, files.blob, location.inMemory);
  } catch (...) {
    // The file objects are closed by now (they close as they go out of scope).
    deleteTableFiles(engine, files, location.inMemory);
    throw;
  }
  return nullptr;
}

}  // namespace kura
