// Runs a handler of a window (a key, a click, a timer) so that an exception out of it is shown in
// a box, spoken, and the program runs on (TKiwaApplication::ShowException); the framework's silent
// abort (EAbort) is dropped silently.
//
// The GUI toolkit's own code is built without exception cleanup: an exception that unwinds through
// it leaks what its frames hold. So every entry from the toolkit into our code goes through
// RunHandler; the net in TKiwaApplication::notify only catches what still gets past.
#pragma once

#include <exception>

#include "app/forms/kiwa_application.h"
#include "platform/dataset/sys_exceptions.h"

namespace kiwa {

// Runs handler; false when it ended in an exception (already shown).
template <typename F>
bool RunHandler(F&& handler) {
  try {
    handler();
    return true;
  } catch (const kura::EAbort&) {
  } catch (const std::exception& e) {
    TKiwaApplication::ShowException(e.what());
  } catch (...) {
    TKiwaApplication::ShowException("不明なエラーが発生しました。");
  }
  return false;
}

}  // namespace kiwa
