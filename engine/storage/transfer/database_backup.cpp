// TDataDirectory: backup of chosen tables into one file, the information of a backup file, and
// restore of chosen tables from it.
//
// Backup file (little-endian; a string is a length byte and at most 255 characters): the 16-byte
// digest of the writer's engine signature, the version 43900 (8 bytes), the date-time (a double),
// the description, the table count (4 bytes) and the table names without the data extension;
// then per table the data file's name, its BLOB field count (4 bytes), the data file's size (8
// bytes) and its copy, the index file's name, size and copy and, with BLOB fields, the BLOB
// file's name, size and copy. A copy is the raw bytes at level 0, else the compressed copy form
// (compressed_copy.h); the size field says how many bytes reading it must give.
#include <array>
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_clock.h"
#include "engine/library/little_endian.h"
#include "engine/library/paths.h"
#include "engine/library/value_text.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/table_file_swap.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/engine_object/engine_signature.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/tables/commit_journal.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

constexpr int64_t kBackupVersion = 43900;
// The ending of the name under which a backup file is written before it replaces an older one.
constexpr const char* kPendingSuffix = ".rst";

std::string backupTimeNow() { return DateTimeToEngineText(true, ExpressionClock().Now()); }

// The part of a path after its last "\" or ":".
std::string fileNamePart(const std::string& path) {
  const size_t at = path.find_last_of("\\:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

void write32(TEngineFile& file, uint32_t value) {
  uint8_t bytes[4];
  EncodeFixed32(bytes, value);
  file.WriteBuffer(bytes, 4);
}

void write64(TEngineFile& file, uint64_t value) {
  uint8_t bytes[8];
  EncodeFixed64(bytes, value);
  file.WriteBuffer(bytes, 8);
}

uint32_t read32(TEngineFile& file) {
  uint8_t bytes[4];
  file.ReadBuffer(bytes, 4);
  return DecodeFixed32(bytes);
}

uint64_t read64(TEngineFile& file) {
  uint8_t bytes[8];
  file.ReadBuffer(bytes, 8);
  return DecodeFixed64(bytes);
}

std::string readName(TEngineFile& file) {
  std::string text;
  file.ReadString(text);
  return text;
}

// Reads and checks the digest of an open backup file: 12036 naming it unless this engine or the
// default signature wrote it.
void checkSignature(TEngineFile& file, const TDataEngine& engine, const std::string& fileName,
                    const std::string& databaseName) {
  TSignatureDigest digest{};
  file.ReadBuffer(digest.data(), static_cast<int64_t>(digest.size()));
  if (!engine.IsAcceptedSignature(digest)) {
    TErrorContext context;
    context.errorCode = KURA_BADSIGNATURE;
    context.tableName = fileName;
    context.databaseName = databaseName;
    EngineRaiseError(context);
  }
}

// Refuses (12036) a stored name: the table cannot be restored from it.
void refuseStoredName(const std::string& name, const std::string& databaseName) {
  TErrorContext context;
  context.errorCode = KURA_BADSIGNATURE;
  context.tableName = name;
  context.databaseName = databaseName;
  EngineRaiseError(context);
}

// Refuses (12036) a stored file name that is not a bare file name: it would be written outside
// the database folder.
void checkBareName(const std::string& name, const std::string& databaseName) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("\\/:") != std::string::npos) {
    refuseStoredName(name, databaseName);
  }
}

// Progress of a copy, reported under the table file's own name.
struct TCopyReport {
  TDataDirectory* database;
  std::string fileName;
  static void Report(void* userData, const std::string&, int percent) {
    auto* report = static_cast<TCopyReport*>(userData);
    report->database->ReportProgress(report->fileName, percent);
  }
};

