/*
 * Builds and runs the schedule window: a menu from a fixed table, a grid of records and a memo of
 * the current record. The constructor makes the menu, then the grid, then the start-up values; the
 * first showing connects the database, loads the settings and fills the grid. Many menu items
 * carry a command number that henclick or etcclick turns into work, often changing a setting,
 * saving it and refilling through DataHyoji. The same class is the extraction-result window when
 * FormParam holds a text at construction. View settings, period and FormParam are globals shared
 * with other windows.
 */
#include "app/forms/MainFormpf.h"

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/core/AD4PF.h"
#include "app/core/AVoiceUnit_K.h"
#include "app/core/app_settings.h"
#include "app/core/app_termination.h"
#include "app/core/basic_settings.h"
#include "app/core/clock.h"
#include "app/core/comma_lists.h"
#include "app/core/deferred_speech.h"
#include "app/core/editor_settings.h"
#include "app/core/file_helpers.h"
#include "app/core/form_dispatch.h"
#include "app/core/form_state.h"
#include "app/core/grid_speech.h"
#include "app/core/input_widths.h"
#include "app/core/key_codes.h"
#include "app/core/main_grid.h"
#include "app/core/main_keys.h"
#include "app/core/my_calendar.h"
#include "app/core/section_texts.h"
#include "app/core/select_lists.h"
#include "app/core/start_password.h"
#include "app/core/startup_schedule.h"
#include "app/core/string_helpers.h"
#include "app/core/today_alarms.h"
#include "app/core/ui.h"
#include "app/core/view_period.h"
#include "app/core/view_settings.h"
#include "app/core/zoom_colors.h"
#include "app/forms/grid_look.h"
#include "app/forms/handler_guard.h"
#include "app/forms/main_grid_view.h"
#include "app/forms/run_time_menus.h"
#include "platform/gui/qt_text.h"
#include "platform/os_file_info.h"

