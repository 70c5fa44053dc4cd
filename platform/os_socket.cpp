#include "platform/os_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/os_errors.h"

namespace kura {

namespace {

// How long a wait for a readable socket watches it before it sleeps.
constexpr std::chrono::microseconds kSocketSpinTime{150};

// poll() with the time limit kept across EINTR.
int pollOne(int fd, short events, uint32_t timeoutMs) {
  pollfd entry{};
  entry.fd = fd;
  entry.events = events;
  for (;;) {
    int result = ::poll(&entry, 1, timeoutMs > 0x7FFFFFFF ? -1 : static_cast<int>(timeoutMs));
    if (result >= 0) return result;
    if (errno != EINTR) return -1;
  }
}

// What a look of SocketWaitReceive's watch gives for a peer that closed (a watch ends on any
// nonzero look).
constexpr int64_t kSocketPeerClosed = -3;

// A look at the socket takes a microsecond or two; one that takes longer than this may mean the
// thread lost its processor in between.
constexpr std::chrono::microseconds kSpinPreempted{25};

// After a watch that lost its processor, this many waits of the thread sleep at once.
constexpr uint32_t kSpinPauseWaits = 512;

// The waits of this thread that are still to sleep without watching first.
thread_local uint32_t spinPause = 0;

// The thread's count of involuntary switches when it was last asked; -1 before the first time.
thread_local long involuntarySwitches = -1;

// The thread's involuntary switches so far (or -1 when the system does not say).
long countInvoluntarySwitches() {
  rusage usage{};
  return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : -1;
}

// Whether another thread took this thread's processor since the last question. A long gap between
// two looks alone does not tell: a virtual machine's processor stops now and then for the host,
// and a watch given up for that would put the thread to sleep for its next waits on an idle
// machine. A count the system does not give answers yes.
bool lostProcessorToAnotherThread() {
  const long seen = countInvoluntarySwitches();
  const bool lost = seen < 0 || seen != involuntarySwitches;
  involuntarySwitches = seen;
  return lost;
}

// Watches socket for up to kSocketSpinTime without sleeping: kSocketReadable or kSocketFailed
// when it became readable or failed in that time, kSocketTimedOut otherwise.
//
// Watching pays only while the peer has a processor of its own: on a machine with more runnable
// threads than processors, the watcher takes the time the peer needs to answer, and a round trip
// lasts many times longer than with both ends asleep. The sign of such a machine is the watcher
// itself losing its processor between two looks; the thread then waits asleep for a while and
// tries watching again later, when the load may have gone.
//
// look is one look at the socket: 0 when nothing is there yet, anything else ends the watch and
// is returned.
template <typename TLook>
int64_t spinWatch(TLook look) {
  using Clock = std::chrono::steady_clock;
  if (spinPause > 0) {
    --spinPause;
    return 0;
  }
  if (involuntarySwitches < 0) involuntarySwitches = countInvoluntarySwitches();
  Clock::time_point last = Clock::now();
  const Clock::time_point until = last + kSocketSpinTime;
  for (;;) {
    const int64_t seen = look();
    if (seen != 0) return seen;
    const Clock::time_point now = Clock::now();
    if (now - last > kSpinPreempted && lostProcessorToAnotherThread()) {
      spinPause = kSpinPauseWaits;
      return 0;
    }
    if (now >= until) return 0;
    last = now;
  }
}

// Watches socket (spinWatch): kSocketReadable or kSocketFailed when it became readable or failed
// in that time, kSocketTimedOut otherwise.
int spinReadable(int fd) {
  return static_cast<int>(spinWatch([fd]() -> int64_t {
    int ready = pollOne(fd, POLLIN, 0);
    if (ready < 0) SetLastOSError(errno);
    return ready < 0 ? kSocketFailed : ready;
  }));
}

// A non-blocking connect that waits at most timeoutMs, then turns the socket back to blocking.
// A plain blocking connect() to an address that drops packets would hang for minutes.
bool connectWithTimeout(int fd, const sockaddr* address, socklen_t length, uint32_t timeoutMs) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  if (::connect(fd, address, length) != 0) {
    if (errno != EINPROGRESS) return false;
    int ready = pollOne(fd, POLLOUT, timeoutMs);
    if (ready <= 0) {
      if (ready == 0) errno = ETIMEDOUT;
      return false;
    }
    int error = 0;
    socklen_t errorLength = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0) return false;
    if (error != 0) {
      errno = error;
      return false;
    }
  }
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

TSocketHandle SocketConnect(const std::string& host, uint32_t port, uint32_t timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (port > 65535 || ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
    SetLastOSError(EHOSTUNREACH);
    return kInvalidSocket;
  }
  int lastError = ECONNREFUSED;
  int result = kInvalidSocket;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    if (connectWithTimeout(fd, entry->ai_addr, entry->ai_addrlen, timeoutMs)) {
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      result = fd;
      break;
    }
    lastError = errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (result == kInvalidSocket) SetLastOSError(lastError);
  return result;
}

TSocketHandle SocketListen(const std::string& address, uint32_t port, int backlog) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (port > 65535 ||
      (!address.empty() && ::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)) {
    SetLastOSError(EINVAL);
    return kInvalidSocket;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastOSError(errno);
    return kInvalidSocket;
  }
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      ::listen(fd, backlog) != 0) {
    SetLastOSError(errno);
    ::close(fd);
    return kInvalidSocket;
  }
  return fd;
}

