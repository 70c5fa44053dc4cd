// Feeds random bytes to the server's message reader and request handler, as one connection's
// stream: every message the bytes make up is read and answered, unencrypted and encrypted. The
// seeds in corpus/fuzz_server_messages are real clients' streams: connect, login, session
// parameters, passwords, databases, ping and logout, plain, encrypted and compressed; compressed
// messages that a connection may not send before its login; and a SQL statement of many joined
// tables prepared on the in-memory database.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/storage/engine_object/data_engine.h"
#include "server/message_reader.h"
#include "server/request_handler.h"
#include "server/user_password.h"

namespace {

class TMemorySource : public kura::server::TByteSource {
 public:
  TMemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Read(void* out, size_t length) override {
    if (length > size_ - position_) return false;
    std::memcpy(out, data_ + position_, length);
    position_ += length;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kura::server::TServerConfig config = [] {
    kura::server::TServerConfig c;
    c.messageCap = 1 << 20;
    // The seeds log in as "demo" / "secret" and reach the requests behind the login.
    c.users["demo"] = kura::server::HashUserPasswordWithSalt("secret", "00112233", 2);
    // Failed logins are not slowed down: the fuzzer makes many.
    c.loginFailureDelayMs = 0;
    return c;
  }();
  static kura::TDataEngine engine;
  kura::server::TSessionRegistry registry(engine);
  kura::server::TRequestHandler handler(engine, config, registry);
  // An input whose first byte is odd gets the right signature digest over its first 16 bytes, so
  // that the fuzzer reaches past the digest check at once.
  std::vector<uint8_t> stream(data, data + size);
  if (size >= 16 && (data[0] & 1) != 0) {
    std::memcpy(stream.data(), handler.Signature().data(), 16);
  }
  TMemorySource source(stream.data(), stream.size());
  kura::server::TConnection connection;
  connection.id = 1;
  kura::TRemoteMessage request;
  kura::TRemoteMessage reply;
  for (int messages = 0; messages < 16; ++messages) {
    auto read = kura::server::ReadRequestMessage(engine, source, request, handler.Signature(),
                                                 handler.RequestCap(connection),
                                                 handler.MessageCipher(connection));
    if (read != kura::server::TReadResult::kMessage) break;
    auto after = handler.Handle(connection, request, reply);
    if (after == kura::server::TAfterRequest::kClose ||
        after == kura::server::TAfterRequest::kReplyAndClose ||
        after == kura::server::TAfterRequest::kKeepAndClose) {
      break;
    }
  }
  return 0;
}
