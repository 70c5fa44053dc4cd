// The main window of kiwa3, and the extraction-result window (the same class opened by the form
// key メイン with a WHERE text in FormParam).
//
// Built so far: the fixed menu (item names, captions, Tags, shortcuts and the click handlers
// henclick, etcclick, sortclick, N2Click), the window's creation (FormCreate: the basic settings
// file, the run mode, the data root, the captions) and its first showing up to the grid
// (FormShow: the data set, the connection, the field definitions, the view settings, the start
// password, the editors, the menus that depend on the data with their check marks, today's alarms
// and schedule, the grid of the current period with the memo pane below it); the menu commands
// that change view settings. The commands that act on the grid's records do nothing yet.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/core/clock.h"
#include "app/core/main_grid.h"

class QAction;
class QKeyEvent;
class QMenu;
class QPlainTextEdit;

namespace kiwa {

class TColumnSizing;
class TGrid1;
class TMainGridModel;

class TMainForm : public QMainWindow {
 public:
  // Creates the window and runs FormCreate; check ApplicationTerminated() afterwards.
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  void FormCreate();
  // Runs on the first showing; check ApplicationTerminated() and whether the window closed.
  void FormShow();

  void henclick(QAction* sender);
  void etcclick(QAction* sender);
  void sortclick(QAction* sender);
  // Checks the item of menu that carries field, unchecks the others, saves the view settings.
  void Sortmenuchk(QMenu* menu, const std::string& field);
  void N2Click();
  void HensyuCon(int command, const std::string& text);

  // Builds the grid's columns from the field definitions, with their widths.
  void GridSet();
  // The zoom level and colour scheme in use on the grid and the memo pane, and the grid's column
  // widths for the zoom level.
  void ApplyGridLook();
  // Fills the grid with the records of the displayed period and makes the row of record id
  // current (row 1 when id is 0 or not shown); the memo pane, menus and caption follow.
  void DataHyoji(int64_t id);
  // The id of the current row's record (0 without records).
  int64_t CurrentRecordId() const;
  // Speaks prefix and the current row from the current column.
  void GridYmiageCon(const std::string& prefix);
  // Composes the window caption and the spoken title.
  void captionHyoji();
  // Marks the rows whose records have an alarm today.
  void Ararmchkhyoji();
  // The row of the grid's current cell changed (old and new grid rows).
  void Grid1CellChanging(int oldRow, int newRow, int newCol);

  // The spoken title that the commands speak with the current row.
  const std::string& SpokenTitle() const { return spokenTitle_; }

  // Keys and focus of the main window (main_keys.cpp).
  // The key handler of the window's controls: answers whether the key was the window's.
  bool WMKEYDOWN(QKeyEvent* event);
  // Sees the keys and focus changes of the grid and the memo pane before they do.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The grid or the memo pane got the focus by the user's doing (Tab, a click).
  void Grid1Enter();
  void Memo1Enter();
  // The menu states that follow the checks and the records.
  void Hensyuhyoji();
  // Checks or unchecks every row (commands 10 and 20).
  void CheckAllCommand(bool check);
  // Space: toggles the current row's check and speaks the count.
  void ToggleCheckCommand();
  // Makes viewKind the view kind (its item checked, saved, the date jumps rebuilt) and shows the
  // period of today.
  void ChangeViewKind(int viewKind);
  // Period of today (command 13).
  void ShowTodayPeriod();
  // Steps the displayed period (commands 14 to 17); the grid refills once the steps queued behind
  // each other have all been taken.
  void StepViewPeriod(int key, bool longStep);
  // Runs a refill that steps left pending, with its final speech; nothing when none is pending.
  void FlushPeriodRefill();
  // Whether a refill after period steps is pending.
  bool PeriodRefillPending() const { return refillPending_; }
  // How often the grid was filled since the window was made.
  int FillCount() const { return fillCount_; }
  // The zoom level one up or down, wrapping, spoken.
  void StepZoomCommand(bool up);

  // The menu item (or submenu item) of name; nullptr when there is none.
  QAction* MenuItem(const std::string& name) const;
  // Whether this window shows an extraction result.
  bool IsExtraction() const { return !whereText_.empty(); }

  // Record operations (main_record_ops.cpp): the commands 6 to 9, 90 and 92 to 94.
  static bool IsRecordOpsCommand(int command);
  void RecordOpsCommand(int command);
  // Cut (1), copy (2), paste (3) or delete (4) the checked records.
  void Datahensyu(int kind);
  // The memo of the current row in the external editor: edit (92) or view (93).
  void EditMemoInEditor(int command);
  // Marks data row row checked or not (the test driver's check step; Space toggles).
  void SetRowChecked(int row, bool checked);

  // Cell widths: the editing mode on (110) or off (111), the width of the current column asked
  // (112, only in the editing mode), and the width of a column whose edge the user dragged.
  void CellWidthCommand(int command);
  // Shift+F3 in the editing mode asks the current column's width (true: the key is taken).
  bool CellWidthKey(const QKeyEvent* event);
  void Grid1EndColumnSize(int column, int width);
  // Text hiding: whether the grid's cells and the memo pane are drawn hidden now.
  bool TextHiddenNow() const;

