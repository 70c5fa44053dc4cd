#include "engine/storage/database/data_directory.h"

#include <algorithm>
#include <cstdlib>

#include "engine/library/engine_error.h"
#include "engine/library/paths.h"
#include "engine/library/text_scan.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/file_registry.h"
#include "engine/storage/remote/remote_codes.h"
#include "platform/os_error_codes.h"
#include "platform/os_identity.h"
#include "platform/os_locale.h"

namespace kura {

namespace {

constexpr size_t kMaxNameLength = 60;

std::string cutName(const std::string& name) { return name.substr(0, kMaxNameLength); }

// The name a table is listed under: the part of the trimmed name after its last "\" or ":",
// without the data files' extension, cut to the longest table name. A name with no blank at its
// ends and no ".", "\" or ":" (as a statement names its tables) is taken as it is, unparsed.
std::string listedTableName(const std::string& name, const std::string& extension) {
  const bool plain = std::none_of(name.begin(), name.end(),
                                  [](char c) { return c == '.' || c == '\\' || c == ':'; }) &&
                     (name.empty() || (!IsBlankChar(name.front()) && !IsBlankChar(name.back())));
  return plain ? cutName(name) : cutName(ExtractFileNameNoExt(name, extension));
}

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& session, const std::string& directory,
                               const std::string& name)
    : session_(session), name_(cutName(name)) {
  std::string trimmed(TrimBlanks(directory));
  directory_ = IncludeTrailingBackslash(trimmed);
  folderName_ = ExcludeTrailingBackslash(directory_);
  if (!IsRemote()) {
    TDataEngine& engine = session.Engine();
    locks_ = std::make_unique<TDataDirectoryLocks>(engine.FileServices(), engine.Settings(),
                                                   engine.LockLayout(), GetDatabaseName(),
                                                   directory_, IsMemory());
    locks_->OpenListingOnDemand([this] { return GetTableNames(); });
    lockFileDisabled_ = locks_->Disabled();
  }
}

TDataDirectory::~TDataDirectory() {
  FreeStatements();
  freeCursors();
  try {
    CloseAll();
  } catch (...) {
    // Freeing goes on: the tables below release their locks as they go.
  }
  freeing_ = true;
  transactionTables_.clear();
  retained_.clear();
  keptResult_.reset();
  while (!tables_.empty()) tables_.pop_back();
  locks_.reset();
}

TCursorLease TDataDirectory::LeaseCursor(bool attachToServerCursor) {
  return TCursorLease(*this, CreateCursor(attachToServerCursor));
}

TCursorLease::~TCursorLease() {
  if (cursor_ != nullptr) database_->FreeCursor(cursor_);
}

void TDataDirectory::CloseAll() {
  freeCursors();
  DropRetainedTables();
  closing_ = true;
  try {
    if (!IsRemote()) Rollback(true);
  } catch (...) {
    closing_ = false;
    throw;
  }
  closing_ = false;
}

const std::string& TDataDirectory::GetDatabaseName() const {
  return IsRemote() ? name_ : folderName_;
}

bool TDataDirectory::IsMemory() const { return IsMemoryDatabaseName(name_); }

bool TDataDirectory::IsRemote() const { return session_.SessionType() == stRemote; }

std::vector<std::string> TDataDirectory::GetTableNames() {
  std::vector<std::string> names;
  if (IsRemote()) {
    TRemoteLock lock(session_);
    beginRequest(REQUEST_GETTABLENAMES);
    session_.PackRequest();
    Execute();
    session_.CheckReply();
    TRemoteMessage& reply = session_.GetReplyBuffer();
    uint32_t count = reply.ReadUInt32();
    for (uint32_t i = 0; i < count; ++i) names.push_back(reply.ReadString());
    return names;
  }
  const std::string& extension = session_.Engine().Settings().TableDataExtension;
  session_.Engine().GetFileList(IsMemory(), directory_ + "*" + extension, names, false, false);
  if (!IsMemory()) {
    // Scratch tables of this folder whose files are kept in memory.
    std::vector<std::string> held;
    session_.Engine().GetFileList(true, directory_ + "*" + extension, held, false, false);
    if (!held.empty()) {
      names.insert(names.end(), held.begin(), held.end());
      std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return CompareFileNames(a, b) < 0;
      });
    }
  }
  return names;
}

bool TDataDirectory::FindTable(const std::string& name, size_t& index) const {
  // The first table not ordered before the name, found by halving; the comparison that placed
  // the upper bound last also tells whether that table bears the name, so no second one is made.
  const std::string_view key = TrimBlanks(name);
  size_t low = 0;
  size_t high = tables_.size();
  bool same = false;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int order = SameTextCompare(TrimBlanks(tables_[middle]->TableName()), key);
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
      same = order == 0;
    }
  }
  index = low;
  return same;
}

