// Replacing a table's files by those of a work table in the same folder (optimise; later also
// alteration, upgrade and restore), so that no failure and no kill ever loses the table.
//
// The swap renames the table's files to their backup names, then moves the work table's files in
// under the table's names, and deletes the backups (unless they are to be kept) only then. A
// failure undoes what was done. Because a kill can fall between two renames, an intent record
// (the table's name with the extension ".swp") is written, flushed and held open exclusively
// before the first rename and deleted after the last step. The next open of the table that finds
// the record without its holder finishes the swap when every file of the work table was moved
// in, and undoes it otherwise (the work table's files are then deleted): the table is afterwards
// either the old one or the new one, never neither.
//
// Renames never cross a folder: the work table lives in the table's own folder.
//
// Thread-safety: the caller holds the table closed (exclusive); the record's share mode keeps
// other sessions and processes from settling a swap that is running.
#pragma once

#include <string>

namespace kura {

class TDataDirectory;

inline constexpr const char* kTableSwapExtension = ".swp";

// Replaces the files of table in database by those of work (both closed, in database's folder).
// Older backups of table are deleted first; with keepBackup the replaced files stay under the
// backup extensions. On failure every rename done is undone and the error passes on.
void SwapTableFiles(TDataDirectory& database, const std::string& table, const std::string& work,
                    bool keepBackup);

// Finishes or undoes a swap of table that a killed process left behind. Nothing without an
// intent record; 11013 while the swap runs in another session or process.
void SettleTableSwap(TDataDirectory& database, const std::string& table);

}  // namespace kura
