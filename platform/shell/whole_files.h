// Whole files read into memory and written back in one piece, by Windows-form path (os_paths.h).
//
// Writing never leaves a half-written file in place of a good one: the bytes go to a temporary file
// beside the target, are forced to disk, and the temporary file is then renamed over the target,
// which the file system does in one step. A failure leaves the old file as it was.
//
// Thread-safety: every routine may be called from any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace kura {

// A file that cannot be read or written. what() names the file and the system's reason;
// ErrorNumber() is the errno value.
class EFileAccessError : public std::runtime_error {
 public:
  EFileAccessError(const std::string& message, int errorNumber)
      : std::runtime_error(message), errorNumber_(errorNumber) {}
  int ErrorNumber() const { return errorNumber_; }

 private:
  int errorNumber_;
};

// The bytes of the file name. Throws EFileAccessError when it is missing or unreadable.
std::string ReadWholeFile(const std::string& name);

// Makes the file name hold exactly bytes, replacing an existing file (see above). The folder must
// exist. Throws EFileAccessError on failure.
void WriteWholeFile(const std::string& name, const std::string& bytes);

// True when name is an existing plain file (not a folder).
bool PlainFileExists(const std::string& name);

}  // namespace kura
