// TDataCursor::ExportTable: the cursor's records written as a delimited text file with CR LF line
// ends, String values in double quotes.
#include <algorithm>
#include <cstring>

#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_convert.h"
#include "engine/library/value_buffers.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/remote/remote_codes.h"

namespace kura {

namespace {

// Writes the cursor's records, in cursor order, as lines of text, and returns how many it wrote. A
// remote cursor passes the whole request on instead. Locally, the wanted fields are looked up
// first, then the file is created and the records are read one by one into a shared record buffer.
// Each value is turned into text in a second shared buffer and handed to a writer that gathers
// pieces. The writer must be flushed after the last piece, because nothing else empties it.
constexpr size_t kExportBuffer = 65536;
// A value other than a String becomes a text of at most this many bytes.
constexpr size_t kExportTextSize = 513;

// Collects the file's text and writes it in pieces of less than 64 KB.
class TExportWriter {
 public:
  explicit TExportWriter(TEngineFile& file) : file_(file) { buffer_.reserve(kExportBuffer); }
  // Flushes before the buffer would pass 65535 bytes, so pieces keep their order. With 65000 bytes
  // held, a piece of 600 forces a flush and is then buffered; one of 70000 goes straight to the
  // file.
  void Add(std::string_view piece) {
    if (buffer_.size() + piece.size() > kExportBuffer - 1) Flush();
    if (piece.size() > kExportBuffer - 1) {
      file_.WriteBuffer(piece.data(), static_cast<int64_t>(piece.size()));
      return;
    }
    buffer_.append(piece);
  }
  void Flush() {
    if (!buffer_.empty()) file_.WriteBuffer(buffer_.data(), static_cast<int64_t>(buffer_.size()));
    buffer_.clear();
  }

 private:
  TEngineFile& file_;
  std::string buffer_;
};

}  // namespace

uint32_t TDataCursor::ExportTable(const TTextTransfer& transfer) {
  if (IsRemote()) {
    transferRemote(REQUEST_EXPORTTABLE, transfer);
    return 0;
  }
  if (transfer.fields.empty()) {
    raiseTransfer(KURA_EXPORTERROR, "No fields specified for export data");
  }
  std::vector<const TFieldDescriptor*> columns;
  // The buffer holds the raw value and then its text, so it must fit the larger: at least 521
  // bytes, or 1008 for a field of physical size 1000.
  size_t valueCapacity = kExportTextSize + 8;
  for (const TFieldDescriptor& d : transfer.fields) {
    const TFieldDescriptor& field = FieldValues().FindFieldDefinition(d.name);
    // Keeps the address of the cursor's own definition, not a copy, because fieldArgument may work
    // out the position from it.
    columns.push_back(&field);
    valueCapacity = std::max<size_t>(valueCapacity, field.physicalSize + 8u);
  }

  TEngineFile file(GetSession().Engine().FileServices(), transfer.fileName, false);
  file.CreateFile();
  TExportWriter writer(file);
  std::vector<uint8_t> record(recordSize_, 0);
  std::vector<uint8_t> value(valueCapacity, 0);
  const std::string delimiter(1, transfer.delimiter);

  // A null or a BLOB gives an empty text, while an empty String gives two quotes, so the two stay
  // distinct in the file.
  const auto valueText = [&](const TFieldDescriptor& field) -> std::string {
    bool isNull = true;
    std::fill(value.begin(), value.end(), 0);
    GetFieldValue(fieldArgument(field), record.data(), isNull, value.data());
    if (isNull || field.type == edtBlob) return {};
    const char* chars = reinterpret_cast<const char*>(value.data());
    bool converted = true;
    switch (field.type) {
      case edtString: {
        std::string quoted = "\"";
        for (const char* p = chars; *p != 0; ++p) {
          quoted += *p;
          // A quote inside the value is doubled: a"b is written as "a""b".
          if (*p == '"') quoted += '"';
        }
        return quoted + "\"";
      }
      case edtFloat:
      case edtBcd:
        converted =
            NumberValueToText(value.data(), value.size(), field.type, transfer.decimalSeparator);
        break;
      case edtDate:
      case edtTime:
      case edtTimestamp:
        converted = DateTimeValueToFormatText(value.data(), value.size(), field.type,
                                              transfer.dateFormat, transfer.timeFormat);
        break;
      default:
        converted = ConvertFieldValue(field.type, field.physicalSize, field.physicalScale,
                                      edtString, kExportTextSize, 0, value.data(), value.size());
        break;
    }
    if (!converted) raiseTransfer(KURA_EXPORTERROR, "Error exporting data value", field.name);
    return std::string(chars, strnlen(chars, value.size()));
  };

  SetToBegin();
  const uint32_t count = GetRecordCount();
  int lastPercent = 0;
  uint32_t n = 0;
  for (;; ++n) {
    // Pass 0 writes only the header and reads the first record; pass n writes the record that the
    // pass before it read. With two records the third pass writes the second, its read fails, and
    // n is 2. An empty table returns 0.
    if (n == 0 && transfer.headerLine) {
      for (size_t i = 0; i < columns.size(); ++i) {
        writer.Add(columns[i]->name);
        writer.Add(i + 1 < columns.size() ? delimiter : "\r\n");
      }
    }
    if (n >= 1) {
      for (size_t i = 0; i < columns.size(); ++i) {
        writer.Add(valueText(*columns[i]));
        writer.Add(i + 1 < columns.size() ? delimiter : "\r\n");
      }
      if (count > 0) {
        // Widened to 64 bits, as n * 100 would overflow 32 bits from about 43 million records.
        stepProgress(static_cast<int>(static_cast<uint64_t>(n) * 100 / count), lastPercent);
      }
    }
    if (GetNextRecord(record.data()) != 0) break;
  }
  writer.Flush();
  if (lastPercent < 100) ReportProgress(100);
  return n;
}

}  // namespace kura
