#include "engine/storage/table_file_swap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_file.h"

namespace kura {

namespace {

constexpr uint8_t kIntentMagic[4] = {'K', 'S', 'W', 'P'};
constexpr size_t kKinds = 3;  // data, index, BLOB

// The paths of one swap: the table's files, their backups and the work table's files.
struct TSwapPaths {
  TDataDirectory& database;
  std::array<std::string, kKinds> table, backup, work;
  std::string intent;

  TSwapPaths(TDataDirectory& db, const std::string& name, const std::string& workName)
      : database(db) {
    const TEngineSettings& s = db.Session().Engine().Settings();
    const std::string* ext[kKinds][2] = {{&s.TableDataExtension, &s.TableDataBackupExtension},
                                         {&s.TableIndexExtension, &s.TableIndexBackupExtension},
                                         {&s.TableBlobExtension, &s.TableBlobBackupExtension}};
    auto path = [&](const std::string& base, const std::string& extension) {
      return db.Directory() + ForceFileExtension(base, s.TableDataExtension, extension);
    };
    for (size_t k = 0; k < kKinds; ++k) {
      table[k] = path(name, *ext[k][0]);
      backup[k] = path(name, *ext[k][1]);
      if (!workName.empty()) work[k] = path(workName, *ext[k][0]);
    }
    intent = path(name, kTableSwapExtension);
  }
  TEngineFile file(const std::string& p) const {
    return TEngineFile(database.Session().Engine().FileServices(), p, database.IsMemory());
  }
  bool exists(const std::string& p) const { return file(p).Exists(); }
  void rename(const std::string& from, const std::string& to) const { file(from).Rename(to); }
  void remove(const std::string& p) const {
    TEngineFile f = file(p);
    if (f.Exists()) f.Delete();
  }
};

// Which kinds of file a table has, one bit each.
uint8_t kindsOf(const TSwapPaths& paths, const std::array<std::string, kKinds>& files) {
  uint8_t mask = 0;
  for (size_t k = 0; k < kKinds; ++k) {
    if (paths.exists(files[k])) mask |= static_cast<uint8_t>(1u << k);
  }
  return mask;
}

// Puts the old files back under the table's names; the work table's files that were moved in go
// back to the work names first. Every step is tried: one that fails does not keep the others.
void undoSwap(const TSwapPaths& p, uint8_t oldKinds) {
  for (size_t k = 0; k < kKinds; ++k) {
    try {
      const bool old = (oldKinds >> k) & 1u;
      if (old && !p.exists(p.backup[k])) continue;  // never moved: the table's file is the old one
      if (p.exists(p.table[k]) && !p.work[k].empty() && !p.exists(p.work[k])) {
        p.rename(p.table[k], p.work[k]);
      }
      if (old) p.rename(p.backup[k], p.table[k]);
    } catch (const EKuraEngineError&) {
    }
  }
}

void writeIntent(TEngineFile& intent, bool keepBackup, uint8_t oldKinds, uint8_t newKinds,
                 const std::string& work) {
  // Sized once and filled in place: magic, three flag bytes, then the work table's name.
  std::vector<uint8_t> bytes(7 + work.size());
  std::copy(kIntentMagic, kIntentMagic + 4, bytes.begin());
  bytes[4] = keepBackup ? 1 : 0;
  bytes[5] = oldKinds;
  bytes[6] = newKinds;
  std::copy(work.begin(), work.end(), bytes.begin() + 7);
  intent.WriteBufferAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  intent.Flush();
}

}  // namespace

void SwapTableFiles(TDataDirectory& database, const std::string& table, const std::string& work,
                    bool keepBackup) {
  TSwapPaths p(database, table, work);
  // Older backups go first: from here on every backup file belongs to this swap.
  for (const std::string& backup : p.backup) p.remove(backup);
  const uint8_t oldKinds = kindsOf(p, p.table);
  const uint8_t newKinds = kindsOf(p, p.work);
  TEngineFile intent = p.file(p.intent);
  intent.CreateFile();
  try {
    writeIntent(intent, keepBackup, oldKinds, newKinds, work);
    try {
      for (size_t k = 0; k < kKinds; ++k) {
        if ((oldKinds >> k) & 1u) p.rename(p.table[k], p.backup[k]);
      }
      for (size_t k = 0; k < kKinds; ++k) {
        if ((newKinds >> k) & 1u) p.rename(p.work[k], p.table[k]);
      }
    } catch (...) {
      undoSwap(p, oldKinds);
      throw;
    }
  } catch (...) {
    intent.Close();
    p.remove(p.intent);
    throw;
  }
  intent.Close();
  if (!keepBackup) {
    for (const std::string& backup : p.backup) p.remove(backup);
  }
  p.remove(p.intent);
}

void SettleTableSwap(TDataDirectory& database, const std::string& table) {
  TSwapPaths named(database, table, {});
  TEngineFile intent = named.file(named.intent);
  if (!intent.Exists()) return;
  // Held exclusively by a swap that runs: the open fails with 11013, which the caller reports.
  intent.SetExclusive(true);
  intent.Open();
  std::vector<uint8_t> bytes(static_cast<size_t>(intent.Size()));
  intent.ReadBufferAt(0, bytes.data(), static_cast<int64_t>(bytes.size()), true);
  intent.Close();
  if (bytes.size() < 7 || !std::equal(kIntentMagic, kIntentMagic + 4, bytes.begin())) {
    // Killed before the record was complete: no file was renamed yet.
    named.remove(named.intent);
    return;
  }
  const bool keepBackup = bytes[4] != 0;
  const uint8_t oldKinds = bytes[5];
  const uint8_t newKinds = bytes[6];
  TSwapPaths p(database, table, std::string(bytes.begin() + 7, bytes.end()));
  bool complete = true;
  for (size_t k = 0; k < kKinds; ++k) {
    if (((newKinds >> k) & 1u) && (p.exists(p.work[k]) || !p.exists(p.table[k]))) complete = false;
  }
  if (complete) {
    if (!keepBackup) {
      for (const std::string& backup : p.backup) p.remove(backup);
    }
  } else {
    undoSwap(p, oldKinds);
    for (size_t k = 0; k < kKinds; ++k) {
      if (((oldKinds >> k) & 1u) == 0 || p.exists(p.table[k])) p.remove(p.work[k]);
    }
  }
  p.remove(p.intent);
}

}  // namespace kura
