/*
 * Slows repeated login failures from one address by handing out turns. Failed creates and raises
 * an address's record, and Admit reads that record to decide the wait and books the following
 * turn; both take the step length from stepFor. The two share addresses_ under mutex_, which
 * makeRoom relies on its caller to hold.
 */
#include "server/login_throttle.h"

#include <algorithm>

namespace kura::server {

namespace {

// The longest wait between two turns, unless the first delay is already longer.
constexpr uint64_t kMaxStepMs = 10000;

}  // namespace

TLoginThrottle::TLoginThrottle(uint32_t freeFailures, uint32_t delayMs, TServerClock& clock)
    : freeFailures_(freeFailures), delayMs_(delayMs), clock_(clock) {}

// Needs failures >= freeFailures_, or the unsigned subtraction wraps. With 3 free failures and a
// 500 ms delay, the third failure gives 500, the fourth 1000, and the eighth 500 << 5 = 16000, cut
// to 10000. Stopping at 20 doublings keeps the shift within 64 bits.
uint64_t TLoginThrottle::stepFor(uint32_t failures) const {
  uint32_t doublings = std::min<uint32_t>(failures - freeFailures_, 20);
  return std::min<uint64_t>(uint64_t{delayMs_} << doublings,
                            std::max<uint64_t>(delayMs_, kMaxStepMs));
}

uint64_t TLoginThrottle::Admit(const std::string& address) {
  if (delayMs_ == 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t now = clock_.NowMs();
  auto found = addresses_.find(address);
  if (found == addresses_.end()) return 0;
  TAddressState& state = found->second;
  if (now - state.lastFailureMs >= kForgetMs) {
    addresses_.erase(found);
    return 0;
  }
  if (state.failures < freeFailures_) return 0;
  // A turn already past counts as now. At now 1000 with the next turn at 1500 and a step of 500,
  // the caller waits 500 and the next turn moves to 2000.
  uint64_t turn = std::max(now, state.nextTurnMs);
  state.nextTurnMs = turn + stepFor(state.failures);
  return turn - now;
}

void TLoginThrottle::Failed(const std::string& address) {
  if (delayMs_ == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t now = clock_.NowMs();
  auto found = addresses_.find(address);
  if (found == addresses_.end()) {
    makeRoom(now);
    found = addresses_.emplace(address, TAddressState{}).first;
  } else if (now - found->second.lastFailureMs >= kForgetMs) {
    found->second = TAddressState{};
  }
  TAddressState& state = found->second;
  ++state.failures;
  state.lastFailureMs = now;
  if (state.failures >= freeFailures_) {
    state.nextTurnMs = std::max(state.nextTurnMs, now + stepFor(state.failures));
  }
}

void TLoginThrottle::makeRoom(uint64_t now) {
  if (addresses_.size() < kMaxAddresses) return;
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    it = now - it->second.lastFailureMs >= kForgetMs ? addresses_.erase(it) : std::next(it);
  }
  if (addresses_.size() < kMaxAddresses) return;
  auto oldest = std::min_element(addresses_.begin(), addresses_.end(), [](auto& a, auto& b) {
    return a.second.lastFailureMs < b.second.lastFailureMs;
  });
  addresses_.erase(oldest);
}

}  // namespace kura::server
