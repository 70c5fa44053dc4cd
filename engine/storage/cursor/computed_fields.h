// TComputedFields: the expressions of a cursor's computed fields and the evaluator that puts their
// values into a record.
//
// An expression is parsed and verified once, against the table fields of the cursor (a column
// names a table field; RecordID and RecordHash included), and kept under a reference that the
// computed field's descriptor carries (TFieldDescriptor::expression). The evaluator installed into
// TFieldValues looks the tree up by that reference, evaluates it over the record with the
// column resolver of TFieldValues (which guards against recursion) and converts the result to the
// field's type; a value that does not convert becomes null.
//
// Thread-safety: one thread at a time, like the cursor that owns it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/library/exp_token.h"
#include "engine/library/exp_tree.h"
#include "engine/storage/cursor/field_values.h"
#include "engine/storage/tables/field_descriptor.h"
#include "engine/storage/tables/table_creation.h"

namespace kura {

class TComputedFields {
 public:
  TComputedFields() = default;
  TComputedFields(const TComputedFields&) = delete;
  TComputedFields& operator=(const TComputedFields&) = delete;

  // Forgets every expression and installs this object's evaluator into values, evaluating with
  // locale (0: byte order). names are the names that expression errors carry. values must stay
  // installed only while this object lives. cursor (may be nullptr) becomes the source table of
  // every column, so that table functions (TEXTSEARCH, TEXTOCCURS) reach the cursor's table.
  void Install(TFieldValues& values, TDefinitionNames names, uint32_t locale,
               THandleObject* cursor = nullptr);
  // The same with the names as their two texts, copied only where they differ from the names
  // installed before: a cursor opened again under the same names copies nothing.
  void Install(TFieldValues& values, const std::string& tableName, const std::string& databaseName,
               uint32_t locale, THandleObject* cursor = nullptr);
  // The names installed last.
  const TDefinitionNames& Names() const { return names_; }

  // Parses text as the expression of the computed field field, verifies it against the table
  // fields of values and keeps it. Returns its reference (never 0): set it as field.expression,
  // with field.computed, before the field list is installed. A text that does not parse, names a
  // column the table lacks or mixes types that do not go together raises 11949 (KURA_SQLPARSE)
  // with the table and database names, the line and column and a message ending in
  // "in computed field <name>"; so does a BLOB computed field (its value would be a BLOB
  // reference, which no expression yields).
  uint32_t AddExpression(TFieldValues& values, const TFieldDescriptor& field,
                         const std::string& text);
  // The same for an expression already parsed (a live SQL result column): a copy of tree is
  // verified against the table fields and kept. Text would lose the tree's grouping, since
  // ExpressionToText writes no parentheses.
  uint32_t AddExpression(TFieldValues& values, const TFieldDescriptor& field,
                         const TExpToken& tree);

  // The value of field's expression over record, converted to the field's type, in result.
  // Raises 11949 for a reference this object does not hold.
  void Evaluate(TFieldValues& values, const TFieldDescriptor& field, const uint8_t* record,
                TExpToken& result);

  size_t Count() const { return expressions_.size(); }
  // The tree kept under reference, nullptr when there is none.
  const TExpToken* Expression(uint32_t reference) const {
    auto found = expressions_.find(reference);
    return found == expressions_.end() ? nullptr : found->second.get();
  }

 private:
  [[noreturn]] void raise(const std::string& message) const;
  // Verifies tree against the table fields of values and keeps it; its reference.
  uint32_t keep(TFieldValues& values, const TFieldDescriptor& field, TExpressionPtr tree);

  TDefinitionNames names_;
  uint32_t locale_ = 0;
  THandleObject* cursor_ = nullptr;
  uint32_t lastReference_ = 0;
  std::map<uint32_t, TExpressionPtr> expressions_;
};

}  // namespace kura
