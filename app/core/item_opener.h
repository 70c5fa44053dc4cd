// Opening a text taken from a record (a link field, the current cell) with the desktop's handler.
// Only what opens without running anything is handed over: an http, https or mailto address, or
// an existing folder or an existing file that is not executable (nor a desktop launcher), named by
// an absolute path. Anything else is refused with a box that says why; nothing is started then.
//
// Thread-safety: GUI thread only; SetDesktopOpener at start-up.
#pragma once

#include <string>

namespace kiwa {

// The desktop's handler (xdg-open in the program, a recording double in the test driver).
class IDesktopOpener {
 public:
  virtual ~IDesktopOpener() = default;
  // Opens an address or a Linux path; false when the handler could not be started.
  virtual bool Open(const std::string& target) = 0;
};

// The opener in use; throws std::logic_error when none was set.
IDesktopOpener& DesktopOpener();
// Makes opener the one in use (not owned); nullptr clears it.
void SetDesktopOpener(IDesktopOpener* opener);

enum class TOpenTarget { kRefused, kAddress, kFolder, kFile };

// What text is (blanks around it ignored): an address (http://, https:// or mailto: in any letter
// case, followed by something and holding no control character or blank), an existing folder, an
// existing non-executable file (a Windows-form absolute path, translated by the platform layer),
// or refused.
TOpenTarget ClassifyOpenTarget(const std::string& text);

// The target handed to the opener for text: the address as it stands, or the Linux path.
std::string OpenTargetOf(const std::string& text);

// Opens text when ClassifyOpenTarget allows it; otherwise, or when the handler cannot be started,
// a box (caption "確認") says so. True when the handler was started.
bool OpenItem(const std::string& text);

}  // namespace kiwa
