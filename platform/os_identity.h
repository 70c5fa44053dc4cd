// Identities of the machine, process and thread; the tick counter; new GUIDs; the current and
// temporary folders; the system's version.
//
// Thread-safety: every routine may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kura {

// Milliseconds of the monotonic clock, cut to 32 bits: wraps about every 49.7 days.
uint32_t GetTicks();

// second - first in unsigned 32-bit arithmetic: the right interval across one wrap of the counter.
uint32_t TicksBetween(uint32_t first, uint32_t second);

// TicksBetween with GetTicks() as second, computed here from the full 64-bit reading of the
// clock; the same number, for callers that only measure.
uint32_t TicksSince(uint32_t first);

// The computer name: $KIWA3_COMPUTERNAME when set and not empty, else the host name up to its
// first ".". At most 15 bytes (cut at a character boundary), ASCII letters upper-cased.
std::string GetMachineName();

// The id of the current process.
uint32_t GetProcessID();

// The system-wide id of the calling thread.
uint32_t GetThreadID();

// A new random GUID as "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}" (38 characters, upper-case
// hexadecimal, version 4 and variant bits set), from /dev/urandom.
std::string NewGUIDString();

// The process's current folder in Windows form (os_paths.h), with a trailing "\". Empty when it
// cannot be read (the system error is recorded).
std::string GetCurrentDir();

// The folder for temporary files ($TMPDIR, else /tmp) in Windows form, with a trailing "\".
std::string GetTempDir();

// The kernel's major and minor version joined by "." and read as a decimal number, in the
// engine's currency form (value times 10,000): kernel 6.1 gives 61000.
int64_t GetOSVersionNumber();

// The platform id: always 2, the family whose case mapping needs no separate buffer.
int GetOSPlatform();

}  // namespace kura
