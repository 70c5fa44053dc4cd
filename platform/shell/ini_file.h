// Reading and writing strings of a Windows INI file kept in code page 932 (our own reader and
// writer: the INI files of the program are Shift-JIS, which the usual Linux readers do not take).
//
// The file is lines of "[section]" headers and "key=value" entries, ended by CR LF when written.
// Section and key names are matched with ASCII letter case ignored and surrounding blanks dropped;
// a value loses its surrounding blanks and one pair of enclosing double quotes, as the Windows
// reader does. Other lines (comments, blank lines) are kept as they are when the file is rewritten.
//
// Thread-safety: every call reads (and writes) the file on its own; two writers of one file at the
// same time may lose one of the changes.
#pragma once

#include <string>

namespace kura {

// The value of key in section of the INI file name; defaultValue when the file, the section or the
// key is missing or the value is empty. A file in UTF-8 (with or without a byte-order mark) is
// read as well; a line that is neither UTF-8 nor CP932 counts as missing. Throws EInOutError
// (whole_files.h) when the file exists but cannot be read.
std::string IniReadString(const std::string& name, const std::string& section,
                          const std::string& key, const std::string& defaultValue);

// Sets key in section of the INI file name to value, creating the file, the section and the key as
// needed (a new key goes after the last entry of its section). The file is replaced in one step
// (whole_files.h) and always written in CP932, also when it was read as UTF-8; lines that were
// neither UTF-8 nor CP932 are dropped. Throws EInOutError when the file cannot be read or written,
// or when the file or the value holds text that CP932 cannot hold.
void IniWriteString(const std::string& name, const std::string& section, const std::string& key,
                    const std::string& value);

}  // namespace kura
