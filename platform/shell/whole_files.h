// Whole files read into memory and written back in one piece, by Windows-form path (os_paths.h).
//
// Writing never leaves a half-written file in place of a good one: the bytes go to a temporary file
// beside the target, are forced to disk, and the temporary file is then renamed over the target,
// which the file system does in one step. A failure leaves the old file as it was.
//
// Thread-safety: every routine may be called from any thread.
#pragma once

#include <string>

#include "platform/dataset/sys_exceptions.h"

namespace kura {

// Failures raise the framework's EInOutError: what() names the file and the system's reason,
// ErrorCode() is the errno value.

// The bytes of the file name. Throws EInOutError when it is missing or unreadable.
std::string ReadWholeFile(const std::string& name);

// Makes the file name hold exactly bytes, replacing an existing file (see above). The folder must
// exist. Throws EInOutError on failure.
void WriteWholeFile(const std::string& name, const std::string& bytes);

// True when name is an existing plain file (not a folder).
bool PlainFileExists(const std::string& name);

}  // namespace kura
