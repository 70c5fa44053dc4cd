// Replacing a table's files by those of a work table in the same folder (optimise, alteration,
// upgrade and restore), so that no failure and no kill ever loses the table.
//
// The swap renames the table's files aside (under the work table's name with the backup
// extensions, a set of names no other file has), then moves the work table's files in under the
// table's names. Only then are the old files deleted or given the names they are kept under (the
// backup or the upgrade extensions; an earlier set of that kind is replaced then, and no file
// of another kind is touched). A failure before that point undoes what was done. Because a kill
// can fall between two renames, an intent record (the table's name with the extension ".swp") is
// written, flushed and held open exclusively before the first rename and deleted after the last
// step. The next open of the table that finds the record without its holder finishes the swap
// when every file of the work table was moved in, and undoes it otherwise (the work table's files
// are then deleted): the table is afterwards either the old one or the new one, never neither.
//
// The commit journals of both tables belong to the files they were written for: once the new
// files are in place, the journal of the replaced files and that of the work table are deleted,
// so that neither is ever written over the new table or a later work table of the same name.
//
// Renames never cross a folder: the work table lives in the table's own folder.
//
// Thread-safety: the caller holds the table closed (exclusive); the record's share mode keeps
// other sessions and processes from settling a swap that is running.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kura {

class TDataDirectory;

inline constexpr const char* kTableSwapExtension = ".swp";

// What becomes of the files a swap replaces.
enum class TReplacedFiles : uint8_t {
  Deleted = 0,
  Backup = 1,   // kept under the backup extensions
  Upgrade = 2,  // kept under the upgrade extensions
};

// Replaces the files of table in database by those of work (both closed, in database's folder).
// On failure every rename done is undone and the error passes on; nothing else was changed. Once
// the new files are in place the call succeeds: the names of replaced files that could not be
// deleted or take their kept names (they stay under their aside names) are answered, for the
// caller to report.
std::vector<std::string> SwapTableFiles(TDataDirectory& database, const std::string& table,
                                        const std::string& work, TReplacedFiles replaced);

// The log line that names a replaced file a swap left under path.
std::string LeftAsideLine(const std::string& path);

// Finishes or undoes a swap of table that a killed process left behind. Nothing without an
// intent record; 11013 while the swap runs in another session or process.
void SettleTableSwap(TDataDirectory& database, const std::string& table);

}  // namespace kura
