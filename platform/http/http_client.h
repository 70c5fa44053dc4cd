// HTTP GET through libcurl, into a text or into a file: the stand-in for the Windows Internet
// functions with which the program fetches files from the maker's web site.
//
// A fetch succeeds only when the server answered with a success status (200 to 299; a redirect
// that is not followed counts as a failure) and the whole body came (a connection dropped before
// the announced length is a failure). Nothing is cached: every request asks for a fresh copy. Only
// http and https are fetched, also through redirects.
//
// Thread-safety: every routine may be called from any thread; each call uses its own handle.
#pragma once

#include <string>

namespace kura {

struct THttpRequest {
  std::string url;
  bool followRedirects = true;
  std::string userAgent;            // "" sends no User-Agent header
  long connectTimeoutSeconds = 15;  // for the connection
  long stallTimeoutSeconds = 60;    // a transfer that moves no byte for this long fails
  // The whole transfer fails when it is not done after this long, so a server that trickles its
  // answer cannot hold a fetch for ever (the stall limit only sees a transfer that stops).
  long totalTimeoutSeconds = 300;
};

// Fetches request.url into body (replaced). True on success; false with a readable reason in error
// (the body is then empty).
bool HttpGetText(const THttpRequest& request, std::string& body, std::string& error);

enum class THttpFileResult {
  kDone,        // the file holds the whole body
  kNotFetched,  // no connection, an error status or a broken transfer: the file is untouched
  kFileError,   // the file could not be written: the file is untouched
};

// Fetches request.url into the file fileName (Windows form, os_paths.h). The body goes to a
// temporary file beside it, renamed over fileName only when the transfer is complete, so a failed
// download leaves no partial file and an old file stays as it was. error tells why on failure.
THttpFileResult HttpGetFile(const THttpRequest& request, const std::string& fileName,
                            std::string& error);

}  // namespace kura
