#include "engine/library/exp_tree.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/library/engine_types.h"
#include "engine/library/paths.h"
#include "platform/os_locale.h"

namespace kura {

TExpToken* CopyExpression(const TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  TExpressionPtr copy(new TExpToken);
  copy->Assign(*tree);
  // Assign shares the operands; detach them before the copies take their places so that a
  // failure halfway frees only what this copy owns.
  copy->Left = nullptr;
  copy->Right = nullptr;
  copy->Args.assign(tree->Args.size(), nullptr);
  if (tree->Left != nullptr) copy->Left = CopyExpression(tree->Left);
  if (tree->Right != nullptr) copy->Right = CopyExpression(tree->Right);
  for (int32_t i = 0; i < tree->ArgumentCount(); ++i)
    copy->SetArgument(i, CopyExpression(tree->GetArgument(i)));
  return copy.release();
}

namespace {

bool SameToken(const TExpToken& a, const TExpToken& b) {
  if (a.Kind != b.Kind || a.Code != b.Code) return false;
  if (!SameTextAscii(a.ColumnName, b.ColumnName)) return false;
  if (SameTextCompare(a.TableName, b.TableName) != 0) return false;
  if (a.PartialLength != b.PartialLength || a.CaseInsensitive != b.CaseInsensitive ||
      a.Reserved != b.Reserved || a.DataType != b.DataType || a.SubType != b.SubType ||
      a.Size != b.Size || a.Scale != b.Scale)
    return false;
  if (a.Kind == tkConstant) {
    if (a.IsNull != b.IsNull) return false;
    if (a.Size > 0) {
      // Both sizes are equal here; never read past either buffer.
      if (a.Size > a.DataSize() || a.Size > b.DataSize()) return false;
      if (std::memcmp(a.Value(), b.Value(), static_cast<size_t>(a.Size)) != 0) return false;
    }
  }
  return true;
}

bool SameOperand(const TExpToken* a, const TExpToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return SameExpression(a, b);
}

}  // namespace

bool SameExpression(const TExpToken* a, const TExpToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!SameOperand(a->Left, b->Left)) return false;
  if (!SameOperand(a->Right, b->Right)) return false;
  if (a->ArgumentCount() != b->ArgumentCount()) return false;
  for (int32_t i = 0; i < a->ArgumentCount(); ++i)
    if (!SameOperand(a->GetArgument(i), b->GetArgument(i))) return false;
  return SameToken(*a, *b);
}

namespace {

// The tokens a walk has still to visit: the first ones in place, more on the heap. A statement's
// trees are small, and every statement walks them several times; a deep chain of operators still
// has room.
template <typename T>
class TPendingTokens {
 public:
  TPendingTokens() = default;
  TPendingTokens(const TPendingTokens&) = delete;
  TPendingTokens& operator=(const TPendingTokens&) = delete;

  bool empty() const { return count_ == 0 && spilled_.empty(); }
  void push(const T& item) {
    if (count_ < kInPlace) {
      inPlace_[count_++] = item;
    } else {
      spilled_.push_back(item);
    }
  }
  T pop() {
    if (!spilled_.empty()) {
      T item = spilled_.back();
      spilled_.pop_back();
      return item;
    }
    return inPlace_[--count_];
  }

 private:
  static constexpr size_t kInPlace = 32;
  T inPlace_[kInPlace];
  size_t count_ = 0;
  std::vector<T> spilled_;
};

}  // namespace

void FreeExpression(TExpToken*& tree) {
  if (tree == nullptr) return;
  // A single value or name, the commonest expression, needs no walk.
  if (tree->Left == nullptr && tree->Right == nullptr && tree->Args.empty()) {
    delete tree;
    tree = nullptr;
    return;
  }
  // Without recursion: a long chain of operators makes a tree as deep as it is long.
  TPendingTokens<TExpToken*> pending;
  pending.push(tree);
  tree = nullptr;
  while (!pending.empty()) {
    TExpToken* token = pending.pop();
    if (token->Left != nullptr) pending.push(token->Left);
    if (token->Right != nullptr) pending.push(token->Right);
    for (TExpToken* argument : token->Args)
      if (argument != nullptr) pending.push(argument);
    delete token;
  }
}

int32_t ExpressionDepth(const TExpToken* tree) {
  if (tree == nullptr) return 0;
  // A single value or name, the commonest expression, needs no walk.
  if (tree->Left == nullptr && tree->Right == nullptr && tree->Args.empty()) return 1;
  int32_t deepest = 0;
  TPendingTokens<std::pair<const TExpToken*, int32_t>> pending;
  pending.push({tree, 1});
  while (!pending.empty()) {
    const auto [token, depth] = pending.pop();
    deepest = std::max(deepest, depth);
    if (token->Left != nullptr) pending.push({token->Left, depth + 1});
    if (token->Right != nullptr) pending.push({token->Right, depth + 1});
    for (const TExpToken* argument : token->Args)
      if (argument != nullptr) pending.push({argument, depth + 1});
  }
  return deepest;
}

