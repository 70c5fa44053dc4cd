// TFlagScope: sets a flag for the lifetime of the object (a guard against re-entry, or a state
// that holds while a call runs) and clears it again, also when the call throws.
#pragma once

namespace kura {

class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace kura
