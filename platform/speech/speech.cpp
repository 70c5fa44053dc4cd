#include "platform/speech/speech.h"

#include <libspeechd.h>

#include <cstdio>
#include <cstdlib>

namespace kura {

struct TSpeechDispatcher::Connection {
  SPDConnection* handle = nullptr;
  ~Connection() {
    if (handle != nullptr) spd_close(handle);
  }
};

TSpeechDispatcher::TSpeechDispatcher() = default;
TSpeechDispatcher::~TSpeechDispatcher() = default;

bool TSpeechDispatcher::EnsureConnection() {
  if (connection_) return true;
  if (failedBefore_) return false;
  char* error = nullptr;
  // Start the user's service only when no particular address was asked for.
  int autospawn = std::getenv("SPEECHD_ADDRESS") == nullptr ? 1 : 0;
  // The address is read here and freed by us: when the connection fails, the library would not
  // free the address it read itself.
  SPDConnectionAddress* address = spd_get_default_address(&error);
  SPDConnection* handle =
      address == nullptr
          ? nullptr
          : spd_open2("kiwa3", "speech", nullptr, SPD_MODE_SINGLE, address, autospawn, &error);
  if (address != nullptr) SPDConnectionAddress__free(address);
  if (handle == nullptr) {
    failedBefore_ = true;
    if (!reported_) {
      std::fprintf(stderr, "Speech is silent: the speech service cannot be reached (%s)\n",
                   error != nullptr ? error : "no reason given");
      reported_ = true;
    }
    std::free(error);
    return false;
  }
  std::free(error);
  connection_ = std::make_unique<Connection>();
  connection_->handle = handle;
  return true;
}

void TSpeechDispatcher::DropConnection() {
  connection_.reset();
  // A lost connection may come back (the service restarted): allow one new attempt.
  failedBefore_ = false;
}

void TSpeechDispatcher::Speak(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!EnsureConnection()) return;
  if (spd_cancel(connection_->handle) != 0 ||
      spd_say(connection_->handle, SPD_TEXT, text.c_str()) < 0) {
    DropConnection();
  }
}

void TSpeechDispatcher::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!EnsureConnection()) return;
  if (spd_cancel(connection_->handle) != 0) DropConnection();
}

bool TSpeechDispatcher::Connected() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection_ != nullptr;
}

}  // namespace kura
