#include "server/kura_server.h"

#include <filesystem>

#include "platform/os_errors.h"
#include "platform/os_paths.h"
#include "server/callback_channel.h"
#include "server/message_reader.h"

namespace kura::server {

namespace {

constexpr uint32_t kPollMs = 200;

// A connection's bytes, each part of a message waiting at most the read time-out.
class TSocketSource : public TByteSource {
 public:
  TSocketSource(TSocketHandle socket, uint32_t timeoutMs)
      : socket_(socket), timeoutMs_(timeoutMs) {}
  bool Read(void* data, size_t length) override {
    return SocketReceiveAll(socket_, data, length, timeoutMs_);
  }

 private:
  TSocketHandle socket_;
  uint32_t timeoutMs_;
};

}  // namespace

TKuraServer::TKuraServer(TServerConfig config)
    : config_(std::move(config)), registry_(engine_), handler_(engine_, config_, registry_) {
  engine_.SetEngineSignature(config_.signature);
  // The databases of the clients need the lock layout and the engine's error messages.
  engine_.Startup(engine_.Settings().LockFileName);
}

TKuraServer::~TKuraServer() { Stop(); }

bool TKuraServer::Start(std::string& error) {
  for (const auto& [name, folder] : config_.databases) {
    std::error_code ignored;
    std::filesystem::create_directories(ToSystemPath(folder), ignored);
  }
  listener_ = SocketListen(config_.address, config_.port, 64);
  if (listener_ == kInvalidSocket) {
    error = "cannot listen on " + config_.address + ":" + std::to_string(config_.port) +
            " (system error " + std::to_string(GetLastOSError()) + ")";
    return false;
  }
  port_ = SocketLocalPort(listener_);
  stopping_ = false;
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

void TKuraServer::Wait() {
  if (acceptThread_.joinable()) acceptThread_.join();
}

void TKuraServer::Stop() {
  stopping_ = true;
  if (acceptThread_.joinable()) acceptThread_.join();
  SocketClose(listener_);
  {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (auto& [id, connection] : connections_) SocketShutdown(connection->socket);
  }
  reapFinished(true);
}

void TKuraServer::acceptLoop() {
  while (!stopping_) {
    TSocketHandle client = SocketAccept(listener_, kPollMs);
    reapFinished(false);
    registry_.Sweep(config_.graceSeconds * 1000);
    if (client == kInvalidSocket) continue;
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    if (connections_.size() >= config_.maxConnections) {
      SocketClose(client);
      continue;
    }
    uint64_t id = nextConnection_++;
    auto connection = std::make_unique<TConnectionThread>();
    connection->socket = client;
    TConnectionThread* raw = connection.get();
    connections_[id] = std::move(connection);
    raw->thread = std::thread([this, id, raw] { serve(id, raw); });
  }
}

void TKuraServer::reapFinished(bool all) {
  std::map<uint64_t, std::unique_ptr<TConnectionThread>> done;
  {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || it->second->finished) {
        done.insert(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [id, connection] : done) {
    if (connection->thread.joinable()) connection->thread.join();
    SocketClose(connection->socket);
  }
}

size_t TKuraServer::ConnectionCount() {
  std::lock_guard<std::mutex> lock(connectionsMutex_);
  size_t running = 0;
  for (const auto& [id, connection] : connections_) running += connection->finished ? 0 : 1;
  return running;
}

void TKuraServer::shutdownConnection(uint64_t id) {
  std::lock_guard<std::mutex> lock(connectionsMutex_);
  auto found = connections_.find(id);
  if (found != connections_.end()) SocketShutdown(found->second->socket);
}

void TKuraServer::serve(uint64_t id, TConnectionThread* thread) {
  TSocketHandle socket = thread->socket;
  TConnection connection;
  connection.id = id;
  TSocketSource source(socket, config_.readTimeoutSeconds * 1000);
  TCallbackChannel callbacks(handler_, connection, socket, source, config_.messageCap, stopping_);
  connection.callbacks = &callbacks;
  TRemoteMessage request;
  TRemoteMessage reply;
  while (!stopping_) {
    int ready = SocketWaitReadable(socket, kPollMs);
    if (ready == kSocketTimedOut) continue;
    if (ready != kSocketReadable) break;
    // A session taken over by a reconnect elsewhere no longer belongs to this connection.
    if (connection.session && !registry_.Owns(connection.session, id)) {
      connection.session.reset();
      break;
    }
    TReadResult read = ReadRequestMessage(engine_, source, request, handler_.Signature(),
                                          config_.messageCap, handler_.MessageCipher(connection));
    if (read == TReadResult::kClosed || read == TReadResult::kBroken) break;
    TAfterRequest after;
    if (read == TReadResult::kBadPayload) {
      uint8_t byte = request.Header().compression;
      handler_.PackErrorReply(connection, reply, 15002, "", byte < 10 ? byte : byte / 10);
      after = TAfterRequest::kReply;
    } else {
      after = handler_.Handle(connection, request, reply);
    }
    if (connection.takenFrom != 0) {
      shutdownConnection(connection.takenFrom);
      connection.takenFrom = 0;
    }
    if (after == TAfterRequest::kReply || after == TAfterRequest::kReplyAndClose) {
      if (!SocketSendAll(socket, reply.Data(), reply.TotalLength())) break;
    }
    request.Shrink();
    reply.Shrink();
    if (after == TAfterRequest::kClose || after == TAfterRequest::kReplyAndClose) break;
  }
  // A connection that ends without a logout leaves its session waiting for a reconnect.
  if (connection.session) registry_.Detach(connection.session, id);
  SocketShutdown(socket);
  thread->finished = true;
}

}  // namespace kura::server
