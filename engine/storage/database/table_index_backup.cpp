// TDataTable: the backup of a table's index file, taken before an index build and put back when
// the build is stopped, so that a stopped build leaves the index file as it was, byte for byte.
#include <algorithm>
#include <vector>

#include "engine/library/paths.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"

namespace kura {

namespace {

// Copies every byte of the open file from over the open file to, which ends as long as from.
void copyFileBytes(TEngineFile& from, TEngineFile& to) {
  constexpr int64_t kChunk = 64 * 1024;
  std::vector<uint8_t> chunk(kChunk);
  const int64_t size = from.Size();
  for (int64_t offset = 0; offset < size; offset += kChunk) {
    const int64_t count = std::min(kChunk, size - offset);
    from.ReadBufferAt(offset, chunk.data(), count);
    to.WriteBufferAt(offset, chunk.data(), count);
  }
  // A longer target is cut back: writing nothing at a position ends the file there.
  to.Seek(0, size);
  to.WriteBuffer(nullptr, 0);
  to.Flush();
}

}  // namespace

std::string TDataTable::IndexBackupPath(const TDataDirectory& database) const {
  const TEngineSettings& settings = fileSettings_.engine;
  return database.Directory() +
         ForceFileExtension(name_, settings.TableDataExtension, settings.TableIndexBackupExtension);
}

void TDataTable::BackupIndexFile(TDataDirectory& target) {
  if (IsRemote()) return;
  WriteChanges();
  TEngineFile backup(GetSession().Engine().FileServices(), IndexBackupPath(target),
                     target.IsMemory());
  backup.CreateFile();
  copyFileBytes(*index_, backup);
  backup.Close();
}

void TDataTable::RestoreIndexFile(TDataDirectory& source, bool keepIndex, bool deleteBackup) {
  if (IsRemote()) return;
  TFileServices& services = GetSession().Engine().FileServices();
  TEngineFile backup(services, IndexBackupPath(source), source.IsMemory());
  if (!keepIndex) {
    backup.Open();
    index_->FreeAllBuffers();
    copyFileBytes(backup, *index_);
    backup.Close();
    index_->NoteTreeEdit();
  }
  if (deleteBackup) {
    if (backup.Exists()) backup.Delete();
    return;
  }
  if (&source == &database_ || !backup.Exists()) return;
  TEngineFile own(services, IndexBackupPath(database_), database_.IsMemory());
  backup.Open();
  own.CreateFile();
  copyFileBytes(backup, own);
  own.Close();
  backup.Close();
  backup.Delete();
}

}  // namespace kura