uint32_t SocketLocalPort(TSocketHandle socket) {
  sockaddr_storage local{};
  socklen_t length = sizeof(local);
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  if (local.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
  return 0;
}

std::string SocketPeerAddress(TSocketHandle socket) {
  sockaddr_storage peer{};
  socklen_t length = sizeof(peer);
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  const void* address =
      peer.ss_family == AF_INET
          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&peer)->sin_addr)
          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr);
  if (::inet_ntop(peer.ss_family, address, text, sizeof(text)) == nullptr) return "";
  return text;
}

TSocketHandle SocketAccept(TSocketHandle listener, uint32_t timeoutMs) {
  int ready = pollOne(listener, POLLIN, timeoutMs);
  if (ready <= 0) {
    SetLastOSError(ready == 0 ? ETIMEDOUT : errno);
    return kInvalidSocket;
  }
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    SetLastOSError(errno);
    return kInvalidSocket;
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return fd;
}

int SocketWaitReadable(TSocketHandle socket, uint32_t timeoutMs, bool answerExpected) {
  // A request and its answer follow each other within tens of microseconds; going to sleep in
  // poll() and being woken costs both ends about as much again. So a socket that should answer
  // soon is first watched for a short while without sleeping.
  if (answerExpected && timeoutMs > 0) {
    int ready = spinReadable(socket);
    if (ready != kSocketTimedOut) return ready;
  }
  int ready = pollOne(socket, POLLIN, timeoutMs);
  if (ready < 0) {
    SetLastOSError(errno);
    return kSocketFailed;
  }
  return ready == 0 ? kSocketTimedOut : kSocketReadable;
}

