// Engine error codes for failures of operating-system calls.
//
// LastOSErrorCode (os_errors.h) maps the last system error of the calling thread onto one of these;
// the storage engine owns their names and message texts.
#pragma once

namespace kura {

constexpr int KURA_OSENOENT = 11010;   // file or path not found
constexpr int KURA_OSEMFILE = 11012;   // too many open files
constexpr int KURA_OSEACCES = 11013;   // access denied, sharing or lock conflict, file exists
constexpr int KURA_OSEBADF = 11014;    // bad file handle
constexpr int KURA_OSENOMEM = 11016;   // out of memory
constexpr int KURA_OSENODEV = 11023;   // invalid drive or device
constexpr int KURA_OSENOTSAM = 11025;  // not the same device
constexpr int KURA_OSUNKNOWN = 11047;  // any other system error

}  // namespace kura
