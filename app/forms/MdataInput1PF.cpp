/*
 * Shows one record as a column of labelled input controls, to be added, corrected or just viewed,
 * and writes it to the database on request. The constructor reads the request from FormParam and
 * builds the menu; the first showing then makes one control per entry field and fills it. Menu
 * items and keys meet in HenClick, which works on the control that last got the focus, while
 * eventFilter turns focus changes into speech and field checks. The filling_ flag keeps loading
 * from counting as editing, and dirty_ decides whether saving is offered and whether closing asks
 * first. The outcome goes back through FormResult and RecordEntrySelectionId.
 */
#include "app/forms/MdataInput1PF.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "app/core/AD4PF.h"
#include "app/core/AVoiceUnit_K.h"
#include "app/core/comma_lists.h"
#include "app/core/date_helpers.h"
#include "app/core/form_dispatch.h"
#include "app/core/record_entry_store.h"
#include "app/core/field_table.h"
#include "app/core/form_state.h"
#include "app/core/input_widths.h"
#include "app/core/select_lists.h"
#include "app/core/string_helpers.h"
#include "app/core/ui.h"
#include "app/core/view_settings.h"
#include "app/core/zoom_colors.h"
#include "app/forms/grid_look.h"
#include "app/forms/MainFormpf.h"
#include "app/forms/handler_guard.h"
#include "app/forms/record_entry_hooks.h"
#include "app/forms/run_time_menus.h"
#include "platform/gui/qt_text.h"

