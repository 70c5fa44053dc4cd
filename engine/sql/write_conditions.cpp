/*
 * Lends each join target a combined copy of its row condition at construction and hands the
 * original back at destruction, so the object must outlive the stepping of the row source.
 */
#include "engine/sql/write_conditions.h"

#include "engine/library/exp_prepare.h"
#include "engine/sql/data_query.h"

namespace kura {

TWriteConditions::TWriteConditions(TDataQuery& query) : q_(query) {
  for (const auto& table : q_.SourceTables) {
    for (const auto& join : table->Joins) {
      if (join->Condition == nullptr) continue;
      TSourceTable* target = join->Target;
      bool known = false;
      // A table targeted by two joins is saved once; saving it again would record the already
      // combined condition as its original.
      for (const TSaved& saved : saved_) known = known || saved.table == target;
      if (!known) {
        TExpToken* original = target->RowCondition.release();
        saved_.push_back({target, original});
        target->RowCondition.reset(CopyExpression(original));
      }
      TExpToken* combined = target->RowCondition.release();
      AndExpressions(combined, CopyExpression(join->Condition.get()));
      target->RowCondition.reset(combined);
    }
  }
}

TWriteConditions::~TWriteConditions() {
  // reset frees the combined tree and returns ownership of the original to the table.
  for (TSaved& saved : saved_) saved.table->RowCondition.reset(saved.rowCondition);
}

bool TWriteConditions::Hold() {
  return q_.EvaluateCondition(q_.WhereCondition.get()) &&
         q_.EvaluateCondition(q_.ScanCondition.get()) &&
         q_.EvaluateCondition(q_.TableScanCondition.get());
}

}  // namespace kura
