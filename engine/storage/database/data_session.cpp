/*
 * Handles a session's settings, table passwords and ping scheduling, and its teardown. Lock and
 * progress settings pass through changeSetting, which also informs the server once a remote
 * session is logged in. Password changes become requests in a remote session and moves between an
 * active and a removed list in a local one. The ping runs from a timer tick through the pinging_
 * flag to a worker thread, and teardown stops it before the connection and request lock go.
 */
#include "engine/storage/database/data_session.h"

#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/ping_thread.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "platform/os_identity.h"

namespace kura {

namespace {

// Blanks inside the text stay; text of nothing but blanks gives "", which SetPrivateDir stores as
// no folder set.
std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Defined beside the session so that the engine object needs no complete session type.
TDataSession& TDataEngine::CreateSession() {
  return *sessions_.Insert(std::make_unique<TDataSession>(*this));
}

TDataSession::TDataSession(TDataEngine& engine)
    : engine_(engine), privateDir_(GetTempDir()), pingTimer_(std::make_unique<TThreadTimer>()) {
  DigestString(engine.EngineSignature(), signatureDigest_);
  requestLock_ = NewSection();
  InitSection(requestLock_);
}

TDataSession::~TDataSession() {
  // Databases go first: they roll back their transactions and release their locks.
  try {
    CloseAllDatabases();
  } catch (...) {
    // Freeing goes on: every table releases its locks as it is freed.
  }
  databases_.clear();
  // The timer callback and the ping thread both refer to this session, so they end before the
  // request lock is freed.
  stopPing();
  pingTimer_.reset();
  Disconnect();
  DoneSection(requestLock_);
  FreeSection(requestLock_);
}

std::string TDataSession::GetPrivateDir() const {
  return privateDir_.empty() ? GetCurrentDir() : privateDir_;
}

void TDataSession::SetPrivateDir(const std::string& dir) {
  std::string text = trimmed(dir);
  // The separator is added before comparing: with "C:\Work\" stored, setting "C:\Work" changes
  // nothing and the kept database stays open.
  if (!text.empty() && text.back() != '\\') text += '\\';
  if (text != privateDir_) ReleasePrivateDatabase();
  privateDir_ = text;
}

void TDataSession::CheckPath(const std::string& path, TPathKind kind) const {
  if (pathPolicy_) pathPolicy_->Check(*this, path, kind);
}

template <typename T>
void TDataSession::changeSetting(T& field, T value) {
  // An unchanged value costs no request. The field is stored before sending, so the parameters
  // carry the new value.
  if (field == value) return;
  field = value;
  if (sessionType_ == stRemote && loggedIn_) SendSessionParams();
}

void TDataSession::SetProgressSteps(uint16_t value) { changeSetting(progressSteps_, value); }

void TDataSession::SetForceBufferFlush(bool value) { changeSetting(forceBufferFlush_, value); }

void TDataSession::SetStrictChangeDetection(bool value) {
  changeSetting(strictChangeDetection_, value);
}

void TDataSession::SetLockRetryCount(uint8_t value) { changeSetting(lockRetryCount_, value); }

void TDataSession::SetLockWaitTime(uint16_t value) { changeSetting(lockWaitTime_, value); }

void TDataSession::SetLockProtocol(TLockProtocol value) { changeSetting(lockProtocol_, value); }

void TDataSession::SetSessionType(TSessionType value) {
  if (!Connected()) sessionType_ = value;
}

void TDataSession::SetRemoteEncryption(bool value) {
  if (!Connected()) remoteEncryption_ = value;
}

void TDataSession::SetRemoteEncryptionPassword(const std::string& value) {
  if (!Connected()) remoteEncryptionPassword_ = value;
}

void TDataSession::SetRemotePing(bool value) {
  if (value == remotePing_) return;
  remotePing_ = value;
  if (value) {
    // Before login this starts nothing, but remotePing_ stays set for a later startPing.
    startPing();
  } else {
    stopPing();
  }
}

void TDataSession::SetRemotePingInterval(uint16_t seconds) {
  if (seconds == remotePingInterval_) return;
  remotePingInterval_ = seconds;
  // The timer gets its interval only in startPing, so a running ping must restart; otherwise the
  // next start picks up the value.
  if (pingThread_) {
    stopPing();
    startPing();
  }
}

void TDataSession::SetInTrigger(bool value) {
  // Without this return, a second true would overwrite the saved hook with one set inside the
  // trigger.
  if (value == inTrigger_) return;
  inTrigger_ = value;
  if (value) {
    savedPasswordHook_ = onPassword_;
  } else {
    onPassword_ = std::move(savedPasswordHook_);
    savedPasswordHook_ = nullptr;
  }
}

std::string TDataSession::GetServerName() const {
  if (sessionType_ != stRemote) return "";
  return RemoteHost.empty() ? RemoteAddress : RemoteHost;
}

// ---- table passwords ----

void TDataSession::sendPasswordRequest(uint16_t code, const std::string* text) {
  // Held from building the request to checking the reply, because the ping shares the same
  // connection and lock.
  TRemoteLock lock(*this);
  EnsureConnected(true);
  SetRequestCode(code);
  BeginRequest();
  if (text != nullptr) WriteString(*text);
  PackRequest();
  Execute();
  CheckReply();
}

void TDataSession::AddPassword(const std::string& text) {
  if (sessionType_ == stRemote) {
    sendPasswordRequest(REQUEST_ADDPASSWORD, &text);
    return;
  }
  if (text.empty() || HasPassword(text)) return;
  for (auto it = removedPasswords_.begin(); it != removedPasswords_.end(); ++it) {
    if ((*it)->SameText(text)) {
      // Reusing the removed object keeps its cipher context, which tables may still share.
      passwords_.push_back(std::move(*it));
      removedPasswords_.erase(it);
      return;
    }
  }
  auto password = std::make_unique<TDataPassword>(this);
  password->SetText(text);
  passwords_.push_back(std::move(password));
}

void TDataSession::RemovePassword(const std::string& text) {
  if (sessionType_ == stRemote) {
    sendPasswordRequest(REQUEST_DELPASSWORD, &text);
    return;
  }
  for (auto it = passwords_.begin(); it != passwords_.end(); ++it) {
    if ((*it)->SameText(text)) {
      // The move leaves a null entry that the lookups would dereference, so it is erased at once.
      removedPasswords_.push_back(std::move(*it));
      passwords_.erase(it);
      return;
    }
  }
}

void TDataSession::RemoveAllPasswords() {
  if (sessionType_ == stRemote) {
    sendPasswordRequest(REQUEST_DELALLPASSWORDS, nullptr);
    return;
  }
  // Taking from the back reverses the order: active A, B are appended to the removed list as B, A.
  while (!passwords_.empty()) {
    removedPasswords_.push_back(std::move(passwords_.back()));
    passwords_.pop_back();
  }
}

bool TDataSession::HasPassword(const std::string& text) const {
  return FindPasswordByText(text) != nullptr;
}

bool TDataSession::AskPassword() { return onPassword_ ? onPassword_() : false; }

TDataPassword* TDataSession::FindPasswordByText(const std::string& text) const {
  for (const auto& password : passwords_) {
    if (password->SameText(text)) return password.get();
  }
  return nullptr;
}

TDataPassword* TDataSession::FindPasswordByDigest(const uint8_t* stored) const {
  // Each active password costs one decipherment until the first match; removed passwords are not
  // tried.
  for (const auto& password : passwords_) {
    if (password->Matches(stored)) return password.get();
  }
  return nullptr;
}

// ---- ping ----

void TDataSession::startPing() {
  // Also makes a repeated start harmless while a ping thread exists.
  if (!loggedIn_ || !remotePing_ || pingThread_) return;
  pingThread_ = std::make_unique<TPingThread>(*this);
  pingTimer_->SetOnTimer([this](TThreadTimer&) { onPingTimer(); });
  // Seconds become milliseconds in 32 bits: the default 60 gives 60000, and the largest interval,
  // 65535, gives 65535000 without overflow.
  pingTimer_->SetInterval(uint32_t{remotePingInterval_} * 1000);
  pingTimer_->SetEnabled(true);
}

void TDataSession::stopPing() {
  if (pingTimer_) pingTimer_->SetEnabled(false);
  pingThread_.reset();
  // Left true, the flag would make every tick after a restart return without signalling.
  pinging_ = false;
}

void TDataSession::onPingTimer() {
  bool expected = false;
  // Only the tick that turns the flag from false to true signals the thread; ticks arriving while
  // it is still true are dropped, not queued.
  if (!pinging_.compare_exchange_strong(expected, true)) return;
  if (pingThread_) pingThread_->Signal();
}

}  // namespace kura
