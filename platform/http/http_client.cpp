/*
 * Performs blocking GET requests with libcurl and passes the body, piece by piece, to a sink.
 * Fetch sets up the transfer, judges the outcome and words the error; HttpGetText and HttpGetFile
 * differ in their sinks and in what they do with a partial body. The file variant also keeps its
 * own write error, because Fetch sees a failed write as just another broken transfer.
 */
#include "platform/http/http_client.h"

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>

#include "platform/os_paths.h"

namespace kura {
namespace {

// curl's global setup must not run twice at once, so the first fetch does it and fetches on other
// threads wait for it.
void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using TSink = std::function<bool(const char*, size_t)>;

// curl takes a returned count that differs from the one it passed as a write error and ends the
// transfer, so a sink stops the download by returning false.
size_t WriteToSink(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TSink*>(user);
  size_t length = size * count;
  return (*sink)(data, length) ? length : 0;
}

// Runs the request, handing the body to sink. True on success; error tells why otherwise.
bool Fetch(const THttpRequest& request, TSink sink, std::string& error) {
  GlobalInitOnce();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    error = "Cannot start an HTTP transfer";
    return false;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  // Without this, curl may use signals for its timeouts, which does not suit a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
  // Together with the next option: less than 1 byte per second for stallTimeoutSeconds ends the
  // transfer.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.stallTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.totalTimeoutSeconds);
  if (!request.userAgent.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToSink);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(curl);
  long answered = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answered);
  // CURLOPT_FAILONERROR already turns 400 and above into an error code. This catches the rest,
  // such as a 302 when redirects are not followed, where curl itself reports success.
  if (rc == CURLE_OK && (answered < 200 || answered > 299)) {
    // Only a success brings the file asked for: a redirect that is not followed, or any other
    // answer, carries a page of the server's own.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    error = request.url + ": the server answered " + std::to_string(answered);
    return false;
  }
  if (rc != CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    error = request.url + ": " + (errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc));
    // Adds the status only when the text lacks it: a message that already says 404 does not get "
    // (HTTP 404)" as well.
    if (rc == CURLE_HTTP_RETURNED_ERROR && status != 0 &&
        error.find(std::to_string(status)) == std::string::npos) {
      error += " (HTTP " + std::to_string(status) + ")";
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK;
}

}  // namespace

bool HttpGetText(const THttpRequest& request, std::string& body, std::string& error) {
  body.clear();
  // Collected apart from body, so that a transfer that breaks halfway leaves body empty.
  std::string received;
  bool ok = Fetch(
      request,
      [&received](const char* data, size_t length) {
        received.append(data, length);
        return true;
      },
      error);
  if (ok) body = std::move(received);
  return ok;
}

THttpFileResult HttpGetFile(const THttpRequest& request, const std::string& fileName,
                            std::string& error) {
  std::string path = ToSystemPath(fileName);
  std::string temporary = path + ".download-XXXXXX";
  // mkostemp replaces the six X in the string itself, so temporary then holds the real path that
  // rename and unlink need.
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = "Cannot write " + fileName + ": " + strerror(errno);
    return THttpFileResult::kFileError;
  }
  int writeError = 0;
  bool ok = Fetch(
      request,
      [fd, &writeError](const char* data, size_t length) {
        while (length > 0) {
          ssize_t n = write(fd, data, length);
          if (n < 0) {
            if (errno == EINTR) continue;
            writeError = errno;
            return false;
          }
          data += n;
          length -= static_cast<size_t>(n);
        }
        return true;
      },
      error);
  // mkostemp makes the file readable by its owner alone, hence the new mode. The data is flushed
  // before the rename, so that a crash cannot leave the final name on contents that never reached
  // the disk.
  if (ok && (fchmod(fd, 0644) != 0 || fsync(fd) != 0)) writeError = errno;
  // The file is closed on every path, but a failure here counts only when nothing failed before,
  // so the first reason is kept.
  if (close(fd) != 0 && ok && writeError == 0) writeError = errno;
  if (writeError == 0 && ok && rename(temporary.c_str(), path.c_str()) != 0) writeError = errno;
  // Tested before ok: on a full disk the sink returns false and Fetch fails too, yet the caller
  // must get kFileError with the disk's reason, not kNotFetched with curl's.
  if (writeError != 0) {
    unlink(temporary.c_str());
    error = "Cannot write " + fileName + ": " + strerror(writeError);
    return THttpFileResult::kFileError;
  }
  if (!ok) {
    unlink(temporary.c_str());
    return THttpFileResult::kNotFetched;
  }
  return THttpFileResult::kDone;
}

}  // namespace kura
