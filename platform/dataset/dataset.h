// TDataSet: the framework's dataset. It keeps the state machine (inactive, browse, edit,
// insert and the temporary states), a window of record buffers around the current record,
// Bof and Eof, the fields and field definitions, the Before and After events, and tells its data
// sources of every change. What a record is and where it comes from is the descendant's: it fills
// the abstract record operations (GetRecord, InternalOpen, InternalPost, the bookmark and buffer
// operations, GetFieldData and SetFieldData) and may override the rest.
//
// Record buffers: the dataset holds BufferCount buffers (the most any data link asks for, at
// least 1) plus one spare, each made by AllocRecordBuffer. The active buffer holds the current
// record; RecordCount counts the buffers filled. Navigation reads records through GetRecord and
// moves them in this window; Resync refills it around the cursor.
//
// Errors: misuse raises EDatabaseError with the framework's texts, "Name: text" when the dataset
// has a name. A handler that raises inside a temporary state (OnCalcFields, a filter) leaves the
// state restored.
//
// Free a dataset with FreeComponent (or hold it in TOwned): the teardown closes it while the
// descendant is whole. A descendant's destructor calls BeforeDestruction() first, so that a plain
// delete also closes the dataset before the descendant's parts go (the record operations are
// the descendant's). Not thread-safe: one thread uses a dataset at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/component.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/sys_exceptions.h"
#include "platform/dataset/variant.h"

namespace kura {

class TDataSource;
class TStream;

class TDataSet;
using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet* dataSet, EDatabaseError& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;

// Reports an exception that a dataset caught where it cannot raise it (a handler called from a
// teardown or a notice). The default writes the message to standard error; the application
// installs its own (a message box).
using TApplicationExceptionHandler = std::function<void(const std::exception& error)>;
void SetApplicationExceptionHandler(TApplicationExceptionHandler handler);
void HandleApplicationException(const std::exception& error);

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  // ---- opening and state ----
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  void CheckActive() const;
  void CheckInactive() const;
  bool IsEmpty() const { return activeRecord_ >= recordCount_; }

  // ---- fields ----
  TFieldDefs& FieldDefs() { return *fieldDefs_; }
  const TFields& Fields() const { return fields_; }
  size_t FieldCount() const { return fields_.Count(); }
  TField* FindField(std::string_view name) const { return fields_.FindField(name); }
  TField* FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
  TField* FieldByNumber(int fieldNo) const { return fields_.FieldByNumber(fieldNo); }
  // The fields named in names, separated by ";" (unknown names raise the field error).
  std::vector<TField*> GetFieldList(std::string_view names) const;
  Variant FieldValues(std::string_view names) const;
  void SetFieldValues(std::string_view name, const Variant& value);
  bool DefaultFields() const { return defaultFields_; }
  // Refreshes FieldDefs from the dataset (InitFieldDefs) unless they are marked updated.
  void UpdateFieldDefs();
  // Refreshes index definitions kept by descendants; nothing here.
  virtual void UpdateIndexDefs() {}

