// Test support: a proxy on a loopback port between a client session and a server that passes the
// messages of the remote protocol through whole, and on demand swallows one of them and cuts the
// connection, as a network that fails at the worst moment would: after the server ran a request
// and before its reply arrives, or before a request reaches the server.
//
// It serves one connection at a time (a session and its reconnects); messages are told apart by
// the length in their first 20 bytes, which encryption leaves plain, so it works on encrypted
// connections as well.
//
// Thread-safety: Cut* may be called from the test's thread while the proxy runs on its own.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/storage/remote/remote_message.h"
#include "platform/os_socket.h"

namespace kiwa_test {

class CuttingProxy {
 public:
  // A proxy to the server on 127.0.0.1 at serverPort.
  explicit CuttingProxy(uint32_t serverPort) : serverPort_(serverPort) {
    listener_ = kura::SocketListen("127.0.0.1", 0, 4);
    port_ = kura::SocketLocalPort(listener_);
    thread_ = std::thread([this] { run(); });
  }
  ~CuttingProxy() {
    stop_ = true;
    thread_.join();
    kura::SocketClose(listener_);
  }
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  uint32_t Port() const { return port_; }
  // The nth message from the server from now on (callbacks count) is swallowed and both
  // connections are closed.
  void CutReply(int nth = 1) { replyCountdown_ = nth; }
  // The next message from the client is swallowed and both connections are closed.
  void CutRequest() { requestCountdown_ = 1; }
  // The connection is cut now, whatever is under way (a client waiting for a long request's
  // reply, which sends nothing meanwhile).
  void CutNow() { cutNow_ = true; }
  // Connections cut so far.
  int Cuts() const { return cuts_; }

 private:
  static constexpr uint32_t kWaitMs = 5000;

  enum class TPassed { kPassed, kClosed, kCut };

  // Moves one whole message from one socket to the other, unless countdown says to cut.
  TPassed pass(kura::TSocketHandle from, kura::TSocketHandle to, std::atomic<int>& countdown) {
    uint8_t head[20];
    if (!kura::SocketReceiveAll(from, head, sizeof(head), kWaitMs)) return TPassed::kClosed;
    uint32_t total = kura::DecodeFixed32(head + 16);
    if (!kura::ValidMessageLength(total, kura::kDefaultMessageCap)) return TPassed::kClosed;
    std::vector<uint8_t> message(head, head + sizeof(head));
    message.resize(total);
    if (!kura::SocketReceiveAll(from, message.data() + 20, total - 20, kWaitMs)) {
      return TPassed::kClosed;
    }
    if (countdown > 0 && --countdown == 0) return TPassed::kCut;
    return kura::SocketSendAll(to, message.data(), message.size()) ? TPassed::kPassed
                                                                   : TPassed::kClosed;
  }

  void serve(kura::TSocketHandle client) {
    kura::TSocketHandle server = kura::SocketConnect("127.0.0.1", serverPort_, kWaitMs);
    if (server == kura::kInvalidSocket) return;
    while (!stop_) {
      if (cutNow_.exchange(false)) {
        ++cuts_;
        break;
      }
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      TPassed passed = TPassed::kPassed;
      if (fds[0].revents != 0) passed = pass(client, server, requestCountdown_);
      if (passed == TPassed::kPassed && fds[1].revents != 0) {
        passed = pass(server, client, replyCountdown_);
      }
      if (passed == TPassed::kCut) ++cuts_;
      if (passed != TPassed::kPassed) break;
    }
    kura::SocketClose(server);
  }

  void run() {
    while (!stop_) {
      kura::TSocketHandle client = kura::SocketAccept(listener_, 50);
      if (client == kura::kInvalidSocket) continue;
      serve(client);
      kura::SocketClose(client);
    }
  }

  uint32_t serverPort_;
  kura::TSocketHandle listener_ = kura::kInvalidSocket;
  uint32_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> replyCountdown_{0};
  std::atomic<int> requestCountdown_{0};
  std::atomic<int> cuts_{0};
  std::atomic<bool> cutNow_{false};
  std::thread thread_;
};

}  // namespace kiwa_test
