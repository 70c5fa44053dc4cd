// TDataCursor: filters. Adding, activating, deactivating, dropping and reapplying filters, the
// bitmaps the visible set is built from, and Locate, through a filter when no index serves the
// fields.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_errors.h"
#include "engine/library/exp_operators.h"
#include "engine/library/exp_parser.h"
#include "engine/library/exp_prepare.h"
#include "engine/library/exp_verifier.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/filters/filter_builder.h"
#include "engine/storage/filters/filter_visible_set.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/remote_message.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/data_header.h"
#include "platform/os_identity.h"

namespace kura {

namespace {

// Shared by the parser and the verifier in AddFilter, so that both steps report errors in the same
// context.
void configure(TExpressionReporter& reporter, const std::string& database,
               const std::string& table) {
  ConfigureForFilter(reporter, table);
  reporter.ContextDatabase = database;
}

// Resolves a column of a filter to a table field of the cursor (RecordID and RecordHash too); the
// cursor is the column's source table (TEXTSEARCH asks it).
bool resolveColumn(TDataCursor& cursor, TFieldValues& values, TExpToken* token) {
  // Position 0 means that the table has no such field; the token is then left untouched and the
  // verifier gets false.
  const int position = values.FindTableFieldNumber(token->ColumnName);
  if (position == 0) return false;
  const TFieldDescriptor* field = values.GetTableFieldDefinition(position);
  if (field == nullptr) return false;
  token->FieldNo = static_cast<int16_t>(position);
  token->TableName.clear();
  token->SourceTable = &cursor;
  token->DataType = field->type;
  token->SubType = field->subType;
  token->Scale = field->physicalScale;
  token->SetSize(field->type == edtBlob ? 0 : field->physicalSize);
  return true;
}

// At the root, and below unary operators there, a comparison whose column stands on the right
// is mirrored so that the column stands on the left.
void normalizeComparisonSides(TExpToken* tree) {
  while (tree != nullptr && tree->Kind == tkUnary) tree = tree->Left;
  // Relies on the comparison codes lying together from ecEqual to ecLessEqual. 5 < Qty becomes Qty
  // > 5, while a comparison with columns on both sides stays as written.
  if (tree == nullptr || tree->Kind != tkBinary || tree->Code < ecEqual ||
      tree->Code > ecLessEqual) {
    return;
  }
  if (!ContainsColumn(tree->Left) && ContainsColumn(tree->Right)) MirrorComparison(tree);
}

}  // namespace

// Appends the constants of the tree in a fixed order: the node, left, right, then arguments. Two
// images of one filter are therefore equal when its constants are. Operators and columns are not
// recorded, so images of different filters must not be compared. A 4-byte integer takes 12 bytes
// (8 of header, 4 of value), a null 8.
void AppendConstantsImage(const TExpToken* tree, std::vector<uint8_t>& image) {
  if (tree == nullptr) return;
  if (tree->Kind == tkConstant) {
    // The size is held within DataSize, so a token whose Size says 12 over 10 bytes of data gives
    // 10.
    const int32_t size = tree->IsNull ? 0 : std::clamp(tree->Size, 0, tree->DataSize());
    const size_t at = image.size();
    image.resize(at + 8 + static_cast<size_t>(size));
    uint8_t* out = image.data() + at;
    out[0] = tree->IsNull ? 1 : 0;
    out[1] = tree->DataType;
    out[2] = tree->SubType;
    out[3] = tree->Scale;
    // The length stands before the value, so that neighbouring constants cannot run together:
    // "ab", "c" and "a", "bc" give different images.
    std::memcpy(out + 4, &size, 4);
    if (size > 0) std::memcpy(out + 8, tree->Value(), static_cast<size_t>(size));
  }
  AppendConstantsImage(tree->Left, image);
  AppendConstantsImage(tree->Right, image);
  for (const TExpToken* argument : tree->Args) AppendConstantsImage(argument, image);
}

// Makes the filter state on first use. FilterTime and FilterHandles test filters_ themselves
// instead, so that asking about filters does not create it.
TVisibleSet& TDataCursor::filterState() {
  if (filters_ == nullptr) filters_ = std::make_unique<TFilterVisibleSet>(*this);
  return *filters_;
}

void TDataCursor::SetFilterIndexUse(bool value) { filterState().useIndexes = value; }

double TDataCursor::FilterTime() const { return filters_ != nullptr ? filters_->filterTime : 0; }

uint8_t TDataCursor::OptimizeFilter(TExpToken* tree, bool estimate) {
  return TFilterBuilder(*this, filterState().useIndexes).OptimizeFilter(tree, estimate);
}

// ---- Adding and finding ----

void TDataCursor::AddFilter(void* callbackOwner, const std::string& text, uint32_t& handle,
                            bool noPartialCompare, bool caseInsensitive, bool estimateCosts,
                            bool applyAfterOthers, TFilterCallback callback, bool ownsExpression,
                            TExpToken* tree, bool treeOptimized) {
  // Takes its condition from text first, then tree, then callback, and raises when none is given.
  // The new filter is held by a local pointer until the last line, so an error on the way leaves
  // the cursor's list as it was. Adding does not rebuild the visible set; that is left to
  // activation.
  TVisibleSet& state = filterState();
  if (static_cast<int32_t>(state.list.size()) >= kMaxCursorFilters) raise(KURA_INTERNALLIMIT);
  auto filter = std::make_unique<TFilter>();
  filter->Cursor = this;
  filter->EstimateCosts = estimateCosts;
  filter->ApplyAfterOthers = applyAfterOthers;
  if (!text.empty()) {
    const std::string database = GetDatabaseName();
    const std::string table = GetDisplayName();
    TExpressionParser parser(nullptr);
    configure(parser, database, table);
    TExpressionPtr parsed(ParseFilter(parser, text));
    TExpressionVerifier verifier(nullptr);
    configure(verifier, database, table);
    TFieldValues& values = FieldValues();
    verifier.SetColumnCallback(nullptr, [this, &values](THandleObject*, TExpToken* token) {
      return resolveColumn(*this, values, token);
    });
    // Verification resolves the columns through resolveColumn, so the type of the whole expression
    // can be checked only after it.
    verifier.Verify(parsed.get(), true, true);
    if (parsed->DataType != edtBoolean) {
      RaiseExpressionError(KURA_INVALIDFILTER, database, table,
                           "filter expression must be a boolean expression", 0, 0);
    }
    // The sides are put in order before preparation, so that the tree the optimizer later sees
    // already has its column on the left.
    normalizeComparisonSides(parsed.get());
    // The prepared tree is the one the filter keeps; the parsed tree still belongs to parsed and
    // goes at the end of this branch.
    filter->Expression.reset(PrepareFilterExpression(
        parsed.get(), nullptr,
        [&values](THandleObject*, const uint8_t* record, TExpToken* token) {
          values.ResolveColumn(*token, record);
        },
        localeId_, caseInsensitive, noPartialCompare));
    filter->ExpressionText = text;
    filter->OwnsExpression = true;
  } else if (tree != nullptr) {
    // OwnsExpression records whether the caller handed the tree over or still owns it.
    filter->Expression.reset(tree);
    filter->OwnsExpression = ownsExpression;
  } else if (callback != nullptr) {
    filter->IsCallback = true;
    filter->Callback = callback;
    filter->CallbackOwner = callbackOwner;
  } else {
    RaiseExpressionError(KURA_INVALIDFILTER, GetDatabaseName(), GetDisplayName(),
                         "invalid filter specified", 0, 0);
  }
  if (IsRemote()) {
    // The server keeps one callback channel per cursor: a second callback filter would share the
    // first one's answers.
    if (filter->IsCallback && std::any_of(state.list.begin(), state.list.end(),
                                          [](const auto& f) { return f->IsCallback; })) {
      RaiseExpressionError(KURA_INVALIDFILTER, GetDatabaseName(), GetDisplayName(),
                           "a remote cursor takes only one callback filter", 0, 0);
    }
    // The request goes out before the filter gets a local handle, so a failure here leaves no
    // filter that the server does not know.
    addFilterRemote(*filter);
  } else if (!filter->IsCallback) {
    TFilterBuilder builder(*this, state.useIndexes);
    // Without estimates the levels depend on the tree and the cursor's indexes alone: a tree
    // the caller optimised a moment ago holds them already.
    const bool levelsKnown = treeOptimized && !estimateCosts && text.empty() && tree != nullptr;
    filter->OptimizeLevel = levelsKnown
                                ? tree->OptimizeLevel
                                : builder.OptimizeFilter(filter->Expression.get(), estimateCosts);
    // Reordering the AND terms can change what the indexes answer, so the level found above is
    // worked out again for the new order.
    filter->Reordered = builder.ReorderAndTerms(filter->Expression.get(), estimateCosts);
    if (filter->Reordered) {
      filter->OptimizeLevel = builder.OptimizeReordered(filter->Expression.get(), estimateCosts);
    }
  }
  // The handle exists only after Add. The table of handles keeps the plain pointer, which stays
  // good when the list entry moves because the list holds the filter by unique_ptr.
  state.handles.Add(filter.get());
  handle = static_cast<uint32_t>(filter->Handle);
  // Keeps the filters applied after others at the end of the list, an order buildFilter and
  // filtersChanged depend on. With A, B and a late filter X in the list, a new plain filter C
  // gives A, B, C, X, and a new late filter goes behind X.
  auto at = state.list.end();
  if (!applyAfterOthers) {
    at = std::find_if(state.list.begin(), state.list.end(),
                      [](const auto& f) { return f->ApplyAfterOthers; });
  }
  state.list.insert(at, std::move(filter));
}

// Raises KURA_NOSUCHFILTER for an unknown handle, so callers can use the result without a test.
// The cast holds because AddFilter puts only TFilter objects into the table.
TFilter& TDataCursor::GetFilter(uint32_t handle) {
  TVisibleSet& state = filterState();
  THandleObject* object = state.handles.IsValidHandle(static_cast<int32_t>(handle))
                              ? state.handles.Find(static_cast<int32_t>(handle))
                              : nullptr;
  if (object == nullptr) raise(KURA_NOSUCHFILTER);
  return static_cast<TFilter&>(*object);
}

// ---- Activation ----

void TDataCursor::ActivateFilter(uint32_t handle, TFilterPlace place) {
  TVisibleSet& state = filterState();
  // Handle 0 stands for all filters. An unknown handle raises here, before a flag has changed.
  TFilter* one = handle == 0 ? nullptr : &GetFilter(handle);
  for (auto& f : state.list) {
    if (one == nullptr || f.get() == one) f->IsActive = true;
  }
  // The local flags are set for a remote cursor too, but its bitmaps are not built here: the
  // request takes the place of filtersChanged.
  if (IsRemote()) return filterRequestRemote(REQUEST_ACTIVATEFILTER, one ? one->ServerHandle : 0);
  filtersChanged(one, one == nullptr, place);
}

void TDataCursor::ActivateFilterOnIndex(uint32_t handle, int slot, TFilterPlace place) {
  // A filter that tests records while it is built reads them ahead through the visible set of
  // the index they are read in: the switch works that set out first, as before any filter.
  const TFilter& filter = GetFilter(handle);
  // Only a lone filter answered wholly from index keys may skip the separate switch: building it
  // reads no records through the visible set, and no other filter needs that set in the new order.
  const bool keysAlone = !filter.IsCallback && filter.OptimizeLevel == kOptimizeFull &&
                         filters_ != nullptr && filters_->list.size() == 1;
  if (IsRemote() || place == TFilterPlace::Keep || slot == currentIndex_ || !keysAlone) {
    SwitchToIndex(slot);
    return ActivateFilter(handle, place);
  }
  const int home = currentIndex_;
  const bool homeRange = rangeSet_;
  // Changes the index without working out a visible set that the activation would replace at once.
  // The range is dropped with it, since its bounds belong to the index being left.
  SetCurrentIndex(slot);
  rangeSet_ = false;
  try {
    ActivateFilter(handle, place);
  } catch (...) {
    // Puts key layout, index number and range flag back together, because they describe one order
    // and a mix of old and new would not match.
    keys_->SetKeyLayout(home);
    currentIndex_ = home;
    rangeSet_ = homeRange;
    throw;
  }
}

void TDataCursor::DeactivateFilter(uint32_t handle) {
  TVisibleSet& state = filterState();
  TFilter* one = handle == 0 ? nullptr : &GetFilter(handle);
  for (auto& f : state.list) {
    if (one == nullptr || f.get() == one) f->IsActive = false;
  }
  if (IsRemote()) {
    return filterRequestRemote(REQUEST_DEACTIVATEFILTER, one ? one->ServerHandle : 0);
  }
  // A null filter tells filtersChanged that one has left: filters applied after others were built
  // from the remaining candidates and must be built again, while the plain ones keep their
  // bitmaps.
  filtersChanged(nullptr, false);
}

void TDataCursor::DropFilter(uint32_t handle, bool withoutRequest) {
  TVisibleSet& state = filterState();
  uint32_t serverHandle = 0;
  if (handle != 0) {
    TFilter* one = &GetFilter(handle);
    // The server's handle is copied first, because erasing the list entry destroys the filter.
    // When all filters are dropped it stays 0, which the request takes as all.
    serverHandle = one->ServerHandle;
    // The handle is released while the filter still exists; the erase below frees the object.
    state.handles.Release(one);
    state.list.erase(std::find_if(state.list.begin(), state.list.end(),
                                  [one](const auto& f) { return f.get() == one; }));
  } else {
    freeAllFilters();
  }
  if (IsRemote()) {
    if (!withoutRequest) filterRequestRemote(REQUEST_DROPFILTER, serverHandle);
    return;
  }
  filtersChanged(nullptr, false);
}

std::vector<uint32_t> TDataCursor::FilterHandles() const {
  std::vector<uint32_t> handles;
  if (filters_ == nullptr) return handles;
  for (const auto& f : filters_->list) handles.push_back(static_cast<uint32_t>(f->Handle));
  return handles;
}

// Applies a filter again after the values behind its computed constants changed, without parsing
// or optimising it anew. Returns false, with nothing done, for remote cursors and callback
// filters. When the constants come out as they were, the bitmap is kept and only the visible set
// and position are renewed.
bool TDataCursor::ReapplyFilter(uint32_t handle, uint32_t locale, const TColumnValueFunc& column,
                                THandleObject* context, TFilterPlace place) {
  TFilter& filter = GetFilter(handle);
  if (IsRemote() || filter.IsCallback) return false;
  // Each constant computed from a sub-expression takes that sub-expression's value anew.
  auto recompute = [&](auto& self, TExpToken* t) -> void {
    if (t == nullptr) return;
    if (t->Kind == tkConstant && t->SourceExpression != nullptr) {
      EvaluateIntoConstant(*t, t, t->SourceExpression, nullptr, context, column, locale);
      // The constant stands for its whole sub-expression, so there is nothing below it to visit.
      return;
    }
    if (t->Kind == tkUnary || t->Kind == tkBinary) {
      self(self, t->Left);
      self(self, t->Right);
    } else if (t->Kind == tkExtended || t->Kind == tkFunction) {
      for (TExpToken* argument : t->Args) self(self, argument);
    }
  };
  recompute(recompute, filter.Expression.get());
  // The bitmap of a filter answered from index keys alone depends only on its constants (and on
  // the table, whose changes make the bitmaps stale). Filters applied after others test what the
  // filters before them leave, record by record, so none may follow.
  const bool keepable =
      filter.OptimizeLevel == kOptimizeFull &&
      std::none_of(filters_->list.begin(), filters_->list.end(),
                   [](const auto& f) { return f->ApplyAfterOthers && f->IsActive; });
  // The scratch buffer lives with the filter state and trades places with BuiltConstants below, so
  // repeated calls can reuse the memory of both.
  std::vector<uint8_t>& image = filters_->constantsScratch;
  image.clear();
  if (keepable) AppendConstantsImage(filter.Expression.get(), image);
  // A tree without constants gives an empty image, which is also what BuiltConstants holds before
  // a build is recorded. The test for empty keeps the two from being taken for a match.
  const bool current = keepable && !image.empty() && image == filter.BuiltConstants;
  filtersChanged(&filter, false, place, current);
  // Whether rebuilt or kept, the bitmap now answers these constants.
  if (keepable && filter.IsActive) filter.BuiltConstants.swap(image);
  return true;
}

// Brings bitmaps, visible set and position in line after a filter change. built is the filter to
// build anew, or null when one left; all marks everything stale and leaves the building to
// Refresh; current says that built's bitmap still holds.
void TDataCursor::filtersChanged(TFilter* built, bool all, TFilterPlace place, bool current) {
  inReadBracket([&] {
    if (filtersActive()) {
      const uint32_t start = GetTicks();
      if (all) {
        filters_->stale = true;
      } else if (!filters_->stale && !(current && built != nullptr && built->IsActive)) {
        // The filter built anew, and every filter applied after others that follows it (or every
        // one of them, when a filter left): those test only what the filters before them leave.
        bool after = built == nullptr;
        // With A, B, X, Y in the list, X and Y applied after others, a change of B builds B, X and
        // Y and leaves A. With built null, X and Y are built. The flag is updated after the test,
        // so it covers only the filters that follow.
        for (auto& f : filters_->list) {
          if (f.get() == built || (after && f->ApplyAfterOthers)) buildFilter(*f);
          after = after || f.get() == built;
        }
      }
      filters_->Refresh(false);
      const uint32_t ticks = TicksSince(start);
      // Ticks are turned into seconds, so 1500 ticks are kept as 1.5.
      filters_->filterTime = ticks > 0 ? ticks / 1000.0 : 0;
    } else {
      // With no active filter the key list no longer applies, and the range alone sets the bounds.
      if (filters_ != nullptr) filters_->keyList.Clear();
      computeRangeBounds();
    }
    if (place == TFilterPlace::Keep) {
      reposition();
    } else {
      // On the edge as SetToBegin (SetToEnd) leaves the cursor, but the record there is left to
      // the read that follows: a walk that starts over reads it at once, from the edge again.
      const bool last = place == TFilterPlace::End;
      last ? goToLast() : goToFirst();
      // The edge flag is set only when there is a record to stand on; for an empty set the flags
      // stay as goToFirst or goToLast left them.
      if (physicalRecord_ != 0) (last ? eof_ : bof_) = true;
    }
  });
}

// ---- Bitmaps and the visible set ----

void TDataCursor::buildFilter(TFilter& filter) {
  if (!filter.IsActive) return;
  // Forgotten before the build starts, so that a build that fails cannot pass for a current one at
  // the next ReapplyFilter.
  filter.BuiltConstants.clear();
  const uint32_t slots = table_->DataFile()->GetUnitCount();
  // Emptied in place: a bitmap of few set bits clears in proportion to them.
  filter.Bitmap.SetSize(slots);
  filter.Bitmap.ClearAll();
  if (slots == 0) return;
  int mode = kBuildAll;
  // A late filter that needs record tests starts from the records all earlier active filters pass.
  // If those hold {2, 5, 9} and {5, 9, 12}, the candidates are {5, 9} and only two records are
  // tested. A filter answered by keys alone gains nothing from this and is built in full.
  if (filter.ApplyAfterOthers && filter.OptimizeLevel != kOptimizeFull) {
    for (auto& f : filters_->list) {
      // Filters behind this one are left out, since their own bitmaps may depend on it and are
      // built later.
      if (f.get() == &filter) break;
      if (!f->IsActive) continue;
      // The first bitmap is copied, because intersecting with the emptied one would leave nothing.
      // The size is set again after the copy, as that bitmap may date from when the table had
      // fewer units.
      if (mode != kBuildCandidates) {
        filter.Bitmap.Assign(f->Bitmap);
        filter.Bitmap.SetSize(slots);
        mode = kBuildCandidates;
      } else {
        filter.Bitmap.AndBitmap(f->Bitmap);
      }
    }
  }
  TFilterBuilder(*this, filters_->useIndexes).Apply(filter, filter.Bitmap, mode);
}

// The visible set is the intersection of the active filters' bitmaps. The first is copied and the
// rest are intersected with it; without an active filter the set stays empty.
void TDataCursor::computeVisibleSet() {
  const uint32_t slots = table_->DataFile()->GetUnitCount();
  visible_.SetSize(slots);
  visible_.ClearAll();
  bool first = true;
  for (auto& f : filters_->list) {
    if (!f->IsActive) continue;
    // The table may have grown since this bitmap was built, so it is brought to the present number
    // of units before it is combined.
    f->Bitmap.SetSize(slots);
    if (first)
      visible_.Assign(f->Bitmap);
    else
      visible_.AndBitmap(f->Bitmap);
    first = false;
  }
}

// ---- Locate through a filter ----

bool TDataCursor::Locate(int fieldCount, const int16_t* fieldNumbers, uint8_t* out,
                         int partialLength, bool caseInsensitive, const uint8_t* values) {
  if (values == nullptr) return false;
  if (IsRemote()) {
    bool found = false;
    runRemote([&] {
      BeginPositionedRequest(REQUEST_LOCATE);
      TRemoteMessage& request = GetSession().Request();
      request.WriteUInt16(static_cast<uint16_t>(fieldCount));
      // The field numbers travel in a fixed item of 256 bytes, two to a field with the low byte
      // first, and unused places stay zero. Field 300 is sent as 44, 1.
      std::array<uint8_t, 256> numbers{};
      for (int i = 0; i < fieldCount && i < 128; ++i) {
        numbers[2 * i] = static_cast<uint8_t>(fieldNumbers[i]);
        numbers[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(fieldNumbers[i]) >> 8);
      }
      request.WriteItem(numbers.data(), 256);
      request.WriteItem(values, storedRecordSize());
      request.WriteUInt8(caseInsensitive ? 1 : 0);
      request.WriteUInt16(static_cast<uint16_t>(partialLength));
      request.WriteUInt8(out != nullptr ? 1 : 0);
      Exchange();
      TRemoteMessage& reply = GetSession().GetReplyBuffer();
      // The reads follow the order of the reply: the answer, the cursor's state, then the record
      // if one was asked for.
      found = reply.ReadBool();
      ReadCursorState();
      if (out != nullptr) {
        // The whole record is zeroed because the reply brings only its stored part; the computed
        // fields are filled in here, and only for a record that was found.
        std::memset(out, 0, recordSize_);
        reply.ReadItem(out, storedRecordSize());
        if (found) fillComputedFields(out);
      }
    });
    kept_.clear();
    return found;
  }
  int slot = 0;
  // An index other than the current one cannot serve while a range is set, because the range holds
  // in the current order only. The search then goes through a filter, which keeps to the range.
  if (!keys_->FindIndexForFields(fieldCount, fieldNumbers, slot, false, caseInsensitive) ||
      (rangeSet_ && slot != currentIndex_)) {
    return locateByFilter(fieldCount, fieldNumbers, out, partialLength, caseInsensitive, values);
  }
  return inReadBracket([&] { return locateByIndex(slot, values, out, partialLength, fieldCount); });
}

// Turns the values into a temporary filter of equality tests, activates it beside the cursor's own
// filters, takes the first record left and drops the filter again. The other filters stay in
// force, so a record they hide is not found.
bool TDataCursor::locateByFilter(int fieldCount, const int16_t* fieldNumbers, uint8_t* out,
                                 int partialLength, bool caseInsensitive, const uint8_t* values) {
  TFieldValues& fields = FieldValues();
  TExpToken* tree = nullptr;
  TExpressionPtr owner;
  for (int i = 0; i < fieldCount; ++i) {
    const TFieldDescriptor* field = fields.GetTableFieldDefinition(fieldNumbers[i]);
    // An unknown field or a blob ends the search before the cursor is touched; owner frees the
    // tests already built.
    if (field == nullptr || field->type == edtBlob) return false;
    auto* column = new TExpToken();
    column->Kind = tkColumn;
    column->ColumnName = field->name;
    column->FieldNo = fieldNumbers[i];
    column->DataType = field->type;
    column->SubType = field->subType;
    column->SetSize(field->physicalSize);
    column->Scale = field->physicalScale;
    auto* constant = new TExpToken();
    constant->Kind = tkConstant;
    constant->DataType = field->type;
    constant->SubType = field->subType;
    constant->Scale = field->physicalScale;
    // The size is set before the value is fetched, so that the constant has room for the field's
    // bytes.
    constant->SetSize(field->physicalSize);
    bool isNull = false;
    fields.GetTableFieldValue(fieldNumbers[i], values, isNull, constant->Value());
    constant->IsNull = isNull;
    TExpToken* test = NewBooleanBinaryToken(ecEqual, column, constant);
    // Texts compare as the Locate options say; other types by their values.
    const bool text = field->type == edtString;
    if (text) test->Kind = tkCompare;
    test->CaseInsensitive = text && caseInsensitive;
    // Only the last field may match in part: for Country and City with partialLength 3, City gets
    // the partial length and Country is compared whole.
    if (text && i == fieldCount - 1 && partialLength > 0) test->PartialLength = partialLength;
    tree = tree == nullptr ? test : NewBooleanBinaryToken(ecAnd, tree, test, "AND");
    // The old tree is now a child of the new one. Without the release, reset would delete it while
    // the new root still points to it.
    owner.release();
    owner.reset(tree);
  }
  if (tree == nullptr) return false;
  // The position and both edge flags are saved before the filter is added, because activating it
  // moves the cursor.
  const std::vector<uint8_t> bookmark = GetBookmark();
  const bool hadBof = bof_, hadEof = eof_;
  uint32_t handle = 0;
  // The tree is handed over with ownsExpression set, so owner must let go of it here or it would
  // be freed twice.
  AddFilter(nullptr, "", handle, false, caseInsensitive, false, false, nullptr, true,
            owner.release());
  bool found = false;
  try {
    ActivateFilter(handle);
    found = inReadBracket([&] {
      if (GetRecordCount() == 0) return false;
      goToFirst();
      ReadCurrentRecord(1);
      // The record at the edge may still be one the cursor rejects, so the search moves forward to
      // the first accepted one or to the end.
      skipRejected(1);
      return physicalRecord_ != 0 && !eof_;
    });
    // Copied while the filter is still in place, since DropFilter repositions the cursor and may
    // change the record buffer.
    if (found && out != nullptr) std::memcpy(out, records_[0].data(), recordSize_);
  } catch (...) {
    DropFilter(handle);
    SetToBookmark(bookmark.data(), true);
    throw;
  }
  DropFilter(handle);
  // The cursor stays on the record found, or returns to where it stood.
  if (!found) {
    SetToBookmark(bookmark.data(), true);
    // The flags are put back last, because moving to the bookmark can change them.
    bof_ = hadBof;
    eof_ = hadEof;
  }
  return found;
}

}  // namespace kura
