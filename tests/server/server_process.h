// Test support: the real kurasrv program started on a free loopback port, with one user "demo" /
// "secret", one database "demo" in FOLDER/data and a grace time of one second. Further
// configuration lines come after these and override them.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "server/user_password.h"

namespace kiwa_test {

// kurasrv started on a free loopback port with one user "demo" / "secret".
class ServerProcess {
 public:
  ServerProcess(const std::filesystem::path& folder, bool requireEncryption,
                const std::string& moreConfig = "") {
    std::string config = (folder / "kurasrv.conf").string();
    std::ofstream(config) << "address = 127.0.0.1\nport = 0\ngrace_seconds = 1\n"
                          << "require_encryption = " << (requireEncryption ? "yes" : "no") << "\n"
                          << "database.demo = " << (folder / "data").string() << "\n"
                          << "user.demo = " << kura::server::HashUserPassword("secret", 50) << "\n"
                          << moreConfig;
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl(KURASRV_PATH, KURASRV_PATH, "--config", config.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    // The first line names the port: "kurasrv listening on 127.0.0.1:PORT".
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = static_cast<uint32_t>(std::stoul(line.substr(line.rfind(':') + 1)));
  }
  ~ServerProcess() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  uint32_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  uint32_t port_ = 0;
};

}  // namespace kiwa_test
