/*
 * Passes dataset events through a TDataSource to its TDataLinks and keeps each link's window on
 * the dataset's record buffers. A source and its links point at each other, and SetDataSource
 * changes both sides together. The event deUpdateState makes source and links recompute whether
 * they are active or editing; other events are dropped while the source or link is inactive.
 * TMasterDataLink turns what it hears into OnMasterChange or OnMasterDisable for its detail
 * dataset.
 */
#include "platform/dataset/data_link.h"

#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/dataset/framework_texts.h"

namespace kura {

// ---- TDataSource ----

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() { BeforeDestruction(); }

void TDataSource::Destroying() {
  TComponent::Destroying();
  // The links stay with their holders; they lose this source.
  while (!dataLinks_.empty()) dataLinks_.back()->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
  // Climbs from a dataset to its master source, then to that source's dataset, and so on. If
  // detail D takes its master from this source, attaching the source to D finds itself in the
  // first round and SetDataSet refuses.
  while (dataSet != nullptr) {
    TDataSource* source = dataSet->GetDataSource();
    if (source == nullptr) break;
    if (source == this) return true;
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (IsLinkedTo(dataSet)) DatabaseError(std::string(SCircularDataLink), this);
  if (dataSet_ != nullptr) {
    RemoveFreeNotification(dataSet_);
    dataSet_->removeDataSource(this);
  }
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) {
    FreeNotification(dataSet_);
    dataSet_->addDataSource(this);
  }
  // Source and links take on the state of the new dataset, or dsInactive when there is none.
  dataEvent(deUpdateState, 0);
}

void TDataSource::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  dataEvent(deUpdateState, 0);
}

TDataSetState TDataSource::State() const {
  return dataSet_ != nullptr && enabled_ ? dataSet_->State() : dsInactive;
}

void TDataSource::Edit() {
  // Limited to dsBrowse, so an edit or insert under way is left alone; dsBrowse also implies that
  // dataSet_ is set.
  if (autoEdit_ && State() == dsBrowse) dataSet_->Edit();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The dataset is being torn down but not yet deleted, so it can still be called before the
  // pointer is dropped.
  if (operation == opRemove && component == dataSet_) {
    dataSet_->removeDataSource(this);
    dataSet_ = nullptr;
    dataEvent(deUpdateState, 0);
  }
}

void TDataSource::dataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    const TDataSetState state = State();
    const bool changed = state != state_;
    state_ = state;
    const std::vector<TDataLink*> links = dataLinks_;
    for (TDataLink* link : links) {
      // An earlier link's reaction may have detached this one, so the pointer is looked up before
      // it is followed.
      if (std::find(dataLinks_.begin(), dataLinks_.end(), link) != dataLinks_.end()) {
        link->dataEvent(event, info);
      }
    }
    if (changed && OnStateChange) OnStateChange(this);
    return;
  }
  // Tests the state stored by the last deUpdateState, not the dataset's present one.
  if (state_ == dsInactive) return;
  // Detail links (masters of other datasets) hear of a change before the controls.
  const std::vector<TDataLink*> links = dataLinks_;
  for (int pass = 0; pass < 2; ++pass) {
    for (TDataLink* link : links) {
      const bool detail = dynamic_cast<TDetailDataLink*>(link) != nullptr;
      if (detail != (pass == 0)) continue;
      if (std::find(dataLinks_.begin(), dataLinks_.end(), link) == dataLinks_.end()) continue;
      link->dataEvent(event, info);
    }
  }
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // For these events info is not a field (a scroll carries a distance), so the handler gets
      // nullptr.
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
  if (dataSource_ == nullptr) return;
  std::erase(dataSource_->dataLinks_, this);
  // The window this link asked for may be larger than the remaining links need.
  TDataSet* dataSet = dataSource_->DataSet();
  // A dataset in teardown is not asked to resize its buffers.
  if (dataSet != nullptr && !dataSet->IsDestroying()) dataSet->UpdateBufferCount();
}

void TDataLink::SetDataSource(TDataSource* dataSource) {
  if (dataSource == dataSource_) return;
  if (dataSource != nullptr) {
    TDataSet* detail = GetDetailDataSet();
    // Refuses a source that is fed, directly or through further masters, by the detail dataset
    // this link serves.
    if (detail != nullptr && detail->IsLinkedTo(dataSource)) {
      DatabaseError(std::string(SCircularDataLink), dataSource);
    }
  }
  if (dataSource_ != nullptr) {
    std::erase(dataSource_->dataLinks_, this);
    if (TDataSet* dataSet = dataSource_->DataSet()) dataSet->UpdateBufferCount();
  }
  dataSource_ = dataSource;
  if (dataSource_ != nullptr) {
    dataSource_->dataLinks_.push_back(this);
    if (TDataSet* dataSet = dataSource_->DataSet()) dataSet->UpdateBufferCount();
  }
  updateState();
}

