// Speech output: the stand-in for the screen reader's speech library. Texts go to the speech
// service that Linux screen readers use (speech-dispatcher, reached through libspeechd), which
// reads them with the voice configured for it.
//
// speak = cancel what this program is saying, then say the new text; stop = cancel. A computer
// without a speech service still runs the program: the first call that cannot reach the service
// says so once on standard error, and speech stays silent (the next call after a lost connection
// tries once to connect again). SPEECHD_ADDRESS chooses the service ("unix_socket:/path" or
// "inet_socket:host:port"); without it the user's own service is used and started when needed.
//
// Thread-safety: a TSpeechDispatcher may be used from any thread; calls are serialised.
#pragma once

#include <memory>
#include <mutex>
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
  TSpeechDispatcher();
  ~TSpeechDispatcher() override;
  TSpeechDispatcher(const TSpeechDispatcher&) = delete;
  TSpeechDispatcher& operator=(const TSpeechDispatcher&) = delete;

  void Speak(const std::string& text) override;
  void Stop() override;

  // True while a connection to the service is open.
  bool Connected();

 private:
  struct Connection;
  // Opens the connection when there is none and no attempt failed before. Caller holds mutex_.
  bool EnsureConnection();
  void DropConnection();

  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  bool failedBefore_ = false;
  bool reported_ = false;
};

}  // namespace kura
