// TLoginThrottle: slows down password guessing from one client address. Each address may fail a
// number of logins freely; after that, each login attempt from it waits its turn before it is
// checked, the turns spaced by a delay that doubles with every further failure (up to a limit).
// Attempts on parallel connections queue for their turns, so opening more connections does not
// guess faster. Correct logins are never counted, so a user who logs in correctly never meets the
// limit; an address that has not failed for a while is forgotten.
//
// Thread-safety: every method may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "server/server_clock.h"

namespace kura::server {

class TLoginThrottle {
 public:
  // freeFailures failures per address pass unhindered; delayMs is the first wait after them (0
  // turns the throttle off). clock must outlive the throttle.
  TLoginThrottle(uint32_t freeFailures, uint32_t delayMs, TServerClock& clock);

  // How long a login attempt from address must wait before it is checked, in milliseconds; the
  // turn is reserved, so the next attempt waits one step longer.
  uint64_t Admit(const std::string& address);
  // A login from address was refused.
  void Failed(const std::string& address);

  // An address without failures for this long starts again with its free failures.
  static constexpr uint64_t kForgetMs = 10 * 60 * 1000;
  // The most addresses remembered at once; beyond them the one that failed longest ago goes.
  static constexpr size_t kMaxAddresses = 10000;

 private:
  struct TAddressState {
    uint32_t failures = 0;
    uint64_t lastFailureMs = 0;
    uint64_t nextTurnMs = 0;
  };
  uint64_t stepFor(uint32_t failures) const;
  void makeRoom(uint64_t now);

  const uint32_t freeFailures_;
  const uint32_t delayMs_;
  TServerClock& clock_;
  std::mutex mutex_;
  std::map<std::string, TAddressState> addresses_;
};

}  // namespace kura::server