namespace kiwa {

// Set by tourokuCon after a successful write, so that the opener can find the stored record;
// closing without saving leaves the earlier value in place.
int64_t RecordEntrySelectionId = 0;

namespace {

using kura::Q;

// Each combo entry carries two data values besides its text: the list entry's id, which is what
// gets saved, and its key, which the jump by a typed letter compares.
constexpr int kIdRole = Qt::UserRole;
constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kLabelLeft = 20;
constexpr int kLabelWidth = 100;
constexpr int kLabelFontHeight = 25;

struct TItemEntry {
  const char* menu;  // the menu it goes under
  const char* name;
  const char* caption;
  // Handed to HenClick when the item is triggered; 0 means that nothing runs.
  int tag;
  const char* shortcut;
};

constexpr TItemEntry kItems[] = {
    {"file0", "teiseig", "訂正", 1, "F3"},
    {"file0", "tourokug", "登録", 2, "F5"},
    {"file0", "delg", "削除", 0, ""},
    {"file0", "Exit1", "終了(&X)", 99, ""},
    {"Hen0", "Cut1", "切り取り(&T)", 5, "Ctrl+X"},
    {"Hen0", "Copy1", "コピー(&C)", 6, "Ctrl+C"},
    {"Hen0", "Paste1", "貼り付け(&P)", 7, "Ctrl+V"},
    {"Hen0", "All1", "すべて選択(&S)", 8, "Ctrl+A"},
    {"Hen0", "EditOpen1", "エディタで訂正", 22, "Ctrl+F3"},
    {"Hen0", "Item1", "アイテムを開く(&I)", 23, "Ctrl+F4"},
    {"Hen0", "Item2", "アイテムを参照", 24, "Shift+F3"},
    {"hyojig", "N2", "入力幅変更", 30, ""},
};

bool Holds(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The colours are left alone when text and background are equal, since the text could not be seen
// in them.
void ApplyLook(QWidget& widget) {
  ApplyZoomFont(widget);
  if (!(FontColor == BackColor)) ApplyColorsToGrid(widget);
}

// The word list: the lines of tango.txt in the program folder through the list choice; the chosen
// word becomes the edit's text. message says why nothing could be offered.
bool TangolistOpen(QLineEdit& edit, std::string& message) {
  std::string text;
  if (!ReadWordListFile(text, message)) return false;
  // The list form answers through the globals FormResult and FormParam, so an old result has to be
  // cleared before it opens.
  FormResult = false;
  SelectMode = "単語リスト";
  if (!EtcFormOpen("選択リスト", text)) {
    message = "単語リストを開けません";
    return false;
  }
  // A false return after this point means that nothing was chosen, and no message is set for it
  // here. HenClick relies on that to tell a cancel, which stays quiet, from an error, which gets a
  // box.
  if (FormResult) edit.setText(Q(FormParam));
  return FormResult;
}

}  // namespace

// BuildMenu has to come before FormCreate, which looks up menu items and uses them without a null
// check. The input controls are not made here but at the first showing.
TMdataInput1F::TMdataInput1F(QWidget* parent) : QDialog(parent) {
  setObjectName("MdataInput1F");
  // Taken before this window is shown and becomes the active one itself; done gives the keys back
  // to it.
  opener_ = QApplication::activeWindow();
  setWindowState(Qt::WindowMaximized);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scrollBox_ = new QScrollArea(this);
  scrollBox_->setObjectName("ScrollBox1");
  scrollBox_->setFocusPolicy(Qt::NoFocus);
  inner_ = new QWidget(scrollBox_);
  scrollBox_->setWidget(inner_);
  // PlaceControls sizes the inner widget itself; when that is larger than the scroll box, the box
  // scrolls instead of squeezing the controls.
  scrollBox_->setWidgetResizable(false);
  layout->addWidget(scrollBox_);
  BuildMenu();
  layout->setMenuBar(menuBar_);
  FormCreate();
}

TMdataInput1F::~TMdataInput1F() = default;

// Builds the fixed menu from kItems and records menus and items alike in items_ under their names,
// which is how MenuItem finds them later. A name in the menu column of kItems must be one of the
// four made here, or the lookup yields a null menu.
void TMdataInput1F::BuildMenu() {
  menuBar_ = new QMenuBar(this);
  std::map<std::string, QMenu*> menus;
  for (auto [name, caption] : {std::pair{"file0", "ファイル(&F)"}, std::pair{"Hen0", "編集(&E)"},
                               std::pair{"Kan4", "選択設定(&S)"}, std::pair{"hyojig", "表示"}}) {
    QMenu* menu = menuBar_->addMenu(Q(caption));
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    menus[name] = menu;
    items_[name] = menu->menuAction();
  }
  hen0_ = menus["Hen0"];
  for (const TItemEntry& entry : kItems) {
    QAction* action = menus[entry.menu]->addAction(Q(entry.caption));
    action->setObjectName(entry.name);
    action->setProperty("Tag", entry.tag);
    if (*entry.shortcut != '\0') action->setShortcut(QKeySequence(entry.shortcut));
    const int tag = entry.tag;
    // The tag is captured by value because the loop's entry is gone by the time the item is
    // triggered.
    connect(action, &QAction::triggered, this, [this, tag] {
      if (tag == 0) return;
      RunHandler([&] { HenClick(tag); });
      // A box or dialog of the command (a failed write's too) has closed: the keys come here.
      TakeKeysBack();
    });
    // The window holds the action as well as the menu, so the shortcut belongs to the window and
    // does not hang on the menu alone.
    addAction(action);
    items_[entry.name] = action;
  }
  // The item 削除 carries no command: it stays hidden.
  items_["delg"]->setVisible(false);
  // Saving becomes possible with the first change, through SetDirty.
  items_["tourokug"]->setEnabled(false);
}

// The items for the selection lists pass their Tag to the same HenClick as the fixed items; it
// handles them as tags 15 to 19.
void TMdataInput1F::BuildSelectListItems() {
  BuildSelectListMenu(
      MenuItem("Kan4")->menu(), [this](QAction* item) { HenClick(TagOf(item)); }, this);
}

// Answers nullptr for an unknown name. Most callers use the result directly, so renaming an item
// in kItems means changing its callers too.
QAction* TMdataInput1F::MenuItem(const std::string& name) const {
  auto found = items_.find(name);
  return found == items_.end() ? nullptr : found->second;
}

// FormParam is parsed into params_ right away because the forms opened from this window reuse the
// same global for their own answers.
void TMdataInput1F::FormCreate() {
  params_ = ParseEntryParams(FormParam);
  FormResult = false;
  LoadSelectLists();
  BuildSelectListItems();
  MenuItem("hyojig")->setVisible(EntryCellWidthEditing());
}

// Qt sends a show event at every showing, so shown_ keeps the controls from being built and filled
// a second time.
void TMdataInput1F::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The window takes the keys at once: its first control hears its focus before any key.
  activateWindow();
  if (!isActiveWindow()) QApplication::setActiveWindow(this);
  RunHandler([this] { FormShow(); });
}

// The order matters: zoom and colours come first because ControlAdd applies them to each new
// control, the controls must exist before they are filled, and the focus is set last, since
// gaining it speaks the control's content.
void TMdataInput1F::FormShow() {
  ApplyZoom(ZoomLevel);
  ApplyColorScheme();
  fields_ = EntryFields(FieldTable);
  ControlAdd();
  // Without this flag each text, entry and check mark loaded below would count as an edit, and
  // combos and check boxes would speak.
  filling_ = true;
  if (params_.IsAdd()) {
    // A new record has nothing to load, but its combos still need their entries; id 0 selects
    // 登録なし.
    for (TControl& control : controls_) {
      if (control.combo != nullptr) FillCombo(control, 0, false);
    }
  } else {
    dataHyoji();
  }
  filling_ = false;
  MenuItem("teiseig")->setVisible(params_.IsView());
  SetViewMode(params_.IsView());
  // Also clears the mark left by ControlAdd, which writes the date into a timeline field before
  // filling_ is set.
  SetDirty(false);
  // The first control takes the focus; in the view mode the memo, when it holds a text.
  QWidget* first = nullptr;
  // The first control is the default. In the view mode the loop goes on and stops at the first
  // memo that holds a text, so the reader starts there.
  for (TControl& control : controls_) {
    if (control.widget == nullptr) continue;
    if (first == nullptr) first = control.widget;
    if (params_.IsView() && control.memo != nullptr && !control.memo->toPlainText().isEmpty()) {
      first = control.widget;
      break;
    }
  }
  if (first != nullptr) first->setFocus(Qt::OtherFocusReason);
}

// Makes exactly one entry in controls_ for each field, also for a field without an input widget.
// dataHyoji and tourokuCon depend on this, as they match fields, values and controls by index.
void TMdataInput1F::ControlAdd() {
  controls_.clear();
  for (const TEntryField& field : fields_) {
    TControl control;
    control.field = field;
    control.label = new QLabel(Q(field.label), inner_);
    control.label->setObjectName(Q("Label_" + field.fieldName));
    control.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont labelFont = control.label->font();
    labelFont.setPixelSize(kLabelFontHeight);
    control.label->setFont(labelFont);
    switch (field.control) {
      case TEntryControl::kEdit:
        control.edit = new QLineEdit(inner_);
        control.edit->setMaxLength(field.maxLength);
        control.edit->setReadOnly(field.readOnly);
        control.widget = control.edit;
        connect(control.edit, &QLineEdit::textEdited, this,
                [this] { RunHandler([this] { ControlChange(); }); });
        // This signal also fires when the program sets the text, as the word list and the file
        // dialog do; ControlChange ignores it while filling_ is set.
        connect(control.edit, &QLineEdit::textChanged, this,
                [this] { RunHandler([this] { ControlChange(); }); });
        connect(control.edit, &QLineEdit::selectionChanged, this,
                [this] { UpdateClipboardItems(); });
        // A timeline field starts with the date the window was opened for; for an existing record
        // dataHyoji then overwrites it with the stored value.
        if (Holds(field.fieldName, "timeline")) {
          control.edit->setText(Q(FormatDateInt(params_.date, "年月日")));
        }
        break;
      case TEntryControl::kMemo:
        control.memo = new QPlainTextEdit(inner_);
        // Tab leaves the memo like any other control instead of typing a tab character.
        control.memo->setTabChangesFocus(true);
        control.memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        control.memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        control.widget = control.memo;
        connect(control.memo, &QPlainTextEdit::textChanged, this,
                [this] { RunHandler([this] { ControlChange(); }); });
        connect(control.memo, &QPlainTextEdit::selectionChanged, this,
                [this] { UpdateClipboardItems(); });
        break;
      case TEntryControl::kCombo: {
        control.combo = new QComboBox(inner_);
        control.combo->setEditable(false);
        control.widget = control.combo;
        QComboBox* combo = control.combo;
        // Speaks the entry the user moved to. The flag silences it while FillCombo rebuilds the
        // list and while KeyEvent jumps, which does its own speaking.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] {
          if (filling_) return;
          RunHandler([&] {
            ControlChange();
            Speak(combo->currentText().toStdString());
          });
        });
        break;
      }
      case TEntryControl::kCheck: {
        control.check = new QCheckBox(inner_);
        control.widget = control.check;
        QCheckBox* check = control.check;
        connect(check, &QCheckBox::toggled, this, [this, check] {
          if (filling_) return;
          RunHandler([&] {
            ControlChange();
            Speak(CheckMarkText(check->isChecked()));
          });
        });
        break;
      }
      case TEntryControl::kNone:
        break;
    }
    // Children made after the window showed are shown by hand.
    control.label->show();
    if (control.widget != nullptr) {
      control.widget->show();
      control.widget->setObjectName(Q(field.fieldName));
      // Turns the input method on or off for each field, so that it does not get in the way where
      // the field definition rules it out.
      control.widget->setAttribute(Qt::WA_InputMethodEnabled, field.ime);
      control.widget->setAccessibleName(Q(field.label));
      // Focus and keys of the control pass through eventFilter from here on. Until the control is
      // in controls_, ControlOf does not know it and its events take the normal path.
      control.widget->installEventFilter(this);
      ApplyLook(*control.widget);
    }
    controls_.push_back(control);
  }
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
          [this] { UpdateClipboardItems(); });
  PlaceControls();
}