  // ---- navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  // Number of records (the descendant's count), -1 when the dataset cannot count.
  int RecordCount() {
    CheckActive();
    return GetRecordCount();
  }
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoValue(value); }
  void Refresh();
  void Resync(TResyncMode mode);
  // Makes the dataset re-read its window at the next movement (the cursor moved under it).
  void CursorPosChanged() { currentRecord_ = -1; }
  void UpdateCursorPos();

  // ---- bookmarks ----
  TBookmark Bookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // Negative, 0 or positive as a comes before, equals or follows b.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
  size_t BookmarkSize() const { return bookmarkSize_; }

  // ---- editing ----
  virtual void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void CheckBrowseMode();
  void UpdateRecord();
  bool CanModify() { return GetCanModify(); }
  void AppendRecord(const std::vector<Variant>& values);
  void InsertRecord(const std::vector<Variant>& values);
  // Sets the first fields to values in order (Empty leaves a field as it is).
  void SetFields(const std::vector<Variant>& values);
  void ClearFields();

  // ---- filters and search ----
  const std::string& Filter() const { return filterText_; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool filtered) { filtered_ = filtered; }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions options) { filterOptions_ = options; }
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) {
    onFilterRecord_ = std::move(handler);
  }
  bool FindFirst() { return found_ = FindRecord(true, true); }
  bool FindLast() { return found_ = FindRecord(true, false); }
  bool FindNext() { return found_ = FindRecord(false, true); }
  bool FindPrior() { return found_ = FindRecord(false, false); }
  bool Found() const { return found_; }
  // Moves to the first record whose key fields (names separated by ";") hold values (one value,
  // or an array of one per field); false when none. The descendant searches; here: false.
  virtual bool Locate(std::string_view keyFields, const Variant& keyValues, TLocateOptions options);
  // The result fields of the record Locate would find, without moving; Null when none.
  virtual Variant Lookup(std::string_view keyFields, const Variant& keyValues,
                         std::string_view resultFields);

  // ---- BLOBs ----
  // A stream over the field's BLOB in the active record; nullptr when the dataset has none.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // The whole BLOB of the field; the default reads it through CreateBlobStream.
  virtual size_t GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer);
  virtual void CloseBlob(TField*) {}

  // ---- field data (called by the fields) ----
  // Reads the field's native value from the record buffer the state selects into buffer
  // (nullptr: only test for null); answers whether it is not null.
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  // The same by field number (the field of that number; false when there is none).
  virtual bool GetFieldData(int fieldNo, void* buffer);
  bool GetFieldData(TField* field, void* buffer, bool nativeFormat);
  void SetFieldData(TField* field, const void* buffer, bool nativeFormat);
  // Converts a value between the native form and the field form (dates, times, BCD); other
  // types are copied.
  virtual void DataConvert(TField* field, const void* source, void* dest, bool toNative);
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);
  virtual bool GetIsIndexField(TField*) { return false; }
  // Copies the current record into buffer; false when there is none (the descendant's).
  virtual bool GetCurrentRecord(TRecordBuffer) { return false; }
  // Reports an exception that cannot be raised where it happened (the application's handler).
  virtual void InternalHandleException(const std::exception& error);

  // ---- data sources and notices ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ != 0; }
  // Tells the data sources (and through them the data links) of an event; info is a field for
  // deFieldChange, a distance for deDataSetScroll.
  virtual void DataEvent(TDataEvent event, intptr_t info);
  // The master source of a detail dataset; nullptr here.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // True when dataSource leads (through masters) back to this dataset.
  bool IsLinkedTo(TDataSource* dataSource) const;
  void UpdateBufferCount();
  int BufferCount() const { return static_cast<int>(bufferCount_); }
  int ActiveRecord() const { return activeRecord_; }
  int RecordsInBuffers() const { return recordCount_; }
  TRecordBuffer ActiveBuffer() const;
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }
  int BlockReadSize() const { return blockReadSize_; }
  virtual void SetBlockReadSize(int value) { blockReadSize_ = value; }

  // ---- temporary states ----
  // Switches to state for an internal step; answers the state to restore.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);

  // ---- events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // ---- the record operations a descendant fills ----
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual size_t GetRecordSize() = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalPost();  // checks required fields
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) = 0;

  // ---- operations a descendant may override ----
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void InitFieldDefs();
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNoValue(int) {}
  virtual bool GetCanModify() { return true; }
  virtual bool IsSequenced() { return true; }
  virtual bool FindRecord(bool, bool) { return false; }
  virtual void SetFilterText(const std::string& text) { filterText_ = text; }
  virtual void CreateFields();
  virtual void DestroyFields();
  virtual void BindFields(bool binding);
  // Computes the calculated values of buffer (OnCalcFields); CalcBuffer is buffer afterwards.
  virtual void CalculateFields(TRecordBuffer buffer);
  void GetCalcFields(TRecordBuffer buffer);

  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual void DoBeforeRefresh();
  virtual void DoAfterRefresh();
  virtual void DoOnNewRecord();

  void Destroying() override;
  void SetState(TDataSetState state);
  void SetBookmarkSize(size_t size) { bookmarkSize_ = size; }
  void CheckCanModify();
  // Runs operation; an EDatabaseError goes to errorEvent, which may ask to fail (the default),
  // to abort silently (EAbort) or to retry.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);
  void ClearBuffers();
  void ActivateBuffers();
  void SetCurrentRecord(int index);
  TRecordBuffer Buffers(int index) const { return buffers_[static_cast<size_t>(index)]; }
  // The spare buffer after the window (Locate and Lookup work on it).
  TRecordBuffer TempBuffer() const { return buffers_[bufferCount_]; }
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  void SetBufferCount(size_t count);
  // With 0, frees every record buffer (the window becomes empty); otherwise makes the window's
  // buffers and the spare again, BufferCount + 1 in all, after a descendant changed their layout.
  void SetBufListSize(size_t count);
  void FreeFieldBuffers();

 private:
  friend class TDataSource;
  friend class TField;
  friend class TTempStateScope;
  void openCursorComplete();
  void moveBuffer(int from, int to);
  void beginInsertAppend();
  void endInsertAppend();
  void addDataSource(TDataSource* source);
  void removeDataSource(TDataSource* source);
  void freeBuffers();
  void adjustFirstRecord(int delta);

  TDataSetState state_ = dsInactive;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool defaultFields_ = false;
  bool internalOpenComplete_ = false;
  bool autoCalcFields_ = true;
  std::unique_ptr<TFieldDefs> fieldDefs_;
  TFields fields_;
  std::vector<TDataSource*> dataSources_;
  std::vector<TRecordBuffer> buffers_;
  size_t bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  size_t bookmarkSize_ = 0;
  TRecordBuffer calcBuffer_ = nullptr;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
  int blockReadSize_ = 0;
  std::string filterText_;
  bool filtered_ = false;
  TFilterOptions filterOptions_;
  TFilterRecordEvent onFilterRecord_;
  std::vector<bool> tempModified_;
};

// Switches a dataset into a temporary state for the scope and restores the former state when
// the scope ends, also when an exception leaves it.
class TTempStateScope {
 public:
  TTempStateScope(TDataSet& dataSet, TDataSetState state)
      : dataSet_(dataSet), saved_(dataSet.SetTempState(state)) {}
  ~TTempStateScope() { dataSet_.RestoreState(saved_); }
  TTempStateScope(const TTempStateScope&) = delete;
  TTempStateScope& operator=(const TTempStateScope&) = delete;

 private:
  TDataSet& dataSet_;
  TDataSetState saved_;
};

}  // namespace kura
