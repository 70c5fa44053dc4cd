// Process-wide settings of the application's outside connections: where the maker's web site is,
// which page tells that the internet can be reached, the data root, and what runs while the program
// waits for another one.
//
// Each starts from an environment variable (so that a test or an installation can point it
// elsewhere) and can be set by the program. Thread-safety: set them at start-up, before other
// threads read them.
#pragma once

#include <functional>
#include <string>

namespace kiwa {

// The base address of the maker's web site, ending in "/" (from KIWA3_WEB_SITE; "" when unset,
// and then nothing can be fetched from the site).
std::string WebSiteBase();
void SetWebSiteBase(const std::string& url);

// The public page whose answer shows that the internet can be reached (from KIWA3_PROBE_URL; a
// fixed public page by default).
std::string InternetProbeUrl();
void SetInternetProbeUrl(const std::string& url);

// The folder holding the data sets (Windows form, no trailing "\").
extern std::string DataRoot;

// Called about every 20 ms while RunAndWait waits for a program, so that the windows stay
// responsive; empty until a front end sets it.
extern std::function<void()> WhileWaitingForProgram;

}  // namespace kiwa
