// TCP sockets for the remote protocol: a blocking client connection, a listening socket for the
// database server, sending and receiving with a readable-wait that has a time limit.
//
// A socket is a plain descriptor (kInvalidSocket when there is none), opened with close-on-exec.
// Sends never raise SIGPIPE: a peer that went away makes the send fail instead. Every failing
// routine records the system error (os_errors.h) before it returns.
//
// Thread-safety: the routines may be called from any thread; one socket is used by one thread at a
// time, except that SocketShutdown may be called from another thread to wake a blocked receiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kura {

using TSocketHandle = int;
inline constexpr TSocketHandle kInvalidSocket = -1;

// Opens a TCP connection to host (a name or a dotted address) at port, trying every address the
// name resolves to, each for at most timeoutMs milliseconds. Returns the connected socket in
// blocking mode, or kInvalidSocket when no address accepted (ECONNREFUSED, ETIMEDOUT, or
// EHOSTUNREACH when the name does not resolve).
TSocketHandle SocketConnect(const std::string& host, uint32_t port, uint32_t timeoutMs);

// Opens a listening TCP socket bound to address (a dotted address; "" or "0.0.0.0" for every
// interface) and port (0 picks a free port), with address reuse. kInvalidSocket on failure.
TSocketHandle SocketListen(const std::string& address, uint32_t port, int backlog);

// The local port a socket is bound to; 0 when it cannot be read.
uint32_t SocketLocalPort(TSocketHandle socket);

// The peer's dotted address of a connected socket; "" when it cannot be read.
std::string SocketPeerAddress(TSocketHandle socket);

// Waits at most timeoutMs for a connection on listener and accepts it. Returns the new socket,
// or kInvalidSocket on time-out (errno ETIMEDOUT recorded) or failure.
TSocketHandle SocketAccept(TSocketHandle listener, uint32_t timeoutMs);

// Results of SocketWaitReadable.
inline constexpr int kSocketReadable = 1;
inline constexpr int kSocketTimedOut = 0;
inline constexpr int kSocketFailed = -1;

// Waits at most timeoutMs for data (or the peer's close, which also reads) on socket. With
// answerExpected (a reply to a request just sent, the next request of a busy client) the socket
// is watched for up to 150 microseconds before the thread sleeps, unless the thread lately lost
// its processor while watching (a machine with more work than processors, where watching delays
// the answer it waits for).
int SocketWaitReadable(TSocketHandle socket, uint32_t timeoutMs, bool answerExpected = false);

// Sends at most length bytes once. Returns the bytes sent (at least 1), or -1 on failure.
int64_t SocketSend(TSocketHandle socket, const void* data, size_t length);

// Sends all length bytes, looping over partial sends. True when every byte went out.
bool SocketSendAll(TSocketHandle socket, const void* data, size_t length);

// Receives at most length bytes once, blocking until some arrive. Returns the bytes received, 0
// when the peer closed the connection, or -1 on failure.
int64_t SocketReceive(TSocketHandle socket, void* data, size_t length);

// Result of SocketReceiveNow when no byte is there yet.
inline constexpr int64_t kSocketNothingYet = -2;

// Receives at most length bytes that are already there, without waiting. Returns the bytes
// received, 0 when the peer closed the connection, kSocketNothingYet when nothing has arrived, or
// -1 on failure.
int64_t SocketReceiveNow(TSocketHandle socket, void* data, size_t length);

// Waits as SocketWaitReadable does (watching first with answerExpected) and receives at most
// length bytes once. A watching wait looks with the receive itself, so bytes that come during the
// watch cost no separate look. Returns the bytes received, 0 when the peer closed the connection,
// kSocketNothingYet when nothing came within timeoutMs (errno ETIMEDOUT recorded), or -1 on
// failure.
int64_t SocketWaitReceive(TSocketHandle socket, void* data, size_t length, uint32_t timeoutMs,
                          bool answerExpected);

// Receives exactly length bytes, waiting at most timeoutMs for each chunk that is not there yet.
// True when all came; false on time-out, close or failure.
bool SocketReceiveAll(TSocketHandle socket, void* data, size_t length, uint32_t timeoutMs);

