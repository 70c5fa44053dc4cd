// The test driver's desktop opener: writes "open <target>" to the log instead of starting the
// desktop's handler, and answers that it started.
#pragma once

#include "app/core/item_opener.h"

namespace kiwa {

class TRecordingOpener : public IDesktopOpener {
 public:
  bool Open(const std::string& target) override;
};

// Puts a recording opener in place of the program's (call after the application is made).
void UseRecordingOpener();

}  // namespace kiwa
