// A small dataset over a vector of fixed records, for the framework's tests. Each record holds,
// per field, a not-null byte and the field's native value; a record buffer adds the record number,
// the bookmark flag and the bookmark (a record id that is never reused).
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/field_kinds.h"
#include "platform/dataset/framework_texts.h"

namespace kura::testing {

// Records live as fixed-size byte rows in a vector, and the class supplies the storage operations
// that the dataset base calls. Opening builds the field definitions and fields from the specs and
// puts the cursor before the first row. GetRecord moves the cursor and copies a row into a
// framework buffer, where edits stay until InternalPost writes them back. Field reads and writes
// go through GetFieldData and SetFieldData, and the current state decides which buffer a read
// uses. Bookmarks hold record ids, so they survive inserts and deletes around them.
struct TFieldSpec {
  std::string name;
  TFieldType type;
  // Counts bytes and matters for ftString; other types are defined with size 0.
  int32_t size = 0;
  bool required = false;
};

class TMemoryDataSet : public TDataSet {
 public:
  TMemoryDataSet(TComponent* owner, std::vector<TFieldSpec> specs)
      : TDataSet(owner), specs_(std::move(specs)) {
    // Each slot is one not-null byte plus the native value. An integer, a string of 10, a boolean
    // and a date take 5, 12, 3 and 5 bytes, so their offsets are 0, 5, 17 and 20 and the record
    // has 25.
    size_t offset = 0;
    for (const TFieldSpec& spec : specs_) {
      offsets_.push_back(offset);
      offset += 1 + nativeSize(spec);
    }
    recordSize_ = offset;
  }
  // Called here because virtual calls still reach this class's overrides. Once the base destructor
  // runs, they no longer do.
  ~TMemoryDataSet() override { BeforeDestruction(); }

  // Appends a stored record directly (not through the dataset), field values in order.
  void AddStored(const std::vector<Variant>& values) {
    // Zero bytes mean null, so values left out at the end stay null. Surplus values are ignored.
    std::vector<uint8_t> record(recordSize_, 0);
    for (size_t i = 0; i < values.size() && i < specs_.size(); ++i) {
      if (!values[i].IsNull()) writeValue(i, values[i], record.data());
    }
    records_.push_back({nextId_++, record});
  }
  size_t StoredCount() const { return records_.size(); }
  bool ReadOnlyData = false;

 protected:
  // GetFieldData copies this many bytes into the caller's buffer, so the size must agree with what
  // the field kind expects. Strings have one byte more for the terminator.
  static size_t nativeSize(const TFieldSpec& spec) {
    switch (spec.type) {
      case ftString:
        return static_cast<size_t>(spec.size) + 1;
      case ftSmallint:
      case ftBoolean:
      case ftWord:
        return 2;
      case ftInteger:
      case ftDate:
      case ftTime:
        return 4;
      default:
        return 8;
    }
  }

  // Buffer layout: record, then int32 record number, flag byte, int32 bookmark id.
  size_t infoOffset() const { return recordSize_; }
  // Skips the 4-byte number and the flag byte. For a 25-byte record the number is at 25, the flag
  // at 29, the bookmark at 30, and the buffer ends at 34.
  size_t bookmarkOffset() const { return recordSize_ + 5; }
  size_t bufferSize() const { return recordSize_ + 9; }

  // The empty parentheses zero the buffer, so a new one reads as all null.
  TRecordBuffer AllocRecordBuffer() override { return new uint8_t[bufferSize()](); }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    delete[] buffer;
    buffer = nullptr;
  }
  size_t GetRecordSize() override { return recordSize_; }
  bool IsCursorOpen() override { return open_; }

  void InternalInitFieldDefs() override {
    // Opening again would otherwise add a second set of definitions.
    FieldDefs().Clear();
    for (const TFieldSpec& spec : specs_) {
      FieldDefs().Add(spec.name, spec.type, spec.type == ftString ? spec.size : 0, spec.required);
    }
  }

  void InternalOpen() override {
    open_ = true;
    // Marks the definitions as out of date, so that UpdateFieldDefs builds them again from the
    // specs. Fields are created from the definitions and bound after that, so the order matters.
    FieldDefs().SetUpdated(false);
    UpdateFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // Four bytes hold the int32 record id that serves as bookmark.
    SetBookmarkSize(4);
    oldBuffer_.assign(recordSize_, 0);
    cursor_ = -1;
  }

  // Undoes InternalOpen in reverse: fields are unbound before they are destroyed. The stored
  // records are kept for the next open.
  void InternalClose() override {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }

