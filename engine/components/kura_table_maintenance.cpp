// TKuraTable: whether the table exists, deleting, verifying, repairing and upgrading it, import,
// export and streams.
#include "engine/components/kura_table.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"

namespace kura {

// An open table answers at once and an empty name is never looked up; only a closed, named table
// is asked of the engine.
bool TKuraTable::Exists() {
  if (Active()) return true;
  if (tableName_.empty()) return false;
  bool exists = false;
  WithDBFlag(kDBFlagMaintenance, [&] { exists = EngineDatabase().TableExists(tableName_); });
  return exists;
}

// Shared path of delete, verify, repair and upgrade. The table must be closed, which is checked
// before the maintenance flag is set or a cursor opened; the work then runs wholly inside that
// flag. The cursor belongs to this call, so work must not keep the reference.
void TKuraTable::withMaintenanceCursor(const std::function<void(TDataCursor&)>& work) {
  CheckInactive();
  WithDBFlag(kDBFlagMaintenance, [&] { withEngineCursor(false, true, work); });
}

void TKuraTable::DeleteTable() {
  withMaintenanceCursor([](TDataCursor& cursor) { cursor.DeleteTable(); });
}

// Runs the same engine routine as RepairTable, with its first argument true instead of false and
// no forced index rebuild. The lambda writes the verdict into the local captured by reference, as
// the cursor helper itself returns nothing.
bool TKuraTable::VerifyTable() {
  bool intact = false;
  withMaintenanceCursor([&](TDataCursor& cursor) {
    // The adapters are instantiated with event members of TKuraDataSet, so the object is handed
    // over as a pointer to that base class.
    cursor.SetStatusCallback(static_cast<TKuraDataSet*>(this),
                             &SteppedProgressAdapter<&TKuraDataSet::OnVerifyProgress>);
    cursor.SetLogCallback(static_cast<TKuraDataSet*>(this),
                          &LogAdapter<&TKuraDataSet::OnVerifyLog>);
    // The two bool conversions tell the engine whether progress and log handlers are assigned; the
    // callbacks themselves are installed either way.
    intact = cursor.RepairTable(true, false, bool(OnVerifyProgress), bool(OnVerifyLog), false);
  });
  return intact;
}

bool TKuraTable::RepairTable(bool forceIndexRebuild) {
  bool intact = false;
  withMaintenanceCursor([&](TDataCursor& cursor) {
    cursor.SetStatusCallback(static_cast<TKuraDataSet*>(this),
                             &SteppedProgressAdapter<&TKuraDataSet::OnRepairProgress>);
    cursor.SetLogCallback(static_cast<TKuraDataSet*>(this),
                          &LogAdapter<&TKuraDataSet::OnRepairLog>);
    // The caller's forceIndexRebuild goes through unchanged. The flags here come from the repair
    // handlers, so handlers assigned for verifying are not called during a repair.
    intact = cursor.RepairTable(false, false, bool(OnRepairProgress), bool(OnRepairLog),
                                forceIndexRebuild);
  });
  return intact;
}

// Follows the pattern of verify and repair with its own pair of events, but yields no verdict to
// return.
void TKuraTable::UpgradeTable() {
  withMaintenanceCursor([&](TDataCursor& cursor) {
    cursor.SetStatusCallback(static_cast<TKuraDataSet*>(this),
                             &SteppedProgressAdapter<&TKuraDataSet::OnUpgradeProgress>);
    cursor.SetLogCallback(static_cast<TKuraDataSet*>(this),
                          &LogAdapter<&TKuraDataSet::OnUpgradeLog>);
    cursor.UpgradeTable(bool(OnUpgradeProgress), bool(OnUpgradeLog));
  });
}

// ---- Import, export, streams: on the open cursor, or one opened for the call ----

void TKuraTable::ImportTable(const std::string& fileName, char delimiter, bool withHeaders,
                             const TStrings* fieldNames, const std::string& dateFormat,
                             const std::string& timeFormat, char decimalSeparator) {
  // Goes through withCursor rather than withMaintenanceCursor, as the table need not be closed for
  // this.
  withCursor(kDBFlagMaintenance, [&](TDataCursor& cursor) {
    ImportCursorTable(cursor, fileName, delimiter, withHeaders, fieldNames, dateFormat, timeFormat,
                      decimalSeparator);
  });
}

void TKuraTable::ExportTable(const std::string& fileName, char delimiter, bool withHeaders,
                             const TStrings* fieldNames, const std::string& dateFormat,
                             const std::string& timeFormat, char decimalSeparator) {
  withCursor(kDBFlagMaintenance, [&](TDataCursor& cursor) {
    ExportCursorTable(cursor, fileName, delimiter, withHeaders, fieldNames, dateFormat, timeFormat,
                      decimalSeparator);
  });
}

void TKuraTable::LoadFromStream(TStream& stream) {
  withCursor(kDBFlagMaintenance,
             [&](TDataCursor& cursor) { LoadCursorFromStream(cursor, stream); });
}

void TKuraTable::SaveToStream(TStream& stream) {
  // The stream is only borrowed by reference for the call and remains the caller's.
  withCursor(kDBFlagMaintenance, [&](TDataCursor& cursor) { SaveCursorToStream(cursor, stream); });
}

}  // namespace kura
