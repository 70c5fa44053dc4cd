/*
 * Maps a form key to a window class name and opens that window through Ui(). The parameter travels
 * in the shared FormParam values, which are filled before the window opens and put back only if it
 * does not open. TimedMessage takes the same path with a ready-made parameter text.
 */
#include "app/core/form_dispatch.h"

#include "app/core/comma_lists.h"
#include "app/core/form_state.h"
#include "app/core/ui.h"

namespace kiwa {
namespace {

struct TFormKey {
  const char* key;
  const char* window;
};

constexpr TFormKey kFormKeys[] = {
    {"メイン", "TMainForm"},
    {"入力フォーム", "TMdataInput1F"},
    {"メッセージ", "Tmsgf"},
    {"新規データ作成", "TSinkiDataSakuseiF"},
    {"インプット", "TCInputF"},
    {"選択リスト", "TCSELECTF"},
    {"分類設定", "TCetcselectF"},
    {"ゴミ箱", "TDustF"},
    {"アラームリスト", "TArarmlistF"},
    {"簡単", "TArarmSetF"},
    {"データ", "TArarmSetF"},
    {"カレンダー", "TCalenderF"},
    {"抽出インプット", "TTyusyutuInput1F"},
    {"エディタ設定", "TEditSetF"},
    {"ローカルパスワード", "TPasswordF"},
    {"サーバー設定", "TSeverSet1F"},
    {"メール", "TMailF"},
    {"ローカルバックアップ", "Tbackup_localF"},
    {"サーバーバックアップ", "TBackup_severF"},
    {"リストア", "TBRestoreF"},
    {"インポート", "TCsvInportF"},
    {"エクスボート", "TTextOutSetF"},
};

}  // namespace

std::string WindowOfFormKey(const std::string& key) {
  for (const TFormKey& entry : kFormKeys) {
    if (key == entry.key) return entry.window;
  }
  // Whole-key matches in the table come first, so this looser test sees only keys they left over.
  if (key.find("メモ") != std::string::npos) return "TMemoF";
  return "";
}

bool EtcFormOpen(const std::string& key, const std::string& parameter) {
  std::string window = WindowOfFormKey(key);
  if (window.empty()) return false;
  std::string previousParam = FormParam;
  std::string previousParam2 = FormParam2;
  FormParam = parameter;
  // A key such as "メモ,x" carries its mode with it, so FormParam2 becomes "x" here.
  if (window == "TMemoF") FormParam2 = GetCommaItem(key, 2);
  // After a successful open the new values stay, because the window leaves its answer in
  // FormParam.
  if (Ui().OpenForm(window)) return true;
  FormParam = previousParam;
  FormParam2 = previousParam2;
  return false;
}

void TimedMessage(const std::string& title) {
  EtcFormOpen("メッセージ", "[設定]\r\nインターバル=1000\r\nタイトル=" + title);
}

}  // namespace kiwa