// Stacks the rows from the top, labels at x 20 and inputs at x 135 (20 + 100 + 15). With an edit
// height of 30 a plain row advances 40 pixels; a memo is 150 high and advances 220 (30 + 10 +
// 180), which leaves 70 below it.
void TMdataInput1F::PlaceControls() {
  const int left = kLabelLeft + kLabelWidth + 15;
  int top = 10;
  int right = 0;
  int editHeight = QLineEdit().sizeHint().height();
  // A real edit gives the height because it already has the zoomed font; the temporary one above
  // serves a form that has no edits.
  for (TControl& control : controls_) {
    if (control.edit != nullptr) editHeight = control.edit->sizeHint().height();
  }
  for (TControl& control : controls_) {
    control.label->setGeometry(kLabelLeft, top, kLabelWidth, editHeight);
    int height = editHeight;
    if (control.memo != nullptr) height = editHeight * 5;
    if (control.widget != nullptr) {
      const int width = ControlWidthOf(control.field.fieldName, InputWidths, ZoomLevel);
      control.widget->setGeometry(left, top, width, height);
      right = std::max(right, left + width);
    }
    top += editHeight + 10 + (control.memo != nullptr ? editHeight * 6 : 0);
  }
  // The size covers the widest input and the last row, plus a margin, so the scroll box can reach
  // all of them.
  inner_->resize(right + 20, top + 10);
}

