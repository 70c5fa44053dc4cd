// TKuraDataSet: import and export of delimited text files, table streams.
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <vector>

#include "engine/components/kura_dataset.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/framework_texts.h"
#include "platform/dataset/memory_stream.h"
#include "platform/dataset/string_list.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

namespace {

// The most columns one import or export names.
constexpr size_t kMaxTransferFields = 1023;

// The transfer of fileName with the file's settings; no fields yet.
TTextTransfer textTransfer(const std::string& fileName, char delimiter, bool withHeaders,
                           const std::string& dateFormat, const std::string& timeFormat,
                           char decimalSeparator, bool reportProgress) {
  TTextTransfer transfer;
  transfer.fileName = fileName;
  transfer.delimiter = delimiter;
  transfer.headerLine = withHeaders;
  transfer.dateFormat = dateFormat;
  transfer.timeFormat = timeFormat;
  transfer.decimalSeparator = decimalSeparator;
  transfer.reportProgress = reportProgress;
  return transfer;
}

void checkFieldCount(const TTextTransfer& transfer, const TDataSet* dataSet) {
  // Exactly 1023 fields pass and 1024 raise the error. The dataset serves only as the source named
  // with the error.
  if (transfer.fields.size() > kMaxTransferFields) {
    DatabaseErrorFmt("Too many fields for import or export: %s (at most 1023)",
                     {std::to_string(transfer.fields.size())}, dataSet);
  }
}

}  // namespace

// ---- On the dataset's own cursor ----

void TKuraDataSet::ImportTable(const std::string& fileName, char delimiter, bool withHeaders,
                               const TStrings* fieldNames, const std::string& dateFormat,
                               const std::string& timeFormat, char decimalSeparator) {
  // Must come first: the next line dereferences cursor_, which an inactive dataset need not have.
  // The three methods below follow the same pattern.
  CheckActive();
  ImportCursorTable(*cursor_, fileName, delimiter, withHeaders, fieldNames, dateFormat, timeFormat,
                    decimalSeparator);
}

void TKuraDataSet::ExportTable(const std::string& fileName, char delimiter, bool withHeaders,
                               const TStrings* fieldNames, const std::string& dateFormat,
                               const std::string& timeFormat, char decimalSeparator) {
  CheckActive();
  ExportCursorTable(*cursor_, fileName, delimiter, withHeaders, fieldNames, dateFormat, timeFormat,
                    decimalSeparator);
}

void TKuraDataSet::LoadFromStream(TStream& stream) {
  CheckActive();
  LoadCursorFromStream(*cursor_, stream);
}

void TKuraDataSet::SaveToStream(TStream& stream) {
  CheckActive();
  SaveCursorToStream(*cursor_, stream);
}

// ---- On a given cursor ----

void TKuraDataSet::runTransfer(bool resync, const std::function<void()>& work) {
  // Read once before the work starts, so the steps afterwards are decided by the state at entry.
  // An inactive dataset can still run a transfer on a cursor handed to it; the steps that realign
  // the dataset are then skipped.
  const bool active = Active();
  if (active) CheckBrowseMode();
  // The framework follows the cursor again, also after a failure (records appended before it
  // stay); a failure of that step then goes to the exception handler, the first error on.
  auto inStep = [&] {
    if (!active) return;
    CursorPosChanged();
    UpdateCursorPos();
    // Import and load can change the rows, so the window is read again. Export and save pass false
    // and only get the cursor position back.
    if (resync) Resync(TResyncMode());
  };
  try {
    work();
  } catch (...) {
    try {
      inStep();
    } catch (const std::exception& error) {
      InternalHandleException(error);
    }
    throw;
  }
  // After successful work there is no earlier error to protect, so a failure of this step goes
  // straight to the caller.
  inStep();
}