namespace kiwa {
namespace {

using kura::Q;

// The handler BuildMenu connects an entry to: henclick, etcclick, sortclick or N2Click. A tag has
// meaning only together with it: tag 1 is データ追加 under kHen and 起動パスワード設定 under kEtc.
enum THandler { kNoHandler, kHen, kEtc, kSort, kN2 };
// kSubmenu: a submenu whose items are made at run time.
enum TFlags { kPlain = 0, kHidden = 1, kDisabled = 2, kCheckable = 4, kChecked = 8, kSubmenu = 16 };

// One line of the fixed menu: depth 0 is a menu of the menu bar, 1 its items, 2 the items of a
// submenu. An entry followed by deeper entries is a submenu.
struct TMenuEntry {
  // May be at most one deeper than the entry before it, since BuildMenu looks up the parent at
  // depth - 1.
  int depth;
  const char* name;
  const char* caption;
  int tag;  // -1: none
  const char* shortcut;
  THandler handler;
  int flags;
};

// The order builds the tree: an item belongs to the nearest menu above it that is one level
// higher, so moving a line can move it to another menu. The tags of the setting items are bound to
// the offsets in CheckViewSettingItems and to the cases of HensyuCon and etcclick, and must change
// together with them.
constexpr TMenuEntry kMenu[] = {
    {0, "file0", "ファイル(&F)", -1, "", kNoHandler, kPlain},
    {1, "file6", "データの新規作成(&N)", 60, "Ctrl+N", kEtc, kHidden},
    {1, "dataselect0", "データの切り替え(&O)", -1, "", kNoHandler, kHidden | kSubmenu},
    {1, "D1", "データフォルダを開く", 54, "", kEtc, kHidden},
    {1, "file5", "ファイル保存(&F)", -1, "", kNoHandler, kDisabled},
    {2, "txtsave", "TEXTファイル(&T)", 57, "", kEtc, kPlain},
    {2, "csvsave", "CSVファイル(&C)", 57, "", kEtc, kPlain},
    {1, "TextOutView1", "ファイル保存先フォルダを開く", 55, "", kEtc, kPlain},
    {1, "csvinportg", "CSVデータの取り込み", 56, "", kEtc, kPlain},
    {1, "gomig", "データゴミ箱(&D)", 2, "", kEtc, kDisabled},
    {1, "exit1", "キワの終了(&X)", 99, "", kEtc, kPlain},
    {0, "hensyu0", "データ編集(&E)", -1, "", kNoHandler, kPlain},
    {1, "file1", "データ追加(&A)", 1, "F2", kHen, kPlain},
    {1, "teiseig", "データ訂正(&U)", 2, "F3", kHen, kPlain},
    {1, "file3", "データ閲覧 (Enter)", 3, "", kHen, kPlain},
    {1, "searthen1", "データ切り取り(&T)", 6, "Ctrl+X", kHen, kPlain},
    {1, "searthen2", "データコピー(&C)", 7, "Ctrl+C", kHen, kPlain},
    {1, "searthen3", "データ貼り付け(&P)", 8, "Ctrl+V", kHen, kPlain},
    {1, "searthen4", "データ削除(&D)", 9, "Ctrl+D", kHen, kPlain},
    {1, "EditOpen1", "エディタで訂正", 92, "Ctrl+F3", kHen, kPlain},
    {1, "EditOpen2", "エディタで閲覧 (Ctrl+Enter)", 93, "", kHen, kPlain},
    {1, "searthen5", "全データ選択(&S)", 10, "Ctrl+A", kHen, kPlain},
    {1, "searthen6", "全データ選択解除(&K)", 20, "", kHen, kPlain},
    {1, "searthen7", "セル内容コピー", 94, "", kHen, kPlain},
    {1, "searthen8", "アイテムを開く(&I)", 90, "Ctrl+F4", kHen, kPlain},
    {0, "Tyu0", "抽出", -1, "", kNoHandler, kPlain},
    {1, "tyusyutu1", "データの抽出", 91, "F5", kHen, kPlain},
    {0, "hizukehen", "日付操作(&J)", -1, "", kNoHandler, kPlain},
    {0, "show0", "表示", -1, "", kNoHandler, kPlain},
    {1, "hyojikeisikig", "表示形式(&T)", -1, "", kNoHandler, kSubmenu},
    {1, "show1", "拡大率切替(&K)", -1, "", kNoHandler, kSubmenu},
    {1, "show2", "表示色変更(&C)", -1, "", kNoHandler, kSubmenu},
    {1, "kijunyoubig", "週間表示の基準曜日(&W)", -1, "", kNoHandler, kSubmenu},
    {1, "SyukeiTukiHen", "年間表示の基準月(&C)", -1, "", kNoHandler, kSubmenu},
    {1, "mainsort0", "主ソート(&S) (Shift+F1)", -1, "", kNoHandler, kSubmenu},
    {1, "subsort0", "副ソート(&S)", -1, "", kNoHandler, kSubmenu},
    {1, "mycalender0", "マイカレンダーをタイトル表示(&T)", -1, "", kNoHandler, kPlain},
    {2, "mycalender1", "表示する", 29, "", kHen, kCheckable},
    {2, "mycalender2", "表示しない", 30, "", kHen, kCheckable},
    {0, "Ararm0", "アラーム(&A)", -1, "", kNoHandler, kPlain},
    {1, "Ararm2", "簡単アラーム(&E)", 21, "", kEtc, kPlain},
    {1, "Ararm1", "データアラーム(&D)", 22, "", kEtc, kPlain},
    {1, "N8", "アラームのリスト", 23, "", kEtc, kPlain},
    {0, "calender0", "カレンダー(&C)", -1, "", kNoHandler, kPlain},
    {1, "calender1", "えとカレンダー(&C)", 37, "", kHen, kPlain},
    {1, "calender2", "マイカレンダー編集(&E)", 38, "", kHen, kPlain},
    {0, "N1", "環境設定", -1, "", kNoHandler, kPlain},
    {1, "passwordset0", "起動パスワード設定(&P)", 1, "", kEtc, kPlain},
    {1, "kan2", "エディタの設定(&E)", 2, "", kEtc, kPlain},
    {1, "kan3", "定義設定(&D)", 3, "", kEtc, kPlain},
    {1, "Kan4", "各選択設定(&S)", -1, "", kNoHandler, kSubmenu},
    {1, "tangog", "単語編集", 4, "", kEtc, kPlain},
    {1, "Kan5", "日付読み(&Y)", -1, "", kNoHandler, kPlain},
    {2, "SyosaiYomi1", "曜日も読む", 26, "", kHen, kCheckable},
    {2, "SyosaiYomi2", "通常", 27, "", kHen, kCheckable},
    {2, "N4", "年は省く", 28, "", kHen, kCheckable},
    {1, "BackUp", "バックアップ・復元(B)", -1, "", kNoHandler, kPlain},
    {2, "bk1", "バックアップ", 51, "", kEtc, kPlain},
    {2, "fuku1", "自動バックアップから復元 (&A)", 52, "", kEtc, kPlain},
    {2, "M1", "手動バックアップから復元 (&M)", 53, "", kEtc, kPlain},
    {1, "honjituyoteig", "初回起動時に本日の予定表示(&H)", -1, "", kNoHandler, kPlain},
    {2, "FMsg1", "する", 11, "", kEtc, kCheckable},
    {2, "FMsg2", "しない", 12, "", kEtc, kCheckable},
    {1, "cellhen0", "セル幅編集", -1, "", kNoHandler, kPlain},
    {2, "cellhen1", "する", 110, "", kHen, kCheckable},
    {2, "cellhen2", "しない", 111, "", kHen, kCheckable | kChecked},
    {1, "cellWg", "セル幅変更", 112, "Shift+F3", kHen, kHidden},
    {0, "info", "使用者", -1, "", kNoHandler, kPlain},
    {1, "siyosyajohog", "使用者", -1, "", kNoHandler, kHidden},
    {1, "pcnameg", "コンピュータ設定名", -1, "", kNoHandler, kPlain},
    {1, "info2", "現データ", -1, "", kNoHandler, kHidden},
    {0, "help0", "ヘルプ(&H)", -1, "", kNoHandler, kPlain},
    {1, "online1", "ソフトウェア開発部　ホームページを開く(&W)", 101, "", kHen, kPlain},
    {1, "verupg", "バージョンアップ(&V)", 102, "", kHen, kDisabled},
    {1, "helpkosin", "ヘルプ更新(&H)", 103, "", kHen, kPlain},
    {1, "online5", "開発元に問い合わせ", 104, "", kHen, kPlain},
    {1, "info3", "ヘルプテキストファイルを開く(&M)", 106, "", kHen, kPlain},
    {1, "info4", "ヘルプを開く(&H) (F1)", 107, "", kHen, kPlain},
    {1, "Verinfo", "バージョン", -1, "", kNoHandler, kPlain},
    {1, "N2", "てすと", -1, "", kN2, kPlain},
};

// The menu items an extraction-result window hides.
constexpr const char* kHiddenInExtraction[] = {"file1",      "Tyu0",  "info", "show0",
                                               "csvinportg", "gomig", "N1"};

// Ends a local event loop when the window it watches is hidden (closed).
class TCloseWatcher : public QObject {
 public:
  // The loop is also the parent, so the watcher is destroyed together with it.
  explicit TCloseWatcher(QEventLoop* loop) : QObject(loop), loop_(loop) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide) loop_->quit();
    return false;
  }