// Rebuilds a combo's entries and selects the one with the given id. For id 7 in a list with ids 3,
// 7 and 9, the full form gives 登録なし, 3, 7, 9 with index 2 selected, while keepOnlyCurrent gives
// the single entry 7 at index 0. The view mode uses the short form, so there is no other entry to
// move to.
void TMdataInput1F::FillCombo(TControl& control, int64_t id, bool keepOnlyCurrent) {
  QComboBox* combo = control.combo;
  // The old state is restored at the end, not simply cleared, because FormShow calls this while
  // its own filling is still going on.
  const bool wasFilling = filling_;
  filling_ = true;
  combo->clear();
  const std::vector<selectteigi>* entries = nullptr;
  // List numbers count from 1; a number outside the range leaves the combo with 登録なし alone.
  if (control.field.listNo >= 1 && control.field.listNo <= kSelectListCount) {
    entries = &SelectLists[static_cast<size_t>(control.field.listNo - 1)];
  }
  auto add = [&](const std::string& text, int64_t itemId, const std::string& key) {
    combo->addItem(Q(text));
    combo->setItemData(combo->count() - 1, QVariant::fromValue<qlonglong>(itemId), kIdRole);
    combo->setItemData(combo->count() - 1, Q(key), kKeyRole);
  };
  int selected = 0;
  if (!keepOnlyCurrent || id == 0) add("登録なし", 0, "");
  if (entries != nullptr) {
    for (const selectteigi& entry : *entries) {
      if (keepOnlyCurrent && entry.id != id) continue;
      // The count before the entry is added is the index it is about to get.
      if (entry.id == id && id != 0) selected = combo->count();
      add(entry.str, entry.id, entry.key);
    }
  }
  // Reached when the short form finds no entry with the id: the combo then shows 登録なし with id 0
  // instead of being empty.
  if (combo->count() == 0) add("登録なし", 0, "");
  combo->setCurrentIndex(std::min(selected, combo->count() - 1));
  filling_ = wasFilling;
}

// Reads the record with one query and spreads the values over the controls by position. The
// comma-joined names follow the order of fields_, and so do the controls.
void TMdataInput1F::dataHyoji() {
  if (fields_.empty()) return;
  std::vector<std::string> values;
  std::string names;
  for (const TEntryField& field : fields_) names += (names.empty() ? "" : ",") + field.fieldName;
  AD4->SQLStrsitei_Syutoku(EntrySelectSql(fields_, params_.id), names, values);
  // A query that returns too few values leaves the remaining controls with empty text instead of
  // reading past the end.
  values.resize(fields_.size());
  for (size_t i = 0; i < controls_.size(); ++i) {
    TControl& control = controls_[i];
    const std::string& stored = values[i];
    if (control.edit != nullptr) {
      control.edit->setText(Q(EntryDisplayText(control.field.fieldName, stored)));
    } else if (control.memo != nullptr) {
      control.memo->setPlainText(Q(stored));
    } else if (control.combo != nullptr) {
      FillCombo(control, DigitsToInt(stored), params_.IsView());
    } else if (control.check != nullptr) {
      control.check->setChecked(stored == "True" || stored == "true" || stored == "1");
    }
  }
}

// Combos are missing here because they have no read-only state: in the view mode FillCombo leaves
// them one entry and KeyEvent takes their keys. A check box ignores the mouse through the
// attribute, and KeyEvent stops Space.
void TMdataInput1F::SetViewMode(bool view) {
  for (TControl& control : controls_) {
    if (control.check != nullptr) control.check->setAttribute(Qt::WA_TransparentForMouseEvents, view);
    // A field that is read-only by definition stays so when the view mode ends.
    if (control.edit != nullptr) control.edit->setReadOnly(view || control.field.readOnly);
    if (control.memo != nullptr) control.memo->setReadOnly(view);
  }
}

// Besides the flag this switches the save item. While that is disabled its F5 shortcut does not
// run, so the key reaches KeyEvent, which says that nothing has changed.
void TMdataInput1F::SetDirty(bool dirty) {
  dirty_ = dirty;
  MenuItem("tourokug")->setEnabled(dirty);
  MenuItem("delg")->setEnabled(!dirty);
}

void TMdataInput1F::ControlChange() {
  if (filling_) return;
  if (!dirty_) SetDirty(true);
  UpdateClipboardItems();
}