// Makes a blocking receive on socket that gets nothing for timeoutMs (at least 1) fail with
// EAGAIN instead of waiting on. True on success.
bool SocketSetReceiveTimeout(TSocketHandle socket, uint32_t timeoutMs);

// Waits as SocketWaitReceive does, but the sleep is the receive itself, bounded by the socket's
// receive time-out (SocketSetReceiveTimeout): one system call where a wait and a receive take two.
// A signal that interrupts the sleep starts it again. Returns the bytes received, 0 when the peer
// closed the connection, kSocketNothingYet when nothing came in time (errno ETIMEDOUT recorded),
// or -1 on failure.
int64_t SocketWaitReceiveBounded(TSocketHandle socket, void* data, size_t length,
                                 bool answerExpected);

// A connection's receiving side with a read-ahead: a receive takes whatever is there, up to
// kSize bytes, and the reads after it are served from that, so a short message (or the start of a
// long one) costs one system call instead of one per part. Bytes past the message being read stay
// for the next one. A wait sleeps in the receive itself (SocketWaitReceiveBounded); the inbox sets
// the socket's receive time-out when a wait asks for another one, which bounds every blocking
// receive on the socket. Parts of kSize bytes or more go straight to the caller's memory.
//
// Thread-safety: used by one thread at a time, as the connection is.
class TSocketInbox {
 public:
  static constexpr size_t kSize = 16384;

  explicit TSocketInbox(TSocketHandle socket = kInvalidSocket) : socket_(socket) {}
  // Starts over on socket (another connection, or kInvalidSocket): what was kept is dropped.
  void Reset(TSocketHandle socket);
  // The bytes received and not taken yet.
  size_t Buffered() const { return end_ - from_; }

  // Waits at most timeoutMs (watching first with answerExpected) until bytes are kept or the
  // peer closed; returns at once when either is so already. kSocketReadable then, kSocketTimedOut
  // (errno ETIMEDOUT recorded) or kSocketFailed otherwise.
  int Wait(uint32_t timeoutMs, bool answerExpected);
  // Takes at most length (at least 1) bytes: the kept ones, or when none is kept, what has
  // arrived, without waiting. Returns the count, 0 when the peer closed, kSocketNothingYet when
  // nothing is there, or -1 on failure.
  int64_t ReceiveNow(void* data, size_t length);
  // Takes exactly length bytes, waiting at most timeoutMs for each part that is not there yet
  // (as SocketReceiveAll). True when all came; false on time-out, close or failure.
  bool ReceiveAll(void* data, size_t length, uint32_t timeoutMs);

 private:
  // Receives into the empty read-ahead: received as the socket's receive routines give it.
  int64_t keep(int64_t received);
  uint8_t* space();

  TSocketHandle socket_;
  std::unique_ptr<uint8_t[]> buffer_;  // kSize bytes once the first receive needs them
  size_t from_ = 0;
  size_t end_ = 0;
  bool closed_ = false;
  uint32_t receiveTimeoutMs_ = 0;  // the time-out set on the socket; 0 before the first
};

// True when the peer has closed or reset the connection, told without waiting and without
// taking any byte that has come: a peer that sent data and is still there is not gone.
bool SocketPeerGone(TSocketHandle socket);

// Stops both directions of a connection: a receiver blocked on it wakes with 0 bytes.
void SocketShutdown(TSocketHandle socket);

// Ends the sending direction only: the peer reads what was sent, then the end of the stream.
void SocketShutdownSend(TSocketHandle socket);

// Makes a send that cannot go on for timeoutMs fail (EAGAIN) instead of blocking for ever; a peer
// that stops reading fills the buffers, and a plain send would then wait without end. True on
// success.
bool SocketSetSendTimeout(TSocketHandle socket, uint32_t timeoutMs);

// Turns on TCP keepalive: after idleSeconds without traffic the system probes the peer every
// intervalSeconds, and after count unanswered probes the connection fails, so a peer that vanished
// without a word (a pulled cable, a crashed machine) does not hold the connection for ever. True on
// success.
bool SocketSetKeepAlive(TSocketHandle socket, uint32_t idleSeconds, uint32_t intervalSeconds,
                        uint32_t count);

// Closes socket and sets it to kInvalidSocket; nothing happens for kInvalidSocket.
void SocketClose(TSocketHandle& socket);

}  // namespace kura
