#include "server/kura_server.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include "engine/library/engine_error_codes.h"
#include "platform/os_errors.h"
#include "platform/os_paths.h"
#include "server/callback_channel.h"
#include "server/connection_slots.h"
#include "server/message_reader.h"

namespace kura::server {

namespace {

constexpr uint32_t kPollMs = 200;
// While refused connections wait for their clients to close, the accepting thread looks at them
// this often.
constexpr uint32_t kRefusedPollMs = 20;
constexpr uint32_t kRefusedLingerMs = 2000;
// How long a new connection that would be refused for want of a slot may take to send its first
// bytes.
constexpr uint32_t kFirstBytesWaitMs = 10;
// Keepalive probes: the first after the configured idle time, then every 10 seconds; 6 unanswered
// probes end the connection.
constexpr uint32_t kKeepaliveIntervalSeconds = 10;
constexpr uint32_t kKeepaliveProbes = 6;

}  // namespace

TKuraServer::TKuraServer(TServerConfig config, TServerClock* clock)
    : config_(std::move(config)),
      registry_(engine_),
      handler_(engine_, config_, registry_, clock != nullptr ? clock : &systemClock_) {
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
  systemClock_.Resume();
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

void TKuraServer::Wait() {
  if (acceptThread_.joinable()) acceptThread_.join();
}

void TKuraServer::Stop() {
  stopping_ = true;
  systemClock_.Interrupt();  // logins being slowed down end their wait
  if (acceptThread_.joinable()) acceptThread_.join();
  SocketClose(listener_);
  refused_.CloseAll();
  {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (auto& [id, connection] : connections_) SocketShutdown(connection->socket);
  }
  reapFinished(true);
}

void TKuraServer::acceptLoop() {
  while (!stopping_) {
    TSocketHandle client = SocketAccept(listener_, refused_.Count() > 0 ? kRefusedPollMs : kPollMs);
    reapFinished(false);
    refused_.Tend();
    registry_.Sweep(config_.graceSeconds * 1000);
    if (client == kInvalidSocket) continue;
    if (!admit(client)) refuse(client);
  }
}

bool TKuraServer::admit(TSocketHandle client) {
  std::lock_guard<std::mutex> lock(connectionsMutex_);
  auto now = std::chrono::steady_clock::now();
  const uint32_t share = PendingShare(config_.maxConnections, config_.loginPendingPercent);
  // A first look takes the connections' own marks. Only when that finds no free slot are the
  // sockets looked at: a connection whose client has closed it (after its logout, say) frees its
  // slot though its thread has not seen the close yet, and one whose request waits unread has
  // spoken.
  auto decide = [&](bool lookAtSockets) {
    std::vector<TSlotHolder> open;
    for (const auto& [id, connection] : connections_) {
      if (connection->finished || connection->closing) continue;
      if (lookAtSockets && SocketPeerGone(connection->socket)) continue;
      TSlotHolder holder;
      holder.id = id;
      holder.loggedIn = connection->loggedIn;
      holder.spoken =
          connection->spoken || (lookAtSockets && !holder.loggedIn &&
                                 SocketWaitReadable(connection->socket, 0) == kSocketReadable);
      holder.accepted = connection->accepted;
      open.push_back(holder);
    }
    bool newSpoken = lookAtSockets && SocketWaitReadable(client, 0) == kSocketReadable;
    return AdmitConnection(open, newSpoken, config_.maxConnections, share, now);
  };
  TAdmission admission = decide(false);
  if (admission.refuse || !admission.close.empty()) admission = decide(true);
  // A silent new connection would be refused: a correct client's first request follows its
  // connect at once, so it gets a moment to come.
  if (admission.refuse && SocketWaitReadable(client, kFirstBytesWaitMs) == kSocketReadable) {
    admission = decide(true);
  }
  if (admission.refuse) return false;
  for (uint64_t id : admission.close) {
    TConnectionThread& closed = *connections_[id];
    closed.closing = true;
    SocketShutdown(closed.socket);
  }
  uint64_t id = nextConnection_++;
  auto connection = std::make_unique<TConnectionThread>();
  connection->socket = client;
  connection->accepted = now;
  TConnectionThread* raw = connection.get();
  connections_[id] = std::move(connection);
  raw->thread = std::thread([this, id, raw] { serve(id, raw); });
  return true;
}

void TKuraServer::refuse(TSocketHandle client) {
  // The refusal answers the connect request the client sends first; its reply is plain, as every
  // reply of the connect exchange is.
  TConnection connection;
  TRemoteMessage reply;
  handler_.PackErrorReply(connection, reply, KURA_REMOTEMAXCONNECT, "", 0);
  refused_.Refuse(client, reply.Data(), reply.TotalLength(), kRefusedLingerMs);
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
  SocketSetSendTimeout(socket, config_.sendTimeoutSeconds * 1000);
  SocketSetKeepAlive(socket, config_.keepaliveSeconds, kKeepaliveIntervalSeconds, kKeepaliveProbes);
  TConnection connection;
  connection.id = id;
  connection.address = SocketPeerAddress(socket);
  // Until it has logged in, a connection lives only for the login time, whatever it sends.
  auto loginDeadline =
      TSocketSource::TClock::now() + std::chrono::seconds(config_.loginTimeoutSeconds);
  TSocketSource source(socket, config_.readTimeoutSeconds * 1000,
                       config_.messageTimeoutSeconds * 1000);
  source.SetDeadline(loginDeadline);
  bool loggedIn = false;
  TCallbackChannel callbacks(handler_, connection, socket, source, config_.messageCap, stopping_);
  connection.callbacks = &callbacks;
  TRemoteMessage request;
  TRemoteMessage reply;
  bool busy = false;  // a request was just answered: the client's next one usually follows
  while (!stopping_) {
    if (!loggedIn && TSocketSource::TClock::now() >= loginDeadline) break;
    int ready = source.WaitMessage(kPollMs, busy);
    busy = false;
    if (ready == kSocketTimedOut) continue;
    if (ready != kSocketReadable) break;
    thread->spoken = true;
    // A session taken over by a reconnect elsewhere no longer belongs to this connection.
    if (connection.session && !registry_.Owns(connection.session, id)) {
      connection.session.reset();
      break;
    }
    TReadResult read =
        ReadRequestMessage(engine_, source, request, handler_.Signature(),
                           handler_.RequestCap(connection), handler_.MessageCipher(connection));
    if (read == TReadResult::kClosed || read == TReadResult::kBroken) break;
    TAfterRequest after;
    if (read == TReadResult::kBadPayload) {
      after = handler_.HandleBadPayload(connection, request, reply);
    } else {
      after = handler_.Handle(connection, request, reply);
    }
    // The slot counts as a logged-in session's before the client learns of its login.
    if (!loggedIn && connection.session && connection.session->loggedIn) {
      loggedIn = true;
      thread->loggedIn = true;
      source.SetDeadline(TSocketSource::TClock::time_point::max());
    }
    if (connection.takenFrom != 0) {
      shutdownConnection(connection.takenFrom);
      connection.takenFrom = 0;
    }
    if (after == TAfterRequest::kReply || after == TAfterRequest::kReplyAndClose) {
      // A client that does not read its replies makes this fail after the send time.
      if (!SocketSendAll(socket, reply.Data(), reply.TotalLength())) break;
      busy = true;
      handler_.AfterReply(connection);
    }
    request.Shrink();
    reply.Shrink();
    if (after == TAfterRequest::kClose || after == TAfterRequest::kReplyAndClose ||
        after == TAfterRequest::kKeepAndClose)
      break;
  }
  // A connection that ends without a logout leaves a logged-in session waiting for a reconnect;
  // a session that never logged in ends with it.
  if (connection.session) registry_.Detach(connection.session, id);
  SocketShutdown(socket);
  thread->finished = true;
}

}  // namespace kura::server