// Holds one of the database-wide locks for a scope; an unlock that fails after a failure is
// dropped, the first failure being the one reported.
class TDatabaseLock {
 public:
  TDatabaseLock(TDataDirectoryLocks* locks, void (TDataDirectoryLocks::*lock)(),
                void (TDataDirectoryLocks::*unlock)())
      : locks_(locks != nullptr && !locks->Disabled() ? locks : nullptr), unlock_(unlock) {
    if (locks_ != nullptr) (locks_->*lock)();
  }
  ~TDatabaseLock() {
    try {
      Release();
    } catch (...) {
    }
  }
  void Release() {
    TDataDirectoryLocks* locks = locks_;
    locks_ = nullptr;
    if (locks != nullptr) (locks->*unlock_)();
  }

 private:
  TDataDirectoryLocks* locks_;
  void (TDataDirectoryLocks::*unlock_)();
};

std::string errorText(const std::exception& error) {
  if (const auto* engineError = dynamic_cast<const EKuraEngineError*>(&error)) {
    return engineError->MessageText();
  }
  return error.what();
}

}  // namespace

bool TDataDirectory::Backup(const std::string& fileName, const std::string& description, int level,
                            const std::vector<std::string>& tables, bool progressWanted,
                            bool logWanted) {
  if (IsRemote()) {
    return backupRemote(fileName, description, level, tables, progressWanted, logWanted);
  }
  const std::string database = GetDatabaseName();
  try {
    if (inTransaction_) Commit(true);
    Log("Backup of database " + database + " started at " + backupTimeNow());
    backupLocal(fileName, description, level, tables);
  } catch (const std::exception& error) {
    Log("Error during backup of database " + database + " - " + errorText(error));
    return false;
  }
  Log("Backup of database " + database + " completed at " + backupTimeNow());
  return true;
}

void TDataDirectory::backupLocal(const std::string& fileName, const std::string& description,
                                 int level, const std::vector<std::string>& tables) {
  TDataEngine& engine = session_.Engine();
  const TEngineSettings& settings = engine.Settings();
  TDatabaseLock transactions(locks_.get(), &TDataDirectoryLocks::LockAllTransactions,
                             &TDataDirectoryLocks::UnlockAllTransactions);
  if (level < 0) level = 0;
  if (level > 9) level = 9;
  // The backup is written under a pending name and takes the place of an older file of its name
  // only when it is whole, so a failed backup neither leaves a file nor costs the older one.
  TEngineFile pending(engine.FileServices(), fileName + kPendingSuffix, false);
  pending.CreateFile();
  try {
    Log("Backup file " + fileName + " created");
    const TSignatureDigest& digest = engine.EngineSignatureDigest();
    pending.WriteBuffer(digest.data(), static_cast<int64_t>(digest.size()));
    write64(pending, static_cast<uint64_t>(kBackupVersion));
    uint8_t when[8];
    EncodeDouble(when, ExpressionClock().Now());
    pending.WriteBuffer(when, 8);
    pending.WriteString(description);
    write32(pending, static_cast<uint32_t>(tables.size()));
    for (const std::string& name : tables) {
      pending.WriteString(RemoveFileExtension(name, settings.TableDataExtension));
    }
    for (const std::string& listed : tables) {
      const std::string name = RemoveFileExtension(listed, settings.TableDataExtension);
      // Only tables of this database: a name with a folder part would reach other files.
      checkBareName(name, GetDatabaseName());
      Log("Starting backup of table " + name);
      TDataTable& table = OpenTable(name, "", false, true);
      try {
        const uint32_t blobFields = table.DataFile()->Header().blobFieldCount;
        const std::pair<TEngineFile*, const char*> files[] = {
            {table.DataFile(), " (data) "},
            {table.IndexFile(), " (index) "},
            {blobFields > 0 ? table.BlobFile() : nullptr, " (BLOBs) "}};
        bool first = true;
        for (const auto& [file, kind] : files) {
          if (file == nullptr) continue;
          pending.WriteString(fileNamePart(file->Name()));
          if (first) write32(pending, blobFields);
          first = false;
          const int64_t size = file->Size();
          write64(pending, static_cast<uint64_t>(size));
          Log("Backing up table " + name + kind + std::to_string(size) + " bytes");
          TCopyReport report{this, file->Name()};
          TCopyProgress progress{session_.ProgressPercentStep(), &TCopyReport::Report, &report};
          file->CopyIntoStream(pending, level, progress);
        }
        Log("Backup of table " + name + " completed");
      } catch (...) {
        CloseTable(table);
        throw;
      }
      CloseTable(table);
    }
    pending.Close();
    TEngineFile target(engine.FileServices(), fileName, false);
    if (target.Exists()) target.Delete();
    pending.Rename(fileName);
  } catch (...) {
    pending.Close();
    try {
      pending.Delete();
    } catch (...) {
      // The first failure is the one reported; a pending file left behind is never read.
    }
    throw;
  }
  transactions.Release();
}

