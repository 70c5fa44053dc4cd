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
// Filters: the dataset's Filter text and OnFilterRecord handler become engine filters of the
// cursor, reached by handles (1 to 64; the dataset never hands 0 to the cursor, which would mean
// every filter). Filtered switches them on and off; FindFirst, FindNext, FindPrior and FindLast
// switch them on for one search when Filtered is off. Ranges are engine ranges built from key
// buffers that the program fills through the index fields in dsSetKey.
//
// Sections: kura_dataset.cpp (open, fields, records, bookmarks, editing, maintenance events),
// kura_dataset_filters.cpp (filter handles, the record callback, the filter setters, find and the
// saved filter state), kura_dataset_keys.cpp (key buffers, ranges, index fields, ChangeIndex),
// kura_dataset_search.cpp (Locate, Lookup), kura_dataset_transfer.cpp (import, export, streams).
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
#include "engine/storage/cursor/data_filter.h"

namespace kura {

class TStrings;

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
  bool operator==(const TKuraKeyBuffer&) const = default;
};

// The six key buffers of a dataset.
enum TKuraKeyIndex : int {
  kiLookup = 0,         // no operation fills it
  kiRangeStart = 1,     // edited through SetKeyBuffer
  kiRangeEnd = 2,       // edited through SetKeyBuffer
  kiCurRangeStart = 3,  // range start as last handed to the cursor
  kiCurRangeEnd = 4,    // range end as last handed to the cursor
  kiSave = 5,           // the buffer being edited as it was, for Cancel
};
inline constexpr int kKuraKeyBufferCount = 6;

// The filter state SaveFilterState keeps (the key buffers are kept beside it).
struct TKuraSavedFilterState {
  bool filtered = false;
  bool findFiltersActive = false;
  std::string filterText;
  TFilterOptions filterOptions;
  uint32_t expressionFilterHandle = 0;
  uint32_t callbackFilterHandle = 0;
};

