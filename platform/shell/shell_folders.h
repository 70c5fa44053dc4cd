// Folders for the application: listings in name order, creating a folder with its parents,
// deleting files and folders by name or wildcard, the program's own folder and the user's special
// folders (the XDG folders stand in for the Windows shell's special folders).
//
// Paths are Windows-form (os_paths.h); names handed back are Windows-form too.
//
// Thread-safety: every routine may be called from any thread.
#pragma once

#include <string>
#include <vector>

namespace kura {

// The names of the entries of folder (no "." and ".."), sorted by name with ASCII letter case
// ignored: Linux returns entries in no particular order, and the application relies on name
// order (the first data set, the oldest backup). withFiles / withFolders choose what is listed. An
// empty list when the folder is missing or unreadable.
std::vector<std::string> ListFolderNames(const std::string& folder, bool withFiles,
                                         bool withFolders);

// Creates folder and every missing parent. True when the folder exists afterwards.
bool ForceFolders(const std::string& folder);

// Deletes the files and folders (with everything in them) that path names; the last part of path
// may hold the wildcards "*" and "?" (letter case ignored). Returns 0 when everything named was
// deleted, else the errno value of the first failure (ENOENT when nothing matched).
int DeleteByPattern(const std::string& path);

// The folder of the running program file, in Windows form with a trailing "\".
std::string ProgramFileFolder();

// The Windows-form path (no trailing "\") of the special folder with the Windows shell's CSIDL
// number: 0 and 16 the desktop, 5 the documents, 2 the applications menu, 26 and 35 the user's
// configuration folder, 28 the user's data folder, 40 the home folder; from the XDG user folders
// ($XDG_CONFIG_HOME/user-dirs.dirs) and $HOME. "" for any other number.
std::string SpecialFolderPath(int csidl);

// True when the machine runs a 64-bit kernel.
bool IsMachine64Bit();

}  // namespace kura
