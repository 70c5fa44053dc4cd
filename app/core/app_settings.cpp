/*
 * Resolves each outside address when it is asked for: a value given by the program wins, then the
 * environment variable, then the built-in fallback.
 */
#include "app/core/app_settings.h"

#include <cstdlib>
#include <optional>

namespace kiwa {
namespace {

// An empty optional means never set; a stored "" is a value too and hides the environment
// variable.
std::optional<std::string> webSiteBase;
std::optional<std::string> probeUrl;

std::string FromEnvironment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::string WithSlash(const std::string& url) {
  return url.empty() || url.back() == '/' ? url : url + "/";
}

}  // namespace

std::string DataRoot;
std::function<void()> WhileWaitingForProgram;

std::string WebSiteBase() {
  return WithSlash(webSiteBase ? *webSiteBase : FromEnvironment("KIWA3_WEB_SITE", ""));
}

void SetWebSiteBase(const std::string& url) { webSiteBase = url; }

std::string InternetProbeUrl() {
  return probeUrl ? *probeUrl : FromEnvironment("KIWA3_PROBE_URL", "https://www.ietf.org/");
}

void SetInternetProbeUrl(const std::string& url) { probeUrl = url; }

}  // namespace kiwa
