// Backups of the data through the engine's backup of a database (one file per database, all of
// its tables, compression level 1, ProductTitle as the description), the deletion of the oldest
// backups beyond the number kept, and the automatic backup when the main window closes.
//
// Where they go: under BackupFolder, or its subfolder AutoBackupFolder ("kiwa3autobackup") for
// the automatic ones.
// - Local edition: a folder ProductTitle + "バックアップ " + yymmddhhnn holding "mm_t.bkp" (mm_t of
//   ProgramFolder) and one file <data set> + ".bkp" per data set of DataRoot.
// - Server edition, on the server computer: one file yymmddhhnn + ".bpk" of the server's database
//   folder DataRoot, read through the engine's own local session.
// The time is the app's clock (clock.h) at the start; two backups within one minute share a name.
//
// The data module's database is disconnected while a backup runs and always left disconnected
// with its directory set back to DataPath, also when something raises.
//
// Thread-safety: GUI thread only (works through the data module AD4 and shows boxes).
#pragma once

#include <string>

namespace kiwa {

// The statement that clears the automatic backup's mark (run with an empty memo).
inline const char* const kClearAutoBackupSql =
    "UPDATE mm_t SET chk=false, memo=:memo WHERE syu='autobackup'";

// The time of the app's clock as yymmddhhnn: 5 March 2024 09:07 gives "2403050907".
std::string BackupTimeText();

// WithTrailingBackslash(BackupFolder), followed for automatic backups by AutoBackupFolder + "\".
std::string BackupDestination(bool automatic);

// Local edition backup into a new folder of BackupDestination. False, with nothing written, when
// BackupFolder is no folder. Each file written shows the timed message "バックアップ中・・・"; a
// file that fails shows "データ" + the backup's folder + "のバックアップに失敗しました。" (caption
// "確認") and the others are still written. True when every file was written.
bool BackupLocal(bool automatic);

// Server edition backup into BackupDestination. False when BackupFolder is no folder; false with
// "データのバックアップに失敗しました。" (caption "確認") when the file could not be written.
bool BackupServer(bool automatic);

// Deletes the oldest backups of BackupDestination beyond BackupHistoryCount: in the server edition
// the entries whose name holds ".bpk", in the local edition the folders whose name holds
// ProductTitle + "バックアップ"; oldest first by name. Nothing else is touched.
void PruneBackups(bool automatic);

// The automatic backup when the main window closes. Only when the data module has connected,
// AutoBackupOn holds, BackupFolder is a folder and this computer holds the data (RunMode below 2;
// a client says nothing): when data
// changed since the last automatic backup, backs up by edition, and on success prunes the
// automatic backups, shows the timed message "バックアップが完了しました。" and clears the mark;
// on failure the box "バックアップに失敗しました" (caption "確認") and the mark stays. Without a
// change the timed message "変更がないのでオートバックアップなし。".
void AutoBackupAtClose();

}  // namespace kiwa
