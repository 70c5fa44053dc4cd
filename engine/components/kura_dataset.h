// TKuraDataSet: the framework dataset over one engine cursor. It fills the framework's record
// operations with cursor operations, so that fields, navigation, counts, record numbers,
// bookmarks, editing and BLOB fields work on an engine table or an SQL result. It owns no
// navigation state of its own: the cursor's position is the dataset's.
//
// It does not make its cursor: a descendant gives it (CreateCursor) and takes it back
// (DestroyCursor; here the cursor is closed and freed unless it is a statement's result cursor).
//
// Record buffer, one per framework buffer, zero-filled, every offset in size_t:
//   [0, recordSize)                    the engine record (header and field values)
//   [infoOffset, infoOffset + 4)       the cursor's record number of that record, 0 for a new one
//   infoOffset + 4                     the bookmark flag (TBookmarkFlag)
//   [bookmarkOffset, bufferSize)       the cursor's bookmark of the record
// The bookmark size depends on the current index; the layout is computed when the dataset opens
// (and again whenever the index changes).
//
// Navigation at either end arrives from the cursor as 8705 and 8706 and becomes BOF and EOF, never
// an error; 8709 is raised only when the framework asks for a check. Engine errors of edit, post
// and delete propagate as EKuraEngineError (8708 for a record another session changed or deleted).
// Field access takes the buffer the state selects (GetActiveRecordBuffer). Calculated and lookup
// fields are not served: they read as null.
//
// Reading forward on a remote cursor fetches records in batches: consecutive reads of the next
// record ask for more records per request, doubling up to kWalkReadAhead.
//
// Sections: kura_dataset.cpp (open, fields, records, bookmarks, editing, maintenance events).
//
// Not thread-safe: one thread uses a dataset and its cursor at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/kura_base_dataset.h"

namespace kura {

// The most records one remote request brings while the dataset walks forward.
inline constexpr uint32_t kWalkReadAhead = 64;

// The maintenance events. The percentage is 0 to 100.
using TSteppedProgressEvent =
    std::function<void(TObject* sender, const std::string& step, uint16_t percentDone)>;
using TMaintenanceLogEvent = std::function<void(TObject* sender, const std::string& logMessage)>;
using TPercentProgressEvent = std::function<void(TObject* sender, uint16_t percentDone)>;
// Why data would be lost (data_cursor.h).
enum TDataLossCause : uint8_t;
using TDataLostEvent =
    std::function<void(TObject* sender, TDataLossCause cause, const std::string& contextInfo,
                       bool& continueOn, bool& stopAsking)>;

// A key buffer: whether the program set values in it, how many leading index fields take part,
// and a record of the cursor's record size.
struct TKuraKeyBuffer {
  bool modified = false;
  int32_t fieldCount = 0;
  std::vector<uint8_t> record;
};

class TKuraDataSet : public TKuraBaseDataSet {
 public:
  explicit TKuraDataSet(TComponent* owner);
  ~TKuraDataSet() override;

  // ---- Properties ----
  bool AutoDisplayLabels() const { return autoDisplayLabels_; }
  // A change applies the labels at once.
  void SetAutoDisplayLabels(bool value);
  bool CopyOnAppend() const { return copyOnAppend_; }
  void SetCopyOnAppend(bool value) { copyOnAppend_ = value; }
  // Records fetched per remote request (at least 1); SetBlockReadSize changes it too.
  uint32_t ReadAheadCount() const { return readAheadCount_; }
  void SetBlockReadSize(int value) override;
  // The cursor's record count (0 without cursor). REQUIRES: active.
  int EngineRecordCount();

  // ---- Framework operations ----
  bool GetActiveRecordBuffer(TRecordBuffer& buffer) override;
  bool GetFieldData(TField* field, void* buffer) override;
  bool GetFieldData(int fieldNo, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  bool GetCurrentRecord(TRecordBuffer buffer) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool GetIsIndexField(TField* field) override;
  void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) override;
  bool RefusesBlobWritesOutsideEdits() const override { return true; }

  // ---- The maintenance events and their adapters ----
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TMaintenanceLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TPercentProgressEvent OnIndexProgress, OnOptimizeProgress, OnAlterProgress, OnImportProgress,
      OnExportProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress, OnCopyProgress;
  TDataLostEvent OnDataLost;

