// The column resolvers that the verifier calls for the column references of a query's
// expressions (context: the resolving TDataQuery), the value routines that the evaluator calls
// for them, and the typing of a column token from a table field or a result field.
//
// Thread-safety: none; a statement is used by one thread at a time.
#pragma once

#include <cstdint>

#include "engine/library/exp_token.h"
#include "engine/sql/query_records.h"
#include "engine/sql/source_table.h"

namespace kura {

// The token names field fieldNo of table: source table, field number, correlation name, type,
// subtype, size and scale.
void TypeColumnFromField(TExpToken* token, TSourceTable& table, int16_t fieldNo);
// A new column token of query for field fieldNo of table, as a star in the statement at line and
// column expands to it (named by the field, typed by TypeColumnFromField). The caller owns it.
TExpToken* NewFieldColumnToken(THandleObject* query, TSourceTable& table, int16_t fieldNo,
                               int32_t line, int32_t column);
// The token names a result column: number, correlation name, result type, subtype, size, scale.
void TypeColumnFromResult(TExpToken* token, const TResultField& field);

// A column of the token's query's source tables.
bool ResolveSourceColumn(THandleObject* context, TExpToken* token);
// WHERE, ON and scan conditions: as ResolveSourceColumn, but a reference into a canned IN
// sub-query other than the resolving query names that sub-query's first result column.
bool ResolveConditionColumn(THandleObject* context, TExpToken* token);
// First HAVING check: arguments of aggregates are source columns, every other column is accepted.
bool ResolveHavingSourceColumn(THandleObject* context, TExpToken* token);
// Second HAVING check: a result column (aggregates included).
bool ResolveResultColumn(THandleObject* context, TExpToken* token);

// Reads the column from its source table's cursor and current record buffer (NULL without one).
void SourceColumnValue(THandleObject* context, const uint8_t* record, TExpToken* token);
// Reads the column from record of the context query's result cursor.
void ResultColumnValue(THandleObject* context, const uint8_t* record, TExpToken* token);

}  // namespace kura