// Gives the text used for speech, for the memo editor and for saving. A check box yields its
// spoken mark, so tourokuCon reads the box itself instead.
std::string TMdataInput1F::ControlText(const TControl& control) const {
  if (control.edit != nullptr) return control.edit->text().toStdString();
  if (control.memo != nullptr) {
    // Stored texts break their lines with CR LF, as every other writer of memos does.
    return ReplaceAll(control.memo->toPlainText().toStdString(), "\n", "\r\n");
  }
  if (control.combo != nullptr) return control.combo->currentText().toStdString();
  if (control.check != nullptr) return CheckMarkText(control.check->isChecked());
  return "";
}

TMdataInput1F::TControl* TMdataInput1F::ControlOf(QObject* widget) {
  for (TControl& control : controls_) {
    if (control.widget == widget) return &control;
  }
  return nullptr;
}

// Answers nullptr until a control has had the focus. The index stays set while a menu or box holds
// the focus, which lets menu commands still reach the right control.
TMdataInput1F::TControl* TMdataInput1F::FocusedControl() {
  if (focused_ < 0 || static_cast<size_t>(focused_) >= controls_.size()) return nullptr;
  return &controls_[static_cast<size_t>(focused_)];
}

// Announces the control and adapts the menus to it. The result of the field just left is spoken in
// front of the new field's text, because StopSpeech would have cut it off had it been spoken on
// leaving.
void TMdataInput1F::ControlEnter(size_t index) {
  focused_ = static_cast<int>(index);
  TControl& control = controls_[index];
  StopSpeech();
  const TFocusSpeech speech =
      EntryFocusSpeech(params_.command, control.field, ControlText(control), params_.IsView());
  setWindowTitle(Q(speech.caption));
  std::string spoken = speech.spoken;
  if (!leftFieldSpeech_.empty()) spoken = leftFieldSpeech_ + " " + spoken;
  leftFieldSpeech_.clear();
  Speak(spoken);
  Menucontrol(control);
}

// Offers only the items that fit the control: word list or link opening by field name, the file
// choice for a link outside the view mode, the editor for memo1. For a combo the edit items
// disabled here stay disabled, since UpdateClipboardItems returns early for it.
void TMdataInput1F::Menucontrol(const TControl& control) {
  const std::string& name = control.field.fieldName;
  hen0_->menuAction()->setEnabled(control.combo == nullptr);
  for (const char* item : {"Cut1", "Copy1", "Paste1", "All1"}) {
    MenuItem(item)->setEnabled(control.combo == nullptr);
  }
  const bool url = name == "url" || name == "url1";
  MenuItem("Item1")->setVisible(Holds(name, "koumoku") || url);
  MenuItem("Item1")->setText(url ? "アイテムを開く(&I)" : "単語リストを開く");
  MenuItem("Item2")->setVisible(url && !params_.IsView());
  MenuItem("EditOpen1")->setVisible(name == "memo1");
  MenuItem("EditOpen1")->setText(Q(std::string("エディタで") +
                                   (params_.IsView() ? "閲覧" : "訂正")));
  UpdateClipboardItems();
}

void TMdataInput1F::UpdateClipboardItems() {
  TControl* control = FocusedControl();
  if (control == nullptr || control->combo != nullptr) return;
  bool selection = false;
  bool text = false;
  if (control->edit != nullptr) {
    selection = control->edit->hasSelectedText();
    // True while some text is still unselected, so select-all is offered only when it would change
    // something; an empty field gives 0 < 0 and is not offered it.
    text = control->edit->selectedText().size() < control->edit->text().size();
  } else if (control->memo != nullptr) {
    selection = control->memo->textCursor().hasSelection();
    text = control->memo->textCursor().selectedText().size() <
           control->memo->toPlainText().size();
  }
  const bool editable = !params_.IsView() && (control->edit == nullptr || !control->edit->isReadOnly());
  const bool clipboard = !QApplication::clipboard()->text().isEmpty();
  MenuItem("Cut1")->setEnabled(selection && editable);
  MenuItem("Copy1")->setEnabled(selection);
  MenuItem("Paste1")->setEnabled(clipboard && editable && control->check == nullptr);
  MenuItem("All1")->setEnabled(text && control->check == nullptr);
}

// Checks an edit's text and replaces it with the form the check returns. A refused text gets a
// box, the field takes the focus back and the result is false. With speak the result is spoken
// now; without it, it waits in leftFieldSpeech_ for the next ControlEnter.
bool TMdataInput1F::CheckControl(TControl& control, bool speak) {
  if (control.edit == nullptr || params_.IsView()) return true;
  const TFieldCheck check =
      CheckEntryField(control.field.fieldName, control.edit->text().toStdString());
  if (!check.ok) {
    QLineEdit* edit = control.edit;
    ShowMessage(check.message);
    TakeKeysBack();
    edit->setFocus(Qt::OtherFocusReason);
    return false;
  }
  // Written only when it differs, because setText drops the selection and moves the cursor to the
  // end.
  if (check.text != control.edit->text().toStdString()) control.edit->setText(Q(check.text));
  if (!check.spoken.empty()) {
    if (speak) {
      StopSpeech();
      Speak(check.spoken);
    } else {
      leftFieldSpeech_ = check.spoken;
    }
  }
  return true;
}

