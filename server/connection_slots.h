// Which connections make room for a new one. Logged-in sessions may hold every one of the
// max_connections slots; connections that have not logged in yet may hold only a share of them
// (login_pending_percent). So silent connections cannot lock clients out: while fewer than
// max_connections sessions are logged in, a client that sends its first request at once always
// finds a slot, and a connection that has not logged in is closed for it when the slots are full
// or when those connections have filled their share and one of them has been silent for a while.
//
// Which one goes: connections that have sent nothing yet before those in the middle of their
// connect or login exchange (which a correct client finishes at once), the oldest first within
// each kind; but a connection that has only just come is given the time a client takes to send
// its first request: a new connection that is silent too is refused rather than close it.
//
// Thread-safety: pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace kura::server {

// An open connection as the accepting thread sees it.
struct TSlotHolder {
  uint64_t id = 0;  // connection ids grow with their accept time: the smallest is the oldest
  bool loggedIn = false;
  bool spoken = false;  // a byte of a request has come
  std::chrono::steady_clock::time_point accepted{};
};

struct TAdmission {
  // No room for the new connection: every slot is held by a logged-in session, or the new
  // connection, silent yet, would push out one whose client is in its connect or login exchange.
  // It gets the error reply 11282.
  bool refuse = false;
  std::vector<uint64_t> close;  // connections to close before the new one is taken
};

// The time a client takes from its connect to the first bytes of its first request, at most.
inline constexpr std::chrono::milliseconds kFirstRequestTime{50};

// How long a connection that has not logged in may stay silent before it counts as idle: only
// idle connections are closed to keep within the share while slots are still free.
inline constexpr std::chrono::milliseconds kIdleAfter{1000};

// The number of slots connections that have not logged in may hold: percent of maxConnections,
// at least one.
uint32_t PendingShare(uint32_t maxConnections, uint32_t percent);

// Decides how a new connection accepted at now is taken, given the connections open (in any
// order); newSpoken: a byte of its first request has come already.
TAdmission AdmitConnection(const std::vector<TSlotHolder>& open, bool newSpoken,
                           uint32_t maxConnections, uint32_t pendingShare,
                           std::chrono::steady_clock::time_point now);

}  // namespace kura::server
