// The record entry window: one record of yotei_t added (追加), viewed (閲覧) or edited (訂正).
// Opened by the form key 入力フォーム with "[設定]" 命令, id and 日付 in FormParam; the window is
// modal and maximised.
//
// One right-aligned label and one control per input field of FieldTable (record_entry.h), in a
// scroll area, sized by the zoom level and coloured by the colour scheme. The window owns its
// controls (they are its children and go with it). Every control speaks the command, its label and
// its content when it gets the focus; date and time fields are checked and spoken in words when
// the user leaves them or presses Enter.
//
// Results: FormResult true after a save, and RecordEntrySelectionId the record to make current.
// A failed write raises "ロールバックしました:" + the engine's message out of the handler (shown
// in a box); the window then stays open with its changes.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/core/record_entry.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QScrollArea;

namespace kiwa {

// The record the main window makes current after a save (0 until one).
extern int64_t RecordEntrySelectionId;

class TMdataInput1F : public QDialog {
 public:
  explicit TMdataInput1F(QWidget* parent = nullptr);
  ~TMdataInput1F() override;

  void FormCreate();
  void FormShow();
  // A menu command by its Tag.
  void HenClick(int tag);
  // Checks and stores the record (command 2).
  void tourokuCon();
  // The control of field index got the focus.
  void ControlEnter(size_t index);
  // Asks before closing with unsaved changes; closes otherwise.
  void reject() override;
  void done(int result) override;

  // The menu item of name; nullptr when there is none.
  QAction* MenuItem(const std::string& name) const;
  bool Dirty() const { return dirty_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct TControl {
    TEntryField field;
    QLabel* label = nullptr;
    QWidget* widget = nullptr;  // the one of the four below, or nullptr
    QLineEdit* edit = nullptr;
    QPlainTextEdit* memo = nullptr;
    QComboBox* combo = nullptr;
    QCheckBox* check = nullptr;
  };

  // Makes this window the active one again after a box or dialog closed (no window may be active
  // then), so that its shortcuts and focus changes work.
  void TakeKeysBack();
  void BuildMenu();
  void BuildSelectListItems();
  // ControlAdd: the labels and controls of the input fields, placed and styled.
  void ControlAdd();
  void PlaceControls();
  // dataHyoji: the record's values into the controls.
  void dataHyoji();
  // Fills a list: every entry after "登録なし" (keepOnlyCurrent: the entry of id alone), selecting
  // the entry of id.
  void FillCombo(TControl& control, int64_t id, bool keepOnlyCurrent);
  void SetViewMode(bool view);
  void Menucontrol(const TControl& control);
  void UpdateClipboardItems();
  void SetDirty(bool dirty);
  // The change events of the controls (not while the window fills them).
  void ControlChange();
  // The control's text (the chosen item's for lists, the check word for check boxes).
  std::string ControlText(const TControl& control) const;
  // The date or time check of the control: false (box shown, focus back) when it fails.
  bool CheckControl(TControl& control, bool speak);
  bool KeyEvent(TControl& control, QKeyEvent* key);
  void ClipboardCommand(TControl& control, int command);
  void ChangeInputWidth();
  TControl* FocusedControl();
  TControl* ControlOf(QObject* widget);

  TEntryParams params_;
  std::vector<TEntryField> fields_;
  std::vector<TControl> controls_;
  std::map<std::string, QAction*> items_;
  QScrollArea* scrollBox_ = nullptr;
  // The window that was active when this one opened.
  QPointer<QWidget> opener_;
  QWidget* inner_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QMenu* hen0_ = nullptr;
  bool dirty_ = false;
  bool filling_ = false;
  bool shown_ = false;
  bool closing_ = false;
  int focused_ = -1;
  // The words of a date or time the user has just left, said before the next field.
  std::string leftFieldSpeech_;
};

}  // namespace kiwa
