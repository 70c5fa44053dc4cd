#include "engine/storage/database/table_file_swap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/tables/commit_journal.h"

namespace kura {

namespace {

// The intent record: magic, what becomes of the replaced files, the kinds of file of both
// tables, the work table's name, a 0 byte, then the aside name. A record with
// the first magic was written before the replaced files were set aside: they went straight to
// the backup names, which the record's keep flag then kept or deleted.
constexpr uint8_t kIntentMagic[4] = {'K', 'S', 'W', '2'};
constexpr uint8_t kBackupIntentMagic[4] = {'K', 'S', 'W', 'P'};
constexpr size_t kKinds = 3;  // data, index, BLOB

// The paths of one swap: the table's files, the names the replaced files take aside and are
// kept under, the work table's files and both journals.
struct TSwapPaths {
  TDataDirectory& database;
  std::array<std::string, kKinds> table, aside, kept, work;
  std::string intent, tableJournal, workJournal;

  TSwapPaths(TDataDirectory& db, const std::string& name, const std::string& workName,
             const std::string& asideName, TReplacedFiles replaced)
      : database(db) {
    const TEngineSettings& s = db.Session().Engine().Settings();
    const std::string* ext[kKinds][3] = {
        {&s.TableDataExtension, &s.TableDataBackupExtension, &s.TableDataUpgradeExtension},
        {&s.TableIndexExtension, &s.TableIndexBackupExtension, &s.TableIndexUpgradeExtension},
        {&s.TableBlobExtension, &s.TableBlobBackupExtension, &s.TableBlobUpgradeExtension}};
    for (size_t k = 0; k < kKinds; ++k) {
      table[k] = path(name, *ext[k][0]);
      if (!workName.empty()) work[k] = path(workName, *ext[k][0]);
      if (!asideName.empty()) aside[k] = path(asideName, *ext[k][1]);
      if (replaced != TReplacedFiles::Deleted) {
        kept[k] = path(name, *ext[k][replaced == TReplacedFiles::Backup ? 1 : 2]);
      }
    }
    intent = path(name, kTableSwapExtension);
    tableJournal = path(name, std::string(kCommitJournalExtension));
    if (!workName.empty()) workJournal = path(workName, std::string(kCommitJournalExtension));
  }
  std::string path(const std::string& base, const std::string& extension) const {
    const TEngineSettings& s = database.Session().Engine().Settings();
    return database.Directory() + ForceFileExtension(base, s.TableDataExtension, extension);
  }
  TEngineFile file(const std::string& p) const {
    return TEngineFile(database.Session().Engine().FileServices(), p, database.IsMemory());
  }
  bool exists(const std::string& p) const { return file(p).Exists(); }
  void rename(const std::string& from, const std::string& to) const { file(from).Rename(to); }
  void remove(const std::string& p) const {
    if (p.empty()) return;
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

// A name for the replaced files that none of the three files has: the work table's name, with a
// number after it when files of an earlier swap that could not be kept still hold that name.
std::string asideNameOf(TDataDirectory& database, const std::string& table,
                        const std::string& work) {
  const std::string base =
      ExtractFileNameNoExt(work, database.Session().Engine().Settings().TableDataExtension);
  for (uint32_t n = 0;; ++n) {
    const std::string name = n == 0 ? base : base + "_" + std::to_string(n);
    TSwapPaths p(database, table, {}, name, TReplacedFiles::Deleted);
    if (kindsOf(p, p.aside) == 0) return name;
  }
}

// Puts the old files back under the table's names; the work table's files that were moved in go
// back to the work names first. Every step is tried: one that fails does not keep the others.
void undoSwap(const TSwapPaths& p, uint8_t oldKinds) {
  for (size_t k = 0; k < kKinds; ++k) {
    try {
      const bool old = (oldKinds >> k) & 1u;
      if (old && !p.exists(p.aside[k])) continue;  // never moved: the table's file is the old one
      if (p.exists(p.table[k]) && !p.work[k].empty() && !p.exists(p.work[k])) {
        p.rename(p.table[k], p.work[k]);
      }
      if (old) p.rename(p.aside[k], p.table[k]);
    } catch (const EKuraEngineError&) {
    }
  }
}

// With the new files in place: the journals of the replaced files and of the work table go, the
// replaced files are deleted or take their kept names. Answers the files that stay aside.
std::vector<std::string> finishSwap(const TSwapPaths& p) {
  std::vector<std::string> left;
  for (const std::string& journal : {p.tableJournal, p.workJournal}) {
    try {
      p.remove(journal);
    } catch (const EKuraEngineError&) {
      left.push_back(journal);
    }
  }
  for (size_t k = 0; k < kKinds; ++k) {
    if (!p.exists(p.aside[k])) continue;
    try {
      if (p.kept[k].empty()) {
        p.remove(p.aside[k]);
      } else {
        p.remove(p.kept[k]);  // an earlier set of the same kind is replaced
        p.rename(p.aside[k], p.kept[k]);
      }
    } catch (const EKuraEngineError&) {
      left.push_back(p.aside[k]);
    }
  }
  return left;
}

void writeIntent(TEngineFile& intent, TReplacedFiles replaced, uint8_t oldKinds, uint8_t newKinds,
                 const std::string& work, const std::string& aside) {
  // Sized once and filled in place; names hold no 0 byte.
  std::vector<uint8_t> bytes(8 + work.size() + aside.size(), 0);
  std::copy(kIntentMagic, kIntentMagic + 4, bytes.begin());
  bytes[4] = static_cast<uint8_t>(replaced);
  bytes[5] = oldKinds;
  bytes[6] = newKinds;
  std::copy(work.begin(), work.end(), bytes.begin() + 7);
  std::copy(aside.begin(), aside.end(),
            bytes.begin() + 8 + static_cast<std::ptrdiff_t>(work.size()));
  intent.WriteBufferAt(0, bytes.data(), static_cast<int64_t>(bytes.size()));
  intent.Flush();
}

}  // namespace

std::string LeftAsideLine(const std::string& path) {
  return "The replaced file could not be renamed or deleted and stays as " + path;
}

std::vector<std::string> SwapTableFiles(TDataDirectory& database, const std::string& table,
                                        const std::string& work, TReplacedFiles replaced) {
  const std::string aside = asideNameOf(database, table, work);
  TSwapPaths p(database, table, work, aside, replaced);
  const uint8_t oldKinds = kindsOf(p, p.table);
  const uint8_t newKinds = kindsOf(p, p.work);
  TEngineFile intent = p.file(p.intent);
  intent.CreateFile();
  try {
    writeIntent(intent, replaced, oldKinds, newKinds, work, aside);
    try {
      for (size_t k = 0; k < kKinds; ++k) {
        if ((oldKinds >> k) & 1u) p.rename(p.table[k], p.aside[k]);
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
  std::vector<std::string> left = finishSwap(p);
  // The swap is complete: a record left behind would only be settled as complete again.
  try {
    p.remove(p.intent);
  } catch (const EKuraEngineError&) {
    left.push_back(p.intent);
  }
  return left;
}

void SettleTableSwap(TDataDirectory& database, const std::string& table) {
  TSwapPaths named(database, table, {}, {}, TReplacedFiles::Deleted);
  TEngineFile intent = named.file(named.intent);
  if (!intent.Exists()) return;
  // Held exclusively by a swap that runs: the open fails with 11013, which the caller reports.
  intent.SetExclusive(true);
  intent.Open();
  std::vector<uint8_t> bytes(static_cast<size_t>(intent.Size()));
  intent.ReadBufferAt(0, bytes.data(), static_cast<int64_t>(bytes.size()), true);
  intent.Close();
  const bool current =
      bytes.size() >= 8 && std::equal(kIntentMagic, kIntentMagic + 4, bytes.begin());
  const bool older =
      bytes.size() >= 7 && std::equal(kBackupIntentMagic, kBackupIntentMagic + 4, bytes.begin());
  const auto end = current ? std::find(bytes.begin() + 7, bytes.end(), uint8_t{0}) : bytes.end();
  if ((!current && !older) || (current && (end == bytes.end() || end + 1 == bytes.end()))) {
    // Killed before the record was complete: no file was renamed yet.
    named.remove(named.intent);
    return;
  }
  const uint8_t oldKinds = bytes[5];
  const uint8_t newKinds = bytes[6];
  std::string work, aside;
  TReplacedFiles replaced = TReplacedFiles::Deleted;
  if (current) {
    replaced = static_cast<TReplacedFiles>(std::min<uint8_t>(bytes[4], 2));
    work.assign(bytes.begin() + 7, end);
    aside.assign(end + 1, bytes.end());
  } else {
    // The replaced files went to the backup names; the keep flag decided whether they stay.
    replaced = bytes[4] != 0 ? TReplacedFiles::Backup : TReplacedFiles::Deleted;
    work.assign(bytes.begin() + 7, bytes.end());
    aside = table;
  }
  TSwapPaths p(database, table, work, aside, replaced);
  if (!current && replaced == TReplacedFiles::Backup) p.kept = p.aside;  // nothing to rename
  bool complete = true;
  for (size_t k = 0; k < kKinds; ++k) {
    if (((newKinds >> k) & 1u) && (p.exists(p.work[k]) || !p.exists(p.table[k]))) complete = false;
  }
  if (complete) {
    if (p.kept == p.aside) {
      p.remove(p.tableJournal);
      p.remove(p.workJournal);
    } else {
      finishSwap(p);  // files that cannot take their kept names stay aside
    }
  } else {
    undoSwap(p, oldKinds);
    for (size_t k = 0; k < kKinds; ++k) {
      if (((oldKinds >> k) & 1u) == 0 || p.exists(p.table[k])) p.remove(p.work[k]);
    }
    p.remove(p.workJournal);
  }
  p.remove(p.intent);
}

}  // namespace kura