bool TDataDirectory::GetBackupInfo(const std::string& fileName, std::string& description,
                                   std::vector<std::string>& tables, double& dateTime) {
  if (IsRemote()) return backupInfoRemote(fileName, description, tables, dateTime);
  tables.clear();
  try {
    TEngineFile file(session_.Engine().FileServices(), fileName, false);
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.Open();
    checkSignature(file, session_.Engine(), fileName, GetDatabaseName());
    read64(file);  // the version: written, never checked
    uint8_t when[8];
    file.ReadBuffer(when, 8);
    dateTime = DecodeDouble(when);
    description = readName(file);
    const uint32_t count = read32(file);
    // Each name takes at least its length byte: a larger count is a damaged file.
    if (count > file.Size()) EngineRaiseError(KURA_READERR);
    for (uint32_t i = 0; i < count; ++i) tables.push_back(readName(file));
  } catch (const std::exception&) {
    tables.clear();
    return false;
  }
  return true;
}

bool TDataDirectory::Restore(const std::string& fileName, const std::vector<std::string>& tables,
                             bool progressWanted, bool logWanted) {
  if (IsRemote()) return restoreRemote(fileName, tables, progressWanted, logWanted);
  const std::string database = GetDatabaseName();
  try {
    if (inTransaction_) Commit(true);
    Log("Restore of database " + database + " started at " + backupTimeNow());
    restoreLocal(fileName, tables);
  } catch (const std::exception& error) {
    Log("Error during restore of database " + database + " - " + errorText(error));
    return false;
  }
  Log("Restore of database " + database + " completed at " + backupTimeNow());
  return true;
}

