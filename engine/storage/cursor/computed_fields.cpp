// TComputedFields: parsing, verifying and evaluating the expressions of computed fields.
#include "engine/storage/cursor/computed_fields.h"

#include <utility>

#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_errors.h"
#include "engine/library/exp_evaluator.h"
#include "engine/library/exp_parser.h"
#include "engine/library/exp_verifier.h"

namespace kura {

namespace {

// Used for both the parser and the verifier, so an error from either carries the same code and
// names the table and the field, for example "computed field Total".
void configure(TExpressionReporter& reporter, const TDefinitionNames& names,
               const TFieldDescriptor& field) {
  reporter.ErrorCode = KURA_SQLPARSE;
  reporter.ContextDatabase = names.databaseName;
  reporter.ContextTable = names.tableName;
  reporter.ContextText = "computed field " + field.name;
}

}  // namespace

void TComputedFields::Install(TFieldValues& values, TDefinitionNames names, uint32_t locale,
                              THandleObject* cursor) {
  Install(values, names.tableName, names.databaseName, locale, cursor);
}

void TComputedFields::Install(TFieldValues& values, const std::string& tableName,
                              const std::string& databaseName, uint32_t locale,
                              THandleObject* cursor) {
  // Drops the expressions of an earlier setup. lastReference_ is not reset, so an old reference is
  // reported as unknown in Evaluate and does not hit a newer tree.
  expressions_.clear();
  cursor_ = cursor;
  if (names_.tableName != tableName) names_.tableName = tableName;
  if (names_.databaseName != databaseName) names_.databaseName = databaseName;
  locale_ = locale;
  // The callback captures this, so the object must stay at its address for as long as values may
  // evaluate computed fields.
  values.SetComputedFieldEvaluator(
      [this](TFieldValues& fieldValues, const TFieldDescriptor& field, const uint8_t* record,
             TExpToken& result) { Evaluate(fieldValues, field, record, result); });
}

void TComputedFields::raise(const std::string& message) const {
  RaiseExpressionError(KURA_SQLPARSE, names_.databaseName, names_.tableName, message, 0, 0);
}

uint32_t TComputedFields::AddExpression(TFieldValues& values, const TFieldDescriptor& field,
                                        const std::string& text) {
  // Only the result type is barred: a BLOB column may still be bound as an operand in keep.
  if (field.type == edtBlob) {
    raise("A BLOB field cannot be computed in computed field " + field.name);
  }
  TExpressionParser parser(nullptr);
  configure(parser, names_, field);
  return keep(values, field, TExpressionPtr(ParseFilter(parser, text)));
}

uint32_t TComputedFields::AddExpression(TFieldValues& values, const TFieldDescriptor& field,
                                        const TExpToken& tree) {
  if (field.type == edtBlob) {
    raise("A BLOB field cannot be computed in computed field " + field.name);
  }
  // The tree is copied because keep writes column bindings into it and stores it, while the
  // caller's tree stays unchanged.
  return keep(values, field, TExpressionPtr(CopyExpression(&tree)));
}

// Binds and verifies the tree before storing it, so a failing expression uses up no reference.
// Evaluate looks the tree up by field.expression, which therefore has to hold the number returned
// here.
uint32_t TComputedFields::keep(TFieldValues& values, const TFieldDescriptor& field,
                               TExpressionPtr tree) {
  TExpressionVerifier verifier(nullptr);
  configure(verifier, names_, field);
  verifier.SetColumnCallback(nullptr, [&](THandleObject*, TExpToken* token) {
    const int position = values.FindTableFieldNumber(token->ColumnName);
    // Positions count from 1, and 0 means the table has no such column.
    if (position == 0) return false;
    const TFieldDescriptor& column = *values.GetTableFieldDefinition(position);
    token->FieldNo = static_cast<int16_t>(position);
    token->TableName = names_.tableName;
    // Bindings use the names and cursor as they are now, so Install must run before expressions
    // are added.
    token->SourceTable = cursor_;
    token->DataType = column.type;
    token->SubType = column.subType;
    token->Scale = column.physicalScale;
    // A BLOB column gets size 0 in place of its physical size.
    token->SetSize(column.type == edtBlob ? 0 : column.physicalSize);
    return true;
  });
  verifier.Verify(tree.get(), true, false);
  const uint32_t reference = ++lastReference_;
  expressions_[reference] = std::move(tree);
  return reference;
}

void TComputedFields::Evaluate(TFieldValues& values, const TFieldDescriptor& field,
                               const uint8_t* record, TExpToken& result) {
  auto found = expressions_.find(field.expression);
  if (found == expressions_.end()) {
    raise("No expression is known for computed field " + field.name);
  }
  TExpToken& tree = *found->second;
  // Column values are fetched from the record of this call, so one stored tree serves many
  // records. The outcome is left in the tree itself and must be read before the next evaluation
  // overwrites it.
  EvaluateExpression(
      &tree, record, nullptr,
      [&values](THandleObject*, const uint8_t* columns, TExpToken* token) {
        values.ResolveColumn(*token, columns);
      },
      locale_);
  // The result takes the field's type before the cast, because EvaluateCast converts the tree's
  // value to whatever type result carries.
  result.DataType = field.type;
  result.SubType = field.subType;
  result.Scale = field.physicalScale;
  result.SetSize(field.physicalSize);
  // A null outcome skips the cast but still leaves result with the type and size of the field.
  if (tree.IsNull) {
    result.IsNull = true;
    return;
  }
  EvaluateCast(result, tree);
}

}  // namespace kura
