// Table alteration: what decides how a closed table gets a new definition (fields, indexes,
// full-text index and table settings). TDataCursor::AlterTable (table_alteration.cpp) chooses the
// cheapest way: a restructure into a work table when the record layout or a setting the files
// depend on changes, a rebuild of the changed indexes when only indexes change, or only a rewrite
// of the stored definitions.
//
// Field mapping: a new field carries the number of the old field whose values it takes; a field
// with a number that no old field has is new. Index key fields refer to these same numbers.
//
// Thread-safety: pure functions on the caller's values.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/table_creation.h"

namespace kura {

// True when the two field definitions differ in what the stored records depend on: number, type,
// physical size and scale, required flag, character case, BLOB compression, an auto-increment
// subtype given up, or the default, minimum or maximum text (compared case-insensitively). Name,
// description and other subtype changes do not count.
bool CompareFieldDefinitions(const TFieldDescriptor& oldField, const TFieldDescriptor& newField);

// True when the index definitions differ: key size, key field count, case-insensitive, unique,
// compression, key statistics, or at some key position the field numbers, the descending flags or
// the definitions of the key fields (oldFields and newFields, found by number). Name and the
// whole-index descending byte do not count.
bool CompareIndexDefinitions(const TIndexDescriptor& oldIndex,
                             const std::vector<TFieldDescriptor>& oldFields,
                             const TIndexDescriptor& newIndex,
                             const std::vector<TFieldDescriptor>& newFields);

// A new definition as the work table takes it: fields numbered by their position and every index
// key field translated to its field's position (RecordID -1 and RecordHash -2 stay).
struct TAlterationPlan {
  TTableDefinition definition;   // numbered by position
  std::vector<int16_t> sources;  // per position: the number the caller gave the field
};
// Translates definition into a plan: 9985 for an index key field that names no new field.
TAlterationPlan PlanAlteration(const TTableDefinition& definition);

}  // namespace kura