  // Adapters handed to a cursor or statement as (dataset, adapter) callback pairs; each calls its
  // event when it is assigned (percentages clamped to 0..100).
  template <TSteppedProgressEvent TKuraDataSet::*Event>
  static void SteppedProgressAdapter(void* owner, const std::string& step, int percent) {
    auto* self = static_cast<TKuraDataSet*>(owner);
    if (self->*Event) (self->*Event)(self, step, clampPercent(percent));
  }
  template <TMaintenanceLogEvent TKuraDataSet::*Event>
  static void LogAdapter(void* owner, const std::string& line) {
    auto* self = static_cast<TKuraDataSet*>(owner);
    if (self->*Event) (self->*Event)(self, line);
  }
  template <TPercentProgressEvent TKuraDataSet::*Event>
  static void ProgressAdapter(void* owner, int percent) {
    auto* self = static_cast<TKuraDataSet*>(owner);
    if (self->*Event) (self->*Event)(self, clampPercent(percent));
  }
  static void DataLostAdapter(void* owner, TDataLossCause cause, const std::string& context,
                              bool& continueOn, bool& stopAsking) {
    auto* self = static_cast<TKuraDataSet*>(owner);
    if (self->OnDataLost) self->OnDataLost(self, cause, context, continueOn, stopAsking);
  }

 protected:
  // ---- What descendants give ----
  // The cursor to open on (nullptr: none, which raises "Error creating table handle").
  virtual TDataCursor* CreateCursor() { return nullptr; }
  // Closes and frees the cursor, unless it is a statement's result cursor.
  virtual void DestroyCursor();
  // Called once the cursor is open and the buffers are laid out.
  virtual void CursorOpened() {}
  virtual void ClearFieldDefs() { FieldDefs().Clear(); }
  virtual void ApplyDisplayLabels();
  virtual void ApplyFieldOrigins();

  // ---- Record operations ----
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  bool IsCursorOpen() override { return cursor_ != nullptr; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  size_t GetRecordSize() override { return recordSize_; }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InitRecord(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int value) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalRefresh() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalCancel() override;
  void InternalDelete() override;
  void DoBeforeDelete() override;
  void DoBeforeInsert() override;
  void DoOnNewRecord() override;
  bool GetCanModify() override { return canModify_; }
  bool IsSequenced() override;

  // ---- Layout ----
  size_t InfoOffset() const { return infoOffset_; }
  size_t BookmarkOffset() const { return bookmarkOffset_; }
  size_t BufferSize() const { return bufferSize_; }
  // Computes the buffer layout from the cursor's record and bookmark sizes.
  void ComputeLayout();
  int32_t RecordNumberOf(TRecordBuffer buffer) const;
  void SetRecordNumberOf(TRecordBuffer buffer, int32_t value) const;
  // Raises code as an engine error of the cursor's table.
  [[noreturn]] void RaiseEngineCode(int code) const;

  // ---- State kept for filters, keys and ranges ----
  bool findFiltersActive_ = false;
  uint32_t expressionFilterHandle_ = 0;
  uint32_t callbackFilterHandle_ = 0;
  TRecordBuffer filterRecordBuffer_ = nullptr;
  std::vector<int16_t> indexFieldNumbers_;
  // lookup, range start, range end, current range start, current range end, save.
  std::array<TKuraKeyBuffer, 6> keyBuffers_;
  std::array<TKuraKeyBuffer, 6> savedKeyBuffers_;
  TKuraKeyBuffer* currentKeyBuffer_ = nullptr;

 private:
  static uint16_t clampPercent(int percent) {
    return static_cast<uint16_t>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
  }
  // The read size for a read in mode, ramping up over consecutive forward reads.
  uint32_t readSizeFor(TGetMode mode);
  // Runs read with the read size raised to the window's buffer count.
  int readInBatch(const std::function<int()>& read);
  // work for each data field with the cursor's descriptor of it.
  void forEachDataField(const std::function<void(TField&, const TFieldDescriptor&)>& work);

  bool canModify_ = false;
  std::vector<uint8_t> oldValues_;
  size_t recordSize_ = 0;
  size_t infoOffset_ = 0;
  size_t bookmarkOffset_ = 0;
  size_t bufferSize_ = 0;
  bool autoDisplayLabels_ = false;
  bool copyOnAppend_ = false;
  uint32_t readAheadCount_ = 1;
  // Raised by GetNextRecords and GetPriorRecords for their run (0: not in one).
  uint32_t batchReadAhead_ = 0;
  // Consecutive forward reads so far.
  uint32_t forwardRun_ = 0;
  // The bookmark of the record a copying append copies (empty: none).
  TBookmark appendSource_;
};

}  // namespace kura