void TDataDirectory::restoreLocal(const std::string& fileName,
                                  const std::vector<std::string>& tables) {
  TDataEngine& engine = session_.Engine();
  const std::string& dataExtension = engine.Settings().TableDataExtension;
  const std::string database = GetDatabaseName();
  // The restored tables get new files: none of them may be taken back from before.
  DropRetainedTables();
  TDatabaseLock transactions(locks_.get(), &TDataDirectoryLocks::LockAllTransactions,
                             &TDataDirectoryLocks::UnlockAllTransactions);
  TEngineFile backup(engine.FileServices(), fileName, false);
  backup.SetExclusive(true);
  backup.SetReadOnly(true);
  backup.Open();
  Log("Backup file " + fileName + " read");
  TDatabaseLock writes(locks_.get(), &TDataDirectoryLocks::LockAllTables,
                       &TDataDirectoryLocks::UnlockAllTables);
  checkSignature(backup, engine, fileName, database);
  backup.Seek(1, 16);  // the version and the date-time
  readName(backup);    // the description
  const uint32_t count = read32(backup);
  if (count > backup.Size()) EngineRaiseError(KURA_READERR);
  for (uint32_t i = 0; i < count; ++i) readName(backup);
  CloseUnusedTables();

  for (uint32_t i = 0; i < count; ++i) {
    const std::string dataName = readName(backup);
    const uint32_t blobFields = read32(backup);
    const auto dataSize = static_cast<int64_t>(read64(backup));
    const std::string name = RemoveFileExtension(dataName, dataExtension);
    bool wanted = false;
    for (const std::string& listed : tables) {
      if (SameTextCompare(RemoveFileExtension(listed, dataExtension), name) == 0) wanted = true;
    }
    if (!wanted) {
      backup.SkipInStream(backup, dataSize);
      readName(backup);
      backup.SkipInStream(backup, static_cast<int64_t>(read64(backup)));
      if (blobFields > 0) {
        readName(backup);
        backup.SkipInStream(backup, static_cast<int64_t>(read64(backup)));
      }
      continue;
    }
    checkBareName(dataName, database);
    if (TDataTable* open = FindTable(name); open != nullptr) {
      if (open->OpenCount() > 0 || open->InTransactionNow()) {
        TErrorContext context;
        context.errorCode = KURA_OSEACCES;
        context.tableName = name;
        context.databaseName = database;
        EngineRaiseError(context);
      }
      // A table kept open without users lets its files go.
      open->Close(true, true);
      freeTable(*open);
    }
    Log("Starting restore of table " + name);
    // The files are written as a work table of the database's folder, which then takes the
    // table's place through the recoverable swap: a kill at any point leaves either the whole old
    // table or the whole restored one.
    // A swap of the table that a killed process left half done is settled first: the new swap
    // starts by deleting the table's backup files, which may then hold the old table.
    SettleTableSwap(*this, name);
    const std::string work = UniqueTableName();
    std::vector<std::string> workFiles;
    const auto removeWork = [&] {
      for (const std::string& path : workFiles) {
        try {
          TEngineFile file(engine.FileServices(), path, IsMemory());
          if (file.Exists()) file.Delete();
        } catch (...) {
          // A work file left behind is never read as a table file.
        }
      }
    };
    try {
      const char* kinds[] = {" (data) ", " (indexes) ", " (BLOBs) "};
      const std::string* extensions[] = {&dataExtension, &engine.Settings().TableIndexExtension,
                                         &engine.Settings().TableBlobExtension};
      for (int k = 0; k < (blobFields > 0 ? 3 : 2); ++k) {
        std::string storedName = dataName;
        int64_t size = dataSize;
        if (k > 0) {
          storedName = readName(backup);
          size = static_cast<int64_t>(read64(backup));
        }
        checkBareName(storedName, database);
        // The swap moves the files in under the names this engine gives the table's files; a
        // file stored under another name could not be swapped in recoverably.
        if (SameTextCompare(storedName, name + *extensions[k]) != 0) {
          refuseStoredName(storedName, database);
        }
        const std::string path = directory_ + storedName;
        workFiles.push_back(directory_ + ForceFileExtension(work, dataExtension, *extensions[k]));
        TEngineFile file(engine.FileServices(), workFiles.back(), IsMemory());
        file.CreateFile();
        Log("Restoring table " + name + kinds[k] + std::to_string(size) + " bytes");
        TCopyReport report{this, path};
        TCopyProgress progress{session_.ProgressPercentStep(), &TCopyReport::Report, &report};
        file.CopyOutOfStream(backup, size, progress);
        // A copy cut short in the backup file would otherwise restore a shorter file.
        if (file.Size() != size) {
          TErrorContext context;
          context.errorCode = KURA_READERR;
          context.tableName = fileName;
          context.databaseName = database;
          EngineRaiseError(context);
        }
        file.Close();
      }
      SwapTableFiles(*this, name, work, TReplacedFiles::Deleted);
    } catch (...) {
      removeWork();
      throw;
    }
    // A journal of the replaced files must never be written over the restored ones. It goes
    // only after the swap: a swap that is undone gives the old table back with its journal.
    TEngineFile journal(engine.FileServices(),
                        directory_ + name + std::string(kCommitJournalExtension), IsMemory());
    if (journal.Exists()) journal.Delete();
    Log("Restore of table " + name + " completed");
  }
  writes.Release();
  backup.Close();
  transactions.Release();
}

}  // namespace kura
