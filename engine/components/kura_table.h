// TKuraTable: the table component. It opens an engine cursor on one table (TableName) of the
// database its DatabaseName and SessionName bind, and adds what a program does with a table as a
// whole: choosing the index (IndexName or IndexFieldNames), ranges and master/detail links, field
// and index definitions read without opening, whether the table exists, deleting, verifying,
// repairing and upgrading it, importing, exporting and streaming its records.
//
// Definitions: FieldDefs and IndexDefs carry the engine's attributes (kura_defs.h). They are
// filled on demand from the engine (an open cursor, else one made for the reading) and marked not
// updated on every property change. A change made by the program switches StoreDefs on; the
// component's own filling does not. FieldDefs hides the framework's list of the same name, which
// TDataSet::FieldDefs() still reaches.
//
// Whole-table calls on a closed table (DeleteTable, VerifyTable, RepairTable, UpgradeTable) need a
// closed dataset (the framework's open-dataset error) and open the table exclusively for the call,
// so they fail with the engine's error while another session has it open. Import, export and
// streams use the open cursor, or one opened for the call. Every call gives back its cursor and
// its hold on the database also when it fails.
//
// Sections: kura_table.cpp (names, opening, definitions, the index), kura_table_links.cpp
// (ranges, master and detail, the saved filter state), kura_table_maintenance.cpp (whole-table
// calls, import, export, streams).
//
// Not thread-safe: used from the thread that uses the components.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/kura_db_dataset.h"
#include "engine/components/kura_defs.h"

namespace kura {

class TDataSource;
class TMasterDataLink;

class TKuraTable : public TKuraDBDataSet {
 public:
  explicit TKuraTable(TComponent* owner);
  ~TKuraTable() override;

  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}

  // ---- Names ----
  const std::string& TableName() const { return tableName_; }
  // "/" becomes "\". A different name needs a closed dataset. A name holding a path (":" or "\")
  // is split: its folder, with the trailing "\", becomes DatabaseName and the rest TableName.
  void SetTableName(const std::string& name);

  // ---- Access ----
  bool Exclusive() const { return exclusive_; }
  // A change needs a closed dataset.
  void SetExclusive(bool value);
  // Also true after the engine opened the table read-only on its own.
  bool ReadOnly() const { return readOnly_; }
  // A change needs a closed dataset.
  void SetReadOnly(bool value);

  // ---- Definitions ----
  bool StoreDefs() const { return storeDefs_; }
  void SetStoreDefs(bool value) { storeDefs_ = value; }
  TKuraFieldDefs& FieldDefs() { return *fieldDefs_; }
  TKuraIndexDefs& IndexDefs() { return *indexDefs_; }
  // Fills IndexDefs from the engine unless they are marked updated: slot 0 (ixPrimary) and every
  // secondary index with its options, fields, descending fields, compression and key statistics.
  void UpdateIndexDefs() override;

  // ---- The index ----
  // Each reads empty unless the index was chosen that way.
  std::string IndexName() const { return indexByFieldNames_ ? std::string() : indexText_; }
  std::string IndexFieldNames() const { return indexByFieldNames_ ? indexText_ : std::string(); }
  // On an open table the index changes at once: its range is removed, the master range applied
  // again and the window resynchronised around the current record. "" is the primary index.
  void SetIndexName(const std::string& value);
  // The index whose fields start with value (names separated by ";"); none raises
  // "項目 '%s' のインデックスを持っていません" (when the table opens, for a closed one).
  void SetIndexFieldNames(const std::string& value);

  // ---- Ranges ----
  // The range start or end key is edited through the index fields (dsSetKey) until ApplyRange,
  // Post or Cancel. A start never set gives no lower bound, an end never set no upper bound.
  void SetRangeStart();
  void SetRangeEnd();
  // Hands changed range keys to the cursor and goes to the first record.
  void ApplyRange();
  // Removes the range and resynchronises around the current record.
  void CancelRange();

  // ---- Master and detail ----
  TDataSource* MasterSource() const;
  // A source that leads back to this table raises "Circular data links are not allowed".
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const;
  void SetMasterFields(const std::string& value);
  TDataSource* GetDataSource() const override { return MasterSource(); }
  // The master's fields of MasterFields and this table's fields of the index that links them
  // (IndexName, else IndexFieldNames, else the primary index); both empty without a master.
  void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);

  // ---- The table as a whole ----
  // An open table exists; an empty name does not; else the engine is asked.
  bool Exists();
  void DeleteTable();
  // True when nothing was found wrong. Log lines reach OnVerifyLog only when it is assigned.
  bool VerifyTable();
  // True when nothing was found wrong (before the repair).
  bool RepairTable(bool forceIndexRebuild = false);
  // Converts a table of an older format into the current one.
  void UpgradeTable();
  void ImportTable(const std::string& fileName, char delimiter, bool withHeaders,
                   const TStrings* fieldNames, const std::string& dateFormat,
                   const std::string& timeFormat, char decimalSeparator) override;
  void ExportTable(const std::string& fileName, char delimiter, bool withHeaders,
                   const TStrings* fieldNames, const std::string& dateFormat,
                   const std::string& timeFormat, char decimalSeparator) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

  // ---- Framework ----
  void SaveFilterState() override;
  void RestoreFilterState() override;
  void DataEvent(TDataEvent event, intptr_t info) override;

 protected:
  TDataCursor* CreateCursor() override;
  void CursorOpened() override;
  // Reads the field definitions from the engine without opening the dataset.
  void InitFieldDefs() override;
  void AddFieldDesc(const TFieldDescription& description) override;
  void ClearFieldDefs() override;
  bool GetCanModify() override;
  void DoOnNewRecord() override;
  void Notification(TComponent* component, TOperation operation) override;

  // A cursor on TableName with the given exclusive flag and the read-only flag of ReadOnly,
  // opened when asked; a failure frees it.
  TDataCursor* CreateEngineCursor(bool open, bool exclusive);
  // Closes and frees cursor unless it is none or the dataset's own; cursor becomes nullptr.
  void FreeEngineCursor(TDataCursor*& cursor);

 private:
  // The index name text resolves to ("" for the primary index).
  std::string resolveIndex(const std::string& text, bool byFieldNames);
  void setIndex(const std::string& text, bool byFieldNames);
  void applyMasterRange();
  void masterChanged();
  void masterDisabled();
  void defChanged();
  // The dataset's cursor, or the one being opened for it.
  TDataCursor* availableCursor() const;
  // Runs work on a cursor made for it (CreateEngineCursor), freed afterwards.
  void withEngineCursor(bool open, bool exclusive, const std::function<void(TDataCursor&)>& work);
  // Runs work on the available cursor, or on one opened (not exclusively) for the call, holding
  // DB flag flag for it.
  void withCursor(int flag, const std::function<void(TDataCursor&)>& work);
  // Runs work on an exclusive, unopened cursor of the closed table, holding DB flag 3.
  void withMaintenanceCursor(const std::function<void(TDataCursor&)>& work);

  bool storeDefs_ = false;
  bool fillingFieldDefs_ = false;
  bool fillingIndexDefs_ = false;
  std::unique_ptr<TKuraFieldDefs> fieldDefs_;
  std::unique_ptr<TKuraIndexDefs> indexDefs_;
  std::unique_ptr<TMasterDataLink> masterLink_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool indexByFieldNames_ = false;
  std::string tableName_;
  std::string indexText_;
  std::string savedMasterFields_;
  TDataSource* savedMasterSource_ = nullptr;
  // The cursor CreateCursor is opening, before the dataset takes it.
  TDataCursor* openingCursor_ = nullptr;
};

}  // namespace kura