  // Record entry: opens the entry window to add (1), edit (2) or view (3) a record; after a save
  // the grid shows the stored record current, and the title and row are spoken.
  void RecordEntryCommand(int command);
  // Timers, alarms, change notices, version check and updates (main_timers.cpp).
  // Starts the version check of the web site on a thread of its own.
  void VerupRead();
  // Called once the first view has been spoken: starts the timers and lets the version box show.
  void AfterFirstView();
  // The alarm timer's tick (every second): rings the alarms that fell due.
  void Timer1Timer();
  // The change-notice poll (every 10 s, server edition): redisplays after another's change.
  void Timer2Timer();
  // Commands 101 to 103: the home page, how to update, the help update.
  void OnlineCommand(int command);

  // Export (main_export.cpp): the text output folder opened (etcclick 55), and the checked rows
  // written as CSV or TEXT (etcclick 57, from the item txtsave or csvsave).
  void OpenTextOutputFolder();
  void ExportCommand(const std::string& itemName);
  // The export's columns := the grid's columns, all marked (before the export settings window).
  void PrepareExportColumns();
  // Writes the checked rows with the marked export columns, as CSV or as TEXT in mode.
  void ExportChecked(bool csv, const std::string& mode);
  // Data sets and word list editing (main_data_sets.cpp).
  // Rebuilds the data-set menu from the data sets of the data root, the one in use checked; the
  // menu is enabled when there is more than one.
  void RebuildDataSetMenu();
  // The click handler of the data-set menu's items: switches to the item's data set and speaks.
  void DataSetClick(QAction* item);
  // Makes the data set name the one in use, with its definitions, lists, menus and grid.
  void SwitchDataSet(const std::string& name);
  // Opens the data root with the desktop's handler (etcclick 54, command 105).
  void OpenDataRoot();
  // Word list editing (etcclick 4, command 70).
  void EditWordList();
  // Closing (main_closing.cpp): the update program an older installation left beside the program
  // is deleted, then the automatic backup runs with its timed messages. Closing always proceeds
  // (CanClose stays true).
  void FormCloseQuery(bool& CanClose);
  // Date jumps (main_date_jumps.cpp): by days (11) or to a date (12) through the input dialog, to
  // the previous (18) or next (19) date holding records. False when nothing more is to be said
  // (no date found: the window has said so).
  bool DateJumpCommand(int command);

  // Extraction (main_extraction.cpp): the extraction-result window runs the last extraction
  // (ExtractionState) again over its WHERE text; false when it marks no row, after saying so and
  // closing the window.
  bool tyusyutujyokengo();
  // The caption of the extraction-result window for its rows; it is also the spoken title.
  void ExtractionCaptionHyoji();

 protected:
  void showEvent(QShowEvent* event) override;
  // Runs FormCloseQuery once; a second close while it runs is refused.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
  void BuildGrid();
  // The submenu of the menu item name.
  QMenu* Submenu(const std::string& name) const;
  // The date jumps, the view-setting submenus and the sort menus.
  void BuildRunTimeMenus();
  // Checks the items of the view settings in use.
  void CheckViewSettingItems();
  void BuildSelectListItems();

  // Cell widths and text hiding, set up once the grid exists.
  void InstallCellWidths();
  void InstallTextHiding();
  TColumnSizing* columnSizing_ = nullptr;

  std::map<std::string, QAction*> items_;
  std::string whereText_;
  // The entries of the my calendar, shown in the caption of the day view.
  std::string myCalendarText_;
  int columnSet_ = 0;
  TMainGrid grid_;
  TGrid1* Grid1 = nullptr;
  TMainGridModel* gridModel_ = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  std::string spokenTitle_;
  bool shown_ = false;
  // Keys (main_keys.cpp): a refill after period steps is posted and not yet run.
  bool refillPending_ = false;
  QObject* refillPoster_ = nullptr;
  int fillCount_ = 0;
  // The menu item whose shortcut is the key of event; nullptr when none.
  QAction* ShortcutItem(const QKeyEvent* event) const;

  // Timers, alarms, change notices, version check and updates (main_timers.cpp).
  struct TVersionCheck;
  // Shows the box of a newer version once the first view is spoken and nothing else waits.
  void CheckVersionNews();
  std::unique_ptr<ITimer> Timer1;
  std::unique_ptr<ITimer> Timer2;
  std::unique_ptr<ITimer> versionTimer_;
  std::shared_ptr<TVersionCheck> versionCheck_;
  bool firstViewSpoken_ = false;

  // Closing (main_closing.cpp): FormCloseQuery is running.
  bool closing_ = false;
};

// The Tag of a menu item (0 when it has none).
int TagOf(const QAction* item);

// Opens the extraction-result window modally (the form key メイン).
void OpenExtractionWindow();

}  // namespace kiwa
