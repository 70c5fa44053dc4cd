// Test support: a fixture with a connected pair of loopback sockets, and a peer that sends later.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/os_socket.h"

namespace kiwa_test {

class LoopbackSocketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = kura::SocketListen("127.0.0.1", 0, 1);
    ASSERT_NE(listener_, kura::kInvalidSocket);
    client_ = kura::SocketConnect("127.0.0.1", kura::SocketLocalPort(listener_), 2000);
    ASSERT_NE(client_, kura::kInvalidSocket);
    server_ = kura::SocketAccept(listener_, 2000);
    ASSERT_NE(server_, kura::kInvalidSocket);
  }
  void TearDown() override {
    kura::SocketClose(server_);
    kura::SocketClose(client_);
    kura::SocketClose(listener_);
  }

  // A thread that sends text on socket after delayUs microseconds; the caller joins it.
  static std::thread SendLater(kura::TSocketHandle socket, std::string text, int delayUs) {
    return std::thread([socket, text = std::move(text), delayUs] {
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      ASSERT_TRUE(kura::SocketSendAll(socket, text.data(), text.size()));
    });
  }

  kura::TSocketHandle listener_ = kura::kInvalidSocket;
  kura::TSocketHandle client_ = kura::kInvalidSocket;
  kura::TSocketHandle server_ = kura::kInvalidSocket;
};

}  // namespace kiwa_test
