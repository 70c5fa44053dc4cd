// Test support: a client connection to kurasrv driven by hand, message by message, for tests of
// how the server treats clients that misbehave (that stop halfway, never log in, stop reading).
// Messages are plain and uncompressed; the login block is enciphered as every client does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/remote_message.h"
#include "engine/storage/remote/session_cipher.h"
#include "platform/os_socket.h"
#include "server/message_reader.h"

namespace kiwa_test {

class RawClient {
 public:
  // Connects to the server on port; Socket() is kInvalidSocket when that failed.
  explicit RawClient(uint32_t port) : socket_(kura::SocketConnect("127.0.0.1", port, 2000)) {}
  // Takes a connected socket made by the caller.
  explicit RawClient(kura::TSocketHandle socket) : socket_(socket) {}
  ~RawClient() { kura::SocketClose(socket_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  kura::TSocketHandle Socket() const { return socket_; }

  // The bytes of request code with the items write puts in.
  std::vector<uint8_t> Pack(uint16_t code,
                            const std::function<void(kura::TRemoteMessage&)>& write = {}) {
    kura::TRemoteMessage message;
    message.Begin();
    if (write) write(message);
    message.Pack(engine_, kura::DigestString("KURA_SIG"), code, 0, 0, nullptr);
    return std::vector<uint8_t>(message.Data(), message.Data() + message.TotalLength());
  }

  // Sends request code; false when it could not all go out.
  bool Send(uint16_t code, const std::function<void(kura::TRemoteMessage&)>& write = {}) {
    std::vector<uint8_t> bytes = Pack(code, write);
    return kura::SocketSendAll(socket_, bytes.data(), bytes.size());
  }

  // Reads one reply within timeoutMs; its result code, or -1 when none came whole.
  int Receive(uint32_t timeoutMs = 5000) {
    kura::server::TSocketSource source(socket_, timeoutMs, timeoutMs);
    auto read = kura::server::ReadRequestMessage(
        engine_, source, reply_, kura::DigestString("KURA_SIG"), kura::kDefaultMessageCap, nullptr);
    return read == kura::server::TReadResult::kMessage ? reply_.Code() : -1;
  }
  kura::TRemoteMessage& Reply() { return reply_; }

  // The connect exchange, unencrypted; the reply's result code (-1: none).
  int Connect() {
    Send(kura::REQUEST_CONNECTPARAMS, [](kura::TRemoteMessage& m) {
      m.WriteInt64(43900);
      m.WriteUInt8(0);
      m.WriteString("RAWCLIENT1");
      m.WriteUInt32(1);
    });
    return Receive();
  }

  // The login request; the reply's result code (-1: none).
  int Login(const std::string& user, const std::string& password) {
    Send(kura::REQUEST_LOGIN, LoginItems(user, password));
    return Receive();
  }
  std::function<void(kura::TRemoteMessage&)> LoginItems(const std::string& user,
                                                        const std::string& password) {
    std::vector<uint8_t> block = kura::BuildLoginBlock(user, password);
    kura::TSessionCipher cipher(engine_, "pinecrowdle");
    cipher.Encrypt(block.data(), block.size());
    return [block](kura::TRemoteMessage& m) {
      m.WriteUInt32(static_cast<uint32_t>(block.size()));
      m.WriteItem(block.data(), static_cast<uint32_t>(block.size()));
    };
  }

  // True when the server closes the connection within timeoutMs; what it sends before is read
  // and dropped.
  bool ClosedWithin(uint32_t timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t scratch[4096];
    while (std::chrono::steady_clock::now() < until) {
      if (kura::SocketWaitReadable(socket_, 50) != kura::kSocketReadable) continue;
      if (kura::SocketReceive(socket_, scratch, sizeof(scratch)) <= 0) return true;
    }
    return false;
  }

 private:
  kura::TDataEngine engine_;
  kura::TSocketHandle socket_;
  kura::TRemoteMessage reply_;
};

}  // namespace kiwa_test
