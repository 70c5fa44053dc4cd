// The plan text of an execution: the lines that tell which tables were opened, how the result is
// produced and ordered, which conditions an index serves at what estimated cost, how the joins
// run, and how many rows were affected in how many seconds. Every function writes nothing unless
// the statement asked for a plan.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

#include <string>

namespace kura {

class TDataQuery;
class TFilter;
class TSourceTable;
class TExpToken;
struct TJoin;

bool PlanWanted(const TDataQuery& query);
void PlanHeader(TDataQuery& query);
void PlanFooter(TDataQuery& query);
void PlanTablesInvolved(TDataQuery& query);
void PlanResultSet(TDataQuery& query);
void PlanWhereSection(TDataQuery& query);
// A table condition that became filter of table's cursor.
void PlanTableFilter(TDataQuery& query, const TSourceTable& table, const TExpToken* condition,
                     const TFilter& filter);
// A table condition evaluated per candidate row; outerJoin when its table is the target of an
// outer join.
void PlanPerRowCondition(TDataQuery& query, const TSourceTable& table, const TExpToken* condition,
                         int level, bool outerJoin);
void PlanJoinOrdering(TDataQuery& query);
// Scan Expression Execution (when the query has a scan condition), then Join Execution (when it
// has joins).
void PlanScanAndJoinExecution(TDataQuery& query);
// Scan Expression Execution alone, when the query has a scan condition.
void PlanScanExecution(TDataQuery& query);
void PlanJoinFilter(TDataQuery& query, const TJoin& join, const TFilter& filter);
void PlanSubQueryFilter(TDataQuery& query, const TExpToken* condition, const TFilter& filter);
// The join description: the driver, then each join of each table in list order.
std::string JoinDescription(const TDataQuery& query);

}  // namespace kura
