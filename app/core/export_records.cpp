/*
 * Turns records into CSV or TEXT and writes them as numbered files. ExportRecords passes the
 * grid's checked ids and the shared ExportColumns to ExportRecordIds, which reads one record after
 * another and collects finished texts in memory. WriteExportFiles then checks every text, makes
 * the folder and finds all names before it writes the first file. Columns, captions and values are
 * matched by position, so the three must be built from the same filtered list.
 */
#include "app/core/export_records.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "app/core/AD4PF.h"
#include "app/core/app_errors.h"
#include "app/core/basic_settings.h"
#include "app/core/date_helpers.h"
#include "app/core/field_table.h"
#include "app/core/file_helpers.h"
#include "app/core/record_ops.h"
#include "app/core/select_lists.h"
#include "app/core/string_helpers.h"
#include "app/core/ui.h"
#include "platform/codepage/codepage.h"
#include "platform/os_file_info.h"
#include "platform/shell/shell_folders.h"

namespace kiwa {

namespace {

const char* const kLineBreak = "\r\n";

bool NameHolds(const std::string& name, const char* part) {
  return name.find(part) != std::string::npos;
}

// The date of a stored date value; 0 for Null or a text too long for a date.
int32_t ExportDateOf(const std::string& value) {
  const std::string digits = DigitsOnly(value);
  // Eight digits at most also keep the number within int32_t: "20250301" gives 20250301, while a
  // ninth digit could overflow.
  return digits.size() > 8 ? 0 : StrToInt(digits);
}

// A stored date as "2025年 3月 1日"; a value that names no day as it stands, so that a damaged
// record cannot stop the export of the others.
std::string ExportDateText(const std::string& value) {
  try {
    return FormatDateInt(ExportDateOf(value), "年月日");
  } catch (const EConvertError&) {
    return value;
  }
}

// The text of the selection-list entry a "slistn" field's value names: the list is the digits of
// the field's name, the entry id the digits of the value.
std::string ExportListText(const std::string& fieldName, const std::string& value) {
  const std::string idDigits = DigitsOnly(value);
  // An id of five or more digits becomes 1000, which the lookup below refuses, so StrToInt is not
  // given an overlong number. For a field slistn12 with the value 5, entry 5 of list 12 is read.
  const int id = idDigits.size() > 4 ? 1000 : StrToInt(idDigits);
  if (id == 0) return "登録なし";
  const std::string listDigits = DigitsOnly(fieldName);
  std::string text;
  if (id < 1000 && listDigits.size() <= 2) SelectListText(StrToInt(listDigits), id, text);
  return text;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    // Only ASCII capitals change; the bytes of multi-byte UTF-8 characters lie outside this range
    // and stay whole.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The marked columns whose names may stand in a statement.
TExportColumns WrittenColumns(const TExportColumns& columns) {
  TExportColumns written;
  for (const TExportColumn& column : columns) {
    // The name goes unquoted into the SELECT of ExportRecordIds. A column refused here is left out
    // silently, from the header as well as from the values, so the two stay aligned.
    if (column.marked && IsPlainColumnName(column.fieldName)) written.push_back(column);
  }
  return written;
}

// Throws EInOutError naming the first character of text that Shift-JIS cannot hold, before any
// file is written, so that an export never stops halfway through its files.
void CheckShiftJis(const std::string& text) {
  try {
    // The converted text is thrown away; the call serves only as a test that throws.
    kura::Utf8ToCp932(text);
  } catch (const kura::ECodePageError& e) {
    // Offset is held to the text's size because substr throws beyond it. The end then moves over
    // the UTF-8 continuation bytes (10xxxxxx), so a three-byte character at offset 6 gives the
    // range 6 to 9 and is shown whole in the message.
    const size_t start = std::min(e.Offset(), text.size());
    size_t end = start + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    throw EInOutError("「" + text.substr(start, end - start) +
                          "」はShift-JISで書けない文字のため、何も書き出しませんでした。",
                      EILSEQ);
  }
}

}  // namespace

TExportColumns ExportColumns;

TExportColumns ExportColumnsOf(const TGridColumnSet& columns) {
  TExportColumns result;
  for (const mmc& column : columns.columns) result.push_back({column.fieldName, column.shownName});
  return result;
}

std::string CsvQuoted(const std::string& value) {
  std::string quoted = "\"";
  for (char c : value) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string ExportCsvValue(const std::string& fieldName, const std::string& value) {
  // The tests look for a part of the name and the first that fits decides, so a name holding both
  // "num" and "gikoku" is written as a number. ExportTextLine treats the same kinds of field and
  // has to be kept in step.
  if (NameHolds(fieldName, "num")) {
    // A number needs no quotes; anything else found there must not split the line.
    return value.find_first_of(",\"\r\n") == std::string::npos ? value : CsvQuoted(value);
  }
  if (fieldName == "timeline") return CsvQuoted(ExportDateText(value));
  if (NameHolds(fieldName, "gikoku")) return CsvQuoted(TimeIntToText(value));
  if (NameHolds(fieldName, "slistn")) return CsvQuoted(ExportListText(fieldName, value));
  return CsvQuoted(value);
}

std::string ExportTextLine(const std::string& fieldName, const std::string& caption,
                           const std::string& value) {
  if (fieldName == "timeline") return "";
  if (NameHolds(fieldName, "gikoku")) return caption + " : " + TimeIntToText(value);
  if (NameHolds(fieldName, "slistn")) return caption + " : " + ExportListText(fieldName, value);
  if (fieldName == "memo1") return "***" + caption + "***" + kLineBreak + value;
  return caption + " : " + value;
}

std::string ExportTextBlock(const TExportColumns& columns, const std::vector<std::string>& values,
                            const std::string& dateCaption, int32_t date) {
  std::string lines;
  size_t index = 0;
  for (const TExportColumn& column : columns) {
    if (!column.marked) continue;
    const std::string value = index < values.size() ? values[index] : "";
    // Counts marked columns only, as values has no place for the others: with the marks yes, no,
    // yes the third column takes values[1]. It is raised before timeline is skipped, because
    // timeline has a value too.
    ++index;
    if (column.fieldName == "timeline") continue;
    lines +=
        (lines.empty() ? "" : kLineBreak) + ExportTextLine(column.fieldName, column.caption, value);
  }
  return dateCaption + " :" + ExportDateText(std::to_string(date)) + "(" + WeekdayName(date) + ")" +
         kLineBreak + lines;
}

std::string ExportFolder(bool csv) {
  return WithTrailingBackslash(TextOutputFolder) + "KIWA3TEXT\\" + (csv ? "CSV" : "TEXT") + "\\" +
         std::to_string(TodayInt);
}

std::vector<std::string> FreeExportNames(const std::string& folder, const std::string& prefix,
                                         const std::string& extension, size_t count) {
  std::set<std::string> taken;
  for (const std::string& name : kura::ListFolderNames(folder, true, true)) {
    // Folded to lower case on both sides, so an existing "001.CSV" also blocks "001.csv".
    taken.insert(AsciiLower(name));
  }
  std::vector<std::string> names;
  // Gaps are filled first: with 001 and 003 taken and a count of 2, the answer is 002 and 004.
  for (int number = 1; number <= 999 && names.size() < count; ++number) {
    std::string digits = std::to_string(number);
    // The loop's limit of 999 keeps digits at three characters or fewer; a longer one would make 3
    // - size() wrap round to a huge count. 7 becomes "007".
    const std::string name = prefix + std::string(3 - digits.size(), '0') + digits + extension;
    if (taken.count(AsciiLower(name)) == 0) names.push_back(folder + "\\" + name);
  }
  return names;
}

std::vector<std::string> WriteExportFiles(bool csv, const std::string& mode,
                                          const std::vector<std::string>& texts) {
  if (texts.empty()) return {};
  // All texts are tested before the folder is made, so a refused character in the last one leaves
  // nothing behind.
  for (const std::string& text : texts) CheckShiftJis(text);
  const std::string folder = ExportFolder(csv);
  ForceFolder(folder);
  if (!kura::FolderExists(folder)) {
    throw EInOutError("書き出し先フォルダ " + folder + " を作れませんでした。", errno);
  }
  const std::vector<std::string> names =
      FreeExportNames(folder, csv ? "" : mode + "_", csv ? ".csv" : ".txt", texts.size());
  // Decided for the whole export before the first write, so a set of files is not cut short for
  // want of numbers.
  if (names.size() < texts.size()) {
    ShowBox(
        "書き出し先フォルダ " + folder +
        " では、ファイル番号001～999の空きが足りないため、何も書き出しませんでした。不要なファイ"
        "ルを移すか削除してから、もう一度書き出してください。");
    return {};
  }
  for (size_t i = 0; i < texts.size(); ++i) WriteTextFile(names[i], texts[i]);
  return names;
}

std::vector<std::string> ExportRecordIds(const std::vector<int64_t>& ids,
                                         const TExportColumns& columns, bool csv,
                                         const std::string& mode) {
  // The mode matters for TEXT only; a CSV export ignores it.
  if (!csv && mode != kExportEachMode && mode != kExportJoinedMode) return {};
  const TExportColumns written = WrittenColumns(columns);
  std::string fieldList;
  std::string header;
  // Three sources, the later ones stronger: the fixed word 日付, the defined name of timeline, and
  // the caption of a timeline column among those written.
  std::string dateCaption = IfEmptyStr(teiginamesyutoku("timeline"), "日付");
  for (const TExportColumn& column : written) {
    fieldList += (fieldList.empty() ? "" : ",") + column.fieldName;
    header += (header.empty() ? "" : ",") + CsvQuoted(column.caption);
    if (column.fieldName == "timeline") dateCaption = column.caption;
  }
  // The record's date heads its TEXT block also when the date is not among the columns.
  fieldList += (fieldList.empty() ? "" : ",") + std::string("timeline");

  std::vector<std::string> texts;
  std::string csvText = header;
  for (int64_t id : ids) {
    std::vector<std::string> values;
    AD4->SQLStrsitei_Syutoku(
        "SELECT " + fieldList + " FROM yotei_t WHERE idno=" + std::to_string(id), fieldList,
        values);
    if (values.empty()) continue;  // the record is gone
    if (csv) {
      std::string line;
      // Runs over written, not values, because values has one item more: the timeline added last
      // to the field list. The TEXT branch takes its date from that item with values.back().
      for (size_t i = 0; i < written.size(); ++i) {
        line += (i == 0 ? "" : ",") + ExportCsvValue(written[i].fieldName, values[i]);
      }
      csvText += kLineBreak + line;
    } else {
      const std::string block =
          ExportTextBlock(written, values, dateCaption, ExportDateOf(values.back()));
      // In the joined mode only the first block opens a text; later ones are added to it, the two
      // line breaks making the empty line between records.
      if (mode == kExportEachMode || texts.empty()) {
        texts.push_back(block);
      } else {
        texts.back() += std::string(kLineBreak) + kLineBreak + block;
      }
    }
  }
  // Added after the loop and without a condition, so the header line alone still makes a file.
  // TEXT without records leaves texts empty, and WriteExportFiles then returns before touching the
  // folder.
  if (csv) texts.push_back(csvText);
  return WriteExportFiles(csv, mode, texts);
}

std::vector<std::string> ExportRecords(const TMainGrid& grid, bool csv, const std::string& mode) {
  return ExportRecordIds(CheckedRecordIds(grid), ExportColumns, csv, mode);
}

}  // namespace kiwa