 private:
  QEventLoop* loop_;
};

// "ﾊﾞｰｼﾞｮﾝ 3.013_1 2015年5月21日" for 30131.
std::string VersionCaption() {
  char number[32];
  // The integer division drops the last digit, which version.back() puts after the underscore:
  // 30131 gives 3013, then 3.013, and the digit 1.
  std::snprintf(number, sizeof number, "%0.3f", (kApplicationVersion / 10) / 1000.0);
  std::string version = std::to_string(kApplicationVersion);
  return std::string("ﾊﾞｰｼﾞｮﾝ ") + number + "_" + version.back() + " 2015年5月21日";
}

}  // namespace

int TagOf(const QAction* item) {
  QVariant tag = item->property("Tag");
  return tag.isValid() ? tag.toInt() : 0;
}

// The order matters: the grid's cell handler and FormCreate both look up menu items, so the menu
// must be there first. The database is connected later, in FormShow.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  BuildMenu();
  BuildGrid();
  FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildGrid() {
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName("Splitter1");
  Grid1 = new TGrid1(splitter);
  // The model shows grid_, so a change to the rows or columns of grid_ is bracketed by BeginReset
  // and EndReset.
  gridModel_ = new TMainGridModel(grid_, Grid1);
  Grid1->setModel(gridModel_);
  Grid1->setAccessibleName(Q("予定"));
  Memo1 = new QPlainTextEdit(splitter);
  Memo1->setObjectName("Memo1");
  Memo1->setAccessibleName(Q("メモ"));
  Memo1->setReadOnly(true);
  Memo1->setTabChangesFocus(true);
  Memo1->setEnabled(false);
  splitter->addWidget(Grid1);
  splitter->addWidget(Memo1);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  splitter->setSizes({400, 173});
  setCentralWidget(splitter);
  // The key handler sees the keys and focus changes of both before they do.
  Grid1->installEventFilter(this);
  Memo1->installEventFilter(this);
  connect(Grid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            // Model rows count from 0 and grid rows from 1: a move from model row 0 to 4 arrives
            // as 1 and 5. An invalid index has row -1, so having no current cell gives 0 on either
            // side.
            RunHandler([&] {
              Grid1CellChanging(previous.isValid() ? previous.row() + 1 : 0, current.row() + 1,
                                current.column());
            });
          });
  InstallCellWidths();
  InstallTextHiding();
}

void TMainForm::BuildMenu() {
  QMenu* parents[3] = {nullptr, nullptr, nullptr};
  const size_t count = sizeof kMenu / sizeof kMenu[0];
  for (size_t i = 0; i < count; ++i) {
    const TMenuEntry& entry = kMenu[i];
    // file5 becomes a submenu because txtsave after it is deeper; Kan4 has nothing deeper and
    // needs kSubmenu, since its items come at run time.
    const bool isMenu = entry.depth == 0 || (entry.flags & kSubmenu) != 0 ||
                        (i + 1 < count && kMenu[i + 1].depth > entry.depth);
    QAction* action = nullptr;
    if (isMenu) {
      QMenu* menu = entry.depth == 0 ? menuBar()->addMenu(Q(entry.caption))
                                     : parents[entry.depth - 1]->addMenu(Q(entry.caption));
      menu->setObjectName(entry.name);
      action = menu->menuAction();
      parents[entry.depth] = menu;
    } else {
      action = parents[entry.depth - 1]->addAction(Q(entry.caption));
    }
    action->setObjectName(entry.name);
    // A tag of -1 sets no property, so TagOf answers 0 for it.
    if (entry.tag >= 0) action->setProperty("Tag", entry.tag);
    if (*entry.shortcut != '\0') action->setShortcut(QKeySequence(entry.shortcut));
    action->setVisible((entry.flags & kHidden) == 0);
    action->setEnabled((entry.flags & kDisabled) == 0);
    action->setCheckable((entry.flags & kCheckable) != 0);
    action->setChecked((entry.flags & kChecked) != 0);
    if (action->isCheckable()) {
      // The toolkit has toggled the mark already: give it back, the handler sets the marks.
      connect(action, &QAction::triggered, this,
              [action] { action->setChecked(!action->isChecked()); });
    }
    // Connected after the slot that gives the mark back: Qt runs slots in the order they were
    // connected, so the handler has the last word on the mark.
    switch (entry.handler) {
      case kHen:
        connect(action, &QAction::triggered, this,
                [this, action] { RunHandler([&] { henclick(action); }); });
        break;
      case kEtc:
        connect(action, &QAction::triggered, this,
                [this, action] { RunHandler([&] { etcclick(action); }); });
        break;
      case kSort:
        connect(action, &QAction::triggered, this,
                [this, action] { RunHandler([&] { sortclick(action); }); });
        break;
      case kN2:
        connect(action, &QAction::triggered, this, [this] { RunHandler([this] { N2Click(); }); });
        break;
      case kNoHandler:
        break;
    }
    items_[entry.name] = action;
  }
}

