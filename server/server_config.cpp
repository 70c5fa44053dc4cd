/*
 * Turns "key = value" text into a TServerConfig and rewrites one user's line in such a file.
 * Loading reads the file into a string and parses it line by line straight into the caller's
 * config, so keys that are absent keep their values and a failing line leaves the earlier ones
 * applied. Setting a user bypasses the parser: it copies the raw lines, writes them to a temporary
 * file and renames that over the old one.
 */
#include "server/server_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/storage/remote/remote_message.h"

namespace kura::server {

namespace {

// Stripping "\r" lets files with CRLF line ends parse, since getline removes only the "\n". Past
// the npos check a kept character exists, so the second search cannot fail.
std::string trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Accepts digits only, so a sign, a space or a hex prefix fails. Ten digits at most keep the sum
// below 10^10, far from overflowing 64 bits, so 4294967297 is refused by the range check instead
// of wrapping to 1. On failure value is untouched.
bool parseNumber(const std::string& text, uint32_t low, uint32_t high, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number < low || number > high) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

}  // namespace

bool ParseServerConfig(const std::string& text, TServerConfig& config, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    std::string content = trim(line);
    // Only a "#" that starts the line makes a comment; a later one stays part of the value.
    if (content.empty() || content[0] == '#') continue;
    // The first "=" splits the line, so a value may itself contain "=".
    size_t equals = content.find('=');
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      return false;
    };
    if (equals == std::string::npos) return fail("expected key = value");
    std::string key = trim(content.substr(0, equals));
    std::string value = trim(content.substr(equals + 1));
    bool ok = true;
    if (key == "address") {
      config.address = value;
    } else if (key == "port") {
      ok = parseNumber(value, 0, 65535, config.port);
    } else if (key == "message_cap") {
      ok = parseNumber(value, 1024, 1u << 30, config.messageCap);
    } else if (key == "grace_seconds") {
      ok = parseNumber(value, 0, 86400, config.graceSeconds);
    } else if (key == "read_timeout_seconds") {
      ok = parseNumber(value, 1, 3600, config.readTimeoutSeconds);
    } else if (key == "message_timeout_seconds") {
      ok = parseNumber(value, 1, 86400, config.messageTimeoutSeconds);
    } else if (key == "login_timeout_seconds") {
      ok = parseNumber(value, 1, 3600, config.loginTimeoutSeconds);
    } else if (key == "send_timeout_seconds") {
      ok = parseNumber(value, 1, 3600, config.sendTimeoutSeconds);
    } else if (key == "keepalive_seconds") {
      ok = parseNumber(value, 1, 86400, config.keepaliveSeconds);
    } else if (key == "login_free_failures") {
      ok = parseNumber(value, 0, 1000000, config.loginFreeFailures);
    } else if (key == "login_failure_delay_ms") {
      ok = parseNumber(value, 0, 60000, config.loginFailureDelayMs);
    } else if (key == "max_connections") {
      ok = parseNumber(value, 1, 10000, config.maxConnections);
    } else if (key == "login_pending_percent") {
      ok = parseNumber(value, 1, 100, config.loginPendingPercent);
    } else if (key == "signature") {
      config.signature = value;
    } else if (key == "encryption_password") {
      config.encryptionPassword = value;
    } else if (key == "require_encryption") {
      // Any other word stores false before the line is refused below.
      ok = value == "yes" || value == "no";
      config.requireEncryption = value == "yes";
    } else if (key.rfind("database.", 0) == 0 && key.size() > 9) {
      // 9 is the length of "database.", so "database.MAIN" is stored under "MAIN". A repeated name
      // overwrites the earlier folder, and the bare prefix counts as an unknown key.
      config.databases[key.substr(9)] = value;
    } else if (key.rfind("user.", 0) == 0 && key.size() > 5) {
      config.users[key.substr(5)] = value;
    } else {
      return fail("unknown key '" + key + "'");
    }
    if (!ok) return fail("invalid value for '" + key + "'");
  }
  return true;
}

std::vector<std::string> DatabaseFolders(const TServerConfig& config) {
  std::vector<std::string> folders;
  for (const auto& [name, folder] : config.databases) folders.push_back(folder);
  return folders;
}

bool LoadServerConfig(const std::string& path, TServerConfig& config, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = path + ": cannot be read";
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  if (!ParseServerConfig(text.str(), config, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

namespace {

// Writes text to a new file at path with mode 0600 and makes it durable; false with errno set.
bool writePrivateFile(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The creation mode passes through the umask; the file must still end up readable by its owner
  // and nobody else.
  bool ok = ::fchmod(fd, 0600) == 0;
  // write may take only part of the text, so the loop goes on from done; an interrupted call is
  // tried again.
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    ok = written > 0;
    if (ok) done += static_cast<size_t>(written);
  }
  // The data must reach the disk before the caller renames the file into place, or a crash could
  // leave the new name on incomplete content.
  ok = ok && ::fsync(fd) == 0;
  // close may change errno, which the caller puts in its message.
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace

bool SetUserInConfigFile(const std::string& path, const std::string& name,
                         const std::string& storedHash, std::string& error) {
  std::string text;
  struct stat info {};
  // Only a file that does not exist starts from empty text. One that exists but cannot be opened
  // must fail here, or the rename would replace all its settings with a single user line.
  if (::stat(path.c_str(), &info) == 0) {
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    if (!file) {
      error = path + ": cannot be read";
      return false;
    }
    text = content.str();
  } else if (errno != ENOENT) {
    error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  std::string userLine = "user." + name + " = " + storedHash;
  std::istringstream lines(text);
  std::string line;
  std::string result;
  bool placed = false;
  while (std::getline(lines, line)) {
    std::string content = trim(line);
    size_t equals = content.find('=');
    // Trimmed as the parser does it, so "user.ann=x" and " user.ann = x" both match the name
    // "ann".
    bool isUserLine = !content.empty() && content[0] != '#' && equals != std::string::npos &&
                      trim(content.substr(0, equals)) == "user." + name;
    if (isUserLine) {
      // The parser lets the last line of a user win, so a leftover duplicate would override the
      // new hash.
      if (placed) continue;
      line = userLine;
      placed = true;
    }
    result += line + "\n";
  }
  if (!placed) result += userLine + "\n";
  std::string temporary = path + ".new";
  ::unlink(temporary.c_str());  // left over by an earlier failed attempt
  if (!writePrivateFile(temporary, result)) {
    error = temporary + ": cannot be written (" + std::strerror(errno) + ")";
    ::unlink(temporary.c_str());
    return false;
  }
  // Both paths lie in one folder, so rename swaps the file in one step and a reader finds either
  // the old or the new one.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = path + ": cannot be replaced (" + std::strerror(errno) + ")";
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace kura::server
