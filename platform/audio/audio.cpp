#include "platform/audio/audio.h"

#include <canberra.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/os_paths.h"

namespace kura {

namespace {
// Every sound of the program is played under this id, so that one cancel stops whatever plays.
constexpr uint32_t kSoundId = 1;
}  // namespace

struct TCanberraAudio::Context {
  ca_context* handle = nullptr;
  ~Context() {
    if (handle != nullptr) ca_context_destroy(handle);
  }
};

TCanberraAudio::TCanberraAudio() = default;

TCanberraAudio::~TCanberraAudio() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (context_) ca_context_cancel(context_->handle, kSoundId);
  context_.reset();
}

bool TCanberraAudio::EnsureContext() {
  if (context_) return true;
  if (failed_) return false;
  auto context = std::make_unique<Context>();
  int rc = ca_context_create(&context->handle);
  if (rc == CA_SUCCESS) rc = ca_context_open(context->handle);
  if (rc != CA_SUCCESS) {
    // No sound system: the program runs on silently, as without a sound card.
    std::fprintf(stderr, "kiwa3: no sound output (%s)\n", ca_strerror(rc));
    failed_ = true;
    return false;
  }
  context_ = std::move(context);
  return true;
}

void TCanberraAudio::Play(const std::string& fileName) {
  const std::string path = ToSystemPath(fileName);
  std::lock_guard<std::mutex> lock(mutex_);
  if (context_) ca_context_cancel(context_->handle, kSoundId);
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (!EnsureContext()) return;
  // The sound system plays from the file while this call has long returned; a failure to start
  // (no device, a file that is no wave) leaves the program silent.
  const int rc = ca_context_play(context_->handle, kSoundId, CA_PROP_MEDIA_FILENAME, path.c_str(),
                                 CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
  if (rc == CA_SUCCESS) ++started_;
}

void TCanberraAudio::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (context_) ca_context_cancel(context_->handle, kSoundId);
}

int TCanberraAudio::Started() {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

}  // namespace kura
