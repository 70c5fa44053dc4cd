#include "server/refused_connections.h"

namespace kura::server {

namespace {

// A reply of a hundred bytes goes into an empty socket buffer at once; this only bounds a send
// that would otherwise block the accepting thread.
constexpr uint32_t kReplySendMs = 200;

}  // namespace

void TRefusedConnections::Refuse(TSocketHandle socket, const uint8_t* reply, size_t length,
                                 uint32_t lingerMs) {
  SocketSetSendTimeout(socket, kReplySendMs);
  if (!SocketSendAll(socket, reply, length)) {
    SocketClose(socket);
    return;
  }
  SocketShutdownSend(socket);
  if (kept_.size() >= kMaxKept) {
    SocketClose(kept_.front().socket);
    kept_.pop_front();
  }
  kept_.push_back({socket, std::chrono::steady_clock::now() + std::chrono::milliseconds(lingerMs)});
}

void TRefusedConnections::Tend() {
  auto now = std::chrono::steady_clock::now();
  for (auto it = kept_.begin(); it != kept_.end();) {
    bool done = now >= it->until;
    for (int reads = 0; !done && reads < 16 && SocketWaitReadable(it->socket, 0) == kSocketReadable;
         ++reads) {
      uint8_t scratch[4096];
      done = SocketReceive(it->socket, scratch, sizeof(scratch)) <= 0;
    }
    if (done) {
      SocketClose(it->socket);
      it = kept_.erase(it);
    } else {
      ++it;
    }
  }
}

void TRefusedConnections::CloseAll() {
  for (TKept& kept : kept_) SocketClose(kept.socket);
  kept_.clear();
}

}  // namespace kura::server
