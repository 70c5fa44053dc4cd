/*
 * Checks a text taken from a record and passes it to the desktop opener only if it is an address,
 * a folder or a non-executable file. OpenItem trims the text, classifies it, converts it to a
 * target and then calls the opener, showing a box at whichever step fails. The opener is a shared
 * pointer that must be set before the first accepted item is opened.
 */
#include "app/core/item_opener.h"

#include <sys/stat.h>

#include <cctype>
#include <stdexcept>

#include "app/core/ui.h"
#include "platform/os_paths.h"

namespace kiwa {
namespace {

IDesktopOpener* gOpener = nullptr;

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsAddress(const std::string& text) {
  size_t prefix = 0;
  for (const char* scheme : {"http://", "https://", "mailto:"}) {
    if (StartsWithNoCase(text, scheme)) prefix = std::string(scheme).size();
  }
  // A bare scheme such as "mailto:" names nothing to open and is no address.
  if (prefix == 0 || text.size() == prefix) return false;
  for (unsigned char c : text) {
    // The unsigned type matters: as signed char, UTF-8 bytes from 0x80 up would be negative and
    // count as control characters.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

// An absolute Windows-form path: a drive letter and ":\" or a "\"-rooted path.
bool IsAbsolutePath(const std::string& text) {
  if (!text.empty() && (text[0] == '\\' || text[0] == '/')) return true;
  // The separator after the colon is required, so "C:\a" passes while the drive-relative "C:a"
  // does not.
  return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
         (text[2] == '\\' || text[2] == '/');
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  return StartsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

IDesktopOpener& DesktopOpener() {
  if (gOpener == nullptr) throw std::logic_error("no desktop opener set");
  return *gOpener;
}

void SetDesktopOpener(IDesktopOpener* opener) { gOpener = opener; }

TOpenTarget ClassifyOpenTarget(const std::string& text) {
  const std::string item = Trimmed(text);
  // Addresses go first because they would fail the absolute path test that follows.
  if (IsAddress(item)) return TOpenTarget::kAddress;
  if (!IsAbsolutePath(item)) return TOpenTarget::kRefused;
  for (unsigned char c : item) {
    if (c < 0x20 || c == 0x7f) return TOpenTarget::kRefused;
  }
  const std::string path = kura::ResolveSystemPath(item);
  struct stat info {};
  // stat follows symbolic links, so a link is judged by the type and mode of its target. A path
  // that cannot be translated or examined is refused.
  if (path.empty() || stat(path.c_str(), &info) != 0) return TOpenTarget::kRefused;
  if (S_ISDIR(info.st_mode)) return TOpenTarget::kFolder;
  if (!S_ISREG(info.st_mode)) return TOpenTarget::kRefused;
  // A launcher runs its command when opened, executable or not.
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 || EndsWithNoCase(path, ".desktop")) {
    return TOpenTarget::kRefused;
  }
  return TOpenTarget::kFile;
}

// Does not check whether the text may be opened; OpenItem calls it only after ClassifyOpenTarget
// has accepted the item.
std::string OpenTargetOf(const std::string& text) {
  const std::string item = Trimmed(text);
  return IsAddress(item) ? item : kura::ResolveSystemPath(item);
}

bool OpenItem(const std::string& text) {
  const std::string item = Trimmed(text);
  if (item.empty()) {
    ShowBox("開くアイテムがありません。");
    return false;
  }
  // Refusal comes before DesktopOpener() is called, so a refused item gets its box even when no
  // opener is set.
  if (ClassifyOpenTarget(item) == TOpenTarget::kRefused) {
    ShowBox("「" + item +
            "」は開けません。開けるのは http、https、mailto のアドレスと、存在するフォルダ、実行"
            "できないファイルだけです。");
    return false;
  }
  if (!DesktopOpener().Open(OpenTargetOf(item))) {
    ShowBox("「" + item + "」を開くプログラムを起動できませんでした。");
    return false;
  }
  return true;
}

}  // namespace kiwa
