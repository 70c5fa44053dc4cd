/*
 * Turns the field table and the opening parameters into the list of input fields, checks what was
 * typed into them, and builds the one statement that stores the record. Control choices made in
 * EntryFields steer the later steps: BuildEntrySave picks the way a value is written from the
 * field's name and its control together. Fields and values are matched by index, so both lists
 * must keep the order EntryFields gave. The remaining functions form display and spoken texts,
 * find items by access key, and read or change the width lists, one item per zoom level. Nothing
 * here keeps state between calls.
 */
#include "app/core/record_entry.h"

#include <algorithm>
#include <climits>

#include "app/core/comma_lists.h"
#include "app/core/date_helpers.h"
#include "app/core/section_texts.h"
#include "app/core/string_helpers.h"
#include "app/core/text_lines.h"

namespace kiwa {
namespace {

bool Holds(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

inline const char* const kDateError = "日付入力エラー";
inline const char* const kTimeError = "時間は0時0分から23時59分までにして下さい";
inline const char* const kNumberError = "数値は半角の数字だけで入力して下さい";

// An optional minus sign and 1 to 9 digits: an integer the column takes whole. Anything else
// (letters, commas, blanks, an assignment) is no number.
bool ParseInteger(const std::string& text, int64_t& value) {
  // A lone "-" leaves no digits and is refused like an empty text. The limit of 9 digits keeps
  // std::stoll from overflowing and lets callers narrow the result to int32_t without loss. On
  // failure value is left untouched.
  size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  const size_t digits = text.size() - start;
  if (digits == 0 || digits > 9) return false;
  if (!IsAllDigits(text.substr(start))) return false;
  value = std::stoll(text);
  return true;
}

// Joins all digits of the name, wherever they stand: "slistn12" gives "12".
std::string DigitsOfName(const std::string& name) {
  std::string digits;
  for (char c : name) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

}  // namespace

TEntryParams ParseEntryParams(const std::string& formParam) {
  TEntryParams params;
  params.command = ReadSectionValue(formParam, "設定", "命令", "");
  int64_t number = 0;
  // A missing or malformed number leaves the member at its default 0, so a bad id or date is not
  // reported here.
  if (ParseInteger(ReadSectionValue(formParam, "設定", "id", "0"), number)) params.id = number;
  if (ParseInteger(ReadSectionValue(formParam, "設定", "日付", "0"), number)) {
    params.date = static_cast<int32_t>(number);
  }
  return params;
}

std::string EntryParamsText(const std::string& command, int64_t id, int32_t date) {
  return "[設定]\r\n命令=" + command + "\r\nid=" + std::to_string(id) +
         "\r\n日付=" + std::to_string(date);
}

bool IsTimeField(const std::string& fieldName) { return Holds(fieldName, "gikoku"); }
bool IsDateField(const std::string& fieldName) {
  return Holds(fieldName, "timeline") || Holds(fieldName, "hizuke");
}
bool IsNumberField(const std::string& fieldName) { return Holds(fieldName, "num"); }

std::vector<TEntryField> EntryFields(const Gdat& table) {
  std::vector<TEntryField> fields;
  for (const mmc& entry : table) {
    // Fields without the input flag get no entry at all, so an index into the result is not an
    // index into table.
    if (!entry.input) continue;
    TEntryField field;
    field.fieldName = entry.fieldName;
    field.label = entry.shownName.empty() ? entry.defaultName : entry.shownName;
    const std::string& kind = entry.kind;
    // The search accepts a kind that is a part of "EN", that is "E", "N" or "EN". An empty kind
    // would be found in any text, so it is ruled out first.
    if (!kind.empty() && std::string("EN").find(kind) != std::string::npos) {
      field.control = TEntryControl::kEdit;
      // Kind "EN" does not count as digits only; a time field does, whatever its edit kind. Four
      // characters are enough for an hhnn time.
      const bool digitsOnly = kind == "N" || IsTimeField(entry.fieldName);
      field.maxLength = digitsOnly ? 4 : 250;
      field.ime = !digitsOnly && entry.ime;
      field.readOnly = EqualsIgnoringCase(entry.fieldName, "idno");
    } else if (kind == "M") {
      field.control = TEntryControl::kMemo;
      field.ime = entry.ime;
    } else if (kind == "C") {
      field.control = TEntryControl::kCombo;
      // The list number comes from the field name alone, so renaming a drop-down field also
      // changes the list it is tied to.
      field.listNo = DigitsToInt(DigitsOfName(entry.fieldName));
    } else if (kind == "H") {
      field.control = TEntryControl::kCheck;
    }
    // A field of another kind is still added, with control kNone, so that its label can be shown;
    // BuildEntrySave skips it.
    fields.push_back(field);
  }
  return fields;
}

TFieldCheck CheckEntryField(const std::string& fieldName, const std::string& text) {
  TFieldCheck check;
  check.text = text;
  // The date test comes first, so a name that holds both a date part and "gikoku" is checked as a
  // date.
  if (IsDateField(fieldName)) {
    // Only the record's own date must be there; another date field may stay empty.
    if (text.empty() && !Holds(fieldName, "timeline")) return check;
    // An empty timeline becomes 0 and is refused by the same test as an unreadable date.
    const int32_t date = text.empty() ? 0 : TextToDateIntFree(text);
    if (date <= 0) {
      check.ok = false;
      check.message = kDateError;
      return check;
    }
    check.text = FormatDateInt(date, "年月日");
    check.spoken = check.text;
  } else if (IsTimeField(fieldName)) {
    if (text.empty()) return check;
    if (!IsTimeTextValid(text)) {
      check.ok = false;
      check.message = kTimeError;
      return check;
    }
    // The typed text goes through its integer form, so different spellings of one time are spoken
    // alike. Unlike a date, the text in the control is not rewritten.
    check.spoken = TimeIntToText(std::to_string(TimeTextToInt(text)));
  }
  return check;
}

TEntrySave BuildEntrySave(const std::vector<TEntryField>& fields,
                          const std::vector<TEntryValue>& values, const TEntryParams& params) {
  TEntrySave save;
  std::vector<std::string> columns;
  std::vector<std::string> sqlValues;
  bool hasTimeline = false;
  // Parameters gathered from earlier fields are dropped, so a refused result carries nothing that
  // could be run; sql is still empty because it is built only after the loop.
  auto refuse = [&](size_t index, const std::string& message) {
    save.ok = false;
    save.refusedField = index;
    save.message = message;
    save.paramNames.clear();
    save.paramValues.clear();
    return save;
  };
  // Stops at the shorter list, so a field without a matching value is left out of the statement.
  for (size_t i = 0; i < fields.size() && i < values.size(); ++i) {
    const TEntryField& field = fields[i];
    const TEntryValue& value = values[i];
    const std::string& name = field.fieldName;
    if (EqualsIgnoringCase(name, "idno") || field.control == TEntryControl::kNone) continue;
    std::string sqlValue;
    // The control is tested as well as the name: a drop-down list whose name holds "hizuke" is
    // stored by the list branch below.
    if (IsDateField(name) && field.control == TEntryControl::kEdit) {
      const TFieldCheck check = CheckEntryField(name, value.text);
      if (!check.ok) return refuse(i, check.message);
      // "null" can arise only for date fields other than timeline, since the check above has
      // already refused an empty timeline.
      sqlValue = value.text.empty() ? "null" : std::to_string(TextToDateIntFree(value.text));
      if (Holds(name, "timeline")) hasTimeline = true;
    } else if (IsTimeField(name) && field.control == TEntryControl::kEdit) {
      const TFieldCheck check = CheckEntryField(name, value.text);
      if (!check.ok) return refuse(i, check.message);
      sqlValue = value.text.empty() ? "null" : std::to_string(TimeTextToInt(value.text));
    } else if (IsNumberField(name) && field.control == TEntryControl::kEdit) {
      // An empty number field is stored as 0, not as null as with dates and times. "-12" is stored
      // as -12, while "1,000" is refused because of the comma.
      int64_t number = 0;
      if (!value.text.empty() && !ParseInteger(value.text, number)) return refuse(i, kNumberError);
      sqlValue = std::to_string(number);
    } else if (field.control == TEntryControl::kCombo) {
      // Lists named "slistn" store the id of the chosen item; other lists store its text, which
      // must be quoted because it stands in the statement itself.
      sqlValue = Holds(name, "slistn") ? std::to_string(value.itemId) : QuotedText(value.text);
    } else if (field.control == TEntryControl::kCheck) {
      sqlValue = value.checked ? "true" : "false";
    } else {
      // Memos and plain edits put only a placeholder in the statement. The name and the text are
      // added together, so paramNames and paramValues stay in the same order.
      sqlValue = ":" + name;
      save.paramNames += (save.paramNames.empty() ? "" : ",") + name;
      save.paramValues.push_back(value.text);
    }
    columns.push_back(name);
    sqlValues.push_back(sqlValue);
  }
  if (params.IsAdd()) {
    // Without a timeline input field the new record would have no date, so the date from the
    // opening parameters is used.
    if (!hasTimeline) {
      columns.insert(columns.begin(), "timeline");
      sqlValues.insert(sqlValues.begin(), std::to_string(params.date));
    }
    std::string columnList;
    std::string valueList;
    for (size_t i = 0; i < columns.size(); ++i) {
      columnList += columns[i] + ",";
      valueList += sqlValues[i] + ", ";
    }
    // Each column and value ends with a comma, which the fixed last column copychk closes. With
    // timeline alone and date D this gives "(timeline, copychk) VALUES (D, false)".
    save.sql = "INSERT INTO yotei_t (" + columnList + " copychk) VALUES (" + valueList + "false)";
  } else {
    std::string assignments;
    for (size_t i = 0; i < columns.size(); ++i) {
      assignments += (i == 0 ? "" : ",") + columns[i] + "=" + sqlValues[i];
    }
    // With no column to write, SET would be empty and the statement invalid; assigning copychk to
    // itself keeps it valid and changes nothing.
    if (assignments.empty()) assignments = "copychk=copychk";
    save.sql = "UPDATE yotei_t SET " + assignments + " WHERE idno=" + std::to_string(params.id);
  }
  save.ok = true;
  return save;
}

std::string EntrySelectSql(const std::vector<TEntryField>& fields, int64_t id) {
  std::string list;
  for (const TEntryField& field : fields) list += (list.empty() ? "" : ",") + field.fieldName;
  // A SELECT needs at least one column, so idno stands in when there are no input fields.
  if (list.empty()) list = "idno";
  return "SELECT " + list + " FROM yotei_t WHERE idno=" + std::to_string(id);
}

std::string EntryDisplayText(const std::string& fieldName, const std::string& stored) {
  if (!IsDateField(fieldName) || stored.empty()) return stored;
  int64_t date = 0;
  // Texts that are no integer of at most 9 digits, and numbers of 0 or less, are shown as stored,
  // without trying to format them.
  if (!ParseInteger(stored, date) || date <= 0) return stored;
  try {
    return FormatDateInt(date, "年月日");
  } catch (...) {
    return stored;  // a stored number that names no day is shown as it is
  }
}

TFocusSpeech EntryFocusSpeech(const std::string& command, const TEntryField& field,
                              const std::string& text, bool viewMode) {
  TFocusSpeech speech;
  speech.caption = command + " " + field.label;
  const bool choice =
      field.control == TEntryControl::kCombo || field.control == TEntryControl::kCheck;
  std::string shown = text;
  // A half-typed or invalid time is spoken as it stands; only a valid one is turned into words.
  if (IsTimeField(field.fieldName) && !text.empty() && IsTimeTextValid(text)) {
    shown = TimeIntToText(std::to_string(TimeTextToInt(text)));
  }
  // View mode goes before the control type, as nothing can be entered there. Editing a text field
  // 件名 holding 会議 under 訂正 is spoken as "訂正 件名の 文字入力 会議".
  const std::string middle = viewMode ? " " : (choice ? "の 選択 " : "の 文字入力 ");
  speech.spoken = speech.caption + middle + shown;
  return speech;
}

int ComboJumpIndex(const std::vector<std::string>& keys, int current, const std::string& ch) {
  const int count = static_cast<int>(keys.size());
  if (count == 0 || ch.empty()) return -1;
  // Without a valid current item there is nothing to start after, so the search runs from the top.
  if (current < 0 || current >= count) {
    for (int i = 0; i < count; ++i) {
      if (keys[static_cast<size_t>(i)] == ch) return i;
    }
    return -1;
  }
  // The loop below leaves out the current item and would make no step with a single item, so that
  // item is tested here.
  if (count == 1) return keys[0] == ch ? 0 : -1;
  for (int step = 1; step < count; ++step) {
    // With 4 items and current 2 the order is 3, 0, 1. Pressing the same key again thus moves on
    // through the items that share it.
    const int i = (current + step) % count;
    if (keys[static_cast<size_t>(i)] == ch) return i;
  }
  return -1;
}

std::string InputWidthKind(const std::string& fieldName) {
  // The order decides for names that hold several parts: one with both "slistn" and "num" takes
  // the list width.
  if (Holds(fieldName, "slistn") || fieldName == "select") return "slistn";
  if (Holds(fieldName, "num")) return "num";
  if (Holds(fieldName, "koumoku")) return "koumoku";
  if (Holds(fieldName, "gikoku")) return "gikoku";
  return fieldName;
}

int ControlWidthOf(const std::string& fieldName, const std::string& widthText, int zoomLevel) {
  const std::string list = ReadSectionValue(widthText, "入力幅", InputWidthKind(fieldName), "");
  int width = 0;
  try {
    // Zoom levels count from 1, like the items of a comma list. A missing kind gives an empty list
    // here.
    width = DigitsToInt(GetCommaItem(list, zoomLevel));
  } catch (...) {
    width = 0;  // a damaged width list gives the default
  }
  return width > 0 ? width : 60;
}

std::string InputWidthWord(const std::string& kind, const std::string& caption) {
  // Kinds shared by several fields need a common word; any other kind is the name of a single
  // field, whose own caption fits.
  if (kind == "koumoku") return "項目の幅";
  if (kind == "num") return "数値の幅";
  if (kind == "gikoku") return "時刻の幅";
  if (kind == "slistn") return "分類の幅";
  return caption;
}

std::string Memo2WithInputWidth(const std::string& memo2, const std::string& kind, int zoomLevel,
                                int width) {
  std::vector<std::string> lines = SplitLines(ReadBlock(memo2, "入力用", "[]"));
  auto line = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return NamePart(l) == kind; });
  std::string list = line == lines.end() ? "" : ValuePart(*line);
  // A line with an empty value is treated like a missing one.
  if (list.empty()) list = "60,60,60,60,60,60,60,60";
  while (CommaCount(list) < zoomLevel) list += ",60";
  // The list is long enough by now for the item to exist: "50,70" at level 4 with width 80 is
  // filled to "50,70,60,60" and becomes "50,70,60,80".
  list = ReplaceSepItem(list, ",", std::to_string(width), zoomLevel);
  if (line == lines.end()) {
    lines.push_back(kind + "=" + list);
  } else {
    *line = kind + "=" + list;
  }
  // JoinLinesEnded ends the last line too, so "[END]" stands on a line of its own, as ReadBlock
  // needs to find it.
  return WriteBlock(memo2, "入力用", "[]", "[入力用]\r\n" + JoinLinesEnded(lines) + "[END]");
}

}  // namespace kiwa
