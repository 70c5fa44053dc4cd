// Reading one request message from a client, with every length checked before it is used.
//
// The reader takes its bytes from a TByteSource, a socket in the server and a memory buffer in
// the fuzz target, so both exercise the same code. The buffer grows as the bytes arrive, never on
// the strength of the announced length alone.
//
// Thread-safety: one reader call per source at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "engine/library/md5.h"
#include "engine/storage/remote/remote_message.h"
#include "platform/os_socket.h"

namespace kura {
class TDataEngine;
class TSessionCipher;
}  // namespace kura

namespace kura::server {

class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // A new message begins: limits that hold for a whole message start again.
  virtual void BeginMessage() {}
  // Fills exactly length bytes; false when they do not all come.
  virtual bool Read(void* data, size_t length) = 0;
  // Takes at most length bytes that are there already, without waiting; 0 when none is (or the
  // source cannot tell), which leaves it to Read to wait for them or to find the end.
  virtual size_t ReadAvailable(void* data, size_t length) {
    (void)data, (void)length;
    return 0;
  }
};

// A connection's bytes. Each wait for more bytes lasts at most the chunk time-out; once the first
// byte of a message has come, the whole message must arrive within the message time-out (a client
// that sends a byte now and then cannot hold its thread for ever); and nothing is read past the
// deadline, if one is set (the connection's time to log in).
class TSocketSource : public TByteSource {
 public:
  using TClock = std::chrono::steady_clock;
  TSocketSource(TSocketHandle socket, uint32_t chunkTimeoutMs, uint32_t messageTimeoutMs)
      : inbox_(socket), chunkTimeoutMs_(chunkTimeoutMs), messageTimeoutMs_(messageTimeoutMs) {}
  // No read goes on past deadline; TClock::time_point::max() for none.
  void SetDeadline(TClock::time_point deadline) { deadline_ = deadline; }
  void BeginMessage() override { messageStarted_ = false; }
  bool Read(void* data, size_t length) override;
  size_t ReadAvailable(void* data, size_t length) override;

  // Waits at most timeoutMs for the next message to begin (watching first with answerExpected,
  // as SocketWaitReadable does) and takes what has come of it, and of any message after it, into
  // the connection's read-ahead, which the next reads take first. kSocketReadable when bytes are
  // there (or the peer closed, which the next read finds), kSocketTimedOut or kSocketFailed
  // otherwise.
  int WaitMessage(uint32_t timeoutMs, bool answerExpected);

 private:
  // The first byte of a message has come: its time-out starts.
  void messageBegins(TClock::time_point now);

  TSocketInbox inbox_;
  uint32_t chunkTimeoutMs_;
  uint32_t messageTimeoutMs_;
  TClock::time_point deadline_ = TClock::time_point::max();
  bool messageStarted_ = false;
  TClock::time_point messageDeadline_{};
};

enum class TReadResult {
  kMessage,     // a readable message
  kClosed,      // no message began: the client went away
  kBroken,      // wrong signature, impossible length, truncated: the connection must close
  kBadPayload,  // framing sound but the payload does not decompress: answer with 15002
};

// Reads one message into message. A total length that is not a multiple of 8, under 32 bytes or
// over cap, a foreign signature digest (neither signature's nor the default "KURA_SIG"'s), a
// payload length past the message or a short read make it kBroken.
// engine decompresses the payload.
TReadResult ReadRequestMessage(const TDataEngine& engine, TByteSource& source,
                               TRemoteMessage& message, const TMD5Digest& signature, uint32_t cap,
                               TSessionCipher* cipher);

}  // namespace kura::server