// Answers nullptr for a name that BuildMenu did not enter, so callers that use the result at once
// must pass a name from kMenu.
QAction* TMainForm::MenuItem(const std::string& name) const {
  auto found = items_.find(name);
  return found == items_.end() ? nullptr : found->second;
}

QMenu* TMainForm::Submenu(const std::string& name) const { return MenuItem(name)->menu(); }

void TMainForm::BuildRunTimeMenus() {
  BuildViewMenus(
      "", menuBar(), false, ViewKind, [this](QAction* item) { henclick(item); }, this);
  for (const char* name : {"mainsort0", "subsort0"}) {
    BuildSortMenu(
        Submenu(name), [this](QAction* item) { sortclick(item); }, this);
  }
}

// A setting plus its offset is the tag of the item to mark: DateReadMode 2 gives 27, ZoomLevel 3
// gives 53 and YearBaseMonth 4 gives 42. HensyuCon subtracts the same offsets to get the value
// back. For the on/off settings, on picks the first of the two items, so MyCalendarOn gives 29 and
// TodayScheduleOn 11; off gives 30 and 12.
void TMainForm::CheckViewSettingItems() {
  CheckMenuByTag(Submenu("Kan5"), DateReadMode + 25);
  CheckMenuByTag(Submenu("show1"), ZoomLevel + 50);
  CheckMenuByTag(Submenu("show2"), ColorScheme + 60);
  CheckMenuByTag(Submenu("hyojikeisikig"), ViewKind + 20);
  CheckMenuByTag(Submenu("kijunyoubig"), WeekBaseDay + 30);
  CheckMenuByTag(Submenu("SyukeiTukiHen"), YearBaseMonth + 38);
  CheckMenuByTag(Submenu("mycalender0"), 28 + (MyCalendarOn ? 1 : 2));
  CheckMenuByTag(Submenu("honjituyoteig"), 10 + (TodayScheduleOn ? 1 : 2));
}

void TMainForm::BuildSelectListItems() {
  BuildSelectListMenu(
      Submenu("Kan4"), [this](QAction* item) { etcclick(item); }, this);
}

