// TKuraRecordDataSet: a dataset that shows exactly one record, an engine record buffer the caller
// owns, with the field definitions of a cursor. TKuraRecord wraps one; the engine component hands
// it to record trigger and record error handlers, which read and change the record through it.
//
// The dataset allocates no record buffers: every framework buffer is the caller's record, so a
// field written during an edit lands in that record at once and Post only ends the edit. In
// table-field mode (the mode every trigger uses) the fields are the table's own, else the
// cursor's. Navigation knows three places: before the record, on it and after it; First and Last
// reach the record again from either end. Writing a field outside the edit states changes
// nothing and raises nothing.
//
// Not thread-safe: used by the thread that runs the handler.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/components/kura_base_dataset.h"

namespace kura {

class TKuraRecordDataSet : public TKuraBaseDataSet {
 public:
  explicit TKuraRecordDataSet(TComponent* owner) : TKuraBaseDataSet(owner) {}
  ~TKuraRecordDataSet() override { BeforeDestruction(); }

  // The record shown and the record before the change (the caller's; either may be nullptr).
  // Set while closed, or call Refresh afterwards.
  void SetCursor(TDataCursor* cursor) { cursor_ = cursor; }
  void SetRecordBuffer(TRecordBuffer buffer) { recordBuffer_ = buffer; }
  void SetOldRecordBuffer(TRecordBuffer buffer) { oldRecordBuffer_ = buffer; }
  void SetRecordNumber(int32_t value) { recordNumber_ = value; }
  void SetTableFieldMode(bool value) { tableFieldMode_ = value; }
  TRecordBuffer RecordBuffer() const { return recordBuffer_; }
  bool TableFieldMode() const override { return tableFieldMode_; }

  // The old record in dsOldValue, else the record; false only when that one is missing.
  bool GetActiveRecordBuffer(TRecordBuffer& buffer) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) override;
  bool GetIsIndexField(TField* field) override;

 protected:
  TRecordBuffer AllocRecordBuffer() override { return recordBuffer_; }
  void FreeRecordBuffer(TRecordBuffer& buffer) override { buffer = nullptr; }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  size_t GetRecordSize() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return cursor_ != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { position_ = 0; }
  void InternalLast() override { position_ = 2; }
  void InternalInitRecord(TRecordBuffer) override {}
  void InternalDelete() override {}
  void InternalAddRecord(TRecordBuffer, bool) override {}
  void InternalPost() override {}
  void InternalGotoBookmark(const TBookmark&) override {}
  void InternalSetToRecord(TRecordBuffer) override { position_ = 1; }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer) override { return bfCurrent; }
  void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) override {}
  void GetBookmarkData(TRecordBuffer, uint8_t*) override {}
  void SetBookmarkData(TRecordBuffer, const uint8_t*) override {}
  int GetRecordCount() override { return 1; }
  int GetRecNo() override { return recordNumber_; }
  bool GetCanModify() override { return true; }

 private:
  bool tableFieldMode_ = false;
  // 0 before the record, 1 on it, 2 after it.
  int position_ = 0;
  std::vector<int16_t> indexFieldNumbers_;
  int32_t recordNumber_ = 0;
  TRecordBuffer recordBuffer_ = nullptr;
  TRecordBuffer oldRecordBuffer_ = nullptr;
};

// One record dataset, made with the record object and freed with it.
class TKuraRecord {
 public:
  TKuraRecord();
  ~TKuraRecord();
  TKuraRecord(const TKuraRecord&) = delete;
  TKuraRecord& operator=(const TKuraRecord&) = delete;

  // Shows record (and oldRecord as the old values) of cursor: refreshes the open dataset, or
  // opens it.
  void Attach(TDataCursor* cursor, int32_t recordNumber, bool tableFieldMode,
              TRecordBuffer oldRecord, TRecordBuffer record);
  // Begins an edit of the record.
  void BeginEdit();
  // Ends an edit: posts it when a field changed, else cancels it. Nothing outside an edit.
  void EndEdit();
  bool IsEditing() const;
  TKuraRecordDataSet& DataSet() const { return *dataSet_; }

 private:
  std::unique_ptr<TKuraRecordDataSet> dataSet_;
};

}  // namespace kura