// Returning true keeps the event from the control. That happens only for keys KeyEvent has taken;
// focus events are watched and always passed on. Once closing_ is set nothing is spoken or checked
// any more.
bool TMdataInput1F::eventFilter(QObject* watched, QEvent* event) {
  TControl* control = ControlOf(watched);
  if (control == nullptr || closing_) return QDialog::eventFilter(watched, event);
  bool consumed = false;
  RunHandler([&] {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn) {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // The position in controls_ follows from pointer arithmetic, which holds because ControlOf
      // returns the address of an element in that vector.
      const size_t index = static_cast<size_t>(control - controls_.data());
      // Coming back after a box or a menu says nothing again.
      if (static_cast<int>(index) != focused_ ||
          (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)) {
        ControlEnter(index);
      }
    } else if (type == QEvent::FocusOut) {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // A menu or box opened over the field is no departure from it, so it is not checked. The
      // return leaves the lambda only.
      if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
      if (control->edit == nullptr || params_.IsView() || !isVisible()) return;
      const TFieldCheck check =
          CheckEntryField(control->field.fieldName, control->edit->text().toStdString());
      if (check.ok) {
        CheckControl(*control, false);
      } else {
        // The box comes once the focus has moved; the field then takes the focus back.
        const size_t index = static_cast<size_t>(control - controls_.data());
        // Captures the index, not the control, and looks again whether the window is still open
        // when the timer runs. CheckControl then reads the text afresh.
        QTimer::singleShot(0, this, [this, index] {
          if (isVisible() && index < controls_.size()) {
            RunHandler([&] { CheckControl(controls_[index], true); });
          }
        });
      }
    } else if (type == QEvent::KeyPress) {
      consumed = KeyEvent(*control, static_cast<QKeyEvent*>(event));
    }
  });
  // A key may have opened a box or dialog that has closed again by now.
  if (event->type() == QEvent::KeyPress) TakeKeysBack();
  return consumed;
}

// Answers true when the key is used up. Keys for the whole window come first, then those of the
// control's type; whatever falls through to false gets the control's normal handling.
bool TMdataInput1F::KeyEvent(TControl& control, QKeyEvent* key) {
  const int code = key->key();
  // Keypad digits and keypad Enter carry an extra modifier, which would spoil the comparisons
  // below.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  if (code == Qt::Key_Escape) {
    reject();
    return true;
  }
  if (code == Qt::Key_F1 && modifiers == Qt::NoModifier) {
    ShowHelp();
    return true;
  }
  if (code == Qt::Key_F5 && modifiers == Qt::NoModifier && !dirty_) {
    Speak("変更がありません");
    return true;
  }
  // Qt's text controls claim these combinations for themselves before a menu shortcut sees them,
  // so they are routed to the menu command here. They are taken even when the item is disabled, or
  // the control would carry out what the menu refuses.
  if (modifiers == Qt::ControlModifier) {
    const char* item = code == Qt::Key_X   ? "Cut1"
                       : code == Qt::Key_C ? "Copy1"
                       : code == Qt::Key_V ? "Paste1"
                       : code == Qt::Key_A ? "All1"
                                           : nullptr;
    if (item != nullptr) {
      if (MenuItem(item)->isEnabled()) HenClick(TagOf(MenuItem(item)));
      return true;
    }
  }
  const std::string typed = key->text().toStdString();
  // The cast matters: the first byte of a Japanese character in UTF-8 is above 0x7f and would be
  // negative as a signed char. Enter, Tab and Delete are not printable by this test.
  const bool printable =
      !typed.empty() && static_cast<unsigned char>(typed[0]) >= 0x20 && typed[0] != 0x7f;
  if (control.edit != nullptr) {
    if (code == Qt::Key_Return || code == Qt::Key_Enter) {
      CheckControl(control, true);
      return true;
    }
    // Digits and the hyphen pass, so typing 12:30 is refused at the colon. Ctrl combinations are
    // left out, as they type nothing.
    if (IsTimeField(control.field.fieldName) && printable &&
        (modifiers & Qt::ControlModifier) == 0) {
      for (char c : typed) {
        if (std::string("0123456789-").find(c) == std::string::npos) {
          // The key is refused, and says so.
          Speak("時刻は数字で入力して下さい");
          return true;
        }
      }
    }
    return false;
  }
  if (control.combo != nullptr) {
    if (params_.IsView()) return printable || code == Qt::Key_Up || code == Qt::Key_Down;
    if (printable && (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) == 0) {
      if (Holds(control.field.fieldName, "slistn")) {
        std::vector<std::string> keys;
        // The keys are collected in item order, so the index found is also the combo's index.
        for (int i = 0; i < control.combo->count(); ++i) {
          keys.push_back(control.combo->itemData(i, kKeyRole).toString().toStdString());
        }
        const int found = ComboJumpIndex(keys, control.combo->currentIndex(), typed);
        if (found >= 0) {
          // The flag holds back the index-changed handler; the lines after it mark the change and
          // speak instead, which also repeats the entry when the jump lands on the current one.
          filling_ = true;
          control.combo->setCurrentIndex(found);
          filling_ = false;
          SetDirty(true);
          Speak(control.combo->currentText().toStdString());
        } else {
          SetDirty(false);
        }
      }
      return true;  // no search by the typed letter
    }
    return false;
  }
  if (control.check != nullptr && params_.IsView()) {
    return code == Qt::Key_Space;
  }
  return false;
}

