// A small speech service for tests: it speaks the speech service's text protocol (SSIP) on a Unix
// socket, answers every command as the real service would, and records in order what it was asked
// to say and to cancel, with the time of each request. Point SPEECHD_ADDRESS at Address().
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kiwa_test {

// The constructor starts a background thread that runs one poll loop over the listener and the
// connected clients. Bytes read from a client are cut into lines, and HandleLine replies to
// commands, collects message text and passes finished messages and cancels to Record. Record
// appends to the event list under the mutex and wakes WaitForEvents, so a test reads copies while
// the thread keeps serving. The destructor raises the stop flag and joins the thread before it
// closes the listener that the thread polls.
class FakeSsipServer {
 public:
  struct Event {
    std::string kind;  // "speak" or "cancel"
    std::string text;  // what was said (speak only)
    std::chrono::steady_clock::time_point time;
  };

  explicit FakeSsipServer(const std::string& socketPath) : path_(socketPath) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    // bind fails when the path already exists, so a socket file left there is removed first.
    unlink(path_.c_str());
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0) {
      throw std::runtime_error("FakeSsipServer cannot listen on " + path_);
    }
    // By now mutex_, changed_ and events_ are constructed, although they are declared after
    // thread_; the thread uses them as soon as a request arrives.
    thread_ = std::thread([this] { Serve(); });
  }

  ~FakeSsipServer() {
    stop_ = true;
    // An idle Serve notices the flag within about 50 ms, its poll timeout.
    thread_.join();
    close(listener_);
    unlink(path_.c_str());
  }

  std::string Address() const { return "unix_socket:" + path_; }

  // Waits up to timeout for at least count events; returns the events seen.
  std::vector<Event> WaitForEvents(size_t count,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The result of the wait is dropped: after a timeout fewer than count events come back, so
    // callers must check the size.
    changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    return events_;
  }

  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  void Record(const std::string& kind, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({kind, text, std::chrono::steady_clock::now()});
    changed_.notify_all();
  }

  struct Client {
    int fd;
    std::string buffer;
    bool receiving = false;
    std::string text;
  };

  void Serve() {
    std::vector<Client> clients;
    while (!stop_) {
      // Entry 0 is the listener, so client i is found at fds[i + 1].
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (size_t i = 0; i < clients.size(); ++i) {
        if (!(fds[i + 1].revents & (POLLIN | POLLHUP))) continue;
        char chunk[4096];
        ssize_t n = read(clients[i].fd, chunk, sizeof chunk);
        if (n <= 0) {
          close(clients[i].fd);
          // Only marked here; erasing inside the loop would shift the later clients against their
          // entries in fds.
          clients[i].fd = -1;
          continue;
        }
        clients[i].buffer.append(chunk, static_cast<size_t>(n));
        size_t end;
        // One read may hold several lines or end inside one; an unfinished tail stays in buffer
        // until more bytes arrive.
        while ((end = clients[i].buffer.find("\r\n")) != std::string::npos) {
          std::string line = clients[i].buffer.substr(0, end);
          clients[i].buffer.erase(0, end + 2);
          HandleLine(clients[i].fd, line, clients[i].receiving, clients[i].text);
        }
      }
      std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
      // Accepted after the client loop, because a new client has no entry in this round's fds.
      if (fds[0].revents & POLLIN) {
        int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) clients.push_back({client, "", false, ""});
      }
    }
    for (const Client& c : clients) close(c.fd);
  }

  static void Reply(int client, const std::string& reply) {
    ssize_t ignored = write(client, reply.data(), reply.size());
    (void)ignored;
  }

  void HandleLine(int client, const std::string& line, bool& receiving, std::string& text) {
    if (receiving) {
      if (line == ".") {
        receiving = false;
        Record("speak", text);
        Reply(client, "225-" + std::to_string(++messageId_) + "\r\n225 OK MESSAGE QUEUED\r\n");
        return;
      }
      if (!text.empty()) text += "\n";
      // A doubled leading dot marks text rather than the end of the message: "..a" is stored as
      // ".a".
      text += line.rfind("..", 0) == 0 ? line.substr(1) : line;
      return;
    }
    std::string upper = line;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (upper == "SPEAK") {
      receiving = true;
      text.clear();
      Reply(client, "230 OK RECEIVING DATA\r\n");
    } else if (upper.rfind("CANCEL", 0) == 0 || upper.rfind("STOP", 0) == 0) {
      Record("cancel", "");
      Reply(client, "210 OK CANCELED\r\n");
    } else if (upper.rfind("HISTORY GET CLIENT_ID", 0) == 0) {
      Reply(client, "240-1\r\n240 OK CLIENT ID SENT\r\n");
    } else if (upper == "QUIT") {
      Reply(client, "231 HAPPY HACKING\r\n");
    } else {
      Reply(client, "208 OK\r\n");
    }
  }

  std::string path_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  int messageId_ = 0;
};

}  // namespace kiwa_test
