// The view settings of this computer: the block "[設定]" .. "[END]" in MEMO3 of its 定義設定 row of
// set_t, one key=value line per setting in a fixed order.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>

namespace kiwa {

// The settings the program uses (key of the block in brackets). Every setting, also of the carried
// ones, holds its value before reading from the program's start until LoadViewSettings.
extern int DateReadMode;           // 日付読み
extern bool ReadBlankCells;        // 空白セル読み
extern std::string ZoomList;       // フォント定義: eight font heights
extern int ZoomLevel;              // 拡大設定, 1 to 8
extern int ColorScheme;            // 色設定, 1 to 8
extern bool HideCharacters;        // 文字隠蔽
extern int ViewKind;               // 表示形式: 1 day, 2 week, 3 month, 4 year
extern int WeekBaseDay;            // 曜日No: 1 Sunday .. 7 Saturday
extern int YearBaseMonth;          // 年間月
extern bool MyCalendarOn;          // マイカレンダー
extern bool TodayScheduleOn;       // 本日予定表示
extern std::string MainSortField;  // 主ソート
extern std::string SubSortField;   // 副ソート
extern std::string StartPassword;  // パスワード (local edition)
extern std::string ClientName;     // クライアント名
extern int EditorNo;               // エディタNo

// Settings no part of the program uses: read and written back unchanged.
struct TCarriedViewSettings {
  int kadou = 0;                     // 稼動
  std::string kanjaKanniTyusyutu;    // 患者簡易抽出
  std::string denwaKanniTyusyutu;    // 電話簡易抽出
  std::string yoteiKensaku;          // 予定検索設定
  std::string yoyakuTuikaItiran;     // 予約追加時一覧設定
  bool gamenBunkatu = false;         // 画面分割
  std::string kakuClient;            // 各クライアントの設定
  int kyusinYoubi = 0;               // 休診曜日
  bool tyusyutuItiranSyoki = false;  // 抽出一覧選択初期
  bool tyusyutuItiranSort = false;   // 抽出一覧選択ソート
  bool meisaiSeireki = false;        // 明細領収書・西暦日付チェック
  bool meisaiMeisai = false;         // 明細領収書・明細チェック
  int syukeiHyojiNo = 0;             // 集計表示No
  std::string saikinKanja;           // 最近の患者選択
  int saikinKanjaNo = 0;             // 最近の患者選択No
  bool insatuHyojiIro = false;       // 印刷表示色
  bool insatuDirect = false;         // 印刷時ダイレクト印刷
  bool insatuKiritori = false;       // 印刷時切り取り線 (written only)
  bool insatuSyokiti = false;        // 印刷時印刷初期値
  std::string denwaPort;             // 電話ポート
  int denwaType = 0;                 // 電話タイプ
};
extern TCarriedViewSettings CarriedViewSettings;

// The block of the settings above, "[設定]" CR LF, one line per key in the fixed order, "[END]".
std::string ViewSettingsBlock();

// Sets every setting to its value before reading, then applies the lines of MEMO3 of this
// computer's 定義設定 row (a text of fewer than two lines changes nothing).
void LoadViewSettings();

// Writes ViewSettingsBlock() into MEMO3 of this computer's 定義設定 row (SaveSettingsRow), then
// marks the automatic backup due.
void SaveViewSettings();

}  // namespace kiwa