TDataTable* TDataDirectory::FindTable(const std::string& name) const {
  size_t index = 0;
  return FindTable(name, index) ? tables_[index].get() : nullptr;
}

bool TDataDirectory::TableExists(const std::string& name, bool openOnly, bool tempExtension,
                                 bool onDisk) {
  const TEngineSettings& settings = session_.Engine().Settings();
  const std::string& extension =
      tempExtension ? settings.TableDataTempExtension : settings.TableDataExtension;
  const std::string bare = ExtractFileNameNoExt(name, extension);
  if (FindTable(cutName(bare)) != nullptr) return true;
  if (openOnly) return false;
  if (IsRemote()) {
    TRemoteLock lock(session_);
    beginRequest(REQUEST_TABLEEXISTS);
    session_.WriteString(name);
    session_.PackRequest();
    Execute();
    session_.CheckReply();
    return session_.GetReplyBuffer().ReadBool();
  }
  return tableFileExists(directory_ + ForceFileExtension(bare, extension, extension), onDisk);
}

bool TDataDirectory::tableFileExists(const std::string& path, bool onDisk) {
  // A disk database may also hold scratch tables whose files are kept in memory.
  return session_.Engine().FileExists(path, true) ||
         (onDisk && !IsMemory() && session_.Engine().FileExists(path, false));
}

namespace {

// Whether extension, the extension of data files, is a plain one (a dot and no further dot, path
// delimiter or blank) that the temporary data files share: a name of digits with it appended then
// has the digits for its bare name and is its own file name in the folder.
bool plainDataExtension(const TEngineSettings& settings) {
  const std::string& extension = settings.TableDataExtension;
  return extension.size() > 1 && extension[0] == '.' &&
         extension.find_first_of(".\\: \t", 1) == std::string::npos &&
         settings.TableDataTempExtension == extension;
}

}  // namespace

std::string TDataDirectory::UniqueTableName(bool onDisk) {
  std::string prefix = std::to_string(GetThreadID()).substr(0, 5);
  const TEngineSettings& settings = session_.Engine().Settings();
  const std::string& extension = settings.TableDataExtension;
  // With a plain extension a candidate's bare name is its digits and its file is the candidate
  // in the folder: asked as TableExists asks, without working them out of it again.
  const bool plain = !IsRemote() && plainDataExtension(settings);
  for (uint32_t i = 0; i <= 0xFFFF; ++i) {
    std::string bare = prefix + std::to_string(i);
    std::string candidate = bare + extension;
    const bool taken = plain ? FindTable(cutName(bare)) != nullptr ||
                                   tableFileExists(directory_ + candidate, onDisk)
                             : TableExists(candidate, false, true, onDisk);
    if (!taken) return candidate;
  }
  return prefix + "0" + extension;
}

void TDataDirectory::CheckWritable(const std::string& name) const {
  if (!lockFileDisabled_) return;
  TErrorContext context;
  context.errorCode = KURA_OSEACCES;
  context.tableName = name;
  context.databaseName = GetDatabaseName();
  EngineRaiseError(context);
}

void TDataDirectory::insertTable(std::unique_ptr<TDataTable> table) {
  size_t index = 0;
  FindTable(table->TableName(), index);
  tables_.insert(tables_.begin() + static_cast<std::ptrdiff_t>(index), std::move(table));
}

void TDataDirectory::freeTable(TDataTable& table) {
  if (freeing_) return;
  auto found =
      std::find_if(tables_.begin(), tables_.end(),
                   [&](const std::unique_ptr<TDataTable>& t) { return t.get() == &table; });
  if (found != tables_.end()) tables_.erase(found);
}

std::unique_ptr<TDataTable> TDataDirectory::unlistTable(TDataTable& table) {
  auto found =
      std::find_if(tables_.begin(), tables_.end(),
                   [&](const std::unique_ptr<TDataTable>& t) { return t.get() == &table; });
  if (found == tables_.end()) return nullptr;
  std::unique_ptr<TDataTable> unlisted = std::move(*found);
  tables_.erase(found);
  return unlisted;
}

void TDataDirectory::keepRetained(TDataTable& table) {
  std::unique_ptr<TDataTable> kept = unlistTable(table);
  if (kept == nullptr) return;
  // One retained table per name: an older one of the name would hold stale files.
  DropRetainedTables(kept->TableName());
  retained_.push_back(std::move(kept));
  if (retained_.size() > kMaxRetainedTables) retained_.erase(retained_.begin());
}

