/*
 * Moves the view settings between global variables and the [設定] text in this computer's settings
 * row. ViewSettingTable ties a key to the address of its variable, its starting value and its
 * reading rule, and resetting, loading and saving all work from it. Loading resets everything
 * first and then applies the lines it finds, so a key missing from the text has its starting value
 * afterwards. Saving writes the whole block from the current values. A new setting needs an entry
 * in the table and, to be loaded as well, one in kViewMatchOrder.
 */
#include "app/core/view_settings.h"

#include <charconv>
#include <variant>
#include <vector>

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/mm_table.h"
#include "app/core/settings_row.h"
#include "app/core/string_helpers.h"
#include "app/core/text_lines.h"
#include "engine/library/text_scan.h"

namespace kiwa {

// These carry no values here: kViewSettingsReset fills them from the table during static
// initialization. It has to stay below them in the file, because the strings must be constructed
// before they are assigned.
int DateReadMode;
bool ReadBlankCells;
std::string ZoomList;
int ZoomLevel;
int ColorScheme;
bool HideCharacters;
int ViewKind;
int WeekBaseDay;
int YearBaseMonth;
bool MyCalendarOn;
bool TodayScheduleOn;
std::string MainSortField;
std::string SubSortField;
std::string StartPassword;
std::string ClientName;
int EditorNo;
TCarriedViewSettings CarriedViewSettings;

namespace {

// How a value of the block is read.
enum class TViewRead {
  kText,           // as it stands
  kTextOrDefault,  // as it stands; empty gives the entry's empty value
  kNumber,         // a decimal number; anything else gives 0
  kNumberNotZero,  // a number; 0 gives 1
  kNumberOrOne,    // a number; empty gives 1
  kFlag,           // true when the number is 1
  // Written with the block but left alone when a line is read.
  kNotRead,
};

struct TViewSetting {
  const char* key;
  // The pointer type decides how text is converted, while read decides what replaces an unusable
  // text first. The two have to fit, as kFlag does with bool*.
  std::variant<int*, bool*, std::string*> value;
  // Assigned without applying the reading rule, so it may differ from emptyValue: a missing key
  // gives this value, a key with nothing after "=" gives the other.
  const char* initial;  // the value before reading, as it is written
  TViewRead read;
  const char* emptyValue = "";  // kTextOrDefault: what an empty text gives
  // Matters for int settings only: a 0 in the variable is saved as 1.
  bool writeZeroAsOne = false;
};

// The keys in the order of the block.
const std::vector<TViewSetting>& ViewSettingTable() {
  TCarriedViewSettings& c = CarriedViewSettings;
  // Being local, the table is built at its first use, which already happens during static
  // initialization. It holds the addresses of globals, so it sees their current values without
  // being rebuilt.
  static const std::vector<TViewSetting> table = {
      {"日付読み", &DateReadMode, "1", TViewRead::kNumberNotZero},
      {"稼動", &c.kadou, "1", TViewRead::kNumberNotZero},
      {"空白セル読み", &ReadBlankCells, "0", TViewRead::kFlag},
      {"フォント定義", &ZoomList, "20,26,30,50,70,80,90,100", TViewRead::kText},
      {"拡大設定", &ZoomLevel, "1", TViewRead::kNumberNotZero, "", true},
      {"色設定", &ColorScheme, "1", TViewRead::kNumberNotZero, "", true},
      {"文字隠蔽", &HideCharacters, "1", TViewRead::kFlag},
      {"患者簡易抽出", &c.kanjaKanniTyusyutu, "furigana1,tel1,tel2", TViewRead::kTextOrDefault,
       "furigana1;tel1;tel2"},
      {"電話簡易抽出", &c.denwaKanniTyusyutu, "furigana1,tel1,tel2", TViewRead::kTextOrDefault,
       "furigana1;tel1;tel2"},
      {"予定検索設定", &c.yoteiKensaku, "idno;furigana1,tel1,kani", TViewRead::kTextOrDefault,
       "idno,furigana1,tel1,kani"},
      {"予約追加時一覧設定", &c.yoyakuTuikaItiran, "namae1,furigana1,tel1,tel2",
       TViewRead::kTextOrDefault, "idno,furigana1,tel1"},
      {"表示形式", &ViewKind, "1", TViewRead::kNumberNotZero, "", true},
      {"曜日No", &WeekBaseDay, "1", TViewRead::kNumberNotZero},
      {"年間月", &YearBaseMonth, "1", TViewRead::kNumberNotZero, "", true},
      {"マイカレンダー", &MyCalendarOn, "1", TViewRead::kFlag},
      {"画面分割", &c.gamenBunkatu, "1", TViewRead::kFlag},
      {"本日予定表示", &TodayScheduleOn, "1", TViewRead::kFlag},
      {"主ソート", &MainSortField, "", TViewRead::kText},
      {"副ソート", &SubSortField, "", TViewRead::kText},
      {"パスワード", &StartPassword, "", TViewRead::kText},
      {"クライアント名", &ClientName, "", TViewRead::kText},
      {"各クライアントの設定", &c.kakuClient, "", TViewRead::kText},
      {"休診曜日", &c.kyusinYoubi, "0", TViewRead::kNumberOrOne},
      {"抽出一覧選択初期", &c.tyusyutuItiranSyoki, "0", TViewRead::kFlag},
      {"抽出一覧選択ソート", &c.tyusyutuItiranSort, "0", TViewRead::kFlag},
      {"明細領収書・西暦日付チェック", &c.meisaiSeireki, "0", TViewRead::kFlag},
      {"明細領収書・明細チェック", &c.meisaiMeisai, "0", TViewRead::kFlag},
      {"集計表示No", &c.syukeiHyojiNo, "1", TViewRead::kNumberNotZero},
      {"最近の患者選択", &c.saikinKanja, "", TViewRead::kText},
      {"最近の患者選択No", &c.saikinKanjaNo, "0", TViewRead::kNumber},
      {"印刷表示色", &c.insatuHyojiIro, "0", TViewRead::kFlag},
      {"印刷時ダイレクト印刷", &c.insatuDirect, "0", TViewRead::kFlag},
      {"印刷時切り取り線", &c.insatuKiritori, "0", TViewRead::kNotRead},
      {"印刷時印刷初期値", &c.insatuSyokiti, "0", TViewRead::kFlag},
      {"電話ポート", &c.denwaPort, "", TViewRead::kText},
      {"電話タイプ", &c.denwaType, "0", TViewRead::kNumber},
      {"エディタNo", &EditorNo, "1", TViewRead::kNumberNotZero},
  };
  return table;
}

// The order in which a line's key is looked for (the block's order, with a few keys moved), and
// whether the key alone marks the line (else the key followed by "=").
struct TViewMatch {
  const char* key;
  // With the key alone, a line without any "=" is still recognized and counts as having an empty
  // value.
  bool keyAlone;
};
// The first entry found in a line wins, so the order matters when a line contains more than one
// mark. The "=" keeps keys with a common beginning apart: "最近の患者選択No=3" does not contain
// "最近の患者選択=".
constexpr TViewMatch kViewMatchOrder[] = {
    {"日付読み", false},
    {"空白セル読み", false},
    {"稼動", false},
    {"フォント定義", false},
    {"拡大設定", false},
    {"色設定", false},
    {"文字隠蔽", false},
    {"患者簡易抽出", false},
    {"電話簡易抽出", false},
    {"予定検索設定", false},
    {"予約追加時一覧設定", false},
    {"表示形式", false},
    {"曜日No", false},
    {"年間月", false},
    {"マイカレンダー", false},
    {"画面分割", false},
    {"本日予定表示", false},
    {"主ソート", false},
    {"副ソート", false},
    {"クライアント名", false},
    {"パスワード", false},
    {"各クライアントの設定", false},
    {"休診曜日", false},
    {"抽出一覧選択初期", false},
    {"抽出一覧選択ソート", false},
    {"明細領収書・西暦日付チェック", false},
    {"明細領収書・明細チェック", false},
    {"集計表示No", false},
    {"最近の患者選択", false},
    {"最近の患者選択No", false},
    {"印刷表示色", false},
    {"印刷時ダイレクト印刷", false},
    {"印刷時印刷初期値", false},
    {"電話ポート", true},
    {"電話タイプ", true},
    {"エディタNo", true},
};

// A decimal number with optional blanks around it; 0 for anything else.
int ViewNumber(const std::string& text) {
  std::string_view digits = kura::TrimBlanks(text);
  int number = 0;
  auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The whole text must be used up, so "12a" gives 0, as do an empty text, a leading "+" and a
  // number too large for int. A minus sign is accepted.
  if (error != std::errc() || rest != digits.data() + digits.size()) return 0;
  return number;
}

void AssignViewSetting(const TViewSetting& setting, const std::string& text) {
  if (auto* number = std::get_if<int*>(&setting.value)) {
    **number = ViewNumber(text);
  } else if (auto* flag = std::get_if<bool*>(&setting.value)) {
    **flag = ViewNumber(text) == 1;
  } else {
    *std::get<std::string*>(setting.value) = text;
  }
}

// Replaces texts that the rule does not accept, then leaves the conversion to AssignViewSetting.
void ApplyViewLine(const TViewSetting& setting, const std::string& text) {
  switch (setting.read) {
    case TViewRead::kTextOrDefault:
      AssignViewSetting(setting, text.empty() ? setting.emptyValue : text);
      break;
    case TViewRead::kNumberNotZero:
      // "0", an empty text and "abc" all end up as 1.
      AssignViewSetting(setting, ViewNumber(text) == 0 ? "1" : text);
      break;
    case TViewRead::kNumberOrOne:
      // Only an empty text is replaced here; a written "0" stays 0, unlike under kNumberNotZero.
      AssignViewSetting(setting, text.empty() ? "1" : text);
      break;
    case TViewRead::kNotRead:
      break;
    default:
      // Plain texts, numbers and flags need no replacement.
      AssignViewSetting(setting, text);
  }
}

const TViewSetting& ViewSettingOf(const char* key) {
  for (const TViewSetting& setting : ViewSettingTable()) {
    // The string_view makes this compare the characters and not the two pointers.
    if (std::string_view(setting.key) == key) return setting;
  }
  // Reached when a key of kViewMatchOrder has no entry in the table; the spellings in both lists
  // must agree exactly.
  throw std::logic_error(std::string("no view setting ") + key);
}

void ResetViewSettings() {
  for (const TViewSetting& setting : ViewSettingTable())
    AssignViewSetting(setting, setting.initial);
}

// The settings hold their values before reading from the start.
const bool kViewSettingsReset = (ResetViewSettings(), true);

}  // namespace

std::string ViewSettingsBlock() {
  std::vector<std::string> lines{"[設定]"};
  for (const TViewSetting& setting : ViewSettingTable()) {
    std::string text;
    if (auto* number = std::get_if<int*>(&setting.value)) {
      // A ZoomLevel of 0 is written as "1", while a WeekBaseDay of 0 is written as "0".
      text = std::to_string(**number == 0 && setting.writeZeroAsOne ? 1 : **number);
    } else if (auto* flag = std::get_if<bool*>(&setting.value)) {
      text = BoolToDigit(**flag);
    } else {
      text = *std::get<std::string*>(setting.value);
    }
    lines.push_back(std::string(setting.key) + "=" + text);
  }
  lines.push_back("[END]");
  return JoinLinesEnded(lines);
}

void LoadViewSettings() {
  (void)kViewSettingsReset;
  // Without this, settings of an earlier load would linger wherever the new text lacks their keys.
  ResetViewSettings();
  std::string memo;
  AD4->SQLStrSyutoku2("SELECT * FROM SET_T WHERE key='定義設定' and s=" + QuotedText(ComputerName),
                      "MEMO3", memo);
  const std::vector<std::string> lines = SplitLines(memo);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    for (const TViewMatch& match : kViewMatchOrder) {
      const std::string mark = std::string(match.key) + (match.keyAlone ? "" : "=");
      if (line.find(mark) == std::string::npos) continue;
      const size_t equals = line.find('=');
      // The value is everything after the first "=", so it may itself contain "=". A bare "エディタNo"
      // passes "" and gives 1, a bare "電話タイプ" gives 0.
      ApplyViewLine(ViewSettingOf(match.key),
                    equals == std::string::npos ? "" : line.substr(equals + 1));
      // One line sets at most one setting.
      break;
    }
  }
}

void SaveViewSettings() {
  TSettingsRowValues values;
  values.MEMO3 = ViewSettingsBlock();
  SaveSettingsRow("MEMO3", "定義設定", ComputerName, values);
  // Runs after the row is saved, so a save that throws leaves this undone.
  MmExecMemo(kMarkAutoBackupSql, "");
}

}  // namespace kiwa
