// Query progress of a statement's walk over its rows: the percentage of the walk's units (the
// driver's rows read, or the source rows of an INSERT ... SELECT) handed to the statement's
// query-progress callback whenever it has moved by the step, and, while the walk works between
// two units (the rows of the tables joined to one driver row, which may be millions), again at
// least every kHeartbeatMs: a callback that asks to abort is thus heard within a fraction of a
// second, however long a unit takes.
//
// While a walk runs its progress is attached to the query (TDataQuery::WalkProgress), so that the
// row source ticks it for every row it reads. Once the callback asked to abort, Aborted() stays
// true and the row source reads no more rows: the walk ends as at the end of its rows, and the
// executor that owns the progress ends the statement as an abort does.
//
// Thread-safety: the statement's thread only.
#pragma once

#include <chrono>
#include <cstdint>

namespace kura {

class TDataQuery;

class TQueryProgress {
 public:
  // Longest time between two reports while the walk works.
  static constexpr uint32_t kHeartbeatMs = 200;

  // Progress of query over total units, reported every step percent (at least 1) from the
  // percentage reported (-1: none yet, so that the first unit reports); attached to the query
  // for its walk until destroyed.
  TQueryProgress(TDataQuery& query, uint32_t total, int step, int reported = -1);
  ~TQueryProgress();
  TQueryProgress(const TQueryProgress&) = delete;
  TQueryProgress& operator=(const TQueryProgress&) = delete;

  // One more unit done. True when the walk is to stop.
  bool Unit();
  // A row read between units. True when the walk is to stop.
  bool Tick();
  // Reports 100 unless it was reported already (nothing after an abort).
  void Complete();
  bool Aborted() const { return aborted_; }

 private:
  using TClock = std::chrono::steady_clock;
  // Reports the percentage reached; sets aborted_ when the callback asks to.
  void report(int percent);

  TDataQuery& q_;
  TQueryProgress* outer_;  // the progress attached before this one (a sub-query's walk)
  uint32_t total_;
  int step_;
  uint32_t done_ = 0;
  int last_;
  uint32_t ticks_ = 0;
  TClock::time_point lastReport_;
  bool aborted_ = false;
  // Whether the statement has a query-progress callback: without one a report has no effect,
  // and the walk looks at no clock for it.
  bool listened_;
};

}  // namespace kura
