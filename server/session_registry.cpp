/*
 * Keeps the sessions by id and tracks which connection owns each. Create and Resume assign the
 * owner, Detach gives it up, and Sweep removes sessions left without one for too long. A single
 * mutex covers the map and the ownership fields; erasing an entry drops only the registry's
 * reference, so a session still held elsewhere lives on.
 */
#include "server/session_registry.h"

#include <vector>

#include "engine/library/md5.h"
#include "platform/os_identity.h"

namespace kura::server {

namespace {

// 16 random bytes in hexadecimal.
std::string newToken() {
  TMD5Digest random = DigestString(NewGUIDString() + NewGUIDString());
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : random) {
    // High half first and leading zeros kept: 0x0a gives "0a", so the 16 bytes always make 32
    // characters.
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

}  // namespace

std::shared_ptr<TServerSession> TSessionRegistry::Create(uint64_t connection,
                                                         const std::string& clientName) {
  auto session = std::make_shared<TServerSession>(engine_);
  session->token = newToken();
  session->clientName = clientName;
  // Connection ids must not be 0, which marks a detached session.
  session->ownerConnection = connection;
  std::lock_guard<std::mutex> lock(mutex_);
  int32_t id = 0;
  do {
    TMD5Digest random = DigestString(NewGUIDString());
    // The mask clears the sign bit, so ids are positive once 0 is redrawn: bytes 01 02 03 84 give
    // 0x84030201, then 0x04030201.
    id = static_cast<int32_t>((uint32_t{random[0]} | uint32_t{random[1]} << 8 |
                               uint32_t{random[2]} << 16 | uint32_t{random[3]} << 24) &
                              0x7FFFFFFF);
  } while (id == 0 || sessions_.count(id) != 0);
  session->id = id;
  sessions_[id] = session;
  return session;
}

std::shared_ptr<TServerSession> TSessionRegistry::Resume(int32_t id, const std::string& token,
                                                         uint64_t connection,
                                                         uint64_t& previousOwner) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return nullptr;
  const std::string& expected = found->second->token;
  // Differences are gathered without stopping at the first, so the time taken does not tell how
  // many leading characters matched.
  unsigned difference = expected.size() != token.size() ? 1 : 0;
  for (size_t i = 0; i < expected.size() && i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(expected[i] ^ token[i]);
  }
  if (difference != 0) return nullptr;
  // A session still owned by another connection is taken over too; previousOwner is written only
  // on success.
  previousOwner = found->second->ownerConnection;
  found->second->ownerConnection = connection;
  return found->second;
}

void TSessionRegistry::Detach(const std::shared_ptr<TServerSession>& session, uint64_t connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After a takeover the old connection must not detach the new owner: if 9 resumed the session of
  // 7, a late Detach from 7 changes nothing.
  if (session->ownerConnection != connection) return;
  if (!session->loggedIn) {
    auto found = sessions_.find(session->id);
    if (found != sessions_.end() && found->second == session) sessions_.erase(found);
    return;
  }
  session->ownerConnection = 0;
  session->detachedAt = GetTicks();
}

void TSessionRegistry::Remove(const std::shared_ptr<TServerSession>& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sessions_.find(session->id);
  // The id may have been given to another session since, so the pointer is compared too.
  if (found != sessions_.end() && found->second == session) sessions_.erase(found);
}

bool TSessionRegistry::Owns(const std::shared_ptr<TServerSession>& session, uint64_t connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  return session->ownerConnection == connection;
}

size_t TSessionRegistry::Sweep(uint32_t graceMs) {
  std::vector<std::shared_ptr<TServerSession>> expired;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      // The limit itself counts as expired.
      if (it->second->ownerConnection == 0 && TicksSince(it->second->detachedAt) >= graceMs) {
        expired.push_back(it->second);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The engine sessions are freed here, outside the registry lock, closing what they hold.
  return expired.size();
}

size_t TSessionRegistry::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.size();
}

}  // namespace kura::server
