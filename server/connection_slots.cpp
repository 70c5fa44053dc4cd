#include "server/connection_slots.h"

#include <algorithm>
#include <cstdint>

namespace kura::server {

uint32_t PendingShare(uint32_t maxConnections, uint32_t percent) {
  uint64_t share = static_cast<uint64_t>(maxConnections) * percent / 100;
  return static_cast<uint32_t>(std::max<uint64_t>(share, 1));
}

TAdmission AdmitConnection(const std::vector<TSlotHolder>& open, bool newSpoken,
                           uint32_t maxConnections, uint32_t pendingShare,
                           std::chrono::steady_clock::time_point now) {
  TAdmission admission;
  size_t loggedIn = 0;
  std::vector<TSlotHolder> pending;
  for (const TSlotHolder& holder : open) {
    if (holder.loggedIn) {
      ++loggedIn;
    } else {
      pending.push_back(holder);
    }
  }
  if (loggedIn >= maxConnections) {
    admission.refuse = true;
    return admission;
  }
  // The new connection is one of them, the youngest.
  constexpr uint64_t kNew = UINT64_MAX;
  TSlotHolder newcomer;
  newcomer.id = kNew;
  newcomer.spoken = newSpoken;
  newcomer.accepted = now;
  pending.push_back(newcomer);
  // The order in which they go: connections silent for longer than a client takes to send its
  // first request, then the new one if it is silent too (rather than one that has only just
  // come and may be about to speak), then those that have just come, then those in their
  // exchange; the oldest first within each kind.
  auto rank = [&](const TSlotHolder& holder) {
    if (holder.spoken) return 3;
    if (holder.id == kNew) return 1;
    return now - holder.accepted >= kFirstRequestTime ? 0 : 2;
  };
  std::sort(pending.begin(), pending.end(), [&](const TSlotHolder& a, const TSlotHolder& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a.id < b.id;
  });
  size_t left = pending.size();
  auto next = pending.begin();
  // All slots taken: the first in that order makes room, whatever it is doing.
  while (loggedIn + left > maxConnections && next != pending.end()) {
    if (next->id == kNew) {
      admission.refuse = true;
    } else {
      admission.close.push_back(next->id);
    }
    ++next;
    --left;
  }
  // Beyond their share: those that stayed silent too long go (never the new one, which has only
  // just come).
  while (left > pendingShare && next != pending.end() && !next->spoken &&
         now - next->accepted >= kIdleAfter) {
    admission.close.push_back((next++)->id);
    --left;
  }
  return admission;
}

}  // namespace kura::server
