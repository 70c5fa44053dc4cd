// Folders, files, data sets, the INI file, host look-ups and other programs: thin wrappers over the
// operating system (platform/shell) with the exact behaviour the rest of the application relies
// on. Paths are Windows-form texts (platform/os_paths.h).
//
// Folder listings are comma lists (comma_lists.h) sorted by name with letter case ignored.
// Thread-safety: the routines keep no state of their own (DataSetsWithFile reads DataRoot).
#pragma once

#include <string>

namespace kiwa {

// True when the machine runs a 64-bit system.
bool IsWindows64();

// The dotted IPv4 address of host: a dotted address is given back when the resolver knows a name
// for it, any other text is looked up by name; "" when the look-up fails.
void HostToAddress(const std::string& host, std::string& address);

// The first IPv4 address of host by name look-up (a dotted address is taken as it is); "" for an
// empty name or an unknown host.
void HostToAddressWsa(const std::string& host, std::string& address);

// Creates folder and all missing parents.
void ForceFolder(const std::string& folder);

// The folder of the running program file, with a trailing "\".
std::string ExeFolder();

// path with "\" appended unless it already ends in one ("" gives "\").
std::string WithTrailingBackslash(const std::string& path);

// Comma list of the names of every entry (folders and plain files) of folder.
std::string ListSubfolders(const std::string& folder);

// Comma list of the names of every entry (files and folders) of folder.
std::string ListFolderEntries(const std::string& folder);

// Comma list of the entries name of DataRoot for which DataRoot\name\fileName exists ("yotei_t.dat"
// marks a data set).
std::string DataSetsWithFile(const std::string& fileName);

// The whole Shift-JIS text file as UTF-8, lines joined by CR LF without a final CR LF. Throws
// EInOutError when the file is missing or unreadable, or holds bytes that are no Shift-JIS text
// (the message names the file and the offset).
std::string ReadTextFile(const std::string& fileName);

// As ReadTextFile, but a file whose bytes are valid UTF-8 (as the desktop's editors save) is read
// as UTF-8, without a leading byte-order mark; any other as Shift-JIS.
std::string ReadTextFileEitherCode(const std::string& fileName);

// Writes text as lines, each followed by CR LF, in Shift-JIS, or in UTF-8 when text holds a
// character that Shift-JIS lacks (ReadTextFileEitherCode reads both). Throws EInOutError when the
// file cannot be written.
void WriteTextFileEitherCode(const std::string& fileName, const std::string& text);

// Writes text in Shift-JIS as lines, each followed by CR LF, replacing the file in one step. Throws
// EInOutError when the file cannot be written or text holds a character Shift-JIS lacks.
void WriteTextFile(const std::string& fileName, const std::string& text);

// Deletes the files and folders that path names (the last part may hold "*" and "?"), without
// asking. 0 on success, else the system's error number (ENOENT when nothing matched).
int DeleteFiles(const std::string& path);

// As DeleteFiles, without a result.
void DeleteFilesSilent(const std::string& path);

// Opens a document, folder or web address with the desktop's handler, from ExeFolder.
void OpenInShell(const std::string& documentOrUrl);

// Starts file with the Windows-style parameter text and returns at once. True when it started.
bool ShellRun(const std::string& file, const std::string& parameters);

// Starts file with parameters and waits until it ends, calling WhileWaitingForProgram
// (app_settings.h) in between. True when the program ran; false at once when it could not start.
bool RunAndWait(const std::string& file, const std::string& parameters);

// Running a program as administrator has no counterpart on the desktop: nothing is started and
// the error "起動に失敗しました。(" + file + ")" is raised (a std::runtime_error), which tells the
// user that the program did not start.
void RunElevated(const std::string& file, const std::string& parameters);

// The special folder with the Windows shell's CSIDL number (5: the documents folder), without a
// trailing "\"; "" for a number without a counterpart.
std::string SpecialFolder(int csidl);

// The value of key in section of the Shift-JIS INI file; defaultValue when it is missing or empty
// (a file saved in UTF-8 is read too; a line in neither encoding counts as missing). Throws
// EInOutError when the file cannot be read.
std::string ReadIniValue(const std::string& iniFile, const std::string& section,
                         const std::string& key, const std::string& defaultValue);

// Sets key in section of the INI file to value, creating file and section as needed; the file is
// always written in Shift-JIS. Throws EInOutError when the file cannot be written.
void WriteIniValue(const std::string& iniFile, const std::string& section, const std::string& key,
                   const std::string& value);

}  // namespace kiwa
