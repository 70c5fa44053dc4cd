#include "engine/sql/source_read_sections.h"

#include <algorithm>

#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"
#include "engine/storage/cursor/data_cursor.h"

namespace kura {

namespace {

// How long a section may hold a table's read lock, and how many rows pass between looks at
// the clock.
constexpr auto kSectionLength = std::chrono::milliseconds(5);
constexpr uint32_t kRowsBetweenChecks = 64;

}  // namespace

TSourceReadSections::TSourceReadSections(TDataQuery& query) {
  for (const auto& table : query.SourceTables) {
    TDataCursor* cursor = table->Cursor;
    if (cursor == nullptr || !cursor->Open() || cursor->IsRemote()) continue;
    if (std::find(cursors_.begin(), cursors_.end(), cursor) == cursors_.end())
      cursors_.push_back(cursor);
  }
  try {
    start();
  } catch (...) {
    Finish();
    throw;
  }
}

TSourceReadSections::~TSourceReadSections() {
  try {
    Finish();
  } catch (...) {
    // The failure that ended the walk early is the one to report.
  }
}

void TSourceReadSections::start() {
  since_ = std::chrono::steady_clock::now();
  for (TDataCursor* cursor : cursors_) {
    // A StartRead that raised left no section to end.
    if (cursor->StartRead()) started_.push_back(cursor);
  }
}

void TSourceReadSections::Resume() {
  if (started_.empty()) start();
}

void TSourceReadSections::Finish() {
  while (!started_.empty()) {
    TDataCursor* cursor = started_.back();
    started_.pop_back();
    cursor->FinishRead();
  }
}

void TSourceReadSections::Tick() {
  if (++rows_ % kRowsBetweenChecks != 0) return;
  Renew();
}

void TSourceReadSections::Renew() {
  if (std::chrono::steady_clock::now() - since_ < kSectionLength) return;
  Finish();
  start();
}

}  // namespace kura
