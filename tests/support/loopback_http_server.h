// A small HTTP/1.1 server on 127.0.0.1 for download tests: it serves the files of a folder and a
// few special paths, one connection at a time, and closes every connection after its answer.
//   /redirect/<path>   302 to /<path>, with a small body of its own ("moved")
//   /drop/<n>          announces 2n bytes, sends n bytes of 'x' and drops the connection
//   anything else      the file of that name in the folder (200), or 404
// It keeps the request headers of the last request, for the agent name.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace kiwa_test {

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::filesystem::path folder) : folder_(std::move(folder)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0) {
      throw std::runtime_error("LoopbackHttpServer cannot listen");
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~LoopbackHttpServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }

  // "http://127.0.0.1:<port>/"
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  std::string LastRequestHeaders() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastHeaders_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd fd{listener_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char chunk[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd in{client, POLLIN, 0};
        if (poll(&in, 1, 2000) <= 0) break;
        ssize_t n = read(client, chunk, sizeof chunk);
        if (n <= 0) break;
        request.append(chunk, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        lastHeaders_ = request;
      }
      Answer(client, request);
      close(client);
    }
  }

  static void Send(int client, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = send(client, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  static std::string Response(int status, const std::string& reason, const std::string& body,
                              const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
           extra + "\r\n" + body;
  }

  void Answer(int client, const std::string& request) {
    std::istringstream line(request.substr(0, request.find("\r\n")));
    std::string method, path;
    line >> method >> path;
    if (path.rfind("/redirect/", 0) == 0) {
      Send(client,
           Response(302, "Found", "moved", "Location: " + BaseUrl() + path.substr(10) + "\r\n"));
    } else if (path.rfind("/trickle/", 0) == 0) {
      // Headers, then one byte of the body every 100 ms, until the client gives up.
      size_t n = std::stoul(path.substr(9));
      Send(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n) +
                       "\r\nConnection: close\r\n\r\n");
      for (size_t i = 0; i < n && !stop_; ++i) {
        pollfd in{client, POLLIN, 0};
        if (poll(&in, 1, 100) > 0) {
          char byte;
          if (read(client, &byte, 1) <= 0) return;  // the client closed
        }
        if (send(client, "x", 1, MSG_NOSIGNAL) != 1) return;
      }
    } else if (path.rfind("/drop/", 0) == 0) {
      size_t n = std::stoul(path.substr(6));
      Send(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(2 * n) +
                       "\r\nConnection: close\r\n\r\n" + std::string(n, 'x'));
    } else {
      std::filesystem::path file = folder_ / path.substr(1);
      std::ifstream in(file, std::ios::binary);
      if (path.size() < 2 || !in || std::filesystem::is_directory(file)) {
        Send(client, Response(404, "Not Found", "not found"));
        return;
      }
      std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      Send(client, Response(200, "OK", body));
    }
  }

  std::filesystem::path folder_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string lastHeaders_;
};

}  // namespace kiwa_test
