// Helpers of the evaluator tests: a row of typed column values that resolves columns for the
// verifier and fills them for the evaluator (counting the callback's calls), and parsing,
// verifying and evaluating an expression against it.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "engine/library/bcd.h"
#include "engine/library/calendar.h"
#include "engine/library/datetime_values.h"
#include "engine/library/exp_convert.h"
#include "engine/library/exp_evaluator.h"
#include "engine/library/exp_operators.h"
#include "engine/library/exp_verifier.h"
#include "engine/library/little_endian.h"
#include "exp_test_support.h"

namespace kura {

// One value of an engine type, as a token holds it.
inline std::unique_ptr<TExpToken> MakeValue(TEngineDataType type, int32_t size) {
  auto value = std::make_unique<TExpToken>();
  value->Kind = tkConstant;
  value->DataType = type;
  value->SetSize(size);
  return value;
}
inline std::unique_ptr<TExpToken> IntValue(TEngineDataType type, int64_t n) {
  // Types other than LargeInt and Integer take two bytes here, which covers SmallInt, Word and
  // Boolean.
  auto value = MakeValue(type, type == edtLargeInt ? 8 : (type == edtInteger ? 4 : 2));
  StoreIntegerValue(type, value->Value(), n);
  return value;
}
inline std::unique_ptr<TExpToken> FloatValue(double x) {
  auto value = MakeValue(edtFloat, 8);
  EncodeDouble(value->Value(), x);
  return value;
}
inline std::unique_ptr<TExpToken> BcdValue(TCurrency c, uint8_t scale) {
  // The amount c counts ten-thousandths, so 12345 is 1.2345. The scale goes both on the token and
  // into the encoded BCD, and the two should agree.
  auto value = MakeValue(edtBcd, 34);
  value->Scale = scale;
  CurrencyToBcd(scale, value->Value(), c);
  return value;
}
inline std::unique_ptr<TExpToken> TextValue(const std::string& text, int32_t size) {
  auto value = MakeValue(edtString, size);
  // Copies at most size - 1 bytes, so size must be at least 1 and longer text is cut. No
  // terminator is written: reading the text back relies on SetSize leaving the rest zeroed.
  std::memcpy(value->Value(), text.data(), std::min<size_t>(text.size(), size - 1));
  return value;
}
inline std::unique_ptr<TExpToken> DateValue(int y, int m, int d) {
  auto value = MakeValue(edtDate, 4);
  EncodeFixed32(value->Value(), static_cast<uint32_t>(DateTimeToDateValue(EncodeDate(y, m, d))));
  return value;
}
inline std::unique_ptr<TExpToken> TimestampValue(TDateTime t) {
  auto value = MakeValue(edtTimestamp, 8);
  EncodeDouble(value->Value(), DateTimeToTimestampValue(t));
  return value;
}
inline std::unique_ptr<TExpToken> NullValue(std::unique_ptr<TExpToken> value) {
  // Type and size stay as they were, so a NULL column can still be verified like any other.
  value->IsNull = true;
  std::memset(value->Value(), 0, static_cast<size_t>(value->Size));
  return value;
}

// The verifier asks Resolve for a column's type, and the evaluator later asks Callback for its
// value. Names are matched by exact case in the map.
struct TTestRow {
  std::map<std::string, std::unique_ptr<TExpToken>> columns;
  // Counts value reads only; Resolve leaves it alone. It is mutable because Callback is const.
  mutable int calls = 0;

  TTestRow& Set(const std::string& name, std::unique_ptr<TExpToken> value) {
    // A second value under the same name replaces the first.
    columns[name] = std::move(value);
    return *this;
  }
  bool Resolve(TExpToken* token) const {
    auto found = columns.find(token->ColumnName);
    if (found == columns.end()) return false;
    // Copies the description but not the value, which has to come from the callback during
    // evaluation.
    token->DataType = found->second->DataType;
    token->SubType = found->second->SubType;
    token->Scale = found->second->Scale;
    token->TableName = "t";
    token->SetSize(found->second->Size);
    return true;
  }
  TColumnValueFunc Callback() const {
    // The lambda keeps a pointer to this row, so the row must outlive it and must not be moved
    // meanwhile.
    return [this](THandleObject*, const uint8_t*, TExpToken* token) {
      ++calls;
      token->AssignValue(*columns.at(token->ColumnName));
    };
  }
};

// Parses text as one expression (filter=false) or a whole filter and verifies it against row.
inline TExpressionPtr VerifiedExpression(std::string_view text, const TTestRow& row,
                                         bool filter = false) {
  TExpressionPtr tree = filter ? ParseFilterText(text) : ParseWithOptions(text, epo::Filter);
  TExpressionVerifier verifier(nullptr);
  ConfigureForFilter(verifier, "t");
  // Has to be set before Verify, which needs the column types. The captured reference is used only
  // during that call, as the verifier ends with this function.
  verifier.SetColumnCallback(
      nullptr, [&row](THandleObject*, TExpToken* token) { return row.Resolve(token); });
  verifier.Verify(tree.get(), true, filter);
  return tree;
}

// Parses, verifies and evaluates text against row.
inline TExpressionPtr Evaluated(std::string_view text, const TTestRow& row, bool filter = false,
                                uint32_t locale = 0) {
  // Verification comes first because it settles the types and sizes that evaluation works with.
  TExpressionPtr tree = VerifiedExpression(text, row, filter);
  EvaluateExpression(tree.get(), nullptr, nullptr, row.Callback(), locale);
  return tree;
}

inline int64_t IntOf(const TExpToken& t) { return IntegerValueOf(t.DataType, t.Value()); }
inline double FloatOf(const TExpToken& t) { return DecodeDouble(t.Value()); }
// Returns a copy, so the text survives when t belongs to a temporary tree, as in
// TextOf(*Evaluated(...)).
inline std::string TextOf(const TExpToken& t) { return std::string(TokenText(t)); }

}  // namespace kura