// Does not look at the view mode or read-only state. Both the menu and the Ctrl keys depend on the
// enabled states kept by UpdateClipboardItems, so a new caller has to check them first.
void TMdataInput1F::ClipboardCommand(TControl& control, int command) {
  QClipboard* clipboard = QApplication::clipboard();
  if (control.edit != nullptr) {
    QLineEdit* edit = control.edit;
    if (command == 5) edit->cut();
    if (command == 6) edit->copy();
    if (command == 7) {
      // The clipboard's text goes in whole, also into a number or time field: the save checks it.
      edit->insert(clipboard->text());
    }
    if (command == 8) edit->selectAll();
  } else if (control.memo != nullptr) {
    if (command == 5) control.memo->cut();
    if (command == 6) control.memo->copy();
    if (command == 7) control.memo->paste();
    if (command == 8) control.memo->selectAll();
  } else if (control.combo != nullptr && command == 6) {
    clipboard->setText(control.combo->currentText());
  }
}

// Runs the command of a menu tag on the control that last had the focus; commands that need a
// certain kind of control do nothing on another.
void TMdataInput1F::HenClick(int tag) {
  TControl* control = FocusedControl();
  if (tag == 1) {
    // View to edit: every list gets its whole list back, keeping its entry.
    params_.command = "訂正";
    SetViewMode(false);
    for (TControl& each : controls_) {
      if (each.combo != nullptr) {
        // The id is read before the call, as FillCombo clears the entries first; the selection
        // thus survives the change from one entry to the full list.
        FillCombo(each, each.combo->currentData(kIdRole).toLongLong(), false);
      }
    }
    MenuItem("teiseig")->setVisible(false);
    SetDirty(false);
    std::string caption = "訂正";
    if (control != nullptr) {
      caption += " " + control->field.label;
      Menucontrol(*control);
    }
    setWindowTitle(Q(caption));
    StopSpeech();
    Speak(caption);
  } else if (tag == 2) {
    tourokuCon();
  } else if (tag >= 5 && tag <= 8) {
    if (control == nullptr) return;
    ClipboardCommand(*control, tag);
    if (tag == 5 || tag == 7) ControlChange();
    StopSpeech();
    // Tags 5 to 8 pick words 1 to 4, so 7 speaks 貼り付け.
    Speak(GetCommaItem("切り取り,コピー,貼り付け,全て選択", tag - 4));
  } else if (tag >= 15 && tag <= 19) {
    QAction* item = nullptr;
    for (QAction* each : MenuItem("Kan4")->menu()->actions()) {
      if (TagOf(each) == tag) item = each;
    }
    FormResult = false;
    // Tags 15 to 19 stand for lists 1 to 5: 17 opens the settings of list 3. The item's caption
    // goes along as the list's name.
    EtcFormOpen("分類設定", "[設定]\r\n分類=" + std::to_string(tag - 14) + "\r\n分類名=" +
                                (item != nullptr ? item->text().toStdString() : ""));
    if (FormResult) {
      LoadSelectLists();
      // The lists were reloaded, so every combo is rebuilt from them around the id it had; an id
      // that is gone falls back to 登録なし.
      for (TControl& each : controls_) {
        if (each.combo != nullptr) {
          FillCombo(each, each.combo->currentData(kIdRole).toLongLong(), params_.IsView());
        }
      }
    }
  } else if (tag == 22) {
    if (control != nullptr && control->memo != nullptr) {
      std::string text = ControlText(*control);
      if (EntryEditMemo(params_.command, text)) control->memo->setPlainText(Q(text));
    }
  } else if (tag == 23) {
    if (control == nullptr || control->edit == nullptr) return;
    const std::string& name = control->field.fieldName;
    if (name == "url" || name == "url1") {
      EntryOpenItem(control->edit->text().toStdString());
      return;
    }
    std::string message;
    if (TangolistOpen(*control->edit, message)) {
      ControlChange();
    } else if (!message.empty()) {
      ShowBox("単語ファイル" + message, "確認");
    }
  } else if (tag == 24) {
    if (control == nullptr || control->edit == nullptr || params_.IsView()) return;
    const std::string file = Ui().FileOpenDialog("", "");
    if (!file.empty() && AskYesNo("取り込みますか")) {
      control->edit->setText(Q(file));
      ControlChange();
    }
  } else if (tag == 30) {
    ChangeInputWidth();
  } else if (tag == 99) {
    reject();
  }
}