void TDataDirectory::keepResult(TDataTable& table) {
  if (freeing_) return;
  std::unique_ptr<TDataTable> kept = unlistTable(table);
  // The older one lets its hidden files go.
  if (kept != nullptr) keptResult_ = std::move(kept);
}

std::unique_ptr<TDataTable> TDataDirectory::takeRetained(const std::string& bare) {
  for (auto it = retained_.begin(); it != retained_.end(); ++it) {
    if (SameTextCompare(TrimBlanks((*it)->TableName()), TrimBlanks(bare)) != 0) continue;
    std::unique_ptr<TDataTable> kept = std::move(*it);
    retained_.erase(it);
    return kept;
  }
  return nullptr;
}

void TDataDirectory::DropRetainedTables(const std::string& name) {
  if (name.empty()) {
    retained_.clear();
    keptResult_.reset();
    return;
  }
  takeRetained(name).reset();
}

namespace {

[[noreturn]] void raiseInUse(const std::string& table, const std::string& database,
                             uint16_t code = KURA_OSEACCES) {
  TErrorContext context;
  context.errorCode = code;
  context.tableName = table;
  context.databaseName = database;
  EngineRaiseError(context);
}

}  // namespace

TDataTable& TDataDirectory::CreateTable(const std::string& name, const TTableCreateParams& params,
                                        bool exclusive, bool temporary) {
  CheckWritable(name);
  std::string bare = listedTableName(name, session_.Engine().Settings().TableDataExtension);
  DropRetainedTables(bare);
  TDataTable* table = FindTable(bare);
  std::unique_ptr<TDataTable> made;
  if (table != nullptr) {
    if (table->OpenCount() > 0 || table->InTransactionNow()) raiseInUse(name, GetDatabaseName());
    // A table kept open with no user lets go of its files before they are made anew.
    table->Close(true, true);
  } else {
    made = std::make_unique<TDataTable>(*this, bare);
    table = made.get();
  }
  table->SetExclusive(exclusive);
  table->SetTemporary(temporary);
  table->CreateFiles(params);
  if (made) insertTable(std::move(made));
  return *table;
}

TDataTable* TDataDirectory::NewResultTable(const std::string& name, const std::string& displayName,
                                           const TTableFileTemplate* shape) {
  std::string bare = listedTableName(name, session_.Engine().Settings().TableDataExtension);
  if (lockFileDisabled_ || FindTable(bare) != nullptr) return nullptr;
  // As an exclusive open, the files of a retained table of that name are let go first.
  if (!retained_.empty()) DropRetainedTables(bare);
  std::unique_ptr<TDataTable> made;
  if (keptResult_ != nullptr && shape != nullptr && keptResult_->FileTemplate() == shape &&
      keptResult_->HiddenFilesReusable()) {
    made = std::move(keptResult_);
    made->SetTableName(bare);
    made->SetDisplayName(displayName);
  } else {
    made = std::make_unique<TDataTable>(*this, bare, displayName);
  }
  made->SetExclusive(true);
  made->SetTemporary(false);
  made->SetScratch(true);
  made->SetReadOnly(false);
  TDataTable* table = made.get();
  insertTable(std::move(made));
  return table;
}

TDataTable& TDataDirectory::OpenTable(const std::string& name, const std::string& displayName,
                                      bool exclusive, bool verifyHeaders, bool noReference,
                                      bool temporary, bool sqlCursor, bool sqlResultCursor) {
  std::string bare = listedTableName(name, session_.Engine().Settings().TableDataExtension);
  bool plainCursor = sqlCursor == sqlResultCursor;
  TDataTable* table = FindTable(bare);
  if (table == nullptr && !retained_.empty()) {
    std::unique_ptr<TDataTable> kept = takeRetained(bare);
    // Only a shared open of the same files as the retained table's takes them back; anything
    // else opens them anew.
    bool scratch = sqlResultCursor && !sqlCursor;
    if (kept && !noReference && !exclusive && !temporary && !scratch && kept->TableName() == bare) {
      kept->SetDisplayName(displayName);
      kept->SetReadOnly(lockFileDisabled_);
      table = kept.get();
      insertTable(std::move(kept));
    }
  }
  if (table != nullptr) {
    if (noReference) return *table;
    if (table->OpenCount() > 0 || table->InTransactionNow() || keepTablesOpen_) {
      if ((table->Exclusive() || exclusive) &&
          (table->OpenCount() > 0 || !table->InTransactionNow())) {
        raiseInUse(displayName.empty() ? bare : displayName, GetDatabaseName());
      }
      table->Open(false, verifyHeaders);
      if (plainCursor) table->AddCursorRef();
      return *table;
    }
    table->SetExclusive(exclusive);
    table->SetTemporary(temporary);
    table->Open(false, verifyHeaders);
    if (plainCursor) table->AddCursorRef();
    if (inTransaction_ && !restricted_ && !sqlResultCursor) table->StartTransaction(false);
    return *table;
  }
  auto made = std::make_unique<TDataTable>(*this, bare, displayName);
  made->SetExclusive(exclusive);
  made->SetTemporary(temporary);
  // The result table of a canned SQL result is the one kind opened by a result cursor alone.
  made->SetScratch(sqlResultCursor && !sqlCursor);
  made->SetReadOnly(lockFileDisabled_);
  made->Open(noReference, verifyHeaders);
  if (!noReference && plainCursor) made->AddCursorRef();
  if (inTransaction_ && !restricted_ && !sqlResultCursor) made->StartTransaction(false);
  table = made.get();
  insertTable(std::move(made));
  return *table;
}

