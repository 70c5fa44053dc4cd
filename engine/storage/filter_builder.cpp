// TFilterBuilder: the record-by-record half of filter bitmaps (the index half is
// filter_optimizer.cpp).
#include "engine/storage/filter_builder.h"

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_evaluator.h"
#include "engine/library/exp_operators.h"
#include "engine/library/exp_prepare.h"
#include "engine/storage/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_table.h"

namespace kura {

TFilterBuilder::TFilterBuilder(TDataCursor& cursor, bool useIndexes)
    : cursor_(cursor), useIndexes_(useIndexes) {}

// A callback has no tree to match with indexes, so its level is set to none and records are tested
// one by one. The mode is passed on and says whether bitmap already holds candidates.
void TFilterBuilder::Apply(TFilter& filter, TDataBitmap& bitmap, int mode) {
  if (filter.IsCallback) {
    filter.OptimizeLevel = kOptimizeNone;
    EvaluateRecords(bitmap, nullptr, &filter, mode);
  } else {
    BuildBitmap(bitmap, filter.Expression.get(), mode);
  }
}

// Gives the callback's answer as it stands, or evaluates tree for the record. A null result counts
// as not passing, and so does a record reported as deleted during the evaluation.
bool TFilterBuilder::TestRecord(const uint8_t* record, uint32_t n, TExpToken* tree,
                                const TFilter* callbackFilter) {
  if (callbackFilter != nullptr) {
    return callbackFilter->Callback(callbackFilter->CallbackOwner,
                                    cursor_.Table()->DataFile()->Header().recordSize, record, n);
  }
  try {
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
  // With kBuildCandidates the bits already set are the only records to test; otherwise all bits
  // are set first. From here on bits are only cleared: {2, 5, 9} with 5 failing ends as {2, 9}.
  if (mode != kBuildCandidates) bitmap.SetAll();
  for (uint32_t n = 0; bitmap.FindNext(n);) {
    TRecord* record = cursor_.FetchRecord(n, 1, false);
    bool passes = false;
    try {
      passes = record->GetStatus() != kRecordStatusDeleted &&
               TestRecord(record->Data(), n, tree, callbackFilter);
    } catch (...) {
      // The fetched record is given back before the error travels on, just as on the normal path.
      cursor_.ReleaseRecord(record);
      throw;
    }
    cursor_.ReleaseRecord(record);
    if (!passes) bitmap.ClearBit(n);
  }
}

// Fetches just the records whose bits are set, so the number of reads follows the bitmap and not
// the size of the table.
void TFilterBuilder::RemoveDeletedRecords(TDataBitmap& bitmap) {
  for (uint32_t n = 0; bitmap.FindNext(n);) {
    TRecord* record = cursor_.FetchRecord(n, 1, false);
    const bool deleted = record->GetStatus() == kRecordStatusDeleted;
    cursor_.ReleaseRecord(record);
    if (deleted) bitmap.ClearBit(n);
  }
}

}  // namespace kura
