// TFilterBuilder: the bitmaps of filter terms answered from index keys (comparisons, prefixes, IN
// and BETWEEN against the index led by the column), and the bitmap of a whole tree that combines
// them with AND, OR and NOT and leaves the rest to the records.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/library/exp_evaluator.h"
#include "engine/library/exp_operators.h"
#include "engine/library/exp_prepare.h"
#include "engine/library/little_endian.h"
#include "engine/library/scratch_bytes.h"
#include "engine/storage/cursor/cursor_index_keeper.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/field_types.h"
#include "engine/storage/filters/filter_builder.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"

namespace kura {

namespace {}  // namespace

bool TFilterBuilder::IsComparisonTerm(const TExpToken* t) {
  return (t->Kind == tkBinary && t->Code >= ecEqual && t->Code <= ecLessEqual) ||
         (t->Kind == tkCompare && (t->Code == ecEqual || t->Code == ecNotEqual));
}

bool TFilterBuilder::IsListOrRangeTerm(const TExpToken* t) {
  return t->Kind == tkExtended && (t->Code == ecInList || t->Code == ecNotInList ||
                                   t->Code == ecBetween || t->Code == ecNotBetween);
}

namespace {

// Field types whose key images order exactly as the evaluator compares their values.
bool indexableType(const TFieldDescriptor& f) {
  switch (f.type) {
    case edtString:
      return f.subType != estWideChar;
    case edtDate:
    case edtBoolean:
    case edtSmallInt:
    case edtInteger:
    case edtFloat:
    case edtTime:
    case edtTimestamp:
    case edtWord:
    case edtLargeInt:
      return true;
    default:
      return false;
  }
}

TKeyBound bound(std::vector<uint8_t> key, uint32_t length, bool inclusive) {
  TKeyBound b;
  b.open = false;
  b.key = std::move(key);
  b.length = length;
  b.inclusive = inclusive;
  return b;
}

struct TPrefix {
  const uint8_t* bytes;
  size_t length;
};

bool acceptPrefix(void* context, const uint8_t* key, uint32_t) {
  if (key == nullptr) return true;
  const auto* prefix = static_cast<const TPrefix*>(context);
  return key[0] == 1 && std::memcmp(key + 1, prefix->bytes, prefix->length) == 0;
}

}  // namespace

int TFilterBuilder::SelectIndexForField(int field, bool caseInsensitive, bool anyCase) const {
  TIndexFile& index = *cursor_.Table()->IndexFile();
  const TFieldDescriptor* f = cursor_.FieldValues().GetTableFieldDefinition(field);
  const bool isString = f != nullptr && f->type == edtString;
  int best = -1;
  uint16_t bestSize = 0;
  for (int slot = 0; slot <= index.GetSecondaryIndexCount(); ++slot) {
    const TIndexDescriptor& d = index.GetIndexDescriptor(slot);
    if (d.keyFieldCount == 0 || d.fieldNumbers[0] != field) continue;
    if (isString && !anyCase && (d.caseInsensitive != 0) != caseInsensitive) continue;
    if (best < 0 || d.keySize < bestSize) {
      best = slot;
      bestSize = d.keySize;
    }
  }
  return best;
}

bool TFilterBuilder::constantFits(const TExpToken* constant, const TFieldDescriptor& field) const {
  if (constant == nullptr || constant->Kind != tkConstant) return false;
  if (constant->IsNull) return true;
  if (constant->DataType != field.type) return false;
  if (field.type == edtString) {
    // A text longer than the field would be cut in its key.
    return TokenText(*constant).size() + 1 <= field.physicalSize;
  }
  const uint16_t width = FixedValueSize(field.type);
  if (width == 0 || constant->Size < width || constant->DataSize() < width) return false;
  if (field.type == edtFloat || field.type == edtTimestamp) {
    const double value = DecodeDouble(constant->Value());
    // A NaN has no place in the key order, and -0 equals 0 but keys apart from it.
    if (std::isnan(value) || (value == 0 && std::signbit(value))) return false;
  }
  return true;
}

bool TFilterBuilder::planTerm(const TExpToken* t, TTermPlan& plan) const {
  if (!useIndexes_) return false;
  const TExpToken* column = nullptr;
  if (IsComparisonTerm(t)) {
    column = t->Left;
    if (t->Right == nullptr) return false;
  } else if (IsListOrRangeTerm(t)) {
    column = t->GetArgument(0);
  } else {
    return false;
  }
  if (column == nullptr || column->Kind != tkColumn || column->FieldNo == 0) return false;
  const TFieldDescriptor* field = cursor_.FieldValues().GetTableFieldDefinition(column->FieldNo);
  if (field == nullptr || !indexableType(*field)) return false;
  const bool isString = field->type == edtString;
  if (IsComparisonTerm(t)) {
    if (!constantFits(t->Right, *field)) return false;
    if (t->Kind == tkCompare && !isString) return false;
    // Booleans have no order the evaluator answers.
    if (field->type == edtBoolean && t->Code != ecEqual && t->Code != ecNotEqual) return false;
  } else {
    const int count = t->ArgumentCount();
    if (count < 2) return false;
    const bool range = t->Code == ecBetween || t->Code == ecNotBetween;
    if (range && count != 3) return false;
    if (range && field->type == edtBoolean) return false;
    for (int i = 1; i < count; ++i) {
      const TExpToken* item = t->GetArgument(i);
      if (!constantFits(item, *field) || (range && item->IsNull)) return false;
    }
  }
  const bool caseInsensitive = t->Kind == tkCompare && t->CaseInsensitive;
  const int slot = SelectIndexForField(field->number, caseInsensitive, !isString);
  if (slot < 0) return false;
  plan.slot = slot;
  plan.column = column;
  plan.field = field;
  return true;
}

void TFilterBuilder::valueKey(const TExpToken& constant, const TTermPlan& plan,
                              std::vector<uint8_t>& key) const {
  const TFieldDescriptor& f = *plan.field;
  const TKeyLayout& layout = cursor_.Keys().Layout();
  key.assign(1u + KeyFieldSize(f.type, f.physicalSize), 0);
  key[0] = 1;
  const size_t width = std::max<size_t>(f.physicalSize, 1);
  TScratchBytes value(width);
  if (f.type == edtString) {
    const std::string_view text = TokenText(constant);
    std::memcpy(value.data(), text.data(), std::min(text.size(), width - 1));
  } else {
    std::memcpy(value.data(), constant.Value(), std::min<size_t>(width, constant.Size));
  }
  WriteFieldKey(f.type, f.physicalSize, value.data(), key.data() + 1, cursor_.LocaleId(),
                layout.caseInsensitive);
}

bool TFilterBuilder::nullColumnPasses(TExpToken* token, const TTermPlan& plan) {
  const TFieldDescriptor& f = *plan.field;
  if (f.type != edtString && nullColumnFails(token)) return false;
  const int16_t fieldNo = plan.column->FieldNo;
  EvaluateExpression(
      token, nullptr, nullptr,
      [&f, fieldNo](THandleObject*, const uint8_t*, TExpToken* column) {
        if (column->FieldNo != fieldNo) return;
        const int32_t size = f.type == edtString ? 1 : std::max<int32_t>(f.physicalSize, 1);
        column->SetSize(size);
        std::memset(column->Value(), 0, static_cast<size_t>(column->DataSize()));
        column->IsNull = true;
      },
      cursor_.LocaleId());
  return !token->IsNull && Int16Value(*token) != 0;
}

bool TFilterBuilder::nullColumnFails(const TExpToken* t) {
  // Against a value of a type other than text the evaluator finds a NULL column unequal and
  // unordered: "=", "<", "<=", ">", ">=" and BETWEEN fail on it ("<>" and NOT BETWEEN hold). The
  // constants must be values; a NULL constant or one of no type has rules of its own.
  auto value = [](const TExpToken* c) {
    return c != nullptr && c->Kind == tkConstant && !c->IsNull && c->DataType != edtNull;
  };
  if (IsComparisonTerm(t)) return t->Kind == tkBinary && t->Code != ecNotEqual && value(t->Right);
  return t->Kind == tkExtended && t->Code == ecBetween && t->ArgumentCount() == 3 &&
         value(t->GetArgument(1)) && value(t->GetArgument(2));
}

void TFilterBuilder::valueBounds(TExpTokenCode code, const TExpToken& constant,
                                 const TTermPlan& plan, TKeyRange& range) const {
  const TKeyLayout& layout = cursor_.Keys().Layout();
  const bool descending = layout.fieldDescending[0] != 0;
  const uint32_t width = 1u + layout.keyWidths[0];
  std::vector<uint8_t> v;
  valueKey(constant, plan, v);
  // Every non-NULL key: a bound on the null flag alone.
  auto any = [] { return bound(std::vector<uint8_t>{1}, 1, true); };
  range = TKeyRange();
  switch (code) {
    case ecEqual:
      range.low = bound(v, width, true);
      range.high = bound(std::move(v), width, true);
      break;
    case ecGreater:
    case ecGreaterEqual:
    case ecLess:
    case ecLessEqual: {
      const bool greater = code == ecGreater || code == ecGreaterEqual;
      const bool strict = code == ecGreater || code == ecLess;
      // A descending field holds the greater values first.
      if (greater != descending) {
        range.low = bound(std::move(v), width, !strict);
        range.high = any();
        range.highIsAny = true;
      } else {
        range.low = any();
        range.lowIsAny = true;
        range.high = bound(std::move(v), width, !strict);
      }
      break;
    }
    default:
      break;
  }
}

bool TFilterBuilder::termRange(TExpToken* t, const TTermPlan& plan, TKeyRange& range) {
  const bool plainComparison = IsComparisonTerm(t) && t->Code != ecNotEqual &&
                               !(t->Kind == tkCompare && t->PartialLength > 0);
  if (!plainComparison || t->Right == nullptr || t->Right->IsNull) return false;
  if (nullColumnPasses(t, plan)) return false;
  valueBounds(t->Code, *t->Right, plan, range);
  return true;
}

void TFilterBuilder::betweenBounds(const TExpToken* t, const TTermPlan& plan,
                                   TKeyRange& range) const {
  const TKeyLayout& layout = cursor_.Keys().Layout();
  const uint32_t width = 1u + layout.keyWidths[0];
  std::vector<uint8_t> a, b;
  valueKey(*t->GetArgument(1), plan, a);
  valueKey(*t->GetArgument(2), plan, b);
  if (layout.fieldDescending[0] != 0) std::swap(a, b);
  range.low = bound(std::move(a), width, true);
  range.high = bound(std::move(b), width, true);
}

bool TFilterBuilder::andRange(TExpToken* t, TTermPlan& plan, TKeyRange& range) {
  TTermPlan left, right;
  if (t->Left == nullptr || t->Right == nullptr || !planTerm(t->Left, left) ||
      !planTerm(t->Right, right) || left.slot != right.slot || left.field != right.field) {
    return false;
  }
  TIndexKeeper restore{cursor_, cursor_.CurrentIndex()};
  cursor_.SetCurrentIndex(left.slot);
  TKeyRange a, b;
  if (!termRange(t->Left, left, a) || !termRange(t->Right, right, b)) return false;
  // One term bounds the range from below, the other from above; the keys between both bounds
  // are exactly those that pass both terms.
  if (a.highIsAny && b.lowIsAny) {
    range.low = a.low;
    range.high = b.high;
  } else if (b.highIsAny && a.lowIsAny) {
    range.low = b.low;
    range.high = a.high;
  } else {
    return false;
  }
  plan = left;
  return true;
}

void TFilterBuilder::termBitmap(TDataBitmap& bitmap, TExpToken* t, const TTermPlan& plan,
                                int mode) {
  TIndexKeeper restore{cursor_, cursor_.CurrentIndex()};
  cursor_.SetCurrentIndex(plan.slot);
  // The null flags alone: bounds of every non-NULL key and of every NULL key. Built once, as
  // a join filter builds its bitmap here for every row of the tables before it.
  static const std::vector<uint8_t> notNull{1}, null{0};
  TDataBitmap work;
  // The records of the keys whose value satisfies code against constant (no NULL keys).
  auto valueRange = [&](TExpTokenCode code, const TExpToken& constant, TDataBitmap& out) {
    TKeyRange range;
    valueBounds(code, constant, plan, range);
    KeyRangeBitmap(cursor_, range.low, range.high, &out);
  };
  TDataBitmap nonNull;
  auto allValues = [&]() -> TDataBitmap& {
    if (nonNull.Size() == 0) {
      KeyRangeBitmap(cursor_, bound(notNull, 1, true), bound(notNull, 1, true), &nonNull);
    }
    return nonNull;
  };
  // bitmap := the non-NULL keys without those of out.
  auto complement = [&](TDataBitmap& out) {
    out.InvertBits();
    out.AndBitmap(allValues());
  };
  // Without candidates the term's records are the bitmap itself: no bitmap of the table's size
  // is set whole, allocated or combined for each build.
  const uint32_t size = bitmap.Size();
  TDataBitmap candidatesPass;
  TDataBitmap& result = mode == kBuildCandidates ? candidatesPass : bitmap;
  result.ClearAll();
  if (IsComparisonTerm(t)) {
    const TExpToken& constant = *t->Right;
    if (constant.IsNull) {
      // Against a NULL constant every value is unequal, and unordered but for a text, which
      // orders against it as against an empty text: every text with a value follows it. (The
      // NULL keys are added below where a NULL passes.)
      const bool follows =
          plan.field->type == edtString && (t->Code == ecGreater || t->Code == ecGreaterEqual);
      if (t->Code == ecNotEqual || follows)
        result.Assign(allValues());
      else
        result.SetSize(cursor_.Table()->DataFile()->GetUnitCount());
    } else if (t->Kind == tkCompare && t->PartialLength > 0) {
      std::vector<uint8_t> v;
      valueKey(constant, plan, v);
      // The key bytes of the prefix: the text's bytes, upper-cased with the index.
      const size_t bytes = TokenText(constant).size();
      TPrefix prefix{v.data() + 1, bytes};
      KeyRangeBitmap(cursor_, bound(notNull, 1, true), bound(notNull, 1, true), &result,
                     acceptPrefix, &prefix);
      if (t->Code == ecNotEqual) complement(result);
    } else if (t->Code == ecNotEqual) {
      valueRange(ecEqual, constant, result);
      complement(result);
    } else {
      valueRange(t->Code, constant, result);
    }
  } else if (t->Code == ecInList || t->Code == ecNotInList) {
    result.SetSize(cursor_.Table()->DataFile()->GetUnitCount());
    for (int i = 1; i < t->ArgumentCount(); ++i) {
      const TExpToken& item = *t->GetArgument(i);
      if (item.IsNull) continue;  // equal to no value
      valueRange(ecEqual, item, work);
      result.OrBitmap(work);
    }
    if (t->Code == ecNotInList) complement(result);
  } else {
    TKeyRange range;
    betweenBounds(t, plan, range);
    KeyRangeBitmap(cursor_, range.low, range.high, &result);
    if (t->Code == ecNotBetween) complement(result);
  }
  if (nullColumnPasses(t, plan)) {
    KeyRangeBitmap(cursor_, bound(null, 1, true), bound(null, 1, true), &work);
    result.OrBitmap(work);
  }
  result.SetSize(size);
  if (&result != &bitmap) bitmap.AndBitmap(result);
}

void TFilterBuilder::BuildBitmap(TDataBitmap& bitmap, TExpToken* t, int mode) {
  if (bitmap.Size() == 0 || t == nullptr) return;
  auto presentRecords = [&](TDataBitmap& out) {
    // The primary index holds a key for every record that is not deleted.
    TIndexKeeper restore{cursor_, cursor_.CurrentIndex()};
    cursor_.SetCurrentIndex(kPrimaryIndexSlot);
    KeyRangeBitmap(cursor_, TKeyBound(), TKeyBound(), &out);
    out.SetSize(bitmap.Size());
  };
  TTermPlan plan;
  // A term an index answers, every record a candidate: the term's keys give the bitmap at once.
  // (No term planTerm accepts takes one of the branches below before it.)
  if (mode != kBuildCandidates && planTerm(t, plan)) return termBitmap(bitmap, t, plan, kBuildAll);
  const bool optimizedAnd =
      t->Kind == tkBinary && t->Code == ecAnd && t->OptimizeLevel != kOptimizeNone;
  TKeyRange range;
  if (optimizedAnd && andRange(t, plan, range)) {
    // A lower and an upper bound on one indexed column: one scan of the keys between them, where
    // the two terms alone would each scan the keys up to one end of the index. Every record a
    // candidate, the keys' records are the bitmap itself.
    const uint32_t size = bitmap.Size();
    TIndexKeeper restore{cursor_, cursor_.CurrentIndex()};
    cursor_.SetCurrentIndex(plan.slot);
    TDataBitmap candidatesPass;
    TDataBitmap& result = mode == kBuildCandidates ? candidatesPass : bitmap;
    KeyRangeBitmap(cursor_, range.low, range.high, &result);
    result.SetSize(size);
    if (&result != &bitmap) bitmap.AndBitmap(result);
    return;
  }
  // Every record a candidate, an AND of optimised terms builds its first term's records in the
  // bitmap at once: setting every bit to intersect them after would select the same records.
  const bool firstTermWhole = mode != kBuildCandidates && optimizedAnd && useIndexes_;
  if (mode != kBuildCandidates && !firstTermWhole) bitmap.SetAll();
  if (!useIndexes_) return EvaluateRecords(bitmap, t, nullptr, kBuildCandidates);
  if (!ContainsColumn(t)) {
    if (firstTermWhole) bitmap.SetAll();
    EvaluateExpression(t, nullptr, nullptr, TColumnValueFunc(), cursor_.LocaleId());
    if (t->IsNull || Int16Value(*t) == 0) return bitmap.ClearAll();
    TDataBitmap present;
    presentRecords(present);
    return bitmap.AndBitmap(present);
  }
  if (t->Kind == tkUnary && t->Code == ecNot && t->OptimizeLevel != kOptimizeNone) {
    TDataBitmap operand;
    operand.SetSize(bitmap.Size());
    BuildBitmap(operand, t->Left, kBuildAll);
    operand.InvertBits();
    TDataBitmap present;
    presentRecords(present);
    operand.AndBitmap(present);
    return bitmap.AndBitmap(operand);
  }
  if (optimizedAnd) {
    BuildBitmap(bitmap, t->Left, firstTermWhole ? kBuildAll : kBuildCandidates);
    BuildBitmap(bitmap, t->Right, kBuildCandidates);
    return;
  }
  if (t->Kind == tkBinary && t->Code == ecOr && t->OptimizeLevel != kOptimizeNone) {
    TDataBitmap left, right;
    left.Assign(bitmap);
    right.Assign(bitmap);
    BuildBitmap(left, t->Left, kBuildCandidates);
    BuildBitmap(right, t->Right, kBuildCandidates);
    left.OrBitmap(right);
    return bitmap.Assign(left);
  }
  bool wantMatches = false;
  const TFieldDescriptor* textField = nullptr;
  std::string search;
  if (textSearchTerm(t, wantMatches, textField, search)) {
    TDataBitmap result;
    if (textSearchBitmap(result, *textField, search)) {
      result.SetSize(bitmap.Size());
      if (!wantMatches) {
        // The records without a match: the others, deleted records left out.
        result.InvertBits();
        TDataBitmap present;
        presentRecords(present);
        result.AndBitmap(present);
      }
      return bitmap.AndBitmap(result);
    }
  }
  if (planTerm(t, plan)) return termBitmap(bitmap, t, plan, kBuildCandidates);
  EvaluateRecords(bitmap, t, nullptr, kBuildCandidates);
}

}  // namespace kura
