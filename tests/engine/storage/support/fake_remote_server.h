// A scripted database server for client tests: it listens on a free loopback port and serves each
// accepted connection with a script of the test, on a thread of its own. Requests are read and
// replies built with the same TRemoteMessage code as the real ends; encryption is never used.
//
// Everything is bounded in time: waiting for a connection or a request gives up after
// kFakeServerWaitMs, and the destructor wakes a script that still waits, then joins the thread.
//
// Thread-safety: the script runs on the server's thread; what it records for the test must be
// read after Join() (or the destructor).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/little_endian.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/engine_object/engine_signature.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/remote_message.h"
#include "platform/os_socket.h"

namespace kiwa_test {

inline constexpr uint32_t kFakeServerWaitMs = 5000;

// One accepted connection as the script sees it.
class FakeConnection {
 public:
  FakeConnection(const kura::TDataEngine& engine, kura::TSocketHandle socket,
                 const kura::TMD5Digest& digest)
      : engine_(engine), socket_(socket), digest_(digest) {}

  // Reads the next request into Request(); false when the client closed the connection, sent
  // something that is not a message, or nothing came in time.
  bool Receive() {
    uint8_t head[20];
    if (!kura::SocketReceiveAll(socket_, head, sizeof(head), kFakeServerWaitMs)) return false;
    uint32_t total = kura::DecodeFixed32(head + 16);
    if (!kura::ValidMessageLength(total, kura::kDefaultMessageCap)) return false;
    uint8_t* bytes = request_.PrepareReceive(total);
    std::memcpy(bytes, head, sizeof(head));
    if (!kura::SocketReceiveAll(socket_, bytes + 20, total - 20, kFakeServerWaitMs)) return false;
    return request_.Unpack(engine_, nullptr, kura::kDefaultMessageCap) == kura::TUnpackResult::kOk;
  }

  // Reads the next request and checks that it has code; false (with a test failure) otherwise.
  bool Expect(uint16_t code) {
    if (!Receive()) {
      ADD_FAILURE() << "no request " << code << " came";
      return false;
    }
    EXPECT_EQ(request_.Code(), code);
    return request_.Code() == code;
  }

  // The last request received; its items are read with the message's Read routines.
  kura::TRemoteMessage& Request() { return request_; }

  // Sends a reply with result code; items writes the payload.
  void Reply(uint16_t code, const std::function<void(kura::TRemoteMessage&)>& items = {}) {
    kura::TRemoteMessage reply;
    reply.Begin();
    if (items) items(reply);
    reply.Pack(engine_, digest_, code, 0, 0, nullptr);
    SendRaw(reply.Data(), reply.TotalLength());
  }

  // Answers a connect request (0) with session id and server version, the further items of the
  // versions that send them included; a reconnect request (10) with an empty success.
  void AnswerConnect(int32_t sessionId, int64_t version) {
    if (request_.Code() == kura::REQUEST_RECONNECT) {
      Reply(0);
      return;
    }
    Reply(0, [&](kura::TRemoteMessage& reply) {
      reply.WriteUInt32(static_cast<uint32_t>(sessionId));
      reply.WriteInt64(version);
      if (version >= kura::kVersionConnectExtra) reply.WriteUInt32(7);
      reply.WriteString("fake server");
      if (version >= kura::kVersionServerText) reply.WriteString("server text");
    });
  }

  // Sends bytes as they are.
  void SendRaw(const void* bytes, size_t length) {
    EXPECT_TRUE(kura::SocketSendAll(socket_, bytes, length));
  }

  // Stamps later replies with digest.
  void SetDigest(const kura::TMD5Digest& digest) { digest_ = digest; }

 private:
  const kura::TDataEngine& engine_;
  kura::TSocketHandle socket_;
  kura::TMD5Digest digest_;
  kura::TRemoteMessage request_;
};

// Serves up to connections connections, one after another, each with script (given the
// connection and its number from 0); the connection is closed when the script returns.
class FakeRemoteServer {
 public:
  using TScript = std::function<void(FakeConnection& connection, int number)>;

  // Replies are stamped with digest unless a script changes it.
  FakeRemoteServer(const kura::TDataEngine& engine, int connections, TScript script,
                   const kura::TMD5Digest& digest = kura::DefaultSignatureDigest())
      : engine_(engine), script_(std::move(script)), digest_(digest) {
    listener_ = kura::SocketListen("127.0.0.1", 0, 4);
    port_ = kura::SocketLocalPort(listener_);
    thread_ = std::thread([this, connections] { serve(connections); });
  }
  ~FakeRemoteServer() {
    stop_ = true;
    kura::TSocketHandle current = current_.load();
    if (current != kura::kInvalidSocket) kura::SocketShutdown(current);
    Join();
    kura::SocketClose(listener_);
  }
  FakeRemoteServer(const FakeRemoteServer&) = delete;
  FakeRemoteServer& operator=(const FakeRemoteServer&) = delete;

  uint32_t Port() const { return port_; }
  // Waits until the scripts have ended.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Connections accepted so far.
  int Accepted() const { return accepted_; }

 private:
  void serve(int connections) {
    for (int number = 0; number < connections && !stop_; ++number) {
      // Short waits, so that a test that needs fewer connections than allowed ends at once.
      kura::TSocketHandle socket = kura::kInvalidSocket;
      for (uint32_t waited = 0; socket == kura::kInvalidSocket && !stop_; waited += 50) {
        if (waited >= kFakeServerWaitMs) return;
        socket = kura::SocketAccept(listener_, 50);
      }
      if (socket == kura::kInvalidSocket) return;
      ++accepted_;
      current_ = socket;
      FakeConnection connection(engine_, socket, digest_);
      if (!stop_) script_(connection, number);
      current_ = kura::kInvalidSocket;
      kura::SocketClose(socket);
    }
  }

  const kura::TDataEngine& engine_;
  TScript script_;
  kura::TMD5Digest digest_;
  kura::TSocketHandle listener_ = kura::kInvalidSocket;
  uint32_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<kura::TSocketHandle> current_{kura::kInvalidSocket};
  std::thread thread_;
};

}  // namespace kiwa_test