// Settles what kind of window this is, which edition runs and where the data lies. A missing
// settings file or, on a client, a server address that cannot be found ends the program and
// returns before DataRoot is set here; FormShow does nothing while DataRoot is empty.
void TMainForm::FormCreate() {
  // 1. Silence, then the kind of window.
  StopSpeech();
  // A text in FormParam is the extraction condition and makes this a result window. It is copied
  // because other dialogs reuse FormParam for their own parameters and answers.
  if (!FormParam.empty()) {
    whereText_ = FormParam;
    for (const char* name : kHiddenInExtraction) MenuItem(name)->setVisible(false);
    MenuItem("exit1")->setText("抽出状態解除(&X)");
  }
  columnSet_ = IsExtraction() ? 1 : 0;
  // 3. Version.
  MenuItem("Verinfo")->setText(Q(VersionCaption()));
  // 4. Today, the program's place and the internet probe (on its own thread).
  TodayInt = ClockToday();
  AutoBackupFolder = kAutoBackupFolderName;
  ProgramFolder = "c:\\sorakaze\\kiwa3";
  StartInternetProbe();
  // 5, 6. The basic settings file.
  if (!ReadBasicSettingsFile()) {
    ShowBox(ProductTitle + "の基本定義ファイルがありません。", "確認");
    TerminateApplication();
    return;
  }
  // 7. Its values, and this computer.
  kihonteigiset();
  // 0 is the local edition, 1 the server itself, 2 a client of it. The value stays 0 unless the
  // server edition is found below.
  RunMode = 0;
  ComputerName = GetLocalComputerName();
  if (IsServerEdition()) {
    // 8. Server edition: this computer is the server or a client of it.
    HostComputerName = ReadSectionValue(SettingsText, "更新", "サーバーコンピュータ名", "");
    RunMode = ComputerName == HostComputerName ? 1 : 2;
    HostToAddressWsa(HostComputerName, ServerAddress);
    if (RunMode == 2 && ServerAddress.empty()) {
      ShowBox(
          "サーバーのｱﾄﾞﾚｽが取得できません\r\nサーバーのパソコンが起動していないか\r\n"
          "ネットワークの接続ができていない場合があります。",
          "確認");
      TerminateApplication();
      return;
    }
    DataRoot = "c:\\sorakaze\\severdata\\kiwa3data";
    MenuItem("passwordset0")->setText("サーバー設定");
  } else {
    // 9. Local edition.
    if (!IsExtraction()) {
      for (const char* name : {"file6", "dataselect0", "D1"}) MenuItem(name)->setVisible(true);
    }
    DataRoot = ProgramFolder + "\\" + teigitostr("dataph");
    HostComputerName = ReadSectionValue(SettingsText, "更新", "ローカルコンピュータ名", "");
  }
  // 10, 11. The user's name and the caption.
  MenuItem("siyosyajohog")->setVisible(true);
  MenuItem("siyosyajohog")->setText(Q("使用者　" + teigitostr("名前1")));
  // GetCommaItem counts from 1: RunMode 2 asks for item 3, クライアント.
  setWindowTitle(Q(ProductTitle + "メイン画面 (" +
                   GetCommaItem("ローカル,サーバー,クライアント", RunMode + 1) + ") "));
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // shown_ is set before the timer fires, so a second show event in between does not queue another
  // start.
  if (shown_) return;
  shown_ = true;
  // The first showing runs once the window is on the screen, inside the event loop, so that it
  // may close the window or end the program.
  QTimer::singleShot(0, this, [this] { RunHandler([this] { FormShow(); }); });
}

// Runs the start in a fixed order: data folder, database, field definitions, view settings,
// password, then menus, columns, period and rows. Later steps read what earlier ones set, as the
// period does with ViewKind. A step that fails or is refused returns, so nothing after it runs.
void TMainForm::FormShow() {
  if (DataRoot.empty()) return;
  // 1. The data root.
  if (!kura::FolderExists(DataRoot) && RunMode < 2) ForceFolder(DataRoot);
  // 2. Local edition: the data set.
  std::string candidates;
  if (RunMode == 0) {
    candidates = DataSetsWithFile("yotei_t.dat");
    if (CommaCount(candidates) == 0) {
      raise();
      activateWindow();
      if (!AskYesNo("データファイルがありませんので新規に作成しますか", "データ作成の確認")) {
        close();
        return;
      }
      // Cleared first, so that an answer left by an earlier dialog does not count as this one's.
      FormResult = false;
      EtcFormOpen("新規データ作成", "初期");
      if (!FormResult) {
        close();
        return;
      }
    } else {
      const std::string iniFile = ProgramFolder + "\\Haset.ini";
      DataName = ReadIniValue(iniFile, "データ", "パス", "");
      // The remembered data set is used only while it is still among those found; otherwise the
      // first one is taken and remembered.
      if (DataName.empty() || CommaIndexOf(DataName, candidates) == 0) {
        DataName = GetCommaItem(candidates, 1);
        WriteIniValue(iniFile, "データ", "パス", DataName);
      }
      RebuildDataSetMenu();
    }
    DataPath = DataRoot + "\\" + DataName;
    MenuItem("info2")->setVisible(true);
    MenuItem("info2")->setText(Q("現データ　" + DataPath));
  }
  // 3. The database.
  if (!AD4->Connect()) {
    ShowMessage("コネクトエラー");
    return;
  }
  // 4. The field definitions; refusing to take over another computer's ends the program.
  if (!AD4->TeigiDataSet("1", "memo1")) {
    close();
    return;
  }
  // 5. The version check of the web site.
  VerupRead();
  // 6. This computer's view settings.
  LoadViewSettings();
  // 7, 8. The start password.
  const TStartPasswordSource password = LoadStartPasswordSource();
  if (password.Asks()) {
    FormResult = false;
    EtcFormOpen("インプット", StartPasswordDialogParams(password));
    if (!FormResult) {
      // Refused: the program ends here, before anything shows, speaks or records the data.
      TerminateApplication();
      return;
    }
    AcceptStartPassword(password, FormParam);
  }
  // 9. The external editors.
  LoadEditorList();
  // 10. The normal window's menus and lists.
  if (!IsExtraction()) {
    // The marks are set on items that BuildRunTimeMenus has just made, so the two calls keep this
    // order.
    BuildRunTimeMenus();
    CheckViewSettingItems();
    MenuItem("gomig")->setEnabled(AD4->SQLDataChk("SELECT * FROM yotei_t WHERE DELCHK=True"));
    if (RunMode >= 1) {
      MenuItem("passwordset0")->setText("サーバー設定");
    } else {
      MenuItem("D1")->setVisible(true);
    }
    MenuItem("BackUp")->setEnabled(RunMode < 2);
    // captionHyoji looks up its calendar entry in this text, so it is read before the first
    // DataHyoji.
    myCalendarText_ = StoredMyCalendarText();
    LoadInputWidths();
    LoadSelectLists();
    BuildSelectListItems();
  }
  // 11. The grid's columns, today's alarms and the period of today.
  GridSet();
  LoadTodayAlarms();
  ComputePeriod(ViewKind, TodayInt, WeekBaseDay, YearBaseMonth, ViewStart, ViewEnd);
  // 12. Today's schedule over the data sets, once a day.
  if (TodayScheduleOn) {
    // candidates is a comma list of data sets in the local edition and empty otherwise; an empty
    // schedule shows no box.
    std::string schedule;
    StartupScheduleText(candidates, schedule);
    if (!schedule.empty()) ShowBox(schedule, "本日の予定");
  }
  // 13. The records of the period; the title and the current row are spoken.
  DataHyoji(0);
  // An extraction-result window whose extraction found nothing has closed.
  if (!isVisible()) return;
  GridYmiageCon(spokenTitle_);
  AfterFirstView();
}

