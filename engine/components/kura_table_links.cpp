// TKuraTable: ranges, master and detail links, the saved filter state.
#include "engine/components/kura_table.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/framework_texts.h"

namespace kura {

// ---- Ranges ----

void TKuraTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }

void TKuraTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }

// The cursor goes to the first record only when ApplyKeyRange returns true; otherwise the current
// position is left alone.
void TKuraTable::ApplyRange() {
  CheckBrowseMode();
  if (ApplyKeyRange()) First();
}

// Keeps the user's place, unlike ApplyRange: the engine cursor is brought to the current record
// before the range goes, so that the resync afterwards refills around that record.
void TKuraTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (ResetKeyRange()) Resync(TResyncMode{});
}

// ---- Master and detail ----

TDataSource* TKuraTable::MasterSource() const { return masterLink_->DataSource(); }

void TKuraTable::SetMasterSource(TDataSource* source) {
  // Tested before the link is touched, so a refused source leaves the previous master in place. A
  // null source skips the test and unlinks.
  if (source != nullptr && IsLinkedTo(source)) {
    DatabaseError(std::string(SCircularDataLink), this);
  }
  masterLink_->SetDataSource(source);
}

const std::string& TKuraTable::MasterFields() const { return masterLink_->FieldNames(); }

void TKuraTable::SetMasterFields(const std::string& value) { masterLink_->SetFieldNames(value); }

// Sets the range without the browse mode check and the move to the first record that masterChanged
// gets through ApplyRange. An inactive link or one without fields leaves the range as it is.
void TKuraTable::applyMasterRange() {
  if (!masterLink_->Active() || masterLink_->Fields().empty()) return;
  SetLinkRanges(masterLink_->Fields());
  ApplyKeyRange();
}

void TKuraTable::masterChanged() {
  CheckBrowseMode();
  SetLinkRanges(masterLink_->Fields());
  ApplyRange();
}

void TKuraTable::masterDisabled() { CancelRange(); }

// Pairs the master's fields with those of the index in use. Both lists are cleared first, so an
// early return leaves them empty; when no index is found, masterFields is filled and detailFields
// stays empty.
void TKuraTable::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                     std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSource* source = MasterSource();
  if (source == nullptr || source->DataSet() == nullptr || MasterFields().empty()) return;
  masterFields = source->DataSet()->GetFieldList(MasterFields());
  UpdateIndexDefs();
  const TKuraIndexDef* index = nullptr;
  // An index name wins over index field names; with neither, the first index marked primary is
  // taken.
  if (!IndexName().empty()) {
    index = indexDefs_->Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    index = indexDefs_->GetIndexForFields(IndexFieldNames());
  } else {
    for (size_t i = 0; i < indexDefs_->Count() && index == nullptr; ++i) {
      if (indexDefs_->Items(i)->Options().Contains(ixPrimary)) index = indexDefs_->Items(i);
    }
  }
  if (index != nullptr) detailFields = GetFieldList(index->Fields());
}

void TKuraTable::DoOnNewRecord() {
  // A new detail record starts with its master's key.
  if (masterLink_->Active() && !masterLink_->Fields().empty()) {
    const std::vector<TField*>& fields = masterLink_->Fields();
    for (size_t i = 0; i < fields.size(); ++i) {
      // Fields pair by position, not by name: the second master field fills the second index
      // field, whatever the two are called.
      IndexField(static_cast<int>(i))->SetValue(fields[i]->Value());
    }
  }
  TKuraDBDataSet::DoOnNewRecord();
}

// ---- The saved filter state ----

void TKuraTable::SaveFilterState() {
  TKuraDBDataSet::SaveFilterState();
  // A second save without a restore between them replaces the saved source, so the notification
  // asked of the earlier one is withdrawn first.
  if (savedMasterSource_ != nullptr) savedMasterSource_->RemoveFreeNotification(this);
  savedMasterFields_ = MasterFields();
  savedMasterSource_ = MasterSource();
  // The source may be destroyed while it is only remembered here; Notification then clears the
  // pointer, and the restore sets a null source.
  if (savedMasterSource_ != nullptr) savedMasterSource_->FreeNotification(this);
  SetMasterFields("");
  SetMasterSource(nullptr);
}

void TKuraTable::RestoreFilterState() {
  TKuraDBDataSet::RestoreFilterState();
  SetMasterFields(savedMasterFields_);
  TDataSource* source = savedMasterSource_;
  if (source != nullptr) source->RemoveFreeNotification(this);
  // Cleared before the source is set again, so no saved pointer stays behind if SetMasterSource
  // raises.
  savedMasterSource_ = nullptr;
  SetMasterSource(source);
}

void TKuraTable::Notification(TComponent* component, TOperation operation) {
  TKuraDBDataSet::Notification(component, operation);
  if (operation == opRemove && component != nullptr && component == savedMasterSource_) {
    savedMasterSource_ = nullptr;
  }
}

}  // namespace kura
