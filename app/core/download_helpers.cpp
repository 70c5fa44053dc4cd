#include "app/core/download_helpers.h"

#include <errno.h>

#include "app/core/app_errors.h"
#include "app/core/app_settings.h"
#include "platform/http/http_client.h"

namespace kiwa {

bool DownloadToFile(const std::string& url, const std::string& fileName) {
  kura::THttpRequest request;
  request.url = url;
  request.followRedirects = true;
  request.userAgent = "MyApp";
  std::string error;
  switch (kura::HttpGetFile(request, fileName, error)) {
    case kura::THttpFileResult::kDone:
      return true;
    case kura::THttpFileResult::kNotFetched:
      return false;
    case kura::THttpFileResult::kFileError:
      break;
  }
  throw EInOutError(error, EIO);
}

bool DownloadToString(const std::string& url, std::string& text) {
  kura::THttpRequest request;
  request.url = url;
  request.followRedirects = false;
  // Small texts (version file, table definitions, calendar): a site that cannot send them within
  // half a minute is treated as unreachable.
  request.stallTimeoutSeconds = 15;
  request.totalTimeoutSeconds = 30;
  std::string error;
  return kura::HttpGetText(request, text, error);
}

bool InternetReachable() {
  kura::THttpRequest request;
  request.url = InternetProbeUrl();
  request.userAgent = "CIAAgent";
  request.connectTimeoutSeconds = 5;
  request.stallTimeoutSeconds = 5;
  request.totalTimeoutSeconds = 5;
  std::string body, error;
  return !request.url.empty() && kura::HttpGetText(request, body, error);
}

std::string WebFileUrl(const std::string& webFolder, const std::string& fileName) {
  // The basic settings file may give the folder with or without its closing "/"; the site answers
  // 404 to a doubled one.
  std::string folder = webFolder;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return WebSiteBase() + "sorakaze/" + (folder.empty() ? "" : folder + "/") + fileName;
}

std::string WebRootFileUrl(const std::string& fileName) {
  return WebSiteBase() + "sorakaze/" + fileName;
}

}  // namespace kiwa