// The columns are replaced inside a model reset, so the view does not keep indexes into the old
// ones. The look follows, because the widths belong to the new columns.
void TMainForm::GridSet() {
  gridModel_->BeginReset();
  grid_.SetColumns(BuildGridColumns(FieldTable, IsExtraction()));
  gridModel_->EndReset();
  ApplyGridLook();
}

void TMainForm::ApplyGridLook() {
  // These two set the global heights and colours; the calls after them carry those to the grid and
  // the memo, so the order must stay.
  ApplyZoom(ZoomLevel);
  ApplyColorScheme();
  ApplyZoomToGrid(*Grid1);
  ApplyColorsToGrid(*Grid1);
  ApplyZoomFont(*Memo1);
  ApplyColorsToGrid(*Memo1);
  // The widths the user set are kept in [MainFormpf], read here and written by column sizing.
  const std::vector<int> widths = LoadGridColumnWidths(grid_.Columns().columnList, ZoomLevel);
  for (size_t c = 0; c < widths.size(); ++c) {
    Grid1->setColumnWidth(static_cast<int>(c), widths[c]);
  }
}

// Refills the grid from the period, or from the extraction condition, and puts the current cell on
// the row the fill returns. Callers that want to stay on a record pass its id; 0 names none.
// Afterwards the memo, the menu states and the title are brought into line with the new rows.
void TMainForm::DataHyoji(int64_t id) {
  if (IsExtraction() && !tyusyutujyokengo()) return;
  // Read before the reset, which loses the current cell; the fill gives back only the row.
  const int column = Grid1->Col();
  // This fill shows the period in use: a refill still pending after period steps is done by it.
  refillPending_ = false;
  ++fillCount_;
  gridModel_->BeginReset();
  int row = 1;
  try {
    const TSelectListLookup lookup = [](int list, int entry) {
      std::string text;
      SelectListText(list, entry, text);
      return text;
    };
    row = IsExtraction() ? grid_.FillExtraction(id, lookup)
                         : grid_.Fill(ViewStart, ViewEnd, id, lookup);
  } catch (...) {
    // The reset must be closed on a failure too, or the view would stay in the middle of it.
    gridModel_->EndReset();
    throw;
  }
  gridModel_->EndReset();
  // Done after EndReset, since a reset drops the current index.
  Grid1->SetCell(row, column);
  const bool records = grid_.RecordCount() > 0;
  // Set here as well, because Grid1CellChanging fills the memo only when it is visible and the row
  // changes.
  Memo1->setPlainText(Q(grid_.RowData(Grid1->Row()).memo1));
  Memo1->setEnabled(records);
  MenuItem("file5")->setEnabled(false);
  MenuItem("teiseig")->setEnabled(records);
  MenuItem("file3")->setEnabled(records);
  Hensyuhyoji();
  if (!IsExtraction()) {
    captionHyoji();
    Ararmchkhyoji();
  } else {
    ExtractionCaptionHyoji();
  }
}

int64_t TMainForm::CurrentRecordId() const { return grid_.RowData(Grid1->Row()).idno; }

void TMainForm::GridYmiageCon(const std::string& prefix) {
  // An extraction-result window that closed on an empty refill has nothing more to say.
  if (IsExtraction() && !isVisible()) return;
  const TSpokenMainGrid spoken(grid_, *Grid1);
  Voice(SpeakRow(prefix, spoken, Grid1->Col(), grid_.Columns().columnList, grid_.RecordCount(),
                 Grid1->Row()));
}

void TMainForm::captionHyoji() {
  const TGridTitle title =
      grid_.Title(PeriodCaption(ViewKind, ViewStart, ViewEnd), ViewKind, ViewStart, TodayInt,
                  MyCalendarEntry(myCalendarText_, ViewKind, ViewStart), DataName, ProductTitle);
  spokenTitle_ = title.spoken;
  setWindowTitle(Q((IsExtraction() ? "抽出結果 " : "") + title.caption));
}

