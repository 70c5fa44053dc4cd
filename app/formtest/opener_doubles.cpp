/*
 * Logs the target of an open request and reports success.
 */
#include "app/formtest/opener_doubles.h"

#include "app/formtest/recording_doubles.h"

namespace kiwa {

bool TRecordingOpener::Open(const std::string& target) {
  LogLine("open " + target);
  return true;
}

void UseRecordingOpener() {
  // Static, because the program keeps using the pointer after this returns.
  static TRecordingOpener opener;
  SetDesktopOpener(&opener);
}

}  // namespace kiwa
