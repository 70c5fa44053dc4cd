// The rules of the record entry window, without the GUI toolkit: its parameters, which control each
// input field gets, the spoken texts, the checks of dates, times and numbers, the statement that
// stores the record, the access-key jump in a drop-down list and the input widths.
//
// Every value that reaches a statement is checked or quoted here: number fields give an integer,
// time fields an hhnn integer or NULL, date fields a date integer, selection lists an id or a
// quoted text, free texts travel as parameters. A text that is none of what its field takes is
// refused with a message before anything is written.
//
// Pure functions (the date texts read today's year from Clock()); thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/field_table.h"

namespace kiwa {

// The parameters the main window opens the window with ([設定] 命令, id, 日付).
struct TEntryParams {
  std::string command;  // "追加", "訂正" or "閲覧"
  int64_t id = 0;
  int32_t date = 0;
  bool IsView() const { return command == "閲覧"; }
  bool IsAdd() const { return command == "追加"; }
};

TEntryParams ParseEntryParams(const std::string& formParam);
// "[設定]" CRLF "命令=" command CRLF "id=" id CRLF "日付=" date.
std::string EntryParamsText(const std::string& command, int64_t id, int32_t date);

enum class TEntryControl { kEdit, kMemo, kCombo, kCheck, kNone };

// One input field of the window and its control.
struct TEntryField {
  std::string fieldName;
  std::string label;  // 名称, else 規定
  TEntryControl control = TEntryControl::kNone;
  int maxLength = 250;    // edits
  bool ime = false;       // the input method is on in the control
  bool readOnly = false;  // idno
  int listNo = 0;         // drop-down lists: the selection list (the digits of the name)
};

// The input fields of table (the 入力 flag) in stored order with their controls: kinds "E", "N"
// and "EN" an edit (at most 4 characters for "N" and time fields, else 250; the input method off
// for "N" and time fields, else by the IME flag; idno read-only), "M" a memo, "C" a drop-down
// list, "H" a check box, others no control (only the label).
std::vector<TEntryField> EntryFields(const Gdat& table);

// Field name tests as the window makes them.
bool IsTimeField(const std::string& fieldName);    // holds "gikoku"
bool IsDateField(const std::string& fieldName);    // holds "timeline" or "hizuke"
bool IsNumberField(const std::string& fieldName);  // holds "num"

// The value of one field as the window holds it when saving.
struct TEntryValue {
  std::string text;      // edits and memos: the text; lists: the chosen item's text
  int64_t itemId = 0;    // lists: the chosen item's id
  bool checked = false;  // check boxes
};

// What a date or time field's check gives when the user leaves it (or presses Enter).
struct TFieldCheck {
  bool ok = true;
  std::string message;  // the box when not ok
  std::string text;     // the control's new text (a date rewritten in the "年月日" form)
  std::string spoken;   // the value in words
};

// Date fields: a date (an empty text passes only in fields other than timeline); time fields: an
// empty text or a time of 0:00 to 23:59 in one of the forms IsTimeTextValid takes. Other fields
// pass unchanged with nothing to say.
TFieldCheck CheckEntryField(const std::string& fieldName, const std::string& text);

// The statement that stores the record, or the field that refused it.
struct TEntrySave {
  bool ok = false;
  size_t refusedField = 0;  // index into the fields when not ok
  std::string message;      // the box when not ok
  std::string sql;
  std::string paramNames;  // comma list
  std::vector<std::string> paramValues;
};

// Builds the INSERT (add) or UPDATE (edit) of yotei_t from the fields and their values (same
// order). Add: timeline goes in front with the date parameter when it is no input field; copychk
// false. idno is never written.
TEntrySave BuildEntrySave(const std::vector<TEntryField>& fields,
                          const std::vector<TEntryValue>& values, const TEntryParams& params);

// The statement that reads the record's input fields.
std::string EntrySelectSql(const std::vector<TEntryField>& fields, int64_t id);
// The text a field shows for a stored value (dates in the "年月日" form, others as they are).
std::string EntryDisplayText(const std::string& fieldName, const std::string& stored);

// The spoken text and the caption when a control gets the focus.
struct TFocusSpeech {
  std::string caption;
  std::string spoken;
};
// text is the control's text (the chosen item's for lists, the check word for check boxes).
TFocusSpeech EntryFocusSpeech(const std::string& command, const TEntryField& field,
                              const std::string& text, bool viewMode);

// The index of the item that the access key ch selects: the first of the items after current,
// wrapping from the last to the first, whose key is ch. The current item is tested only when it is
// the only item; with current -1 every item is tested once. -1 when none has that key.
int ComboJumpIndex(const std::vector<std::string>& keys, int current, const std::string& ch);

// The kind of width a field takes in [入力幅]: "slistn" (names holding "slistn" and "select"),
// "num", "koumoku", "gikoku", else the name itself.
std::string InputWidthKind(const std::string& fieldName);
// Item zoomLevel of the kind's list in [入力幅] of widthText as digits; 60 when that gives 0.
int ControlWidthOf(const std::string& fieldName, const std::string& widthText, int zoomLevel);
// The caption word of the width dialog: "項目の幅", "数値の幅", "時刻の幅", "分類の幅", else
// caption.
std::string InputWidthWord(const std::string& kind, const std::string& caption);
// memo2 with item zoomLevel of the kind's list in its block [入力用] set to width (a missing list
// starts as eight 60s; a missing block is added).
std::string Memo2WithInputWidth(const std::string& memo2, const std::string& kind, int zoomLevel,
                                int width);

}  // namespace kiwa
