// TWriteConditions: the conditions an UPDATE or DELETE checks on each combination of rows the row
// source yields, for as long as one execution runs. Each join's ON condition is added (as a copy)
// to its target's row condition, so that the row source steps a join's target only through the
// rows that meet it (and a LEFT OUTER join goes on with NULLs when none does); the remaining WHERE,
// scan and table scan conditions are checked on the whole combination. Join filters built over the
// same conditions only narrow the rows first: the answers stay the same.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

#include <vector>

#include "engine/library/exp_tree.h"

namespace kura {

class TDataQuery;
class TSourceTable;

class TWriteConditions {
 public:
  // Adds the ON conditions to the row conditions of query's source tables.
  explicit TWriteConditions(TDataQuery& query);
  // Puts the row conditions back as they were.
  ~TWriteConditions();
  TWriteConditions(const TWriteConditions&) = delete;
  TWriteConditions& operator=(const TWriteConditions&) = delete;

  // True when the current combination meets the WHERE, scan and table scan conditions.
  bool Hold();

 private:
  struct TSaved {
    TSourceTable* table;
    TExpToken* rowCondition;  // the original, owned here while the combined one is in place
  };
  TDataQuery& q_;
  std::vector<TSaved> saved_;
};

}  // namespace kura
