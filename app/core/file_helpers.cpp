/*
 * Hands file, folder, host and program calls to the kura platform layer and converts text between
 * Shift-JIS on disk and UTF-8 in memory. The readers load the whole file as bytes, decode it and
 * rejoin its lines; the writers build all the bytes first and write last, so a failed conversion
 * leaves the file as it was. Folder listings pass through CommaJoin to become one text.
 */
#include "app/core/file_helpers.h"

#include <errno.h>

#include <stdexcept>
#include <vector>

#include "app/core/app_errors.h"
#include "app/core/app_settings.h"
#include "app/core/text_lines.h"
#include "platform/codepage/codepage.h"
#include "platform/shell/host_lookup.h"
#include "platform/shell/ini_file.h"
#include "platform/shell/shell_folders.h"
#include "platform/shell/shell_programs.h"
#include "platform/shell/whole_files.h"

namespace kiwa {
namespace {

// Names are joined as they stand, without quoting: "a" and "b" give "a,b", and an empty vector
// gives "".
std::string CommaJoin(const std::vector<std::string>& names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += ",";
    list += names[i];
  }
  return list;
}

// The lines of the Shift-JIS bytes of fileName in UTF-8, joined by CR LF.
std::string ShiftJisFileText(const std::string& fileName, const std::string& bytes) {
  // The code page error is rethrown as EInOutError with the file name added, so a caller handles
  // undecodable bytes and an unreadable file with the same catch.
  try {
    return JoinLines(SplitLines(kura::Cp932ToUtf8(bytes)));
  } catch (const kura::ECodePageError& e) {
    throw EInOutError("The file " + fileName + " is no Shift-JIS text: " + e.what(), EILSEQ);
  }
}

}  // namespace

bool IsWindows64() { return kura::IsMachine64Bit(); }

void HostToAddress(const std::string& host, std::string& address) {
  if (kura::IsDottedIPv4(host)) {
    // The reverse look-up serves only as a test; the name behind it is dropped, and the address
    // comes from the forward look-up of the dotted text.
    address = kura::ReverseLookUpIPv4(host) ? kura::LookUpIPv4(host) : "";
  } else {
    address = kura::LookUpIPv4(host);
  }
}

void HostToAddressWsa(const std::string& host, std::string& address) {
  address = kura::LookUpIPv4(host);
}

void ForceFolder(const std::string& folder) { kura::ForceFolders(folder); }

std::string ExeFolder() { return kura::ProgramFileFolder(); }

std::string WithTrailingBackslash(const std::string& path) {
  return !path.empty() && path.back() == '\\' ? path : path + "\\";
}

std::string ListSubfolders(const std::string& folder) {
  return CommaJoin(kura::ListFolderNames(folder, true, true));
}

std::string ListFolderEntries(const std::string& folder) {
  return CommaJoin(kura::ListFolderNames(WithTrailingBackslash(folder), true, true));
}

std::string DataSetsWithFile(const std::string& fileName) {
  std::vector<std::string> found;
  for (const std::string& name : kura::ListFolderNames(DataRoot, true, true)) {
    // The listing also holds plain files, but these drop out here because no path exists beneath
    // them. For the name "a" the path tested is DataRoot\a\fileName.
    if (kura::PlainFileExists(DataRoot + "\\" + name + "\\" + fileName)) found.push_back(name);
  }
  return CommaJoin(found);
}

std::string ReadTextFile(const std::string& fileName) {
  return ShiftJisFileText(fileName, kura::ReadWholeFile(fileName));
}

std::string ReadTextFileEitherCode(const std::string& fileName) {
  std::string bytes = kura::ReadWholeFile(fileName);
  // UTF-8 is tested first because its byte rules are strict: Japanese Shift-JIS text seldom passes
  // them, while UTF-8 bytes can often be decoded as Shift-JIS into wrong characters.
  if (!kura::IsValidUtf8(bytes)) return ShiftJisFileText(fileName, bytes);
  // Some editors mark UTF-8 with a byte-order mark, which is no part of the first line.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  return JoinLines(SplitLines(bytes));
}

void WriteTextFileEitherCode(const std::string& fileName, const std::string& text) {
  const std::string lines = JoinLinesEnded(SplitLines(text));
  std::string bytes;
  try {
    bytes = kura::Utf8ToCp932(lines);
  } catch (const kura::ECodePageError&) {
    // One character that Shift-JIS lacks switches the whole text to UTF-8. The file never mixes
    // encodings, which ReadTextFileEitherCode needs, as it judges all the bytes together.
    bytes = lines;
  }
  kura::WriteWholeFile(fileName, bytes);
}

void WriteTextFile(const std::string& fileName, const std::string& text) {
  std::string bytes;
  try {
    // Unlike WriteTextFileEitherCode this has no UTF-8 fallback, so a file that must stay
    // Shift-JIS is not changed to another encoding unnoticed.
    bytes = kura::Utf8ToCp932(JoinLinesEnded(SplitLines(text)));
  } catch (const kura::ECodePageError& e) {
    throw EInOutError("Cannot write " + fileName + " in Shift-JIS: " + e.what(), EILSEQ);
  }
  kura::WriteWholeFile(fileName, bytes);
}

int DeleteFiles(const std::string& path) { return kura::DeleteByPattern(path); }

void DeleteFilesSilent(const std::string& path) { kura::DeleteByPattern(path); }

void OpenInShell(const std::string& documentOrUrl) {
  kura::OpenWithDesktop(documentOrUrl, ExeFolder());
}

bool ShellRun(const std::string& file, const std::string& parameters) {
  return kura::StartProgram(file, parameters);
}

bool RunAndWait(const std::string& file, const std::string& parameters) {
  return kura::StartProgramAndWait(file, parameters, WhileWaitingForProgram);
}

void RunElevated(const std::string& file, const std::string& /*parameters*/) {
  // Failure comes as an exception here, whereas ShellRun and RunAndWait answer false, so a caller
  // needs a catch.
  throw std::runtime_error("起動に失敗しました。(" + file + ")");
}

std::string SpecialFolder(int csidl) { return kura::SpecialFolderPath(csidl); }

std::string ReadIniValue(const std::string& iniFile, const std::string& section,
                         const std::string& key, const std::string& defaultValue) {
  return kura::IniReadString(iniFile, section, key, defaultValue);
}

void WriteIniValue(const std::string& iniFile, const std::string& section, const std::string& key,
                   const std::string& value) {
  kura::IniWriteString(iniFile, section, key, value);
}

}  // namespace kiwa
