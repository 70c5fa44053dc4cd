// kurasrv: the database server program.
//
//   kurasrv [--config FILE] [--port N]    serve (default config "kurasrv.conf")
//   kurasrv --add-user FILE NAME           read a password from standard input and set the user's
//                                          salted hash in the configuration file (its line is
//                                          replaced, or added; the file gets mode 0600)
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "server/kura_server.h"
#include "server/user_password.h"

namespace {

// A signal handler receives nothing but the signal number, so it finds the server through this
// pointer. It is set only while main's server object is started and alive, and null otherwise.
kura::server::TKuraServer* runningServer = nullptr;

void onSignal(int) {
  // Only asks for the stop; the shutdown itself runs on the main thread, once Wait returns.
  if (runningServer != nullptr) runningServer->RequestStop();
}

// Returns the process's exit code: 2 for an unusable name or password, 1 when the configuration
// file could not be updated, 0 on success.
int addUser(const std::string& path, const std::string& name) {
  if (name.empty() || name.find_first_of(" \t=#") != std::string::npos) {
    std::cerr << "kurasrv: a user name may not be empty or hold blanks, '=' or '#'\n";
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  // Input with CR LF line ends leaves the CR behind after getline; kept, it would become part of
  // the hashed password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    std::cerr << "kurasrv: no password given on standard input\n";
    return 2;
  }
  std::string error;
  if (!kura::server::SetUserInConfigFile(path, name, kura::server::HashUserPassword(password),
                                         error)) {
    std::cerr << "kurasrv: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath = "kurasrv.conf";
  // -1 stands for no --port given, so the configuration's port holds.
  long portOverride = -1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes effect as soon as it is met, so arguments after NAME are not looked at. With fewer
    // than two arguments following, it falls through to the usage text.
    if (arg == "--add-user" && i + 2 < argc) return addUser(argv[i + 1], argv[i + 2]);
    if (arg == "--config" && i + 1 < argc) {
      configPath = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      portOverride = std::strtol(argv[++i], nullptr, 10);
    } else {
      std::cerr << "usage: kurasrv [--config FILE] [--port N]\n"
                   "       kurasrv --add-user FILE NAME   (password on standard input)\n";
      return 2;
    }
  }
  kura::server::TServerConfig config;
  std::string error;
  if (!kura::server::LoadServerConfig(configPath, config, error)) {
    std::cerr << "kurasrv: " << error << "\n";
    return 1;
  }
  if (portOverride >= 0 && portOverride <= 65535) config.port = static_cast<uint32_t>(portOverride);
  kura::server::TKuraServer server(config);
  if (!server.Start(error)) {
    std::cerr << "kurasrv: " << error << "\n";
    return 1;
  }
  // Set before the handlers are installed, so that the first signal they catch already finds the
  // server.
  runningServer = &server;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::cout << "kurasrv listening on " << config.address << ":" << server.Port() << std::endl;
  server.Wait();
  server.Stop();
  // The handlers stay installed, so the pointer is cleared before server is destroyed at the end
  // of main.
  runningServer = nullptr;
  return 0;
}