namespace {

constexpr const char* extractPartWords[] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                            "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};

std::string ArgumentText(const TExpToken* token, int32_t n) {
  return ExpressionToText(token->GetArgument(n));
}

std::string ExtendedText(const TExpToken* token) {
  std::string text = ArgumentText(token, 0) + " " + token->Text;
  switch (token->Code) {
    case ecInList:
    case ecNotInList:
      text += " (" + ArgumentText(token, 1);
      for (int32_t i = 2; i < token->ArgumentCount(); ++i) text += " , " + ArgumentText(token, i);
      return text + ")";
    case ecBetween:
    case ecNotBetween:
      return text + " " + ArgumentText(token, 1) + " AND " + ArgumentText(token, 2);
    default:
      for (int32_t i = 1; i < token->ArgumentCount(); ++i) text += " " + ArgumentText(token, i);
      return text;
  }
}

std::string FunctionText(const TExpToken* token) {
  std::string text = token->Text + "(";
  const TExpTokenCode code = token->Code;
  if (code == ecLeadingTrim || code == ecTrailingTrim || code == ecBothTrim) {
    static constexpr const char* words[] = {"LEADING", "TRAILING", "BOTH"};
    text += std::string(words[code - ecLeadingTrim]) + " " + ArgumentText(token, 0) + "," +
            ArgumentText(token, 1);
  } else if (code == ecCast) {
    text += ArgumentText(token, 0) + "," +
            SQLTypeName(token->DataType, token->SubType, static_cast<uint16_t>(token->Size),
                        token->Scale);
  } else if (code >= ecExtractYear && code <= ecExtractMSecond) {
    text += std::string(extractPartWords[code - ecExtractYear]) + "," + ArgumentText(token, 0);
  } else {
    for (int32_t i = 0; i < token->ArgumentCount(); ++i) {
      if (i > 0) text += ",";
      text += ArgumentText(token, i);
    }
  }
  return text + ")";
}

}  // namespace

std::string ExpressionToText(const TExpToken* tree) {
  if (tree == nullptr) return {};
  switch (tree->Kind) {
    case tkUnary:
      if (tree->Code == ecNegate || tree->Code == ecPlusSign) return tree->Text;
      return tree->Text + " " + ExpressionToText(tree->Left);
    case tkBinary:
    case tkCompare:
      return ExpressionToText(tree->Left) + " " + tree->Text + " " + ExpressionToText(tree->Right);
    case tkExtended:
      return ExtendedText(tree);
    case tkFunction:
      return FunctionText(tree);
    default:
      return tree->Text;
  }
}

TExpToken* FirstColumnToken(TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  switch (tree->Kind) {
    case tkUnary:
      return FirstColumnToken(tree->Left);
    case tkBinary:
    case tkCompare:
      if (TExpToken* found = FirstColumnToken(tree->Left)) return found;
      return FirstColumnToken(tree->Right);
    case tkExtended:
    case tkFunction:
      for (TExpToken* argument : tree->Args)
        if (TExpToken* found = FirstColumnToken(argument)) return found;
      return nullptr;
    case tkColumn:
      return tree;
    default:
      return nullptr;
  }
}

TExpToken* LastTokenByPosition(TExpToken* tree) {
  switch (tree->Kind) {
    case tkUnary:
      return tree->Left != nullptr ? LastTokenByPosition(tree->Left) : tree;
    case tkBinary:
    case tkCompare: {
      TExpToken* left = tree->Left != nullptr ? LastTokenByPosition(tree->Left) : tree;
      TExpToken* right = tree->Right != nullptr ? LastTokenByPosition(tree->Right) : tree;
      const bool rightEarlier =
          right->Line < left->Line || (right->Line == left->Line && right->Column < left->Column);
      return rightEarlier ? left : right;
    }
    default:
      return tree;
  }
}

TExpTokenCode AggregateFunctionCode(std::string_view name) {
  struct Entry {
    const char* name;
    TExpTokenCode code;
  };
  static constexpr Entry entries[] = {
      {"SUM", ecSum}, {"RUNSUM", ecRunSum}, {"COUNT", ecCount},   {"MIN", ecMin},
      {"MAX", ecMax}, {"AVG", ecAvg},       {"STDDEV", ecStdDev}, {"LIST", ecList}};
  for (const Entry& entry : entries)
    if (SameTextAscii(name, entry.name)) return entry.code;
  return 0;
}

}  // namespace kura
