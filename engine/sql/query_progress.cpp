/*
 * Turns a walk's units and rows into calls of the statement's progress callback. Unit reports when
 * the percentage has moved by a step and otherwise falls through to Tick, which goes by elapsed
 * time; both share the last percentage, the report time and the abort flag. Nested objects must
 * end in reverse order, since each puts back the progress attached before it.
 */
#include "engine/sql/query_progress.h"

#include <algorithm>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace kura {

namespace {

// Rows read between two looks at the clock: a look costs about as much as reading a few rows.
constexpr uint32_t kTicksPerClockLook = 16;

}  // namespace

TQueryProgress::TQueryProgress(TDataQuery& query, uint32_t total, int step, int reported)
    : q_(query),
      outer_(query.WalkProgress),
      total_(total),
      step_(std::max(1, step)),
      last_(reported),
      listened_(query.Statement != nullptr && query.Statement->HasQueryProgress()) {
  if (listened_) lastReport_ = TClock::now();
  q_.WalkProgress = this;
}

TQueryProgress::~TQueryProgress() { q_.WalkProgress = outer_; }

void TQueryProgress::report(int percent) {
  last_ = percent;
  lastReport_ = TClock::now();
  if (q_.Statement == nullptr) return;
  bool abort = false;
  q_.Statement->ReportQueryProgress(percent, abort);
  if (abort) aborted_ = true;
}

bool TQueryProgress::Unit() {
  if (!listened_) return false;
  if (aborted_) return true;
  ++done_;
  const uint32_t total = std::max<uint32_t>(1, total_);
  // Widened to 64 bits because a 32-bit product would wrap past 42,949,672 units. With 200 units
  // the third gives 1.
  const int percent = static_cast<int>(std::min<uint64_t>(100, uint64_t{done_} * 100 / total));
  if (percent >= last_ + step_) {
    report(percent);
    return aborted_;
  }
  return Tick();
}

bool TQueryProgress::Tick() {
  if (!listened_) return false;
  if (aborted_) return true;
  if (++ticks_ % kTicksPerClockLook != 0) return false;
  const auto now = TClock::now();
  if (now - lastReport_ < std::chrono::milliseconds(kHeartbeatMs)) return false;
  // Before a first report last_ may be -1, which the callback must not receive as a percentage.
  report(std::max(0, last_));
  return aborted_;
}

void TQueryProgress::Complete() {
  if (!listened_ || aborted_ || last_ == 100) return;
  report(100);
}

}  // namespace kura
