// The windows of this build by class name, for the form dispatcher (app/core/form_dispatch.h):
// each entry opens its window modally from FormParam and returns when it has closed.
//
// Thread-safety: GUI thread only.
#pragma once

#include <functional>
#include <string>

namespace kiwa {

using TFormOpener = std::function<void()>;

// Adds or replaces the opener of window (a class name such as "TCInputF").
void RegisterForm(const std::string& window, TFormOpener opener);

// Opens window; false when no opener is registered for it.
bool OpenRegisteredForm(const std::string& window);

// Registers every window of this build.
void RegisterApplicationForms();

}  // namespace kiwa