// Asks for a new width of the focused field, saves it for the field's kind and applies it to the
// open window without a new layout.
void TMdataInput1F::ChangeInputWidth() {
  TControl* control = FocusedControl();
  if (control == nullptr || control->widget == nullptr) return;
  const std::string& name = control->field.fieldName;
  const std::string kind = InputWidthKind(name);
  const std::string word = InputWidthWord(kind, control->field.label);
  const int current = control->widget->width();
  FormResult = false;
  EtcFormOpen("インプット", "[設定]\r\nformcaption=" + word + "の幅設定\r\nlabelcaption=" + word +
                                "\r\ntext=" + std::to_string(current) +
                                "\r\ncontrolW=" + std::to_string(ControlWidthOf("num", InputWidths, ZoomLevel)) +
                                "\r\ntype=数値\r\nime=off\r\nmin=30");
  // A cancelled dialog or a width of zero or less changes nothing and saves nothing.
  if (!FormResult) return;
  const int width = DigitsToInt(DigitsOnly(FormParam));
  if (width <= 0) return;
  SaveInputWidth(kind, width);
  // The fields of that kind take it at once: every field of the kind, or the one field named.
  for (TControl& each : controls_) {
    if (each.widget == nullptr) continue;
    // Three cases: slistn covers all combos with that in their name, a kind equal to the field's
    // own name covers this control alone, and any other kind covers the edits whose name contains
    // it. A kind num would thus also resize an edit named num1.
    const bool sameKind = kind == "slistn" ? each.combo != nullptr &&
                                                 Holds(each.field.fieldName, "slistn")
                          : kind == name   ? &each == control
                                           : each.edit != nullptr &&
                                               Holds(each.field.fieldName, kind.c_str());
    if (sameKind) each.widget->resize(width, each.widget->height());
  }
}

// Collects the values, lets BuildEntrySave check them and make the SQL, asks, writes and closes.
// The values go in the order of controls_, which is that of fields_, so refusedField can point
// straight back to a control.
void TMdataInput1F::tourokuCon() {
  std::vector<TEntryValue> values;
  for (const TControl& control : controls_) {
    TEntryValue value;
    value.text = control.check != nullptr ? "" : ControlText(control);
    if (control.combo != nullptr) value.itemId = control.combo->currentData(kIdRole).toLongLong();
    if (control.check != nullptr) value.checked = control.check->isChecked();
    values.push_back(value);
  }
  const TEntrySave save = BuildEntrySave(fields_, values, params_);
  if (!save.ok) {
    // Nothing is written: the box says why and the field takes the focus back.
    QWidget* widget = controls_[save.refusedField].widget;
    ShowMessage(save.message);
    TakeKeysBack();
    if (widget != nullptr) widget->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (!AskYesNo("登録しますか。")) return;
  int64_t selected = params_.id;
  // An added record has no id yet, so the id comes from the insert; a corrected one keeps its own.
  if (params_.IsAdd()) {
    selected = AD4->ParamdataSaveIdentity(save.sql, save.paramNames, save.paramValues);
  } else {
    AD4->ParamdataSave(save.sql, save.paramNames, save.paramValues);
  }
  // If the write throws, none of this runs: the window stays open, still marked as changed, and
  // the entry can be saved again.
  RecordEntrySelectionId = selected;
  FormResult = true;
  SetDirty(false);
  // The record is stored: the window closes even when a mark after it fails (that failure is
  // shown), so that the record cannot be stored twice.
  std::exception_ptr failure;
  try {
    EntryDataChanged(params_.command);
  } catch (...) {
    failure = std::current_exception();
  }
  accept();
  // Passed on only after the window has closed, so the handler that ran the command can report it.
  if (failure) std::rethrow_exception(failure);
}

// Makes this window active again after a box or dialog, since keys would otherwise go elsewhere.
// It does nothing while the window is closing, hidden or already active.
void TMdataInput1F::TakeKeysBack() {
  if (closing_ || !isVisible() || isActiveWindow()) return;
  activateWindow();
  if (!isActiveWindow()) QApplication::setActiveWindow(this);
}

// Both accept and reject end here. closing_ has to be set first, because hiding the window moves
// the focus and eventFilter would otherwise check and speak fields on the way out.
void TMdataInput1F::done(int result) {
  closing_ = true;
  QDialog::done(result);
  // The window it was opened from takes the keys again at once.
  if (opener_ != nullptr && opener_->isVisible()) {
    opener_->activateWindow();
    if (!opener_->isActiveWindow()) QApplication::setActiveWindow(opener_);
  }
}

// Escape, the exit item and the window's close button all come this way, so unsaved changes are
// asked about each time. Answering no leaves the window open; a save closes through accept and is
// not asked.
void TMdataInput1F::reject() {
  if (dirty_ && !AskYesNo("編集中のデータを登録せずにデータ表に戻りますか")) return;
  QDialog::reject();
}

}  // namespace kiwa
