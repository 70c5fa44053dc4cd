// TDataCursor::ImportTable: the lines of a delimited text file appended as records, and the
// helpers that import, export and the table streams share.
#include <algorithm>
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/exp_convert.h"
#include "engine/library/import_parser.h"
#include "engine/library/utf8_chars.h"
#include "engine/library/value_buffers.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/remote/remote_codes.h"

namespace kura {

namespace {

// Reads a text file through a 64 KB window and turns its lines into records. A parser walks the
// window token by token: a value is converted and set in the current record, a delimiter moves to
// the next column, and a line end appends the record and starts a fresh one. The parser points
// into the window, so each refill moves the unread rest to the front and restarts the parser
// there. Refills happen only between lines. The columns come from the caller's list or, if
// requested, from the header line.
constexpr size_t kImportChunk = 65536;
// A header line names at most this many columns.
constexpr size_t kMaxImportColumns = 1024;
// Import values are cut to this many bytes before they are converted.
constexpr size_t kMaxImportValue = 512;

}  // namespace

// Gives the field's own number or its position counted from 1, found by address: the third element
// lies 2 past the start and gives 3. The reference must therefore point into CursorFields(); a
// copy would give a meaningless position.
int TDataCursor::fieldArgument(const TFieldDescriptor& field) const {
  if (fieldValues_->FieldsByNumber()) return field.number;
  return static_cast<int>(&field - CursorFields().data()) + 1;
}

// Adds the cursor's table and database names, so callers supply only what is particular to the
// failure.
void TDataCursor::raiseTransfer(uint16_t code, const std::string& message,
                                const std::string& fieldName) const {
  TErrorContext context;
  context.errorCode = code;
  context.tableName = GetDisplayName();
  context.databaseName = GetDatabaseName();
  context.fieldName = fieldName;
  context.message = message;
  EngineRaiseError(context);
}

uint32_t TDataCursor::ImportTable(const TTextTransfer& transfer) {
  if (IsRemote()) {
    transferRemote(REQUEST_IMPORTTABLE, transfer);
    return 0;
  }
  TImportParser parser(this);
  parser.Delimiter = transfer.delimiter;
  parser.ErrorCode = KURA_IMPORTERROR;
  parser.TableName = GetDisplayName();
  parser.ReadObject = "import data";
  const char delimiter = transfer.delimiter;
  // Line ends and the zero byte already have a meaning in the token loop, and double quotes
  // enclose String values in exported files.
  if (delimiter == 0 || delimiter == ' ' || delimiter == '\r' || delimiter == '\n' ||
      delimiter == '"' || delimiter == '\'') {
    raiseTransfer(KURA_IMPORTERROR, "Invalid delimiter for import data");
  }

  TEngineFile file(GetSession().Engine().FileServices(), transfer.fileName, false);
  file.SetExclusive(true);
  file.SetReadOnly(true);
  file.Open();
  const int64_t fileSize = file.Size();

  // The columns' fields, as the cursor defines them (a caller's definition names the field; its
  // layout is the cursor's own). nullptr skips a column.
  std::vector<const TFieldDescriptor*> columns;
  for (const TFieldDescriptor& d : transfer.fields) {
    // A skipped column keeps its place so that later ones still match: with the fields A, unnamed
    // and C, the third value of a line goes to C.
    columns.push_back(d.name.empty() ? nullptr : &FieldValues().FindFieldDefinition(d.name));
  }
  bool header = transfer.headerLine;
  // The names in the header line replace the caller's list.
  if (header) columns.clear();

  // The extra byte is never read into, so the text ends in a zero even when the window is full.
  std::vector<char> text(kImportChunk + 1, 0);
  std::vector<uint8_t> record(recordSize_, 0);
  size_t valueCapacity = 520;
  for (const TFieldDescriptor& d : CursorFields()) {
    valueCapacity = std::max<size_t>(valueCapacity, d.physicalSize + 8u);
  }
  std::vector<uint8_t> value(valueCapacity, 0);
  // A field that gets no value from its line keeps what InitRecord put there.
  InitRecord(record.data());

  size_t length = 0;  // bytes of text held in the buffer
  int64_t bytesRead = 0;
  bool atEnd = false;
  int lastPercent = 0;
  bool reported100 = false;
  int32_t lineNo = 1;
  // Moves the unread rest (from keep) to the start and fills the buffer up from the file.
  const auto fill = [&](size_t keep) {
    // With 65536 bytes held and keep at 65000, the last 536 move to the front and up to 65000 new
    // ones follow. The clearing after the move removes old text that the parser would otherwise
    // read again after a short read.
    std::memmove(text.data(), text.data() + keep, length - keep);
    length -= keep;
    std::memset(text.data() + length, 0, text.size() - length);
    const int64_t wanted = static_cast<int64_t>(kImportChunk - length);
    const int64_t got = wanted > 0 ? file.ReadBuffer(text.data() + length, wanted, true) : 0;
    // A full window asks for nothing and so does not count as the end of the file; a line that
    // fills it is then refused at the end-of-text token.
    if (got < wanted) atEnd = true;
    length += static_cast<size_t>(got);
    bytesRead += got;
    if (fileSize > 0) {
      stepProgress(static_cast<int>(bytesRead * 100 / fileSize), lastPercent);
      reported100 = lastPercent >= 100;
    }
    parser.SetLine(text.data());
    // The line count outlives the refill, so errors name the line of the file, not of the window.
    parser.LineNo = lineNo;
    parser.NextToken();
  };
  fill(0);
  if (transfer.fields.empty() && !header) parser.Error("No fields specified");

  uint32_t appended = 0;
  size_t column = 0;
  bool lineUsed = false;
  const auto append = [&] {
    AppendRecord(record.data(), false, true);
    ++appended;
  };
  for (;;) {
    // Every path back to here must have loaded the next token already, either through NextToken or
    // through fill.
    const uint8_t token = parser.TokenType;
    if (token == TImportParser::kCarriageReturn || token == TImportParser::kLineFeed) {
      // Windows files end their lines with CR LF, Linux files with a lone LF.
      if (token == TImportParser::kCarriageReturn &&
          parser.NextToken() != TImportParser::kLineFeed) {
        parser.ErrorMissingChar('\n');
      }
      // An empty line appends nothing, but a line with just a delimiter counts as used and gives a
      // record.
      if (lineUsed) {
        if (!header) append();
      } else if (header) {
        parser.Error("No fields specified");
      }
      header = false;
      InitRecord(record.data());
      column = 0;
      lineUsed = false;
      parser.NextLine();
      lineNo = parser.LineNo;
      const size_t rest = static_cast<size_t>(parser.Cur - text.data());
      // Parsing goes on in the window only if the rest holds a line feed or the file has no more
      // to give; otherwise a value could be cut at the window's end.
      if (atEnd || std::memchr(parser.Cur, '\n', length - rest) != nullptr) {
        parser.NextToken();
      } else {
        fill(rest);
      }
      continue;
    }
    if (token == TImportParser::kEndOfText) {
      // A zero byte inside the text, or a line longer than the buffer.
      if (!atEnd || parser.Cur != text.data() + length) parser.ErrorInvalid();
      // The last line needs no line end to be appended.
      if (lineUsed && !header) append();
      break;
    }
    lineUsed = true;
    if (token == static_cast<uint8_t>(delimiter)) {
      // Empty values give no token of their own: in a,,c the column goes from 0 to 2 before c, and
      // column 1 is left as initialised.
      ++column;
    } else if (header) {
      if (column >= kMaxImportColumns) parser.Error("Too many fields in the header line");
      // Columns without a name in the header are filled with nullptr and so are skipped in the
      // lines below.
      if (columns.size() <= column) columns.resize(column + 1, nullptr);
      columns[column] = &FieldValues().FindFieldDefinition(parser.TokenString());
    } else {
      // Checked only when a value turns up, so a line may have fewer values than columns, or end
      // in a surplus delimiter.
      if (column >= columns.size()) parser.Error("Invalid number of fields");
      if (const TFieldDescriptor* field = columns[column]; field != nullptr) {
        std::string valueText = parser.TokenString();
        valueText.resize(Utf8CutLength(valueText, kMaxImportValue));
        std::fill(value.begin(), value.end(), 0);
        // The buffer has at least 520 bytes and was just zeroed, so the cut text stays
        // zero-terminated. The conversion then replaces it in place with the field's binary value.
        std::memcpy(value.data(), valueText.data(), valueText.size());
        bool converted = true;
        switch (field->type) {
          case edtBlob:
            // The text for a BLOB column is read but not stored: SetFieldValue gets no data for
            // it.
            break;
          case edtFloat:
          case edtBcd:
            converted = TextToNumberValue(value.data(), value.size(), field->type,
                                          field->physicalScale, transfer.decimalSeparator);
            break;
          case edtDate:
          case edtTime:
          case edtTimestamp:
            converted = FormatTextToDateTimeValue(value.data(), value.size(), field->type,
                                                  transfer.dateFormat, transfer.timeFormat);
            break;
          default:
            // The source size of 513 counts the closing zero after the longest text of 512 bytes.
            converted = ConvertFieldValue(edtString, kMaxImportValue + 1, 0, field->type,
                                          field->physicalSize, field->physicalScale, value.data(),
                                          value.size());
            break;
        }
        if (!converted) parser.ErrorInvalid();
        SetFieldValue(fieldArgument(*field), record.data(), true, false,
                      field->type == edtBlob ? nullptr : value.data());
      }
    }
    parser.NextToken();
  }
  // Covers an empty file, for which fill reports no progress.
  if (!reported100) ReportProgress(100);
  return appended;
}

}  // namespace kura
