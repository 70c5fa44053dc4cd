// TRefusedConnections: connections the server turned away, kept a short while after their error
// reply so that the client reads the reply rather than a reset. Closing a socket whose request
// bytes were never read makes the system reset the connection, which can discard the reply before
// the client has read it; so the reply is sent, the sending side shut, and what the client still
// sends is read and dropped until it closes or the time is up.
//
// Thread-safety: used by the server's accepting thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/os_socket.h"

namespace kura::server {

class TRefusedConnections {
 public:
  TRefusedConnections() = default;
  ~TRefusedConnections() { CloseAll(); }
  TRefusedConnections(const TRefusedConnections&) = delete;
  TRefusedConnections& operator=(const TRefusedConnections&) = delete;

  // Sends reply (length bytes) on socket, shuts its sending side and keeps it until the client
  // closes it or lingerMs have passed. The socket now belongs to this object.
  void Refuse(TSocketHandle socket, const uint8_t* reply, size_t length, uint32_t lingerMs);
  // Reads and drops what the kept sockets received; closes those whose client closed or whose
  // time is up. Never waits.
  void Tend();
  void CloseAll();
  size_t Count() const { return kept_.size(); }

  // The most sockets kept at once; beyond them the oldest is closed at once.
  static constexpr size_t kMaxKept = 256;

 private:
  struct TKept {
    TSocketHandle socket;
    std::chrono::steady_clock::time_point until;
  };
  std::deque<TKept> kept_;
};

}  // namespace kura::server
