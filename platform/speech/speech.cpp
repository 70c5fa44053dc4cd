#include "platform/speech/speech.h"

#include <libspeechd.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace kura {

struct TSpeechDispatcher::Connection {
  SPDConnection* handle = nullptr;
  ~Connection() {
    if (handle != nullptr) spd_close(handle);
  }
};

namespace {

// The speech library writes to its socket with plain write(): when the service has exited or
// restarted, that write raises SIGPIPE, whose default action ends the whole program in the middle
// of a sentence. The program has no use for the signal (every write checks its result), so it is
// ignored once, process-wide, unless someone installed a handler of their own.
void IgnoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGPIPE, &ignore, nullptr);
    }
  });
}

}  // namespace

TSpeechDispatcher::TSpeechDispatcher(std::chrono::milliseconds retryInterval)
    : retryInterval_(retryInterval) {
  IgnoreBrokenPipes();
}
TSpeechDispatcher::~TSpeechDispatcher() = default;

bool TSpeechDispatcher::EnsureConnection() {
  if (connection_) return true;
  auto now = std::chrono::steady_clock::now();
  if (lastFailure_ && now - *lastFailure_ < retryInterval_) return false;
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
    lastFailure_ = now;
    if (!reported_) {
      std::fprintf(stderr, "Speech is silent: the speech service cannot be reached (%s)\n",
                   error != nullptr ? error : "no reason given");
      reported_ = true;
    }
    std::free(error);
    return false;
  }
  std::free(error);
  lastFailure_.reset();
  connection_ = std::make_unique<Connection>();
  connection_->handle = handle;
  return true;
}

void TSpeechDispatcher::DropConnection() {
  connection_.reset();
  // The service may have restarted: the next text tries to connect at once.
  lastFailure_.reset();
}

void TSpeechDispatcher::Speak(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A connection found broken is opened again once at once: a service that has already restarted
  // then says this text too.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!EnsureConnection()) return;
    if (spd_cancel(connection_->handle) == 0 &&
        spd_say(connection_->handle, SPD_TEXT, text.c_str()) >= 0) {
      return;
    }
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