// Only the marks change, so the model reports them without a reset and the current cell stays.
void TMainForm::Ararmchkhyoji() {
  grid_.MarkAlarms();
  gridModel_->MarksChanged();
}

void TMainForm::Grid1CellChanging(int oldRow, int newRow, int newCol) {
  if (Memo1->isVisible() && newRow != oldRow) {
    Memo1->setPlainText(Q(grid_.RowData(newRow).memo1));
  }
  // The open-item command is offered on a record's url field only; column 0 is ruled out before
  // FieldOf is asked.
  MenuItem("searthen8")
      ->setEnabled(grid_.RecordCount() > 0 && newCol > 0 &&
                   grid_.FieldOf(newCol).find("url") != std::string::npos);
}

void TMainForm::henclick(QAction* sender) {
  HensyuCon(TagOf(sender), sender->text().toStdString());
}

// Carries out one command number and, unless the case has spoken for itself, ends by speaking the
// current row with prefix and title. Most setting cases work alike: subtract the offset to get the
// value, mark the item, save, then apply. finalSpeech must be false wherever a case speaks its own
// result, or the row would be spoken on top of it.
void TMainForm::HensyuCon(int command, const std::string& text) {
  StopSpeech();
  // A period step leaves its refill pending until the steps behind it are taken; any other
  // command works on the period in use, so the refill is done first.
  if (command < 14 || command > 17) FlushPeriodRefill();
  // P: said before the spoken title in the final speech (the current row from the current column).
  std::string prefix;
  bool finalSpeech = true;
  switch (command) {
    case 1:
    case 2:
    case 3:
      // The entry window's commands speak the title and the current row themselves.
      RecordEntryCommand(command);
      finalSpeech = false;
      break;
    case 10:
    case 20:
      CheckAllCommand(command == 10);
      finalSpeech = false;
      break;
    case 11:
    case 12:
    case 18:
    case 19:
      finalSpeech = DateJumpCommand(command);
      break;
    case 13:
      ShowTodayPeriod();
      break;
    case 14:
    case 15:
    case 16:
    case 17:
      // The refill speaks the new title and its first row.
      StepViewPeriod(command == 14 || command == 16 ? kKeyPageUp : kKeyPageDown, command >= 16);
      finalSpeech = false;
      break;
    case 21:
    case 22:
    case 23:
    case 24:
      if (command - 20 != ViewKind) {
        prefix = GetCommaItem("にっかん,週間,月間,年間", command - 20) + "表示 ";
        ChangeViewKind(command - 20);
      }
      break;
    case 26:
    case 27:
    case 28:
      DateReadMode = command - 25;
      CheckMenuByTag(Submenu("Kan5"), command);
      Voice("日付読み " + GetCommaItem("曜日も読む,通常,年は省く", DateReadMode) + "に設定");
      SaveViewSettings();
      finalSpeech = false;
      break;
    case 29:
    case 30:
      MyCalendarOn = command == 29;
      CheckMenuByTag(Submenu("mycalender0"), command);
      Voice("マイカレンダーをタイトル表示するに" + CheckMarkText(MyCalendarOn));
      SaveViewSettings();
      finalSpeech = false;
      break;
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
      WeekBaseDay = command - 30;
      CheckMenuByTag(Submenu("kijunyoubig"), command);
      SaveViewSettings();
      prefix = "基準曜日 " + GetCommaItem("日,月,火,水,木,金,土", WeekBaseDay) + "曜日";
      // ViewStart is both the date to build around and the result, so the new period is worked out
      // from the one on the screen.
      ComputePeriod(ViewKind, ViewStart, WeekBaseDay, YearBaseMonth, ViewStart, ViewEnd);
      DataHyoji(0);
      break;
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
      // The level in use is not applied again; the break leaves finalSpeech true, so the row is
      // spoken instead.
      if (command - 50 == ZoomLevel) break;
      ZoomLevel = command - 50;
      CheckMenuByTag(Submenu("show1"), command);
      Voice(ZoomSpokenText(ZoomLevel));
      SaveViewSettings();
      ApplyGridLook();
      finalSpeech = false;
      break;
    case 61:
    case 62:
    case 63:
    case 64:
    case 65:
    case 66:
    case 67:
    case 68:
      if (command - 60 == ColorScheme) break;
      ColorScheme = command - 60;
      CheckMenuByTag(Submenu("show2"), command);
      Voice("表示色を " + text + "に設定");
      SaveViewSettings();
      ApplyGridLook();
      finalSpeech = false;
      break;
    case 107:
      ShowHelp();
      break;
    case 101:
    case 102:
    case 103:
      OnlineCommand(command);
      break;
    case 110:
    case 111:
    case 112:
      CellWidthCommand(command);
      break;
    case 70:
      EditWordList();
      break;
    case 105:
      OpenDataRoot();
      break;
    default:
      // The twelve months: 39 gives 1 and 50 gives 12.
      if (command >= 39 && command <= 50) {
        YearBaseMonth = command - 38;
        CheckMenuByTag(Submenu("SyukeiTukiHen"), command);
        SaveViewSettings();
        prefix = "基準月 " + std::to_string(YearBaseMonth) + "月";
        ComputePeriod(ViewKind, ViewStart, WeekBaseDay, YearBaseMonth, ViewStart, ViewEnd);
        DataHyoji(0);
      } else if (IsRecordOpsCommand(command)) {
        // Cut, copy, paste and delete speak for themselves; the menu states follow the rows they
        // left. The cell and memo commands end with the current row.
        RecordOpsCommand(command);
        if (command <= 9) Hensyuhyoji();
        finalSpeech = command >= 90;
      }
      break;
  }
  if (finalSpeech) GridYmiageCon(prefix + " " + spokenTitle_);
}