void TDataDirectory::CloseTable(TDataTable& table, bool discardTemporary, bool noReference,
                                bool sqlCursor, bool sqlResultCursor) {
  // The object itself is at hand: it is looked for among the listed ones, not by its name.
  if (std::none_of(tables_.begin(), tables_.end(),
                   [&](const std::unique_ptr<TDataTable>& t) { return t.get() == &table; })) {
    raiseInUse(table.GetDisplayName(), GetDatabaseName(), KURA_OSENOENT);
  }
  if (noReference) {
    table.Close(discardTemporary, true);
    if (table.OpenCount() == 0 && !table.InTransactionNow()) freeTable(table);
    return;
  }
  if (table.OpenCount() > 0) table.Close(discardTemporary, false);
  if (table.OpenCount() == 0 && !table.InTransactionNow() &&
      (!keepTablesOpen_ || table.Exclusive())) {
    if (table.Retained()) {
      if (sqlCursor == sqlResultCursor) table.ReleaseCursorRef();
      keepRetained(table);
    } else if (table.FilesHidden()) {
      keepResult(table);
    } else {
      freeTable(table);
    }
  } else if (sqlCursor == sqlResultCursor) {
    table.ReleaseCursorRef();
  }
}

void TDataDirectory::onClosedTable(const std::string& name,
                                   const std::function<void(TDataTable&)>& work) {
  CheckWritable(name);
  std::string bare = listedTableName(name, session_.Engine().Settings().TableDataExtension);
  DropRetainedTables(bare);
  size_t index = 0;
  if (FindTable(bare, index)) {
    TDataTable& table = *tables_[index];
    if (table.OpenCount() > 0) raiseInUse(name, GetDatabaseName());
    table.Close(true, true);
    work(table);
    // The object no longer names files of this database: it leaves the list, so that a later
    // open under either name reaches the right files.
    freeTable(table);
    return;
  }
  TDataTable temporaryTable(*this, bare);
  work(temporaryTable);
}

void TDataDirectory::RenameTable(const std::string& name, TDataDirectory& target,
                                 const std::string& newName, bool backupNames) {
  target.DropRetainedTables(
      listedTableName(newName, session_.Engine().Settings().TableDataExtension));
  onClosedTable(name, [&](TDataTable& table) { table.RenameFiles(target, newName, backupNames); });
}

void TDataDirectory::DeleteTable(const std::string& name) {
  onClosedTable(name, [](TDataTable& table) { table.DeleteFiles(); });
}

void TDataDirectory::CloseUnusedTables() {
  DropRetainedTables();
  if (keepTablesOpen_) return;
  for (size_t i = tables_.size(); i-- > 0;) {
    TDataTable& table = *tables_[i];
    if (table.OpenCount() == 0 && !table.InTransactionNow()) {
      table.Close(true, true);
      freeTable(table);
    }
  }
}

void TDataDirectory::ReportProgress(const std::string& fileName, int percent) {
  if (!progressHook_) return;
  if (IsRemote()) {
    progressHook_(fileName, percent);
    return;
  }
  const TEngineSettings& settings = session_.Engine().Settings();
  std::string step;
  const std::pair<const std::string*, const char*> kinds[] = {
      {&settings.TableDataExtension, " (data)"},
      {&settings.TableIndexExtension, " (indexes)"},
      {&settings.TableBlobExtension, " (BLOBs)"}};
  std::string trimmed(TrimBlanks(fileName));
  for (const auto& [extension, suffix] : kinds) {
    if (RemoveFileExtension(trimmed, *extension) != trimmed) {
      step = ExtractFileNameNoExt(trimmed, *extension) + suffix;
      break;
    }
  }
  if (step.empty()) return;
  progressHook_(step, percent);
}

void TDataDirectory::Log(const std::string& text) {
  if (logHook_) logHook_(text);
}

}  // namespace kura
