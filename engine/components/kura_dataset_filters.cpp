// TKuraDataSet: filter handles, the record callback, the filter setters, find and the saved filter
// state.
#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/components/kura_dataset.h"
#include "engine/library/engine_error.h"
#include "engine/storage/cursor/data_cursor.h"

namespace kura {

namespace {

void zeroKeyBuffer(TKuraKeyBuffer& key) {
  key.modified = false;
  key.fieldCount = 0;
  std::fill(key.record.begin(), key.record.end(), uint8_t{0});
}

}  // namespace

// ---- Filter handles ----

void TKuraDataSet::SetFilterHandle(uint32_t& slot, uint32_t handle) {
  // Handle 0 means every filter of the cursor, also those the dataset did not make: an empty
  // slot is never dropped or activated.
  const bool inUse = Filtered() || findFiltersActive_;
  if (inUse) CursorPosChanged();
  if (slot != 0) cursor_->DropFilter(slot);
  slot = handle;
  if (inUse && slot != 0) cursor_->ActivateFilter(slot);
}

uint32_t TKuraDataSet::CreateExpressionFilter(const std::string& text, TFilterOptions options) {
  uint32_t handle = 0;
  cursor_->AddFilter(nullptr, text, handle, options.Contains(foNoPartialCompare),
                     options.Contains(foCaseInsensitive), false, false, nullptr, false, nullptr);
  return handle;
}

uint32_t TKuraDataSet::CreateCallbackFilter() {
  uint32_t handle = 0;
  cursor_->AddFilter(this, "", handle, false, false, false, false, &FilterRecordCallback, false,
                     nullptr);
  return handle;
}

void TKuraDataSet::ActivateFilters() {
  if (cursor_ == nullptr) return;
  SetFilterHandle(expressionFilterHandle_,
                  Filter().empty() ? 0 : CreateExpressionFilter(Filter(), FilterOptions()));
  SetFilterHandle(callbackFilterHandle_, OnFilterRecord() ? CreateCallbackFilter() : 0);
}

void TKuraDataSet::DeactivateFilters() {
  if (cursor_ == nullptr) return;
  if (callbackFilterHandle_ != 0) cursor_->DeactivateFilter(callbackFilterHandle_);
  if (expressionFilterHandle_ != 0) cursor_->DeactivateFilter(expressionFilterHandle_);
}

bool TKuraDataSet::FilterRecordCallback(void* owner, uint32_t recordSize, const uint8_t* record,
                                        uint32_t) {
  auto* self = static_cast<TKuraDataSet*>(owner);
  // The handler sees a copy of the engine's record, of the dataset's record size (a record from
  // the server may lack the computed part).
  std::vector<uint8_t> copy(std::max<size_t>(self->recordSize_, recordSize), 0);
  std::memcpy(copy.data(), record, recordSize);
  bool accept = true;
  const TRecordBuffer saved = self->filterRecordBuffer_;
  {
    TTempStateScope filtering(*self, dsFilter);
    self->filterRecordBuffer_ = copy.data();
    try {
      if (self->OnFilterRecord()) self->OnFilterRecord()(self, accept);
    } catch (const std::exception& error) {
      self->InternalHandleException(error);
    }
  }
  self->filterRecordBuffer_ = saved;
  return accept;
}

// ---- The setters ----

void TKuraDataSet::SetFiltered(bool filtered) {
  if (!Active()) {
    TDataSet::SetFiltered(filtered);
    return;
  }
  CheckBrowseMode();
  if (filtered != Filtered()) {
    TDataSet::SetFiltered(filtered);
    try {
      filtered ? ActivateFilters() : DeactivateFilters();
    } catch (...) {
      // A filter that cannot be made (its expression does not parse) leaves the dataset
      // unfiltered, as it says.
      if (filtered) {
        TDataSet::SetFiltered(false);
        DeactivateFilters();
        CursorPosChanged();
      }
      throw;
    }
  }
  First();
}

void TKuraDataSet::SetFilterText(const std::string& text) { SetFilterData(text, FilterOptions()); }

void TKuraDataSet::SetFilterOptions(TFilterOptions options) { SetFilterData(Filter(), options); }

void TKuraDataSet::SetFilterData(const std::string& text, TFilterOptions options) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (text != Filter() || !(options == FilterOptions())) {
      SetFilterHandle(expressionFilterHandle_,
                      text.empty() ? 0 : CreateExpressionFilter(text, options));
    }
  }
  TDataSet::SetFilterText(text);
  TDataSet::SetFilterOptions(options);
  if (live) First();
}

void TKuraDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active() || !Filtered()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(handler));
  SetFilterHandle(callbackFilterHandle_, OnFilterRecord() ? CreateCallbackFilter() : 0);
  First();
}

// ---- Find ----

void TKuraDataSet::SetFindFilters(bool on) {
  if (!Active()) return;
  CheckBrowseMode();
  if (on == findFiltersActive_) return;
  findFiltersActive_ = on;
  on ? ActivateFilters() : DeactivateFilters();
}

bool TKuraDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  UpdateCursorPos();
  // Filter and OnFilterRecord choose the records the search visits, also while not Filtered.
  const bool findFilters = !Filtered();
  int code = 0;
  try {
    if (findFilters) SetFindFilters(true);
    if (goForward) {
      if (restart) cursor_->SetToBegin();
      code = cursor_->GetNextRecord(TempBuffer());
    } else {
      if (restart) cursor_->SetToEnd();
      code = cursor_->GetPriorRecord(TempBuffer());
    }
  } catch (...) {
    CursorPosChanged();
    if (findFilters) SetFindFilters(false);
    throw;
  }
  // Switching the find-filters off again leaves the cursor on the found record, which the whole
  // set holds too; the window is read around it in the set the dataset shows.
  if (findFilters) SetFindFilters(false);
  bool found = false;
  if (code == 0) {
    try {
      Resync(TResyncMode{rmExact, rmCenter});
      found = true;
    } catch (const EKuraEngineError& error) {
      if (error.ErrorCode() != KURA_NOCURRREC) throw;
    }
  }
  if (!found) {
    CursorPosChanged();
    return false;
  }
  DoAfterScroll();
  return true;
}

// ---- The saved filter state ----

void TKuraDataSet::SaveFilterState() {
  savedFilterState_ =
      TKuraSavedFilterState{Filtered(),      findFiltersActive_,      Filter(),
                            FilterOptions(), expressionFilterHandle_, callbackFilterHandle_};
  expressionFilterHandle_ = 0;
  callbackFilterHandle_ = 0;
  findFiltersActive_ = false;
  TDataSet::SetFiltered(false);
  TDataSet::SetFilterText("");
  TDataSet::SetFilterOptions(TFilterOptions());
  savedKeyBuffers_ = keyBuffers_;
  for (TKuraKeyBuffer& key : keyBuffers_) zeroKeyBuffer(key);
}

void TKuraDataSet::ClearFilters() {
  SetFiltered(false);
  SetFindFilters(false);
  SetOnFilterRecord(nullptr);
  SetFilterData("", TFilterOptions());
  ResetKeyRange();
}

void TKuraDataSet::RestoreFilterState() {
  expressionFilterHandle_ = savedFilterState_.expressionFilterHandle;
  callbackFilterHandle_ = savedFilterState_.callbackFilterHandle;
  findFiltersActive_ = savedFilterState_.findFiltersActive;
  TDataSet::SetFilterText(savedFilterState_.filterText);
  TDataSet::SetFilterOptions(savedFilterState_.filterOptions);
  TDataSet::SetFiltered(savedFilterState_.filtered);
  keyBuffers_ = savedKeyBuffers_;
  // A restored range differs from the current one and is handed to the cursor again.
  zeroKeyBuffer(keyBuffers_[kiCurRangeStart]);
  zeroKeyBuffer(keyBuffers_[kiCurRangeEnd]);
  ApplyKeyRange();
}

}  // namespace kura
