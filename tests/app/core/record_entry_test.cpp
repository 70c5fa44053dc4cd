/*
 * Pins the path of a record entry from field definitions to SQL. ParseFieldDefinitions and
 * EntryFields turn definition text into input fields, and BuildEntrySave joins these with a list
 * of values in the same order to give an INSERT, an UPDATE or a refusal. The list position is the
 * sole link between a field and its value, so the definitions, Values() and the case tables must
 * change together. Further tests cover the check and speech on leaving or entering a field, the
 * key jump in combo boxes, and the stored input widths.
 */
#include "app/core/record_entry.h"

#include <gtest/gtest.h>

#include "app/core/input_widths.h"

namespace kiwa {
namespace {

// The repository's field definitions, with kinds N and H and a field without input.
const char* kDefinitions =
    "[1]\r\n"
    "timeline=規定=日付,名称=,IME=0,入力=1,co=E\r\n"
    "gikoku1=規定=開始時刻,名称=,IME=1,入力=1,co=E\r\n"
    "koumoku1=規定=予定,名称=行事,IME=1,入力=1,co=E\r\n"
    "slistn1=規定=分類,名称=,IME=0,入力=1,co=C\r\n"
    "slistn2=規定=分類2,名称=,IME=0,入力=0,co=C\r\n"
    "num1=規定=金額,名称=,IME=1,入力=1,co=N\r\n"
    "hizuke1=規定=期限,名称=,IME=0,入力=1,co=E\r\n"
    "chk1=規定=済み,名称=,IME=0,入力=1,co=H\r\n"
    "memo1=規定=メモ,名称=,IME=1,入力=1,co=M\r\n"
    "[END]\r\n";

// Nine definitions give eight fields, because slistn2 has 入力=0 and is dropped. Indexes in the
// tests count after that drop: num1 is 4 and chk1 is 6.
std::vector<TEntryField> Fields(const char* definitions = kDefinitions) {
  return EntryFields(ParseFieldDefinitions(definitions, "1"));
}

// The label is 名称 when it is filled and the 規定 name otherwise, so koumoku1 shows 行事 and not 予定.
// The control follows co: C gives a combo, H a check box, M a memo, and E and N an edit.
TEST(RecordEntry, ParametersAndControlsOfTheInputFields) {
  const TEntryParams params = ParseEntryParams(EntryParamsText("訂正", 42, 20250301));
  EXPECT_EQ(params.command, "訂正");
  EXPECT_EQ(params.id, 42);
  EXPECT_EQ(params.date, 20250301);
  EXPECT_FALSE(params.IsAdd() || params.IsView());

  const std::vector<TEntryField> fields = Fields();
  struct Case {
    const char* name;
    const char* label;
    TEntryControl control;
    int maxLength;
    bool ime;
    int listNo;
  };
  // The definitions of gikoku1 and num1 both say IME=1, yet the field turns it off and takes at
  // most 4 characters. listNo is the number at the end of an slistn name and 0 for the other
  // fields.
  const Case cases[] = {
      {"timeline", "日付", TEntryControl::kEdit, 250, false, 0},
      {"gikoku1", "開始時刻", TEntryControl::kEdit, 4, false, 0},  // time: no input method
      {"koumoku1", "行事", TEntryControl::kEdit, 250, true, 0},
      {"slistn1", "分類", TEntryControl::kCombo, 250, false, 1},
      {"num1", "金額", TEntryControl::kEdit, 4, false, 0},
      {"hizuke1", "期限", TEntryControl::kEdit, 250, false, 0},
      {"chk1", "済み", TEntryControl::kCheck, 250, false, 0},
      {"memo1", "メモ", TEntryControl::kMemo, 250, true, 0},
  };
  // This must stop the test on a mismatch, since the loop indexes cases by the field's position
  // and would run past the array.
  ASSERT_EQ(fields.size(), std::size(cases));  // slistn2 is no input field
  for (size_t i = 0; i < fields.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(fields[i].fieldName, c.name);
    EXPECT_EQ(fields[i].label, c.label) << c.name;
    EXPECT_EQ(fields[i].control, c.control) << c.name;
    EXPECT_EQ(fields[i].maxLength, c.maxLength) << c.name;
    EXPECT_EQ(fields[i].ime, c.ime) << c.name;
    EXPECT_EQ(fields[i].listNo, c.listNo) << c.name;
  }
}

// Values in the order of Fields().
std::vector<TEntryValue> Values(const std::string& time, const std::string& number) {
  // One entry for each of the eight fields. A combo is read from itemId, a check box from checked,
  // the rest from text; the members not set here keep their defaults.
  std::vector<TEntryValue> values(8);
  values[0].text = "2025年 3月 1日";
  values[1].text = time;
  // The quotes show why free text travels as a parameter: they never reach the statement and need
  // no escaping there.
  values[2].text = "会議 'A'";
  values[3].itemId = 3;
  values[4].text = number;
  values[5].text = "";
  values[6].checked = true;
  values[7].text = "持ち物";
  return values;
}

TEST(RecordEntry, AddAndEditStatements) {
  TEntryParams add = ParseEntryParams(EntryParamsText("追加", 0, 20250301));
  TEntrySave save = BuildEntrySave(Fields(), Values("", ""), add);
  ASSERT_TRUE(save.ok);
  // An empty time is NULL, an empty number 0, free texts and the memo are parameters.
  EXPECT_EQ(save.sql,
            "INSERT INTO yotei_t (timeline,gikoku1,koumoku1,slistn1,num1,hizuke1,chk1,memo1, "
            "copychk) VALUES (20250301, null, :koumoku1, 3, 0, null, true, :memo1, false)");
  // Names and values are paired by position, so both lists must keep the field order.
  EXPECT_EQ(save.paramNames, "koumoku1,memo1");
  EXPECT_EQ(save.paramValues, (std::vector<std::string>{"会議 'A'", "持ち物"}));

  TEntryParams edit = ParseEntryParams(EntryParamsText("訂正", 17, 20250301));
  // 9時30分 is stored as the number 930, and the minus sign of -1200 is kept. Unlike the INSERT, the
  // UPDATE leaves copychk alone and picks its row by the id from the parameters.
  save = BuildEntrySave(Fields(), Values("9時30分", "-1200"), edit);
  ASSERT_TRUE(save.ok);
  EXPECT_EQ(save.sql,
            "UPDATE yotei_t SET timeline=20250301,gikoku1=930,koumoku1=:koumoku1,slistn1=3,"
            "num1=-1200,hizuke1=null,chk1=true,memo1=:memo1 WHERE idno=17");

  // Without timeline among the input fields the date parameter still goes into the row.
  const char* withoutDate = "[1]\r\nkoumoku1=規定=予定,入力=1,co=E\r\n[END]\r\n";
  std::vector<TEntryValue> one(1);
  one[0].text = "x";
  save = BuildEntrySave(Fields(withoutDate), one, add);
  EXPECT_EQ(save.sql,
            "INSERT INTO yotei_t (timeline,koumoku1, copychk) VALUES (20250301, :koumoku1, false)");
}

// Times and numbers stand in the statement as bare text, not as parameters, so a comma let through
// would add a column or value of its own. This is why "1,D" is refused as firmly as "12a".
TEST(RecordEntry, TextsThatAFieldDoesNotTakeAreRefused) {
  const TEntryParams add = ParseEntryParams(EntryParamsText("追加", 0, 20250301));
  struct Case {
    size_t field;
    const char* text;
    const char* message;
  };
  // 2400 fails on the hour and 960 on the minute, being 9 hours 60 minutes. An empty date is
  // refused for timeline (field 0), while hizuke1 (field 5) may stay empty and becomes null.
  const Case cases[] = {
      {0, "2023/2/29", "日付入力エラー"},
      {0, "", "日付入力エラー"},
      {1, "2400", "時間は0時0分から23時59分までにして下さい"},
      {1, "960", "時間は0時0分から23時59分までにして下さい"},
      {1, "1, DELCHK=1", "時間は0時0分から23時59分までにして下さい"},
      {1, "1,D", "時間は0時0分から23時59分までにして下さい"},
      {4, "12a", "数値は半角の数字だけで入力して下さい"},
      {4, "1, DELCHK=1", "数値は半角の数字だけで入力して下さい"},
      {4, "1,D", "数値は半角の数字だけで入力して下さい"},
      {4, "-", "数値は半角の数字だけで入力して下さい"},
      {5, "2025/13/1", "日付入力エラー"},
  };
  for (const Case& c : cases) {
    // Start again from values that BuildEntrySave accepts, so the refusal can come from the one
    // text replaced below.
    std::vector<TEntryValue> values = Values("", "");
    values[c.field].text = c.text;
    const TEntrySave save = BuildEntrySave(Fields(), values, add);
    EXPECT_FALSE(save.ok) << c.text;
    EXPECT_EQ(save.refusedField, c.field) << c.text;
    EXPECT_EQ(save.message, c.message) << c.text;
    EXPECT_TRUE(save.sql.empty()) << c.text;
  }
}

// The field name decides the check: 2400 is refused as a time but is plain text in koumoku1. A
// date is rewritten to its long form, whereas a time keeps the typed text and differs in speech
// alone, 905 being spoken as 9時 5分.
TEST(RecordEntry, LeavingADateOrTimeFieldRewritesAndSpeaksIt) {
  struct Case {
    const char* field;
    const char* text;
    bool ok;
    const char* newText;
    const char* spoken;
  };
  const Case cases[] = {
      {"timeline", "2025/3/1", true, "2025年 3月 1日", "2025年 3月 1日"},
      {"timeline", "", false, "", ""},
      {"hizuke1", "", true, "", ""},
      {"gikoku1", "905", true, "905", "9時 5分"},
      {"gikoku1", "9:30", true, "9:30", "9時30分"},
      {"gikoku1", "", true, "", ""},
      {"gikoku1", "2360", false, "2360", ""},
      {"koumoku1", "2400", true, "2400", ""},
  };
  for (const Case& c : cases) {
    const TFieldCheck check = CheckEntryField(c.field, c.text);
    EXPECT_EQ(check.ok, c.ok) << c.field << " " << c.text;
    // After a refusal the other results are not compared, so newText and spoken in those rows have
    // no effect.
    if (!c.ok) continue;
    EXPECT_EQ(check.text, c.newText) << c.text;
    EXPECT_EQ(check.spoken, c.spoken) << c.text;
  }
}

// While editing, the speech is command, label with の, kind of input, then content; viewing leaves
// out の and the kind. A time is spoken in words, 930 as 9時30分, and an empty one leaves the
// trailing space. The check box's text is passed on with its own blanks, hence the double space.
TEST(RecordEntry, FocusSpeechByKindAndMode) {
  const std::vector<TEntryField> fields = Fields();
  struct Case {
    size_t field;
    const char* text;
    bool view;
    const char* spoken;
  };
  const Case cases[] = {
      {0, "2025年 3月 1日", false, "追加 日付の 文字入力 2025年 3月 1日"},
      {1, "930", false, "追加 開始時刻の 文字入力 9時30分"},
      {1, "", false, "追加 開始時刻の 文字入力 "},
      {3, "登録なし", false, "追加 分類の 選択 登録なし"},
      {6, " ﾁｪｯｸ ", false, "追加 済みの 選択  ﾁｪｯｸ "},
      {7, "持ち物", false, "追加 メモの 文字入力 持ち物"},
      {2, "会議", true, "追加 行事 会議"},
      {3, "仕事", true, "追加 分類 仕事"},
  };
  for (const Case& c : cases) {
    const TFocusSpeech speech = EntryFocusSpeech("追加", fields[c.field], c.text, c.view);
    EXPECT_EQ(speech.spoken, c.spoken);
    // The caption is the same in both modes and carries neither kind nor content.
    EXPECT_EQ(speech.caption, "追加 " + fields[c.field].label);
  }
}

// The search starts behind the current item and wraps. From 3, "あ" passes 4 and 0 and stops at 1.
// With no other match the result is -1, as it is for an empty list.
TEST(RecordEntry, ComboJumpToKey) {
  const std::vector<std::string> keys = {"", "あ", "1", "あ", "b"};
  struct Case {
    std::vector<std::string> keys;
    int current;
    const char* ch;
    int expected;
  };
  const Case cases[] = {
      {keys, 0, "あ", 1}, {keys, 1, "あ", 3}, {keys, 3, "あ", 1},  // alternates, wrapping
      {keys, 2, "1", -1},                                          // the current one not tested
      {keys, -1, "b", 4}, {keys, 4, "z", -1}, {{"x"}, 0, "x", 0},  // one item: tested
      {{}, -1, "x", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComboJumpIndex(c.keys, c.current, c.ch), c.expected) << c.current << c.ch;
  }
}

TEST(RecordEntry, InputWidths) {
  const std::string widths =
      "[入力幅]\r\nkoumoku=200,220,240\r\nnum=80,90\r\ngikoku=60,70\r\nslistn=120,130\r\n";
  struct WidthCase {
    const char* field;
    int level;
    int expected;
  };
  // The trailing number is dropped to find the line, so koumoku2 reads koumoku, and level 3 picks
  // its third width, 240. "select" shares the slistn line, and a field without a line gets 60.
  const WidthCase widthCases[] = {
      {"koumoku2", 3, 240}, {"num1", 2, 90},    {"gikoku2", 1, 60},
      {"slistn4", 2, 130},  {"select", 1, 120}, {"memo1", 1, 60},
  };
  for (const WidthCase& c : widthCases) {
    EXPECT_EQ(ControlWidthOf(c.field, widths, c.level), c.expected) << c.field << c.level;
  }
  EXPECT_EQ(InputWidthKind("url1"), "url1");
  // A known kind has a fixed wording; for others the label passed in comes back.
  EXPECT_EQ(InputWidthWord("gikoku", "x"), "時刻の幅");
  EXPECT_EQ(InputWidthWord("memo1", "メモ"), "メモ");

  const std::string memo2 =
      "{グリッドサイズ}\r\n[入力用]\r\nkoumoku=200,220,240,260,280,300,320,340\r\n"
      "num=80,90,100,110,120,130,140,150\r\n[END]\r\n{END}\r\n";
  struct ChangeCase {
    const char* kind;
    int level;
    int width;
    const char* expectedLine;
  };
  // Level counts from 1: level 3 of num replaces 100 by 95 and leaves the other seven. memo1 has
  // no line yet, so it gets one of eight 60s with 300 in second place.
  const ChangeCase changes[] = {
      {"num", 3, 95, "num=80,90,95,110,120,130,140,150"},
      {"koumoku", 8, 400, "koumoku=200,220,240,260,280,300,320,400"},
      {"memo1", 2, 300, "memo1=60,300,60,60,60,60,60,60"},
  };
  for (const ChangeCase& c : changes) {
    const std::string changed = Memo2WithInputWidth(memo2, c.kind, c.level, c.width);
    // The line breaks around the expected text make it match a whole line, not part of a longer
    // one.
    EXPECT_NE(changed.find(std::string("\r\n") + c.expectedLine + "\r\n"), std::string::npos)
        << changed;
    // Reading the width back through InputWidthsOf proves that writer and reader agree on the
    // block and on the level.
    EXPECT_EQ(ControlWidthOf(c.kind, InputWidthsOf(changed), c.level), c.width);
    EXPECT_NE(changed.find("{グリッドサイズ}"), std::string::npos);
  }
  // Without the block it is added.
  EXPECT_NE(Memo2WithInputWidth("", "num", 1, 70).find("num=70,60,60,60,60,60,60,60"),
            std::string::npos);
}

}  // namespace
}  // namespace kiwa
