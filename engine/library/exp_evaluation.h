// Internal to the expression evaluator: the evaluation context passed down the walk and the
// function families, each in its own file. Not for use outside engine/library's exp_* files.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/library/exp_evaluator.h"

namespace kura {

struct TEvaluationContext {
  const uint8_t* record = nullptr;
  THandleObject* context = nullptr;
  const TColumnValueFunc* callback = nullptr;
  uint32_t locale = 0;
};

// The context of one evaluation, from the arguments of the public entry points.
inline TEvaluationContext MakeEvaluationContext(const uint8_t* record, THandleObject* context,
                                                const TColumnValueFunc& callback, uint32_t locale) {
  TEvaluationContext c;
  c.record = record;
  c.context = context;
  c.callback = &callback;
  c.locale = locale;
  return c;
}

// The recursive walk of EvaluateExpression; a missing token is left alone.
void EvaluateToken(TExpToken* token, const TEvaluationContext& c);

// Each answers false when the token's code is not of its family; otherwise evaluates the token.
bool EvaluateTextFunction(TExpToken& token, const TEvaluationContext& c);
bool EvaluateNumericFunction(TExpToken& token, const TEvaluationContext& c);
bool EvaluateDateFunction(TExpToken& token, const TEvaluationContext& c);
bool EvaluateTableFunction(TExpToken& token, const TEvaluationContext& c);
void EvaluateCustomCall(TExpToken& token, const TEvaluationContext& c);

// Makes token NULL with its value bytes (over Size) zeroed.
void SetNullValue(TExpToken& token);
// Sets token's text exactly: Size becomes the byte length + 1; an empty text makes it NULL.
void SetTokenText(TExpToken& token, std::string_view text);

}  // namespace kura
