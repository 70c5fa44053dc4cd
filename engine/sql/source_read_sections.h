// TSourceReadSections: read sections over the source tables of a SELECT while its rows are
// walked. Without one, every record that is not in the page cache takes the table's read lock,
// reads the table header to see whether another user wrote, and lets the lock go again; inside a
// section (TDataCursor::StartRead) the first such read takes the lock and keeps it to the end of
// the section. The sections are handed back every few milliseconds, so a writer waits for a
// running SELECT at most that long.
//
// Thread-safety: none; used by the thread that runs the statement.
#pragma once

#include <chrono>
#include <vector>

namespace kura {

class TDataCursor;
class TDataQuery;

class TSourceReadSections {
 public:
  // Starts a section on every open local source cursor of query.
  explicit TSourceReadSections(TDataQuery& query);
  // Ends the sections still running.
  ~TSourceReadSections();
  TSourceReadSections(const TSourceReadSections&) = delete;
  TSourceReadSections& operator=(const TSourceReadSections&) = delete;

  // Starts the sections again after Finish; does nothing while they run.
  void Resume();
  // Called once per row: ends the sections and starts new ones when they have run long enough.
  void Tick();
  // As Tick, at once: between steps that may each read much (building filters).
  void Renew();
  // Ends the sections still running (what the destructor does, with errors raised).
  void Finish();

 private:
  void start();

  std::vector<TDataCursor*> cursors_;
  std::vector<TDataCursor*> started_;
  std::chrono::steady_clock::time_point since_;
  uint32_t rows_ = 0;
};

}  // namespace kura