bool SocketPeerGone(TSocketHandle socket) {
  pollfd fd{socket, static_cast<short>(POLLIN | POLLRDHUP), 0};
  int ready;
  do {
    ready = ::poll(&fd, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  if ((fd.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0) return true;
  // Readable: bytes that wait (the peer is there) or the end of the stream.
  uint8_t byte = 0;
  ssize_t peeked = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

int64_t SocketSend(TSocketHandle socket, const void* data, size_t length) {
  for (;;) {
    ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
    if (sent > 0) return sent;
    if (sent < 0 && errno == EINTR) continue;
    SetLastOSError(sent < 0 ? errno : EPIPE);
    return -1;
  }
}

bool SocketSendAll(TSocketHandle socket, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    int64_t sent = SocketSend(socket, bytes, length);
    if (sent < 0) return false;
    bytes += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

int64_t SocketReceive(TSocketHandle socket, void* data, size_t length) {
  for (;;) {
    ssize_t received = ::recv(socket, data, length, 0);
    if (received >= 0) return received;
    if (errno == EINTR) continue;
    SetLastOSError(errno);
    return -1;
  }
}

int64_t SocketReceiveNow(TSocketHandle socket, void* data, size_t length) {
  for (;;) {
    ssize_t received = ::recv(socket, data, length, MSG_DONTWAIT);
    if (received >= 0) return received;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kSocketNothingYet;
    SetLastOSError(errno);
    return -1;
  }
}

namespace {

// The watch of a receiving wait (spinWatch), looking with the receive itself: bytes that come
// during it are taken by the look that sees them. Returns the bytes received, kSocketPeerClosed,
// -1 on failure, or 0 when nothing came while watching.
int64_t spinReceive(TSocketHandle socket, void* data, size_t length) {
  return spinWatch([&]() -> int64_t {
    const int64_t received = SocketReceiveNow(socket, data, length);
    return received == kSocketNothingYet ? 0 : received == 0 ? kSocketPeerClosed : received;
  });
}

// Takes exactly length bytes with receiveNow (as SocketReceiveNow), waiting at most timeoutMs
// for each part that is not there yet. Most parts of a message are already there when the reader
// asks: a wait (a poll) comes only when they are not, which saves a system call per part.
template <typename TReceiveNow>
bool receiveAll(TSocketHandle socket, void* data, size_t length, uint32_t timeoutMs,
                TReceiveNow receiveNow) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (length > 0) {
    int64_t received = receiveNow(bytes, length);
    if (received == kSocketNothingYet) {
      if (SocketWaitReadable(socket, timeoutMs) != kSocketReadable) return false;
      continue;
    }
    if (received <= 0) return false;
    bytes += received;
    length -= static_cast<size_t>(received);
  }
  return true;
}

// Sets a SO_RCVTIMEO or SO_SNDTIMEO time-out of socket.
bool setTimeout(TSocketHandle socket, int option, uint32_t timeoutMs) {
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeoutMs / 1000);
  limit.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
  if (::setsockopt(socket, SOL_SOCKET, option, &limit, sizeof(limit)) != 0) {
    SetLastOSError(errno);
    return false;
  }
  return true;
}

}  // namespace

int64_t SocketWaitReceive(TSocketHandle socket, void* data, size_t length, uint32_t timeoutMs,
                          bool answerExpected) {
  if (answerExpected && timeoutMs > 0) {
    const int64_t seen = spinReceive(socket, data, length);
    if (seen == kSocketPeerClosed) return 0;
    if (seen != 0) return seen;
  }
  // Asleep, the receive follows the wake-up: a look before the sleep would mostly find nothing.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const Clock::time_point now = Clock::now();
    const auto waitMs =
        now >= until ? 0 : std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    const int ready = SocketWaitReadable(socket, static_cast<uint32_t>(waitMs));
    if (ready == kSocketFailed) return -1;
    if (ready == kSocketTimedOut) {
      SetLastOSError(ETIMEDOUT);
      return kSocketNothingYet;
    }
    const int64_t received = SocketReceiveNow(socket, data, length);
    if (received != kSocketNothingYet) return received;
  }
}

int64_t SocketWaitReceiveBounded(TSocketHandle socket, void* data, size_t length,
                                 bool answerExpected) {
  if (answerExpected) {
    const int64_t seen = spinReceive(socket, data, length);
    if (seen == kSocketPeerClosed) return 0;
    if (seen != 0) return seen;
  }
  for (;;) {
    const ssize_t received = ::recv(socket, data, length, 0);
    if (received >= 0) return received;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      SetLastOSError(ETIMEDOUT);
      return kSocketNothingYet;
    }
    SetLastOSError(errno);
    return -1;
  }
}

bool SocketReceiveAll(TSocketHandle socket, void* data, size_t length, uint32_t timeoutMs) {
  return receiveAll(socket, data, length, timeoutMs, [socket](void* bytes, size_t count) {
    return SocketReceiveNow(socket, bytes, count);
  });
}

void SocketShutdown(TSocketHandle socket) {
  if (socket != kInvalidSocket) ::shutdown(socket, SHUT_RDWR);
}

void SocketShutdownSend(TSocketHandle socket) {
  if (socket != kInvalidSocket) ::shutdown(socket, SHUT_WR);
}

bool SocketSetSendTimeout(TSocketHandle socket, uint32_t timeoutMs) {
  return setTimeout(socket, SO_SNDTIMEO, timeoutMs);
}

bool SocketSetReceiveTimeout(TSocketHandle socket, uint32_t timeoutMs) {
  return setTimeout(socket, SO_RCVTIMEO, timeoutMs);
}

bool SocketSetKeepAlive(TSocketHandle socket, uint32_t idleSeconds, uint32_t intervalSeconds,
                        uint32_t count) {
  int on = 1;
  int idle = static_cast<int>(idleSeconds);
  int interval = static_cast<int>(intervalSeconds);
  int probes = static_cast<int>(count);
  if (::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0 ||
      ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0 ||
      ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) != 0 ||
      ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes)) != 0) {
    SetLastOSError(errno);
    return false;
  }
  return true;
}