  // The cursor rests one before the first record, so the next gmNext fetches index 0. InternalLast
  // mirrors this for gmPrior.
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(records_.size()); }

  bool accepts(size_t index) {
    if (!Filtered() || !OnFilterRecord()) return true;
    // Starts as true, so a handler that sets nothing lets the record through.
    bool accept = true;
    // In this state recordFor returns filterRecord_, so the handler reads the candidate. The scope
    // object restores the former state even when the handler throws.
    TTempStateScope scope(*this, dsFilter);
    filterRecord_ = records_[index].bytes.data();
    OnFilterRecord()(this, accept);
    return accept;
  }

  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override {
    const int count = static_cast<int>(records_.size());
    switch (mode) {
      case gmCurrent:
        if (cursor_ < 0) return grBOF;
        if (cursor_ >= count) return grEOF;
        break;
      case gmNext:
        // Moves at least one step, then on past refused records. With index 1 refused, a cursor at
        // 0 goes to 2.
        do {
          ++cursor_;
        } while (cursor_ < count && !accepts(static_cast<size_t>(cursor_)));
        if (cursor_ >= count) {
          // Parks the cursor just past the end, so repeated calls don't drift further and one
          // gmPrior returns to the last record.
          cursor_ = count;
          return grEOF;
        }
        break;
      case gmPrior:
        do {
          --cursor_;
        } while (cursor_ >= 0 && !accepts(static_cast<size_t>(cursor_)));
        if (cursor_ < 0) {
          cursor_ = -1;
          return grBOF;
        }
        break;
    }
    const TStored& record = records_[static_cast<size_t>(cursor_)];
    std::memcpy(buffer, record.bytes.data(), recordSize_);
    // Counts from 1 over all stored records, so with a filter on the numbers may have gaps.
    const int32_t recNo = cursor_ + 1;
    std::memcpy(buffer + infoOffset(), &recNo, 4);
    buffer[infoOffset() + 4] = bfCurrent;
    std::memcpy(buffer + bookmarkOffset(), &record.id, 4);
    // Runs after the copy, so that calculations work on the fetched values.
    GetCalcFields(buffer);
    return grOK;
  }

  // Zeros make all fields null, the record number 0 and the bookmark id 0, which no stored record
  // has.
  void InternalInitRecord(TRecordBuffer buffer) override { std::memset(buffer, 0, bufferSize()); }

  // Keeps the values from before the edit, which dsOldValue reads.
  void InternalEdit() override { std::memcpy(oldBuffer_.data(), ActiveBuffer(), recordSize_); }

  void InternalPost() override {
    // Comes first, so an exception from the base leaves the stored records untouched.
    TDataSet::InternalPost();
    TRecordBuffer buffer = ActiveBuffer();
    if (State() == dsEdit) {
      std::memcpy(records_[static_cast<size_t>(cursor_)].bytes.data(), buffer, recordSize_);
      return;
    }
    TStored record{nextId_++, std::vector<uint8_t>(buffer, buffer + recordSize_)};
    // The end is the default place. A bfBOF flag puts the record first, and bfInserted puts it
    // before the cursor: with the cursor at 1, the new record takes index 1 and the old one moves
    // to 2.
    size_t at = records_.size();
    const uint8_t flag = buffer[infoOffset() + 4];
    if (flag == bfBOF) {
      at = 0;
    } else if (flag == bfInserted && cursor_ >= 0 && cursor_ < static_cast<int>(records_.size())) {
      at = static_cast<size_t>(cursor_);
    }
    records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(at), record);
    // The cursor follows the new record, so a fetch of the current one returns it.
    cursor_ = static_cast<int>(at);
  }

  // The cursor index stays and now means the following record. After the last record is deleted it
  // equals the count, which gmCurrent reports as grEOF.
  void InternalDelete() override { records_.erase(records_.begin() + cursor_); }

  void InternalAddRecord(TRecordBuffer buffer, bool) override {
    records_.push_back({nextId_++, std::vector<uint8_t>(buffer, buffer + recordSize_)});
    cursor_ = static_cast<int>(records_.size()) - 1;
  }

  // Positions shift with inserts and deletes, so an id is searched for each time; -1 means the
  // record is gone.
  int indexOfId(int32_t id) const {
    for (size_t i = 0; i < records_.size(); ++i) {
      if (records_[i].id == id) return static_cast<int>(i);
    }
    return -1;
  }

  void InternalGotoBookmark(const TBookmark& bookmark) override {
    int32_t id;
    std::memcpy(&id, bookmark.data(), 4);
    const int index = indexOfId(id);
    // Throws before the cursor changes, so a stale bookmark leaves the position as it was.
    if (index < 0) DatabaseError(std::string(SRecordNotFound), this);
    cursor_ = index;
  }

  void InternalSetToRecord(TRecordBuffer buffer) override {
    int32_t id;
    std::memcpy(&id, buffer + bookmarkOffset(), 4);
    const int index = indexOfId(id);
    // An unknown id, such as the 0 of a blank buffer, leaves the cursor alone.
    if (index >= 0) cursor_ = index;
  }

  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return static_cast<TBookmarkFlag>(buffer[infoOffset() + 4]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override {
    buffer[infoOffset() + 4] = flag;
  }
  void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override {
    std::memcpy(data, buffer + bookmarkOffset(), 4);
  }
  void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override {
    std::memcpy(buffer + bookmarkOffset(), data, 4);
  }

  // Counts the stored records and takes no notice of a filter.
  int GetRecordCount() override { return static_cast<int>(records_.size()); }
  int GetRecNo() override {
    if (IsEmpty()) return 0;
    int32_t recNo;
    // This is the number noted when the record was fetched, not one worked out from the cursor.
    std::memcpy(&recNo, ActiveBuffer() + infoOffset(), 4);
    return recNo;
  }
  bool GetCanModify() override { return !ReadOnlyData; }

 public:
  bool BookmarkValid(const TBookmark& bookmark) override {
    // The length is checked first, because the copy below reads four bytes.
    if (bookmark.size() != 4) return false;
    int32_t id;
    std::memcpy(&id, bookmark.data(), 4);
    return indexOfId(id) >= 0;
  }
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    int32_t x, y;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    const int ix = indexOfId(x), iy = indexOfId(y);
    // An id that is no longer stored has index -1, so it sorts before stored records, and two such
    // ids compare equal.
    return ix < iy ? -1 : (ix > iy ? 1 : 0);
  }

  TRecordBuffer recordFor(TDataSetState state) {
    switch (state) {
      case dsBrowse:
        // An empty dataset has no record to read, so its fields come out as null.
        return IsEmpty() ? nullptr : ActiveBuffer();
      case dsEdit:
      case dsInsert:
        return ActiveBuffer();
      case dsOldValue:
        // Old values are given out just while the dataset itself is in this state.
        return State() == dsOldValue && !oldBuffer_.empty() ? oldBuffer_.data() : nullptr;
      case dsFilter:
        return filterRecord_;
      case dsCalcFields:
        return CalcBuffer();
      default:
        return nullptr;
    }
  }

  bool GetFieldData(TField* field, void* buffer) override {
    TRecordBuffer record = recordFor(State());
    // Fields without a column number have no slot in the record, so they read as null here.
    if (record == nullptr || field->FieldNo() < 1) return false;
    const size_t index = static_cast<size_t>(field->FieldNo() - 1);
    const uint8_t* slot = record + offsets_[index];
    if (slot[0] == 0) return false;
    // A null buffer asks merely whether there is a value, so nothing is copied.
    if (buffer != nullptr) std::memcpy(buffer, slot + 1, nativeSize(specs_[index]));
    return true;
  }

  void SetFieldData(TField* field, const void* buffer) override {
    if (State() != dsEdit && State() != dsInsert) DatabaseError(std::string(SNotEditing), this);
    if (field->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()}, this);
    // All checks come before the slot is touched, so a refused value leaves the old one intact.
    field->Validate(buffer);
    const size_t index = static_cast<size_t>(field->FieldNo() - 1);
    uint8_t* slot = ActiveBuffer() + offsets_[index];
    const size_t size = nativeSize(specs_[index]);
    // Clears the whole slot, so no bytes of a longer old text remain. With a null buffer it stays
    // this way, and that is how a field becomes null.
    std::memset(slot, 0, size + 1);
    if (buffer != nullptr) {
      slot[0] = 1;
      std::memcpy(slot + 1, buffer, size);
    }
    // Sent after storing, so that handlers see the new value. If one throws, the value stays in
    // the buffer.
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }

 private:
  struct TStored {
    int32_t id;
    std::vector<uint8_t> bytes;
  };

  void writeValue(size_t index, const Variant& value, uint8_t* record) {
    uint8_t* slot = record + offsets_[index];
    // Marks the slot as filled, so callers must leave nulls out, as AddStored does.
    slot[0] = 1;
    const TFieldSpec& spec = specs_[index];
    switch (spec.type) {
      case ftString: {
        const std::string text = value.AsString();
        // At most size bytes are copied into a zeroed record, so the extra byte remains as the
        // terminator.
        std::memcpy(slot + 1, text.data(), std::min(text.size(), static_cast<size_t>(spec.size)));
        break;
      }
      case ftSmallint: {
        const int16_t v = static_cast<int16_t>(value.AsInteger());
        std::memcpy(slot + 1, &v, 2);
        break;
      }
      case ftBoolean: {
        const int16_t v = value.AsBoolean() ? 1 : 0;
        std::memcpy(slot + 1, &v, 2);
        break;
      }
      case ftInteger: {
        const int32_t v = value.AsInteger();
        std::memcpy(slot + 1, &v, 4);
        break;
      }
      case ftDate: {
        // Dates are kept as a whole day number in four bytes, without a time part.
        const int32_t v = DateTimeToDayNumber(value.AsDateTime());
        std::memcpy(slot + 1, &v, 4);
        break;
      }
      default: {
        const double v = value.AsFloat();
        std::memcpy(slot + 1, &v, 8);
        break;
      }
    }
  }

  std::vector<TFieldSpec> specs_;
  std::vector<size_t> offsets_;
  size_t recordSize_ = 0;
  std::vector<TStored> records_;
  // Grows with each record added and is not turned back on deletion. Starting at 1 keeps 0 free
  // for blank buffers.
  int32_t nextId_ = 1;
  // Ranges from -1, before the first record, to the record count, past the last.
  int cursor_ = -1;
  bool open_ = false;
  std::vector<uint8_t> oldBuffer_;
  // Points into a stored record and is read in filter state, after accepts has set it.
  uint8_t* filterRecord_ = nullptr;
};

}  // namespace kura::testing
