// Speech output: the stand-in for the screen reader's speech library. Texts go to the speech
// service that Linux screen readers use (speech-dispatcher, reached through libspeechd), which
// reads them with the voice configured for it.
//
// speak = cancel what this program is saying, then say the new text; stop = cancel. A computer
// without a speech service still runs the program: the first call that cannot reach the service
// says so once on standard error, and speech stays silent. While no service answers, a call tries
// to connect at most once per retry interval (5 s), so a service started later is found. A call
// that finds its connection broken (the service exited or restarted) connects again at once and
// says its text there; when that fails too the text is lost and the retry interval starts. The
// process ignores SIGPIPE from the first TSpeechDispatcher on, so a write to a closed connection
// fails instead of ending the program. SPEECHD_ADDRESS chooses the service ("unix_socket:/path" or
// "inet_socket:host:port"); without it the user's own service is used and started when needed.
//
// Thread-safety: a TSpeechDispatcher may be used from any thread; calls are serialised.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kura {

// What the application needs of speech; tests put a recording double in its place.
class ISpeech {
 public:
  virtual ~ISpeech() = default;
  // Stops the current text and starts saying text (UTF-8).
  virtual void Speak(const std::string& text) = 0;
  // Stops the current text.
  virtual void Stop() = 0;
};

class TSpeechDispatcher : public ISpeech {
 public:
  explicit TSpeechDispatcher(std::chrono::milliseconds retryInterval = std::chrono::seconds(5));
  ~TSpeechDispatcher() override;
  TSpeechDispatcher(const TSpeechDispatcher&) = delete;
  TSpeechDispatcher& operator=(const TSpeechDispatcher&) = delete;

  void Speak(const std::string& text) override;
  void Stop() override;

  // True while a connection to the service is open.
  bool Connected();

 private:
  struct Connection;
  // Opens the connection when there is none and the last failed attempt lies a retry interval
  // back. Caller holds mutex_.
  bool EnsureConnection();
  void DropConnection();

  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  const std::chrono::milliseconds retryInterval_;
  std::optional<std::chrono::steady_clock::time_point> lastFailure_;
  bool reported_ = false;
};

}  // namespace kura
