// TKuraServer: the database server. It listens on TCP, serves every client connection on a
// thread of its own with a TRequestHandler, and removes sessions whose clients vanished once
// their grace time has passed.
//
// No client holds a connection slot for ever: a connection must log in within its login time, a
// started message must arrive whole within the message time, a reply that the client does not
// read fails after the send time, and keepalive probes find peers that vanished. Connections that
// have not logged in hold only a share of the slots and give way to new ones (connection_slots.h);
// a client that finds max_connections sessions logged in gets the error reply 11282 before its
// connection closes.
//
// Thread-safety: Start, Stop and the accessors are called from one controlling thread; the
// connection threads share only the session registry.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/storage/engine_object/data_engine.h"
#include "platform/os_socket.h"
#include "server/refused_connections.h"
#include "server/request_handler.h"
#include "server/server_clock.h"
#include "server/server_config.h"
#include "server/session_registry.h"

namespace kura::server {

class TKuraServer {
 public:
  // clock paces failed logins (nullptr: the system's clock); it must outlive the server.
  explicit TKuraServer(TServerConfig config, TServerClock* clock = nullptr);
  // Stops the server if it runs.
  ~TKuraServer();
  TKuraServer(const TKuraServer&) = delete;
  TKuraServer& operator=(const TKuraServer&) = delete;

  // Creates missing database folders, binds the listening socket and starts accepting. On failure
  // returns false with a message.
  bool Start(std::string& error);
  // Closes the listener and every connection, and waits for their threads.
  void Stop();
  // Blocks until Stop is called from another thread or RequestStop from a signal handler.
  void Wait();
  // Asks the accept loop to end (safe from a signal handler).
  void RequestStop() { stopping_ = true; }

  // The port actually listened on.
  uint32_t Port() const { return port_; }
  TSessionRegistry& Registry() { return registry_; }
  TRequestHandler& Handler() { return handler_; }
  // Connections whose threads still run.
  size_t ConnectionCount();

 private:
  struct TConnectionThread {
    TSocketHandle socket = kInvalidSocket;
    std::thread thread;
    std::atomic<bool> finished{false};
    std::atomic<bool> loggedIn{false};  // its session has logged in
    std::atomic<bool> spoken{false};    // a byte of a request has come
    std::chrono::steady_clock::time_point accepted{};
    bool closing = false;  // shut to make room for a new connection; guarded by connectionsMutex_
  };

  void acceptLoop();
  // Takes client on as a new connection, closing connections that have not logged in as far as
  // that needs; false when every slot is held by a logged-in session.
  bool admit(TSocketHandle client);
  // Answers a client that finds max_connections sessions logged in with 11282 and closes its
  // connection.
  void refuse(TSocketHandle client);
  void serve(uint64_t id, TConnectionThread* connection);
  void reapFinished(bool all);
  void shutdownConnection(uint64_t id);

  TServerConfig config_;
  TSystemServerClock systemClock_;
  TDataEngine engine_;  // before the sessions and the handler that use it
  TSessionRegistry registry_;
  TRequestHandler handler_;
  TSocketHandle listener_ = kInvalidSocket;
  uint32_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex connectionsMutex_;
  std::map<uint64_t, std::unique_ptr<TConnectionThread>> connections_;
  uint64_t nextConnection_ = 1;
  TRefusedConnections refused_;  // used by the accepting thread
};

}  // namespace kura::server
