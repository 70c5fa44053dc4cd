// TDataSession: opening and closing databases, local and remote.
#include "engine/library/handle_objects.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/remote/remote_codes.h"
#include "platform/os_identity.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

// Keeps the session's list of databases, in which a database's handle is its slot number plus one.
// Opening looks for a match in the list first and adds a reference to it, so a new object is made
// only when nothing matches. Closing drops a reference, and the last one empties the slot, which a
// later open may fill again. A remote session also exchanges a request with its server unless the
// caller forbids it. One private database can be held with a reference of its own, so that it can
// be found again without a search.
std::string trimmedText(std::string_view text) { return std::string(TrimBlanks(text)); }

// The databases a session holds at most, as a handle container holds its objects.
constexpr size_t kMaxSessionDatabases = 512;

}  // namespace

TDataDirectory& TDataSession::OpenDatabase(const std::string& name, const std::string& directory,
                                           bool keepTablesOpen, bool noRequest, bool matchName) {
  std::string trimmedName = trimmedText(name);
  auto byName = [&](const TDataDirectory& database) {
    return SameTextCompare(TrimBlanks(database.Name()), trimmedName) == 0;
  };
  // Before a new database is made: a full session refuses it.
  auto checkRoom = [&] {
    // A list of 512 slots still has room if one of them was emptied by a close.
    if (databases_.size() < kMaxSessionDatabases) return;
    for (const auto& entry : databases_) {
      if (!entry) return;
    }
    RaiseHandleCapacityExceeded(static_cast<int32_t>(kMaxSessionDatabases));
  };
  auto add = [&](std::unique_ptr<TDataDirectory> database) -> TDataDirectory& {
    ++databasesAdded_;
    database->AddReference();
    database->SetKeepTablesOpen(keepTablesOpen);
    // The first empty slot is reused so that the handles of the others stay put: with slots 1 and
    // 3 in use, the new database gets handle 2.
    for (auto& entry : databases_) {
      if (!entry) {
        entry = std::move(database);
        return *entry;
      }
    }
    databases_.push_back(std::move(database));
    return *databases_.back();
  };
  if (sessionType_ == stRemote) {
    if (noRequest) {
      for (auto& entry : databases_) {
        if (entry && byName(*entry)) {
          entry->AddReference();
          return *entry;
        }
      }
      checkRoom();
      return add(std::make_unique<TDataDirectory>(*this, "", trimmedName));
    }
    // Room is checked before the request, so a full session raises before the server has opened
    // anything.
    bool known = false;
    for (auto& entry : databases_) known = known || (entry && byName(*entry));
    if (!known) checkRoom();
    // Held until the reply has been read, since the outermost unlock shrinks the reply buffer.
    TRemoteLock lock(*this);
    SetRequestCode(REQUEST_OPENDATADIR);
    BeginRequest();
    WriteString(name);
    if (serverVersion_ >= kVersionKeepTablesOpen) request_.WriteUInt8(keepTablesOpen ? 1 : 0);
    PackRequest();
    Execute();
    CheckReply();
    // The request goes out even for a name already listed; the existing entry is then used and the
    // handle in the reply is left unread.
    for (auto& entry : databases_) {
      if (entry && byName(*entry)) {
        entry->AddReference();
        return *entry;
      }
    }
    auto database = std::make_unique<TDataDirectory>(*this, "", trimmedName);
    database->SetServerHandle(reply_.ReadUInt32());
    database->SetLockFileDisabled(reply_.ReadBool());
    return add(std::move(database));
  }
  std::string folder = trimmedText(directory);
  if (folder.empty() && IsMemoryDatabaseName(trimmedName)) folder = memoryFolder_;
  if (folder.empty() && !IsMemoryDatabaseName(trimmedName)) folder = trimmedText(GetCurrentDir());
  folder = IncludeTrailingBackslash(folder);
  for (auto& entry : databases_) {
    if (!entry) continue;
    if (SameTextCompare(TrimBlanks(entry->Directory()), folder) != 0) continue;
    // Without matchName, the first database in the same folder is returned whatever its name.
    if (matchName && !byName(*entry)) continue;
    entry->AddReference();
    return *entry;
  }
  checkRoom();
  return add(std::make_unique<TDataDirectory>(*this, folder, trimmedName));
}

void TDataSession::CloseDatabase(TDataDirectory* database, bool noRequest) {
  uint32_t handle = HandleOfDatabase(database);
  // A null or unlisted pointer gives handle 0 and is rejected before it is dereferenced.
  if (handle == 0 || database->References() == 0) return;
  if (!database->ReleaseReference() || database->Closing()) return;
  // The slot is emptied first, so the handle finds nothing while the tables close; the object
  // lives until this method returns.
  std::unique_ptr<TDataDirectory> owned = std::move(databases_[handle - 1]);
  if (sessionType_ == stRemote && !noRequest) {
    try {
      TRemoteLock lock(*this);
      SetRequestCode(REQUEST_CLOSEDATADIR);
      BeginRequest();
      request_.WriteUInt32(owned->ServerHandle());
      PackRequest();
      Execute();
    } catch (...) {
      // Closing never fails: the server frees the database with the session at the latest.
    }
  }
  owned->CloseAll();
}

void TDataSession::KeepPrivateDatabase(TDataDirectory& database, const std::string& folder) {
  if (keptPrivateDatabase_ != &database) {
    // Keeping the same database again adds no second reference and only renews the folder and the
    // count.
    database.AddReference();
    ReleasePrivateDatabase();
    keptPrivateDatabase_ = &database;
  }
  keptPrivateFolder_ = folder;
  keptPrivateAfter_ = databasesAdded_;
}

// Any database added since the last keep makes this return null, which also rules out a new object
// at the address of a freed one.
TDataDirectory* TDataSession::KeptPrivateDatabase(const std::string& folder) const {
  TDataDirectory* kept = keptPrivateDatabase_;
  if (kept == nullptr || sessionType_ == stRemote || keptPrivateAfter_ != databasesAdded_ ||
      folder != keptPrivateFolder_ || HandleOfDatabase(kept) == 0)
    return nullptr;
  return kept;
}

void TDataSession::ReleasePrivateDatabase() {
  TDataDirectory* kept = keptPrivateDatabase_;
  keptPrivateDatabase_ = nullptr;
  if (kept == nullptr || HandleOfDatabase(kept) == 0) return;
  try {
    CloseDatabase(kept);
  } catch (...) {
    // Releasing a reference of a local database does not fail; the session frees it at its end.
  }
}

// The databases stay listed, with their handles and references unchanged.
void TDataSession::CloseAllDatabases() {
  for (auto& entry : databases_) {
    if (entry) entry->CloseAll();
  }
}

TDataDirectory* TDataSession::DatabaseByHandle(uint32_t handle) const {
  if (handle == 0 || handle > databases_.size()) return nullptr;
  return databases_[handle - 1].get();
}

uint32_t TDataSession::HandleOfDatabase(const TDataDirectory* database) const {
  for (size_t i = 0; i < databases_.size(); ++i) {
    // Empty slots hold null, so without the null test a null pointer would match one of them.
    if (databases_[i].get() == database && database != nullptr) return static_cast<uint32_t>(i + 1);
  }
  return 0;
}

}  // namespace kura
