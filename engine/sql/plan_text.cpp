/*
 * Turns the decisions held in a query into readable plan lines and hands them to its
 * AddPlanLine(). Each Plan function that writes lines first asks PlanWanted(), then emits a
 * finished block, usually closed by an empty line. JoinDescription() differs: it returns its text
 * without that check, and PlanJoinOrdering() embeds it. The query is the only shared state, so a
 * function must run after the values it prints are set: the footer after the row count and time,
 * the filter functions after the filter has its estimates.
 */
#include "engine/sql/plan_text.h"

#include <cstdio>
#include <initializer_list>

#include "engine/library/exp_tree.h"
#include "engine/library/plan_names.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/cursor/data_filter.h"

namespace kura {

namespace {

// Adds the items one by one in the order given; an empty string makes a blank separating line.
void lines(TDataQuery& query, std::initializer_list<std::string> items) {
  for (const std::string& item : items) query.AddPlanLine(item);
}

// A set operand is not top level even when its kind is sqkStatement, which is why both fields are
// tested.
bool isTopLevel(const TDataQuery& query) {
  return query.SubQueryKind == sqkStatement && query.SetOperation == soNone;
}

std::string trimmed(std::string text) {
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

std::string tableText(const TSourceTable& table) {
  return table.TableName + " table (" + table.CorrelationName + ")";
}

// Searches a whole tree, arguments included, for one of two things: a TEXTSEARCH function when
// textSearch is true, a NOT operator when it is false. A null tree contains neither.
bool containsCode(const TExpToken* tree, bool textSearch) {
  if (tree == nullptr) return false;
  if (textSearch ? (tree->Kind == tkFunction && tree->Text == "TEXTSEARCH")
                 : (tree->Kind == tkUnary && tree->Code == ecNot))
    return true;
  if (containsCode(tree->Left, textSearch) || containsCode(tree->Right, textSearch)) return true;
  for (const TExpToken* argument : tree->Args)
    if (containsCode(argument, textSearch)) return true;
  return false;
}

// The two notes are independent; a condition such as NOT TEXTSEARCH(...) brings both, the
// TEXTSEARCH note first.
void notes(TDataQuery& query, const TExpToken* condition) {
  if (containsCode(condition, true)) {
    lines(query, {"NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show "
                  "zero (0) for any I/O costs",
                  ""});
  }
  if (containsCode(condition, false)) {
    lines(query, {"NOTE: Using a NOT operator will force an optimized condition to be "
                  "partially-optimized due to the need for an additional record scan to remove "
                  "deleted records",
                  ""});
  }
}

std::string levelText(const TFilter& filter) {
  return std::string(filter.Reordered ? "has been rewritten and is " : "is ") +
         std::string(OptimizationLevelName(filter.OptimizeLevel));
}

// A filter without an expression has no estimate and is shown as costing 0.
int64_t costOf(const TFilter& filter) {
  return filter.Expression != nullptr ? filter.Expression->EstimatedCost : 0;
}

}  // namespace

bool PlanWanted(const TDataQuery& query) {
  return query.Statement != nullptr && query.Statement->PlanWanted;
}

void PlanHeader(TDataQuery& query) {
  if (!PlanWanted(query)) return;
  const bool top = isTopLevel(query);
  const std::string rule(80, top ? '=' : '-');
  std::string title = "SQL statement (Executed with 4.39 Build 1)";
  if (query.SubQueryKind != sqkStatement) title = "Sub-query";
  // Tested last so that it wins over the other two titles: an operand is headed by its set
  // operation, whatever its SubQueryKind.
  if (query.SetOperation != soNone)
    title = std::string(SetOperationName(query.SetOperation)) + " query";
  lines(query, {rule, title, rule, "", trimmed(query.StatementText), ""});
}

void PlanFooter(TDataQuery& query) {
  if (!PlanWanted(query)) return;
  // Sub-queries and set operands only get a closing rule; row count and time are reported once,
  // for the statement as a whole.
  if (!isTopLevel(query)) {
    lines(query, {std::string(80, '-'), ""});
    return;
  }
  char seconds[32];
  // Three decimals, so half a second prints as 0.500. The buffer size is passed along, so a very
  // long number would be cut and not overrun it.
  std::snprintf(seconds, sizeof seconds, "%.3f", query.ExecutionTime);  // "." on every system
  lines(query, {std::string(80, '='),
                ">>>>> " + std::to_string(query.RowsAffected) + " rows affected in " + seconds +
                    " seconds",
                std::string(80, '=')});
}

void PlanTablesInvolved(TDataQuery& query) {
  if (!PlanWanted(query)) return;
  lines(query, {"Tables Involved", "---------------", ""});
  for (const auto& table : query.SourceTables) {
    // The table's active records, whatever filter its cursor still has from a last execution.
    const TDataCursor* cursor = table->Cursor;
    // A table without a cursor is shown with 0 rows.
    const uint32_t rows = cursor == nullptr    ? 0
                          : cursor->IsRemote() ? cursor->GetRecordCount()
                                               : cursor->GetTotalRecordCount();
    query.AddPlanLine(table->TableName + " (" + table->CorrelationName + ") table opened " +
                      (table->Exclusive ? "exclusive" : "shared") + ", has " +
                      std::to_string(rows) + " rows");
  }
  query.AddPlanLine("");
}

// Tells first whether the result is live or canned. A live result needs only its order and returns
// early; a canned one goes on to the kind of rows, the ordering and the merging, in that order.
void PlanResultSet(TDataQuery& query) {
  if (!PlanWanted(query)) return;
  lines(query, {"Result Set Generation", "---------------------", ""});
  TSourceTable* first = query.SourceTables.empty() ? nullptr : query.SourceTables.front().get();
  // Describes an order that comes from an index of the first source table, the driver of the
  // joins. It writes nothing when there is no table or no cursor.
  auto indexLine = [&] {
    if (first == nullptr || first->Cursor == nullptr) return;
    const int slot = first->Cursor->CurrentIndex();
    // A live result follows its cursor's order: without ORDER BY that is the primary index.
    if (query.LiveResult && slot == kPhysicalOrderSlot) {
      lines(query,
            {"Result set will be in physical record order for the table " + first->TableName, ""});
    } else if (slot > 0 && slot != kPhysicalOrderSlot) {
      lines(query, {"Result set will be ordered by the secondary index " +
                        first->Cursor->GetIndexDefinition(slot).name + " for the table " +
                        first->TableName,
                    ""});
    } else {
      lines(query,
            {"Result set will be ordered by the primary index for the table " + first->TableName,
             ""});
    }
  };
  if (query.LiveResult) {
    lines(query,
          {"Result set will be live", "", "Result set will consist of one or more rows", ""});
    indexLine();
    return;
  }
  query.AddPlanLine("Result set will be canned");
  query.AddPlanLine("");
  // Aggregates without GROUP BY fold all rows into one, as in SELECT COUNT(*) FROM t.
  if (query.GroupByFields.empty() && query.HasAggregateColumns) {
    lines(query, {"Result set will consist of one grouped row", ""});
  } else if (!query.GroupByFields.empty()) {
    lines(query,
          {"Result set will consist of one or more grouped rows", "",
           "Result set will be grouped by the following column(s) using a temporary index:", ""});
    for (const auto& item : query.GroupByFields) {
      // ColumnNumber counts from 1, so GROUP BY 2 shows the alias of ResultFields[1]. The cast
      // turns a negative number into a huge one, so the single range test below rejects it as well
      // as 0, and the item's column name is shown instead.
      const auto number = static_cast<size_t>(item->ColumnNumber);
      query.AddPlanLine(number >= 1 && number <= query.ResultFields.size()
                            ? query.ResultFields[number - 1]->Alias
                            : item->ColumnName);
    }
    query.AddPlanLine("");
    if (query.HavingCondition != nullptr) {
      lines(query, {"The expression:", "", query.HavingText, "",
                    "will be applied to each grouped row in the result set after the result set "
                    "is generated",
                    ""});
    }
  } else if (query.Distinct) {
    lines(query, {"Result set will consist of one or more distinct rows", "",
                  "Duplicate result set rows will be removed using a temporary index on all of "
                  "the result set columns",
                  ""});
  } else {
    lines(query, {"Result set will consist of one or more rows", ""});
  }
  // An existing index is named as the source of the order only when it matches the ORDER BY and
  // TopCount is not -1. In other cases with ORDER BY items the temporary index is described.
  if (query.HasOrderBy && query.OrderByIndexMatch && query.TopCount != -1) {
    indexLine();
  } else if (query.HasOrderBy && !query.OrderByFields.empty()) {
    lines(query,
          {std::string("Result set will be ordered by the following column(s) using a ") +
               (query.OrderByNoCase ? "case-insensitive" : "case-sensitive") + " temporary index:",
           ""});
    for (const auto& item : query.OrderByFields) {
      // Same rule as for the grouping columns: a number within the select list shows that column's
      // alias, anything else the item's own name.
      const auto number = static_cast<size_t>(item->ColumnNumber);
      const std::string name = number >= 1 && number <= query.ResultFields.size()
                                   ? query.ResultFields[number - 1]->Alias
                                   : item->ColumnName;
      query.AddPlanLine(name + " " + (item->Descending ? "DESC" : "ASC"));
    }
    query.AddPlanLine("");
  } else if (!query.GroupByFields.empty()) {
    lines(query,
          {"Result set will be ordered by the temporary index created for the grouping", ""});
  }
  if (!query.MergeQueries.empty()) {
    lines(query, {"Result set will be merged with another result set by the UNION, INTERSECT, or "
                  "EXCEPT operations, and any distinct merging will use a temporary index",
                  ""});
  }
}

void PlanWhereSection(TDataQuery& query) {
  if (!PlanWanted(query)) return;
  lines(query, {"WHERE Clause Execution", "----------------------", ""});
  // The notes are given once for the whole WHERE condition, ahead of the single conditions it is
  // split into.
  notes(query, query.WhereCondition.get());
}

void PlanTableFilter(TDataQuery& query, const TSourceTable& table, const TExpToken* condition,
                     const TFilter& filter) {
  if (!PlanWanted(query)) return;
  // Row count and cost are read from the filter's own expression, while the text printed comes
  // from condition; without a filter expression both figures show as 0.
  const int32_t covers = filter.Expression != nullptr ? filter.Expression->EstimatedCount : 0;
  lines(query, {"The expression:", "", ExpressionToText(condition), "",
                levelText(filter) + ", covers " + std::to_string(covers) +
                    " rows or index keys, costs " + std::to_string(costOf(filter)) +
                    " bytes, and will be applied to the " + tableText(table) + " before any joins",
                ""});
}

void PlanPerRowCondition(TDataQuery& query, const TSourceTable& table, const TExpToken* condition,
                         int level, bool outerJoin) {
  if (!PlanWanted(query)) return;
  lines(query, {"The expression:", "", ExpressionToText(condition), ""});
  // For the target of an outer join the level is left out: the condition is tested on the
  // candidate result row, not on the table's row, so the text names the join as the reason.
  if (outerJoin) {
    query.AddPlanLine(
        "will be applied to each candidate row in the result set as the result set "
        "is generated due to the " +
        tableText(table) + " being the target of an OUTER join");
  } else {
    query.AddPlanLine("is " + std::string(OptimizationLevelName(level)) +
                      " and will be applied to each candidate row in the " + tableText(table) +
                      " as the result set is generated");
  }
  query.AddPlanLine("");
}

// Builds one text with embedded line breaks, not a list of plan lines. The first source table is
// named as the driver, then the joins follow table by table. Without source tables the text is
// empty.
std::string JoinDescription(const TDataQuery& query) {
  if (query.SourceTables.empty()) return {};
  std::string text = "The driver table is the " + tableText(*query.SourceTables.front());
  for (const auto& table : query.SourceTables) {
    for (const auto& join : table->Joins) {
      text += "\r\n\r\nThe " + tableText(*table) + " is joined to the " + tableText(*join->Target);
      // A condition kept per row on the target table takes part in the join, so it is shown joined
      // by AND to the join's own condition, or alone when the join has none.
      const TExpToken* rowCondition = join->Target->RowCondition.get();
      // Only a join with no condition of either kind is called Cartesian. A jtCartesian join whose
      // target has a row condition is described with that expression instead.
      if (join->JoinType == jtCartesian && join->Condition == nullptr && rowCondition == nullptr) {
        text += " with a CARTESIAN JOIN";
        continue;
      }
      text += " with the " + std::string(JoinTypeName(join->JoinType)) + " expression:\r\n\r\n";
      if (join->Condition != nullptr) {
        text += ExpressionToText(join->Condition.get());
        if (rowCondition != nullptr) text += " AND " + ExpressionToText(rowCondition);
      } else if (rowCondition != nullptr) {
        text += ExpressionToText(rowCondition);
      }
    }
  }
  return text;
}

void PlanJoinOrdering(TDataQuery& query) {
  if (!PlanWanted(query)) return;
  lines(query, {"Join Ordering", "-------------", "", JoinDescription(query), ""});
  // With NOJOINOPTIMIZE the declared order stands, so the hint about re-ordering is left out.
  if (query.NoJoinOptimize) {
    lines(query, {"The joins have not been attempted to be optimized due to the inclusion of the "
                  "NOJOINOPTIMIZE clause",
                  ""});
    return;
  }
  lines(query, {"Optimizer will attempt to re-order the joins to a more optimal order",
                "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the "
                "optimizer to leave the joins in their declared order",
                ""});
}

void PlanScanExecution(TDataQuery& query) {
  if (!PlanWanted(query)) return;
  // Tested before the heading is written, so that no empty section appears.
  if (query.ScanCondition == nullptr && query.TableScanCondition == nullptr) return;
  lines(query, {"Scan Expression Execution", "-------------------------", ""});
  // Both conditions are applied per candidate row and share one wording; either may be missing.
  for (const TExpToken* condition : {query.ScanCondition.get(), query.TableScanCondition.get()}) {
    if (condition == nullptr) continue;
    lines(query, {"The expression:", "", ExpressionToText(condition), "",
                  "is UN-OPTIMIZED and will be applied to each candidate row in the result set "
                  "as the result set is generated",
                  ""});
  }
}

void PlanScanAndJoinExecution(TDataQuery& query) {
  if (!PlanWanted(query)) return;
  PlanScanExecution(query);
  // The scan part may have written nothing; the join part depends on HasJoins alone.
  if (!query.HasJoins) return;
  lines(query, {"Join Execution", "--------------", ""});
  if (query.JoinOptimizeCosts) {
    lines(query, {"Costs ARE being taken into account when executing this join",
                  "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force "
                  "the optimizer to stop considering costs when optimizing this join"});
  } else {
    lines(query, {"Costs ARE NOT being taken into account when executing this join",
                  "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
                  "optimizer to consider costs when optimizing this join"});
  }
  // Closes the section for both branches, whose own lines end without a separator.
  query.AddPlanLine("");
}

void PlanJoinFilter(TDataQuery& query, const TJoin& join, const TFilter& filter) {
  if (!PlanWanted(query)) return;
  notes(query, join.Condition.get());
  lines(query, {"The expression:", "", ExpressionToText(join.Condition.get()), ""});
  // The cost is shown only when JOINOPTIMIZECOSTS makes it count; otherwise the line gives the
  // optimization level alone.
  if (query.JoinOptimizeCosts) {
    query.AddPlanLine(levelText(filter) + " and is estimated to cost " +
                      std::to_string(costOf(filter)) + " bytes per candidate row");
  } else {
    query.AddPlanLine(levelText(filter));
  }
  query.AddPlanLine("");
}

// Unlike a join filter, a sub-query filter shows its cost whatever the join options say.
void PlanSubQueryFilter(TDataQuery& query, const TExpToken* condition, const TFilter& filter) {
  if (!PlanWanted(query)) return;
  lines(query, {"Sub-Query Execution", "-------------------", "", "The expression:", "",
                ExpressionToText(condition), "",
                levelText(filter) + " and is estimated to cost " + std::to_string(costOf(filter)) +
                    " bytes per candidate row",
                ""});
}

}  // namespace kura