// Handles commands that mostly open dialogs, files or folders. A pending refill is done first, so
// that they work on the rows of the period in use.
void TMainForm::etcclick(QAction* sender) {
  const int tag = TagOf(sender);
  FlushPeriodRefill();
  // Ends by speaking the current row with the spoken title unless a command says otherwise.
  bool finalSpeech = true;
  switch (tag) {
    case 3:
      // The field definitions; the grid is rebuilt from them.
      if (ShowTeigiSetDialog("1")) {
        // The order follows the dependence: definitions, then the menu and the columns made from
        // them, then the rows that fill the columns.
        AD4->TeigiDataSet("1", "memo1");
        BuildSelectListItems();
        GridSet();
        DataHyoji(CurrentRecordId());
      }
      break;
    case 4:
      EditWordList();
      break;
    case 54:
      OpenDataRoot();
      break;
    case 11:
    case 12:
      // Tag 11 is する and 12 is しない, so the comparison gives the setting directly.
      TodayScheduleOn = tag == 11;
      CheckMenuByTag(Submenu("honjituyoteig"), tag);
      SaveViewSettings();
      break;
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
      FormResult = false;
      // Tags 15 to 19 stand for lists 1 to 5: 17 sends 分類=3, with the item's caption as 分類名.
      EtcFormOpen("分類設定", "[設定]\r\n分類=" + std::to_string(tag - 14) +
                                  "\r\n分類名=" + sender->text().toStdString());
      if (FormResult) {
        // The rows take list texts looked up during the fill, so changed lists need a reload and a
        // refill, in that order.
        LoadSelectLists();
        DataHyoji(CurrentRecordId());
      }
      break;
    case 55:
      OpenTextOutputFolder();
      break;
    case 57:
      // Both export items have tag 57; the object name, txtsave or csvsave, tells them apart.
      ExportCommand(sender->objectName().toStdString());
      break;
    case 99:
      close();
      finalSpeech = false;
      break;
    default:
      // The other commands come with their windows.
      break;
  }
  if (finalSpeech && isVisible()) GridYmiageCon(" " + spokenTitle_);
}

// Tells main from sub sort by an M in the item's object name, so the names given to sort items
// must keep to that.
void TMainForm::sortclick(QAction* sender) {
  const std::string field = SortFieldOf(sender);
  if (sender->objectName().contains('M')) {
    MainSortField = field;
    // A new main field drops the sub sort, and the sub menu is rebuilt. Both fields must hold
    // their new values before Sortmenuchk, because it also saves the settings.
    SubSortField.clear();
    Sortmenuchk(Submenu("mainsort0"), field);
    BuildSortMenu(
        Submenu("subsort0"), [this](QAction* item) { sortclick(item); }, this);
  } else {
    SubSortField = field;
    Sortmenuchk(Submenu("subsort0"), field);
  }
  FlushPeriodRefill();
  DataHyoji(CurrentRecordId());
  // The rows in their new order, from the record that was current.
  StopSpeech();
  GridYmiageCon(" " + spokenTitle_);
}

void TMainForm::Sortmenuchk(QMenu* menu, const std::string& field) {
  for (QAction* item : menu->actions()) item->setChecked(SortFieldOf(item) == field);
  SaveViewSettings();
}

void TMainForm::N2Click() {}

// FormParam must hold the extraction condition, which the window's constructor takes over. The
// call returns when the window has been hidden or the program is ending.
void OpenExtractionWindow() {
  // The result window's start-up sets the period of today; the main window keeps showing its own.
  struct TKeepPeriod {
    // Copied before the window exists and put back after it is gone, since keepPeriod is declared
    // first and so destroyed last. This holds on the early return too.
    int32_t start = ViewStart;
    int32_t end = ViewEnd;
    ~TKeepPeriod() {
      ViewStart = start;
      ViewEnd = end;
    }
  } keepPeriod;
  TMainForm window;
  if (ApplicationTerminated()) return;
  window.setWindowModality(Qt::ApplicationModal);
  // The window lives on the stack, so Qt must not delete it on closing.
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  QEventLoop loop;
  // The window runs in a loop of its own until it is closed (it is a main window, not a dialog).
  window.installEventFilter(new TCloseWatcher(&loop));
  // FormShow waits for the event loop, so even a close during start-up happens inside exec, and
  // the watcher's quit ends it.
  window.show();
  loop.exec();
}

}  // namespace kiwa