// The most fields Locate and Lookup search on.
inline constexpr size_t kMaxLocateFields = 128;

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
  // In dsSetKey, Post keeps the key values and Cancel restores the key buffer as it was.
  void Post() override;
  void Cancel() override;

  // ---- Filters (kura_dataset_filters.cpp) ----
  // On an active dataset: browse mode, the filters switched on or off when the value changes,
  // then the first record (also when it did not change).
  void SetFiltered(bool filtered) override;
  void SetFilterOptions(TFilterOptions options) override;
  // While active and Filtered the callback filter is made anew (or dropped for an empty handler)
  // and the dataset goes to its first record.
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  // Saves Filtered, the find-filters, Filter, FilterOptions, both filter handles and the key
  // buffers, then clears them without engine calls: the cursor's filters and range stay as they
  // are. The table component extends it.
  virtual void SaveFilterState();
  // Switches every filter off and forgets Filter, FilterOptions and OnFilterRecord; removes the
  // range.
  virtual void ClearFilters();
  // Puts back what SaveFilterState saved and applies the saved range.
  virtual void RestoreFilterState();

  // ---- Keys, ranges and the index (kura_dataset_keys.cpp) ----
  // The number of fields of the current index and their field numbers (-1 RecordID, -2
  // RecordHash); none on a statement's result.
  int IndexFieldCount() const { return static_cast<int>(indexFieldNumbers_.size()); }
  const std::vector<int16_t>& IndexFieldNumbers() const { return indexFieldNumbers_; }
  // The dataset's field of the i-th index field: "Field index out of range" unless
  // 0 <= i < IndexFieldCount; "Cannot access index field '%s'" when the dataset has no such field.
  TField* IndexField(int i);

  // ---- Search (kura_dataset_search.cpp) ----
  // The first record whose key fields (names separated by ";") hold keyValues (one value, or an
  // array of exactly one value per field); the search runs on any fields, indexed or not.
  bool Locate(std::string_view keyFields, const Variant& keyValues,
              TLocateOptions options) override;
  // resultFields of the record Locate would find (Null when none); the dataset does not move.
  Variant Lookup(std::string_view keyFields, const Variant& keyValues,
                 std::string_view resultFields) override;

  // ---- Data in and out (kura_dataset_transfer.cpp) ----
  // Here they work on the open dataset's cursor (the table component makes one when closed).
  // fieldNames: the fields of the columns in order (nullptr: every field); an import ignores it
  // with withHeaders, where the file's first line names the columns. An import skips a column
  // whose name the table does not have; an export raises for it. Engine errors propagate.
  virtual void ImportTable(const std::string& fileName, char delimiter, bool withHeaders,
                           const TStrings* fieldNames, const std::string& dateFormat,
                           const std::string& timeFormat, char decimalSeparator);
  virtual void ExportTable(const std::string& fileName, char delimiter, bool withHeaders,
                           const TStrings* fieldNames, const std::string& dateFormat,
                           const std::string& timeFormat, char decimalSeparator);
  // Appends the records of the table stream that stream holds from its start.
  virtual void LoadFromStream(TStream& stream);
  // Replaces stream's whole content with the table stream of the records.
  virtual void SaveToStream(TStream& stream);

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

  // ---- Filters (kura_dataset_filters.cpp) ----
  // The framework's Filter setter; SetFilterData takes text and options together: while active
  // and Filtered, a change makes the expression filter anew and goes to the first record.
  void SetFilterText(const std::string& text) override;
  void SetFilterData(const std::string& text, TFilterOptions options);
  // Stores handle in slot (expressionFilterHandle_ or callbackFilterHandle_), dropping the filter
  // the slot held; while filters are in use the new one is activated. A slot never passes 0 to
  // the cursor.
  void SetFilterHandle(uint32_t& slot, uint32_t handle);
  // A new inactive engine filter of text and options, or of OnFilterRecord.
  uint32_t CreateExpressionFilter(const std::string& text, TFilterOptions options);
  uint32_t CreateCallbackFilter();
  void ActivateFilters();
  void DeactivateFilters();
  // Switches the filters on for a search while Filtered is off (nothing when inactive).
  void SetFindFilters(bool on);
  // The record callback: OnFilterRecord on the engine's record in dsFilter.
  static bool FilterRecordCallback(void* owner, uint32_t recordSize, const uint8_t* record,
                                   uint32_t recordNumber);
  bool FindRecord(bool restart, bool goForward) override;

  // ---- Keys and ranges (kura_dataset_keys.cpp) ----
  // Makes key buffer index the one edited in dsSetKey (cleared first with clear) and answers it.
  TKuraKeyBuffer& SetKeyBuffer(TKuraKeyIndex index, bool clear);
  // Leaves dsSetKey: commit keeps the values, otherwise the saved copy comes back.
  void PostKeyBuffer(bool commit);
  // Hands the range buffers to the cursor when they changed since last time; answers whether it
  // set a range.
  bool ApplyKeyRange();
  // Removes the cursor's range; answers whether there was one.
  bool ResetKeyRange();
  // A range from the master fields' values to the same values, over the leading index fields.
  void SetLinkRanges(const std::vector<TField*>& masterFields);
  // Makes index indexName current ("" the primary index); the buffers are laid out anew. A
  // failure leaves the dataset inactive.
  void ChangeIndex(const std::string& indexName);
  // Zeroes key and clears its record.
  void InitKeyBuffer(TKuraKeyBuffer& key);
  // Reads the current index's field numbers from the cursor.
  void ReadIndexInfo();

  // ---- Search (kura_dataset_search.cpp) ----
  // The cursor search behind Locate and Lookup; the cursor stands on the found record.
  bool LocateRecord(std::string_view keyFields, const Variant& keyValues, TLocateOptions options);

  // ---- Data in and out on a given cursor (kura_dataset_transfer.cpp) ----
  void ImportCursorTable(TDataCursor& cursor, const std::string& fileName, char delimiter,
                         bool withHeaders, const TStrings* fieldNames,
                         const std::string& dateFormat, const std::string& timeFormat,
                         char decimalSeparator);
  void ExportCursorTable(TDataCursor& cursor, const std::string& fileName, char delimiter,
                         bool withHeaders, const TStrings* fieldNames,
                         const std::string& dateFormat, const std::string& timeFormat,
                         char decimalSeparator);
  void LoadCursorFromStream(TDataCursor& cursor, TStream& stream);
  void SaveCursorToStream(TDataCursor& cursor, TStream& stream);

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
  std::array<TKuraKeyBuffer, kKuraKeyBufferCount> keyBuffers_;
  std::array<TKuraKeyBuffer, kKuraKeyBufferCount> savedKeyBuffers_;
  TKuraKeyBuffer* currentKeyBuffer_ = nullptr;
  TKuraSavedFilterState savedFilterState_;

 private:
  static uint16_t clampPercent(int percent) {
    return static_cast<uint16_t>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
  }
  // The read size for a read in mode, ramping up over consecutive forward reads.
  uint32_t readSizeFor(TGetMode mode);
  // Runs read with the read size raised to the window's buffer count.
  int readInBatch(const std::function<int()>& read);
  // Runs an import, export or stream transfer (work) in browse mode and brings the framework back
  // to the cursor afterwards, also after a failure; with resync the window is read again.
  void runTransfer(bool resync, const std::function<void()>& work);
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
