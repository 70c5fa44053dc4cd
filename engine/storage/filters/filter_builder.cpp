// TFilterBuilder: the record-by-record half of filter bitmaps (the index half is
// filter_optimizer.cpp).
#include "engine/storage/filters/filter_builder.h"

#include <algorithm>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_evaluator.h"
#include "engine/library/exp_operators.h"
#include "engine/library/exp_prepare.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/database/lock_file.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/data_header.h"

namespace kura {

TFilterBuilder::TFilterBuilder(TDataCursor& cursor, bool useIndexes)
    : cursor_(cursor), useIndexes_(useIndexes) {}

void TFilterBuilder::Apply(TFilter& filter, TDataBitmap& bitmap, int mode) {
  if (filter.IsCallback) {
    filter.OptimizeLevel = kOptimizeNone;
    EvaluateRecords(bitmap, nullptr, &filter, mode);
  } else {
    BuildBitmap(bitmap, filter.Expression.get(), mode);
  }
}

bool TFilterBuilder::TestRecord(const uint8_t* record, uint32_t n, TExpToken* tree,
                                const TFilter* callbackFilter) {
  try {
    if (callbackFilter != nullptr) {
      return callbackFilter->Callback(callbackFilter->CallbackOwner,
                                      cursor_.Table()->DataFile()->Header().recordSize, record, n);
    }
    TFieldValues& values = cursor_.FieldValues();
    TDataCursor* cursor = &cursor_;
    EvaluateExpression(
        tree, record, nullptr,
        [&values, cursor](THandleObject*, const uint8_t* columns, TExpToken* token) {
          // A tree given without column sources belongs to this cursor.
          if (token->SourceTable == nullptr) token->SourceTable = cursor;
          values.ResolveColumn(*token, columns);
        },
        cursor_.LocaleId());
  } catch (const EKuraEngineError& error) {
    if (error.ErrorCode() == KURA_KEYORRECDELETED) return false;
    throw;
  }
  return !tree->IsNull && Int16Value(*tree) != 0;
}

void TFilterBuilder::EvaluateRecords(TDataBitmap& bitmap, TExpToken* tree,
                                     const TFilter* callbackFilter, int mode) {
  if (mode != kBuildCandidates) bitmap.SetAll();
  // A long scan gives the table's read lock up now and then, so that writers of other sessions
  // and processes are not held up for all of it; what they write meanwhile is taken up by the
  // resync that their changed counters cause.
  const uint32_t candidates = mode == kBuildCandidates ? bitmap.CountSetBits() : bitmap.Size();
  const uint32_t limit =
      std::max<uint32_t>(1, cursor_.GetSession().Engine().Settings().TableMaxReadLockCount);
  const uint32_t step = std::max<uint32_t>(1, candidates / limit);
  uint32_t sinceYield = 0;
  for (uint32_t n = 0; bitmap.FindNext(n);) {
    if (++sinceYield > step) {
      sinceYield = 1;
      yieldReadLock();
    }
    TRecord* record = cursor_.FetchRecord(n, 1, false);
    bool passes = false;
    try {
      passes = record->GetStatus() != kRecordStatusDeleted &&
               TestRecord(record->Data(), n, tree, callbackFilter);
    } catch (...) {
      cursor_.ReleaseRecord(record);
      throw;
    }
    cursor_.ReleaseRecord(record);
    if (!passes) bitmap.ClearBit(n);
  }
}

void TFilterBuilder::yieldReadLock() {
  TDataTableLocks* locks = cursor_.Table()->LockSlot();
  // Only a bare read bracket is given up: a write or transaction lock stays.
  if (cursor_.IsRemote() || locks == nullptr || locks->Held() != TDataTableLocks::kReadHeld) return;
  // A read section's lock is taken again by its next read from disk only: a stretch of records
  // served by the cache takes no lock at all.
  if (cursor_.YieldSectionReadLock()) return;
  cursor_.EndRead();
  cursor_.TryBeginRead();
}

void TFilterBuilder::RemoveDeletedRecords(TDataBitmap& bitmap) {
  for (uint32_t n = 0; bitmap.FindNext(n);) {
    TRecord* record = cursor_.FetchRecord(n, 1, false);
    const bool deleted = record->GetStatus() == kRecordStatusDeleted;
    cursor_.ReleaseRecord(record);
    if (deleted) bitmap.ClearBit(n);
  }
}

}  // namespace kura
