// Downloads over HTTP from the maker's web site, and the internet probe.
//
// Every download asks for a fresh copy (nothing is cached). A download succeeds only when the
// server answered with a success status (2xx) and the whole body arrived; a download into a file
// goes to a temporary file first and replaces the target only when complete, so a failed download
// leaves no partial file and keeps an older one.
//
// Thread-safety: the routines keep no state; each blocks until its transfer ends.
#pragma once

#include <string>

namespace kiwa {

// Fetches url into fileName (Windows form), following redirects, with the agent name "MyApp".
// True when the whole file came. False when it could not be fetched (the file is untouched). Throws
// EInOutError when the file cannot be written.
bool DownloadToFile(const std::string& url, const std::string& fileName);

// Fetches url into text (replaced), without following redirects (an answer that redirects is a
// failure: its small body is no file of the site) and without an agent name, within 30 s in all.
// True when the whole body came; false, with text empty, otherwise.
bool DownloadToString(const std::string& url, std::string& text);

// True when InternetProbeUrl (app_settings.h) answers, asked with the agent name "CIAAgent"; the
// whole probe takes at most 5 s, also against a server that answers slowly. It blocks: callers on
// the GUI thread run it on another thread.
bool InternetReachable();

// The address of a file in the product's folder webFolder ([定義] severph of the basic settings
// file) on the maker's web site: WebSiteBase + "sorakaze/" + webFolder + "/" + fileName, with
// exactly one "/" after the folder whether webFolder ends in one or not.
std::string WebFileUrl(const std::string& webFolder, const std::string& fileName);

// The address of a file directly in the folder sorakaze of the site ("set.ini", "verup.exe").
std::string WebRootFileUrl(const std::string& fileName);

}  // namespace kiwa
