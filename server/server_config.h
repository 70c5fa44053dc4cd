// TServerConfig: the settings of kurasrv, read from a text file of "key = value" lines ("#" starts
// a comment line):
//
//   address = 127.0.0.1          # address to listen on ("0.0.0.0": every interface)
//   port = 12005                 # 0: any free port (printed at start)
//   message_cap = 67108864       # largest message accepted, in bytes
//   grace_seconds = 60           # how long a dropped client's session waits for a reconnect
//   read_timeout_seconds = 30    # how long a started message may wait for its next bytes
//   message_timeout_seconds = 120  # how long a whole message may take from its first byte
//   login_timeout_seconds = 30   # how long a new connection may take to log in
//   send_timeout_seconds = 30    # how long a reply may wait for a client that does not read
//   keepalive_seconds = 60       # idle time before the system probes a silent client
//   max_connections = 64         # logged-in clients; one beyond them is refused with 11282
//   login_pending_percent = 25   # share of max_connections that connections not yet logged in
//                                # may hold; beyond it the longest silent of them is closed
//   login_free_failures = 10     # failed logins per client address before they are slowed down
//   login_failure_delay_ms = 500 # the first wait after them, doubling with each failure (0: off)
//   signature = KURA_SIG         # engine signature stamped on every message
//   encryption_password = pinecrowdle
//   require_encryption = no
//   database.NAME = FOLDER       # a database by name and its data folder
//   user.NAME = md5i$...         # a user and the hash of the password (kurasrv --add-user)
//
// Thread-safety: plain data once loaded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kura::server {

struct TServerConfig {
  std::string address = "127.0.0.1";
  uint32_t port = 12005;
  uint32_t messageCap = 64u * 1024 * 1024;
  uint32_t graceSeconds = 60;
  uint32_t readTimeoutSeconds = 30;
  uint32_t messageTimeoutSeconds = 120;
  uint32_t loginTimeoutSeconds = 30;
  uint32_t sendTimeoutSeconds = 30;
  uint32_t keepaliveSeconds = 60;
  uint32_t maxConnections = 64;
  uint32_t loginPendingPercent = 25;
  uint32_t loginFreeFailures = 10;
  uint32_t loginFailureDelayMs = 500;
  std::string signature = "KURA_SIG";
  std::string encryptionPassword = "pinecrowdle";
  bool requireEncryption = false;
  std::map<std::string, std::string> databases;  // name -> folder
  std::map<std::string, std::string> users;      // name -> stored password hash
};

// The folders of the configured databases.
std::vector<std::string> DatabaseFolders(const TServerConfig& config);

// Reads path into config. On failure returns false with a message naming the file and line.
bool LoadServerConfig(const std::string& path, TServerConfig& config, std::string& error);

// Sets the stored password hash of user name in the configuration file at path (a system path):
// the user's line is replaced where it stands (a second line for the same user goes), or appended
// when there is none, and every other line is kept as it was. The file is written anew beside the
// old one with mode 0600, since it holds the password hashes, and then put in its place, so a
// failure leaves the old file whole. A missing file is created. On failure returns false with a
// message.
bool SetUserInConfigFile(const std::string& path, const std::string& name,
                         const std::string& storedHash, std::string& error);

// Parses the text of a configuration (for tests). Same contract as LoadServerConfig.
bool ParseServerConfig(const std::string& text, TServerConfig& config, std::string& error);

}  // namespace kura::server
