// TKuraTable: names, opening, field and index definitions, the index.
#include "engine/components/kura_table.h"

#include "engine/components/kura_engine.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "platform/dataset/data_link.h"
#include "platform/dataset/framework_texts.h"

namespace kura {

namespace {

constexpr std::string_view kMissingTableName = "Missing table name";

// Sets flag for its lifetime.
class TFlagScope {
 public:
  // The previous value is saved and put back, not simply cleared, so a scope nested inside another
  // on the same flag leaves it set until the outer one ends.
  explicit TFlagScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = saved_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

// The name of key field number of cursor: RecordID, RecordHash or the table field's name; empty
// for a number the cursor does not have.
std::string keyFieldName(const TDataCursor& cursor, int16_t number) {
  // The two pseudo fields are tested first because they are not entries of the cursor's field
  // list. Other numbers count from 1, so number 3 reads fields[2]. Zero, an unknown negative
  // number or one past the end gives an empty name, which appendName then skips.
  if (number == kRecordIDFieldNumber) return "RecordID";
  if (number == kRecordHashFieldNumber) return "RecordHash";
  const std::vector<TFieldDescriptor>& fields = cursor.CursorFields();
  if (number < 1 || static_cast<size_t>(number) > fields.size()) return "";
  return fields[static_cast<size_t>(number - 1)].name;
}

// Adding "A", "" and "B" in turn to an empty list gives "A;B": an empty name leaves no stray
// separator.
void appendName(std::string& list, const std::string& name) {
  if (name.empty()) return;
  if (!list.empty()) list += ';';
  list += name;
}

}  // namespace

TKuraTable::TKuraTable(TComponent* owner)
    : TKuraDBDataSet(owner),
      fieldDefs_(std::make_unique<TKuraFieldDefs>(this)),
      indexDefs_(std::make_unique<TKuraIndexDefs>(this)),
      masterLink_(std::make_unique<TMasterDataLink>(this)) {
  // The callbacks capture this, which is sound because the table owns the three objects through
  // unique_ptr and they cannot outlive it.
  fieldDefs_->OnUpdate = [this](TObject*) { defChanged(); };
  indexDefs_->OnUpdate = [this](TObject*) { defChanged(); };
  masterLink_->OnMasterChange = [this](TMasterDataLink*) { masterChanged(); };
  masterLink_->OnMasterDisable = [this](TMasterDataLink*) { masterDisabled(); };
}

// Called from this destructor because virtual calls made now still reach TKuraTable's overrides,
// and the definitions and the master link still exist. In a base destructor neither would hold.
TKuraTable::~TKuraTable() { BeforeDestruction(); }

std::string TKuraTable::EngineVersion() const { return std::string(kKuraEngineVersion); }

// ---- Names and access ----

void TKuraTable::SetTableName(const std::string& name) {
  const std::string value = ForwardToBackSlashes(name);
  if (value == tableName_) return;
  CheckInactive();
  // The last ":" or "\" splits the name: "C:/data/orders" becomes "C:\data\orders", giving the
  // database name "C:\data\" and the table "orders". Since tableName_ holds only the part after
  // the split, a name with a path never equals it and so always needs a closed dataset.
  const size_t split = value.find_last_of(":\\");
  if (split != std::string::npos) {
    // A path: its folder names the database.
    SetDatabaseName(value.substr(0, split + 1));
    tableName_ = value.substr(split + 1);
  } else {
    tableName_ = value;
  }
  // Marks both definition lists as not updated through DataEvent, so they are read again for the
  // new table.
  DataEvent(dePropertyChange, 0);
}

void TKuraTable::SetExclusive(bool value) {
  if (value == exclusive_) return;
  CheckInactive();
  exclusive_ = value;
}

void TKuraTable::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  CheckInactive();
  readOnly_ = value;
}

bool TKuraTable::GetCanModify() { return TKuraDBDataSet::GetCanModify() && !readOnly_; }

// ---- Cursors ----

TDataCursor* TKuraTable::availableCursor() const {
  return cursor_ != nullptr ? cursor_ : openingCursor_;
}

TDataCursor* TKuraTable::CreateEngineCursor(bool open, bool exclusive) {
  TDataDirectory& database = EngineDatabase();
  TDataCursor& cursor = database.CreateCursor();
  try {
    cursor.SetTableName(tableName_);
    cursor.SetExclusive(exclusive);
    cursor.SetReadOnly(readOnly_);
    if (open) cursor.OpenTable();
  } catch (...) {
    database.FreeCursor(&cursor);
    throw;
  }
  return &cursor;
}

void TKuraTable::FreeEngineCursor(TDataCursor*& cursor) {
  // The dataset's own cursor is left alone, so callers may pass whichever cursor they worked on.
  // For others the caller's variable is cleared before closing, so it does not dangle even when
  // CloseTable raises.
  if (cursor == nullptr || cursor == cursor_) return;
  TDataCursor* freed = cursor;
  cursor = nullptr;
  try {
    if (freed->Open()) freed->CloseTable();
  } catch (...) {
    freed->Directory().FreeCursor(freed);
    throw;
  }
  freed->Directory().FreeCursor(freed);
}

void TKuraTable::withEngineCursor(bool open, bool exclusive,
                                  const std::function<void(TDataCursor&)>& work) {
  TDataCursor* cursor = CreateEngineCursor(open, exclusive);
  try {
    work(*cursor);
  } catch (...) {
    FreeEngineCursor(cursor);
    throw;
  }
  FreeEngineCursor(cursor);
}

void TKuraTable::withCursor(int flag, const std::function<void(TDataCursor&)>& work) {
  WithDBFlag(flag, [&] {
    if (TDataCursor* cursor = availableCursor()) {
      work(*cursor);
    } else {
      // Opened shared even when Exclusive is set, so reading definitions of a closed table does
      // not ask for sole use of it.
      withEngineCursor(true, false, work);
    }
  });
}

TDataCursor* TKuraTable::CreateCursor() {
  if (tableName_.empty()) DatabaseError(std::string(kMissingTableName), this);
  // Forces definitions read earlier to be read again from the table being opened, before an index
  // is resolved by its fields.
  indexDefs_->SetUpdated(false);
  TDataCursor* cursor = CreateEngineCursor(true, exclusive_);
  // The engine may have opened the table read-only on its own.
  readOnly_ = cursor->ReadOnly();
  // Resolving index field names reads the index definitions from this cursor.
  openingCursor_ = cursor;
  try {
    const std::string index = resolveIndex(indexText_, indexByFieldNames_);
    if (!index.empty()) cursor->SetIndexName(index);
  } catch (...) {
    // Cleared before the cursor is freed, otherwise availableCursor would hand out a freed one.
    // The cursor is not yet cursor_, so FreeEngineCursor really frees it.
    openingCursor_ = nullptr;
    FreeEngineCursor(cursor);
    throw;
  }
  openingCursor_ = nullptr;
  return cursor;
}

void TKuraTable::CursorOpened() { applyMasterRange(); }

// ---- Definitions ----

void TKuraTable::InitFieldDefs() {
  if (tableName_.empty()) DatabaseError(std::string(kMissingTableName), this);
  withCursor(kDBFlagFieldDefs, [this](TDataCursor& cursor) {
    if (cursor_ != nullptr) {
      InternalInitFieldDefs();
      return;
    }
    // The dataset's reading of its cursor's fields, on the cursor lent for the call.
    cursor_ = &cursor;
    try {
      InternalInitFieldDefs();
    } catch (...) {
      // The loan must end on both paths before withCursor gets control back. FreeEngineCursor
      // skips a cursor equal to cursor_, so a leftover loan would never be freed and the closed
      // dataset would seem to have a cursor.
      cursor_ = nullptr;
      throw;
    }
    cursor_ = nullptr;
  });
}

void TKuraTable::AddFieldDesc(const TFieldDescription& description) {
  TKuraDBDataSet::AddFieldDesc(description);
  // The base class still receives a field of unknown type; only this table's own definitions leave
  // it out.
  if (description.dataType == ftUnknown) return;
  TFlagScope filling(fillingFieldDefs_);
  fieldDefs_->Add(description.fieldNo, description.name, description.dataType, description.size,
                  description.required, description.defaultValue, description.minimum,
                  description.maximum, description.description,
                  static_cast<TFieldCharCase>(description.charCase), description.compression);
}

void TKuraTable::ClearFieldDefs() {
  TKuraDBDataSet::ClearFieldDefs();
  TFlagScope filling(fillingFieldDefs_);
  fieldDefs_->Clear();
}

void TKuraTable::defChanged() {
  // Clear and Add also raise OnUpdate, so the filling flags tell the component's own reading from
  // a change made by the program.
  if (!fillingFieldDefs_ && !fillingIndexDefs_) storeDefs_ = true;
}

void TKuraTable::DataEvent(TDataEvent event, intptr_t info) {
  if (event == dePropertyChange) {
    // Done before the event is passed on, so whoever reacts to it finds the definitions already
    // marked stale.
    fieldDefs_->SetUpdated(false);
    indexDefs_->SetUpdated(false);
  }
  TKuraDBDataSet::DataEvent(event, info);
}

void TKuraTable::UpdateIndexDefs() {
  if (indexDefs_->Updated()) return;
  withCursor(kDBFlagIndexDefs, [this](TDataCursor& cursor) {
    TFlagScope filling(fillingIndexDefs_);
    indexDefs_->Clear();
    const int secondaryCount = cursor.GetSecondaryIndexCount();
    // Slot 0 is the primary index and the secondary ones follow, hence "<=": two secondary indexes
    // mean slots 0, 1 and 2.
    for (int slot = 0; slot <= secondaryCount; ++slot) {
      const TIndexDescriptor& index = cursor.GetIndexDefinition(slot);
      TIndexOptions options;
      if (slot == 0) options.Include(ixPrimary);
      if (index.descending != 0) options.Include(ixDescending);
      if (index.caseInsensitive != 0) options.Include(ixCaseInsensitive);
      if (index.unique != 0) options.Include(ixUnique);
      std::string fields;
      std::string descFields;
      for (size_t i = 0; i < index.keyFieldCount && i < index.fieldNumbers.size(); ++i) {
        const std::string name = keyFieldName(cursor, index.fieldNumbers[i]);
        appendName(fields, name);
        // The descending fields are a subset of the key fields: for a key on A and B with only B
        // descending, fields is "A;B" and descFields is "B".
        if (index.fieldDescending[i] != 0) appendName(descFields, name);
      }
      indexDefs_->Add(index.name, fields, options, descFields,
                      static_cast<TIndexCompression>(index.compression),
                      index.noKeyStatistics != 0);
    }
    // Set last, so a failure halfway leaves the list marked not updated and the next call fills it
    // anew.
    indexDefs_->SetUpdated(true);
  });
}

// ---- The index ----

std::string TKuraTable::resolveIndex(const std::string& text, bool byFieldNames) {
  if (text.empty()) return "";
  if (!byFieldNames) return text;
  return indexDefs_->GetIndexForFields(text)->Name();
}

void TKuraTable::setIndex(const std::string& text, bool byFieldNames) {
  if (Active()) CheckBrowseMode();
  if (text == indexText_ && byFieldNames == indexByFieldNames_) return;
  if (Active()) {
    // The new choice is stored only after the switch and the master range succeed, so an error
    // such as no index matching the fields leaves IndexName and IndexFieldNames as they were. A
    // closed table only stores the text, and CreateCursor resolves it on opening.
    ChangeIndex(resolveIndex(text, byFieldNames));
    applyMasterRange();
  }
  indexText_ = text;
  indexByFieldNames_ = byFieldNames;
  if (Active()) Resync(TResyncMode{});
}

void TKuraTable::SetIndexName(const std::string& value) { setIndex(value, false); }

// An empty value is stored as an empty index name, so clearing either property gives the same
// state, the primary index. Both setters share one text, so setting one replaces the other.
void TKuraTable::SetIndexFieldNames(const std::string& value) { setIndex(value, !value.empty()); }

}  // namespace kura