void TKuraDataSet::ImportCursorTable(TDataCursor& cursor, const std::string& fileName,
                                     char delimiter, bool withHeaders, const TStrings* fieldNames,
                                     const std::string& dateFormat, const std::string& timeFormat,
                                     char decimalSeparator) {
  // The settings are captured by reference, which holds because runTransfer calls the work before
  // it returns.
  runTransfer(true, [&] {
    TTextTransfer transfer = textTransfer(fileName, delimiter, withHeaders, dateFormat, timeFormat,
                                          decimalSeparator, static_cast<bool>(OnImportProgress));
    // With headers the file's first line names the columns.
    if (!withHeaders && fieldNames == nullptr) transfer.fields = cursor.CursorFields();
    // The entries stand in the order of the file's columns. Names "ID", "Unknown", "City" give
    // three entries with the middle one blank, so "City" still meets the third column; dropping
    // the unknown name would shift it to the second. With a header line fieldNames is not used at
    // all.
    if (!withHeaders && fieldNames != nullptr) {
      // A name the table does not have skips its column: an entry without a name.
      for (size_t i = 0; i < fieldNames->Count(); ++i) {
        const std::string& name = fieldNames->Get(i);
        transfer.fields.push_back(cursor.FieldValues().FieldNameExists(name)
                                      ? cursor.FieldValues().FindFieldDefinition(name)
                                      : TFieldDescriptor{});
      }
    }
    // The count is checked before the cursor is touched, so a list that is too long fails without
    // a record being imported.
    checkFieldCount(transfer, this);
    // The callback gets this dataset as its owner and passes progress on to the event. Whether
    // progress is reported at all was settled above by reportProgress, which is true only with a
    // handler assigned.
    cursor.SetProgressCallback(this, &ProgressAdapter<&TKuraDataSet::OnImportProgress>);
    cursor.ImportTable(transfer);
  });
}

void TKuraDataSet::ExportCursorTable(TDataCursor& cursor, const std::string& fileName,
                                     char delimiter, bool withHeaders, const TStrings* fieldNames,
                                     const std::string& dateFormat, const std::string& timeFormat,
                                     char decimalSeparator) {
  runTransfer(false, [&] {
    TTextTransfer transfer = textTransfer(fileName, delimiter, withHeaders, dateFormat, timeFormat,
                                          decimalSeparator, static_cast<bool>(OnExportProgress));
    // Unlike the import, the choice of fields does not depend on withHeaders. Without a list all
    // columns of the cursor go out; with one, the named fields go out in the order of the list.
    if (fieldNames == nullptr) {
      transfer.fields = cursor.CursorFields();
    } else {
      // Every named field must exist (9985 naming it).
      for (size_t i = 0; i < fieldNames->Count(); ++i) {
        transfer.fields.push_back(cursor.FieldValues().FindFieldDefinition(fieldNames->Get(i)));
      }
    }
    checkFieldCount(transfer, this);
    cursor.SetProgressCallback(this, &ProgressAdapter<&TKuraDataSet::OnExportProgress>);
    cursor.ExportTable(transfer);
  });
}

void TKuraDataSet::LoadCursorFromStream(TDataCursor& cursor, TStream& stream) {
  runTransfer(true, [&] {
    const int64_t size = stream.Size();
    // The size is checked before it is converted for the allocation. Where size_t has 32 bits, a
    // stream of 5,000,000,000 bytes would otherwise wrap to a much smaller block and be read only
    // in part.
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<size_t>::max()) {
      throw EStreamError(std::string(SReadError));
    }
    std::vector<uint8_t> block(static_cast<size_t>(size));
    // The whole stream is loaded from its start, wherever the caller left its position.
    stream.SetPosition(0);
    stream.ReadBuffer(block.data(), block.size());
    cursor.SetProgressCallback(this, &ProgressAdapter<&TKuraDataSet::OnLoadFromStreamProgress>);
    // The cursor is called only once the complete block has been read, so a read error leaves the
    // table as it was.
    cursor.LoadFromStream(block.data(), block.size(), 0,
                          static_cast<bool>(OnLoadFromStreamProgress));
  });
}

void TKuraDataSet::SaveCursorToStream(TDataCursor& cursor, TStream& stream) {
  runTransfer(false, [&] {
    cursor.SetProgressCallback(this, &ProgressAdapter<&TKuraDataSet::OnSaveToStreamProgress>);
    // The block is built completely before the stream is emptied, so a failure in the cursor
    // leaves the stream's old content in place.
    const std::vector<uint8_t> block =
        cursor.SaveToStream(0, static_cast<bool>(OnSaveToStreamProgress));
    // Emptying the stream first keeps no tail of older data: 40 new bytes written over 100 old
    // ones would otherwise leave 60 stale bytes at the end.
    stream.SetSize(0);
    stream.SetPosition(0);
    stream.WriteBuffer(block.data(), block.size());
  });
}

}  // namespace kura
