// TExpressionVerifier: checks a parsed expression tree against the engine's type rules and fills
// in every token's result type, subtype, size and scale, so that the evaluator computes values
// without further checks.
//
// On the way it resolves column references through the owner's resolver, converts string
// constants that stand beside dates and times into date and time values, rewrites a bare Boolean
// or integer condition into an explicit "= TRUE" comparison, and sizes CAST targets. The first
// violation raises with ErrorCode, the owner's context names and the offending token's line and
// column; the message names the types that would have been allowed.
//
// Thread-safety: none; one verifier per owner, used by one thread at a time.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "engine/library/exp_allowed_types.h"
#include "engine/library/exp_errors.h"
#include "engine/library/exp_token.h"

namespace kura {

class THandleObject;

// Resolves a column reference: on true it has filled the token's FieldNo, TableName, SourceTable,
// DataType, SubType, Size (through SetSize) and Scale; false when there is no such column.
using TColumnResolveFunc = std::function<bool(THandleObject* context, TExpToken* token)>;

class TExpressionVerifier : public TExpressionReporter {
 public:
  explicit TExpressionVerifier(THandleObject* owner) : Owner(owner) {}
  TExpressionVerifier(const TExpressionVerifier&) = delete;
  TExpressionVerifier& operator=(const TExpressionVerifier&) = delete;

  void SetColumnCallback(THandleObject* context, TColumnResolveFunc resolver);

  // Checks and types the whole tree in place. nullAllowed lets NULL operands pass every check;
  // makeBooleanCompares turns Boolean and integer conditions into "= TRUE" comparisons. The root
  // token stays the root object (a rewritten root becomes the "=" token). A tree with a missing
  // operand (only possible from a stream) is reported as an error. The first violation raises;
  // the tree may then be partly typed and the caller frees it.
  void Verify(TExpToken* tree, bool nullAllowed, bool makeBooleanCompares);

  // Single checks; each raises ErrorExpectedType when token fails.
  void CheckOperandType(const TExpToken* token, const TTypeSet& types, const TTypeSet& subTypes,
                        bool nullAllowed) const;
  void CheckStringOrMemoOperand(const TExpToken* token, bool nullAllowed) const;
  void CheckBlobOperand(const TExpToken* token, bool nullAllowed) const;
  void CheckScalarOperand(const TExpToken* token, bool nullAllowed) const;
  void CheckIntegerOrBooleanOperand(const TExpToken* token, bool nullAllowed) const;
  void CheckNumericOperand(const TExpToken* token, bool nullAllowed) const;
  void CheckNumericOrDateTimeOperand(const TExpToken* token, bool nullAllowed) const;
  void CheckIntegerOperand(const TExpToken* token, bool nullAllowed) const;
  void CheckDateTimeOperand(const TExpToken* token, bool nullAllowed) const;
  void CheckUnaryOperand(TExpTokenCode code, const TExpToken* operand, bool nullAllowed) const;
  void CheckBinaryOperands(TExpTokenCode code, const TExpToken* left, const TExpToken* right,
                           bool nullAllowed) const;
  void CheckAssignable(const TExpToken* target, const TExpToken* value, bool nullAllowed) const;
  void CheckCastOperand(const TExpToken* value, const TExpToken* cast, bool nullAllowed) const;
  // ErrorExpectedKind unless the token is a column (constant; column or constant).
  void CheckColumnName(const TExpToken* token) const;
  void CheckConstant(const TExpToken* token) const;
  void CheckColumnOrConstant(const TExpToken* token) const;

  // When model is a date, time or timestamp and other a String constant, converts other in place
  // from its text; ErrorExpectedType (the date and time types) when the text does not convert.
  void CoerceDateTimeConstant(const TExpToken* model, TExpToken* other) const;

  // Sets the Size (and for BCD the Scale) of a data-type token: a CAST target or a column
  // definition, with its length or precision and scale as arguments 1 and 2.
  void VerifyTypeSize(TExpToken* token) const;

  // "Expected <type list> but instead found <Text> in <context>" at the token.
  [[noreturn]] void ErrorExpectedType(const TExpToken* token, const TTypeSet& types,
                                      const TTypeSet& subTypes) const;
  [[noreturn]] void ErrorExpected(const TExpToken* token, const std::string& what) const;
  [[noreturn]] void ErrorExpectedKind(const TExpToken* token,
                                      std::initializer_list<TExpTokenKind> kinds) const;
  // message + " in " + ContextText at the token of the tree that stands last in the source.
  [[noreturn]] void ErrorAtExpression(TExpToken* token, const std::string& message) const;

  THandleObject* Owner = nullptr;
  THandleObject* ColumnContext = nullptr;
  TColumnResolveFunc ColumnCallback;

 private:
  void VerifyToken(TExpToken* token, TExpToken* parent, bool n, bool b);
  void VerifyBinary(TExpToken* token, bool n, bool b);
  void VerifyExtended(TExpToken* token, bool n, bool b);
  void VerifyFunction(TExpToken* token, bool n, bool b);
  void VerifyAlternatives(TExpToken* token, const std::string& name, int32_t first, bool n, bool b);
  void MakeBooleanCompare(TExpToken* token, bool b) const;
  // The operand or argument, or an error at token when it is missing.
  TExpToken* Required(TExpToken* token, TExpToken* operand) const;
  TExpToken* Argument(TExpToken* token, int32_t n) const;
};

// Converts the text of a String constant in place to a value of type (Date, Time or Timestamp)
// and answers true; false, the constant untouched, when the text is not such a value.
bool ConvertConstantToDateTime(TExpToken* constant, TEngineDataType type);

// The value of an integer or Boolean constant; 0 for any other token.
int64_t ExpIntegerValue(const TExpToken& token);

}  // namespace kura