void SocketClose(TSocketHandle& socket) {
  if (socket == kInvalidSocket) return;
  ::close(socket);
  socket = kInvalidSocket;
}

// ---- TSocketInbox ----

void TSocketInbox::Reset(TSocketHandle socket) {
  socket_ = socket;
  from_ = 0;
  end_ = 0;
  closed_ = false;
  receiveTimeoutMs_ = 0;
}

uint8_t* TSocketInbox::space() {
  if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(kSize);
  return buffer_.get();
}

int64_t TSocketInbox::keep(int64_t received) {
  if (received == 0) closed_ = true;
  if (received > 0) {
    from_ = 0;
    end_ = static_cast<size_t>(received);
  }
  return received;
}

int TSocketInbox::Wait(uint32_t timeoutMs, bool answerExpected) {
  if (Buffered() > 0 || closed_) return kSocketReadable;
  int64_t received = 0;
  if (timeoutMs == 0) {
    // A receive time-out of 0 means none: a wait that may not wait only looks.
    received = keep(SocketReceiveNow(socket_, space(), kSize));
    if (received == kSocketNothingYet) SetLastOSError(ETIMEDOUT);
  } else {
    if (receiveTimeoutMs_ != timeoutMs) {
      if (!SocketSetReceiveTimeout(socket_, timeoutMs)) return kSocketFailed;
      receiveTimeoutMs_ = timeoutMs;
    }
    received = keep(SocketWaitReceiveBounded(socket_, space(), kSize, answerExpected));
  }
  if (received == kSocketNothingYet) return kSocketTimedOut;
  return received < 0 ? kSocketFailed : kSocketReadable;
}

int64_t TSocketInbox::ReceiveNow(void* data, size_t length) {
  if (Buffered() == 0) {
    if (closed_) return 0;
    if (length >= kSize) {
      const int64_t received = SocketReceiveNow(socket_, data, length);
      if (received == 0) closed_ = true;
      return received;
    }
    const int64_t received = keep(SocketReceiveNow(socket_, space(), kSize));
    if (received <= 0) return received;
  }
  const size_t taken = std::min(length, Buffered());
  std::memcpy(data, buffer_.get() + from_, taken);
  from_ += taken;
  return static_cast<int64_t>(taken);
}

bool TSocketInbox::ReceiveAll(void* data, size_t length, uint32_t timeoutMs) {
  return receiveAll(socket_, data, length, timeoutMs,
                    [this](void* bytes, size_t count) { return ReceiveNow(bytes, count); });
}

}  // namespace kura
