// The desktop's side of the core's program seams: the opener of addresses, folders and files
// (the desktop's handler, xdg-open) and the runner of external programs (an editor), which waits
// for the program in a local event loop: the timers go on (alarms, speech), while the program's
// windows take no keyboard or mouse input until it ends.
//
// Thread-safety: GUI thread only.
#pragma once

#include "app/core/external_editor.h"
#include "app/core/item_opener.h"

namespace kiwa {

class TQtDesktopOpener : public IDesktopOpener {
 public:
  bool Open(const std::string& target) override;
};

class TQtProgramRunner : public IProgramRunner {
 public:
  bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments) override;
};

}  // namespace kiwa