TDataSet* TDataLink::DataSet() const {
  return dataSource_ == nullptr ? nullptr : dataSource_->DataSet();
}

void TDataLink::SetReadOnly(bool readOnly) {
  if (readOnly_ == readOnly) return;
  readOnly_ = readOnly;
  updateState();
}

void TDataLink::SetBufferCount(int count) {
  // A window holds at least one record, so zero and negative counts become 1.
  if (count < 1) count = 1;
  if (count == bufferCount_) return;
  bufferCount_ = count;
  if (active_) {
    DataSet()->UpdateBufferCount();
    updateRange();
  }
}

int TDataLink::ActiveRecord() const {
  if (!active_ || dataSource_->State() == dsSetKey) return 0;
  // Translates a buffer index into a row of the window: active buffer 7 with firstRecord_ 5 is row
  // 2.
  return DataSet()->ActiveRecord() - firstRecord_;
}

int TDataLink::RecordCount() const {
  if (!active_) return 0;
  // With 12 records in the buffers, firstRecord_ 5 and a window of 10, 7 rows are filled.
  return std::min(DataSet()->RecordsInBuffers() - firstRecord_, bufferCount_);
}

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_ != nullptr) dataSource_->Edit();
  // The answer is the flag kept by updateState, so a read-only link or a source that did not enter
  // editing gives false.
  return editing_;
}

void TDataLink::UpdateRecord() {
  if (updating_) return;
  // While the flag is set, dataEvent holds back RecordChanged, so a link writing its value is not
  // refreshed by its own change; nested calls return at once.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::updateState() {
  const bool active = dataSource_ != nullptr && dataSource_->State() != dsInactive;
  if (active != active_) {
    active_ = active;
    // The window is set up before ActiveChanged, so an override already sees valid row numbers.
    firstRecord_ = 0;
    if (active_) updateRange();
    ActiveChanged();
  }
  const TDataSetState state = dataSource_ == nullptr ? dsInactive : dataSource_->State();
  const bool editing = !readOnly_ && (state == dsEdit || state == dsInsert);
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::updateRange() {
  TDataSet* dataSet = DataSet();
  // Finds the range of first records that keep the active one in view. With 10 buffers, a window
  // of 4 and active record 7, low is 4 and high is 6: a firstRecord_ of 0 moves to 4, one of 9 to
  // 6, and 5 stays.
  int low = dataSet->ActiveRecord() - bufferCount_ + 1;
  if (low < 0) low = 0;
  int high = dataSet->BufferCount() - bufferCount_;
  if (high < 0) high = 0;
  if (high > dataSet->ActiveRecord()) high = dataSet->ActiveRecord();
  if (firstRecord_ < low) firstRecord_ = low;
  if (firstRecord_ > high) firstRecord_ = high;
}

void TDataLink::dataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    updateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // The window first shifts by the distance scrolled, then updateRange corrects it, and the
      // virtual method runs last with the final position.
      if (event == deDataSetScroll) firstRecord_ += static_cast<int>(info);
      if (dataSource_->State() != dsSetKey) updateRange();
      if (event == deDataSetChange) DataSetChanged();
      if (event == deDataSetScroll) DataSetScrolled(static_cast<int>(info));
      if (event == deLayoutChange) LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

// ---- TMasterDataLink ----

void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == fieldNames_) return;
  fieldNames_ = names;
  // New names need the field list rebuilt and the detail told, just as a change of activity does.
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      fields_ = DataSet()->GetFieldList(fieldNames_);
    } catch (...) {
      // A failed lookup leaves the list empty, which RecordChanged treats as having no master
      // fields.
      fields_.clear();
      throw;
    }
  }
  if (detail_->Active() && !detail_->IsDestroying()) {
    // An active master without link fields counts as no master, so the detail gets
    // OnMasterDisable.
    if (Active() && !fields_.empty()) {
      if (OnMasterChange) OnMasterChange(this);
    } else if (OnMasterDisable) {
      OnMasterDisable(this);
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  // The master's browse check is passed down to the detail dataset.
  if (detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  // A null field means the whole record changed; otherwise the detail is told just when one of the
  // linking fields changed, so edits to other master fields do not disturb it.
  if (DataSource()->State() != dsSetKey && detail_->Active() && !fields_.empty() &&
      (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end()) &&
      OnMasterChange) {
    OnMasterChange(this);
  }
}

}  // namespace kura
