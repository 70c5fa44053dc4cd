// The main window's record operations: cut, copy, paste and delete of the checked records, the
// current cell to the clipboard, the current cell's item opened with the desktop, and the memo of
// the current row in the external editor.
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <exception>

#include "app/core/AD4PF.h"
#include "app/core/comma_lists.h"
#include "app/core/date_helpers.h"
#include "app/core/external_editor.h"
#include "app/core/form_dispatch.h"
#include "app/core/form_state.h"
#include "app/core/item_opener.h"
#include "app/core/record_ops.h"
#include "app/core/string_helpers.h"
#include "app/core/ui.h"
#include "app/core/view_period.h"
#include "app/core/view_settings.h"
#include "app/forms/MainFormpf.h"
#include "app/forms/main_grid_view.h"
#include "platform/gui/qt_text.h"

namespace kiwa {

using kura::Q;

bool TMainForm::IsRecordOpsCommand(int command) {
  return (command >= 6 && command <= 9) || command == 90 || (command >= 92 && command <= 94);
}

void TMainForm::RecordOpsCommand(int command) {
  if (command >= 6 && command <= 9) {
    Datahensyu(command - 5);
    // The menus follow the checks and the copied records.
    Hensyuhyoji();
  } else if (command == 90) {
    OpenItem(grid_.CellText(Grid1->Row(), Grid1->Col()));
  } else if (command == 92 || command == 93) {
    EditMemoInEditor(command);
  } else if (command == 94) {
    QGuiApplication::clipboard()->setText(Q(grid_.CellText(Grid1->Row(), Grid1->Col())));
  }
}

void TMainForm::Datahensyu(int kind) {
  const std::string checked = std::to_string(grid_.CheckedCount());
  const int64_t current = CurrentRecordId();
  if (kind == 2) {
    CutCheckedRecords(grid_, false);
    return;
  }
  std::exception_ptr failure;
  if (kind == 1) {
    if (!AskYesNo("選択された " + checked + "件のデータを切り取りますか?")) return;
    try {
      CutCheckedRecords(grid_, true);
    } catch (...) {
      failure = std::current_exception();
    }
  } else if (kind == 3) {
    int32_t date = ViewStart;
    if (ViewKind != 1) {
      // Another view than the day: the date is chosen from the period's days.
      SelectMode = "データコピー";
      if (!EtcFormOpen("選択リスト", std::to_string(ViewStart) + "," + std::to_string(ViewEnd)) ||
          !FormResult) {
        return;
      }
      date = DigitsToInt(FormParam);
    }
    if (!AskYesNo(std::to_string(CommaCount(CopiedIds)) + "件のデータを" +
                  FormatDateInt(date, "年月日") + "に貼り付けますか?")) {
      return;
    }
    try {
      PasteRecords(date);
    } catch (...) {
      failure = std::current_exception();
    }
  } else if (kind == 4) {
    if (!AskYesNo("選択された " + checked + "件のデータを削除しますか?")) return;
    try {
      DeleteCheckedRecords(grid_);
    } catch (...) {
      failure = std::current_exception();
    }
  } else {
    return;
  }
  // The grid shows what is stored, also when a step after the write failed.
  DataHyoji(current);
  if (kind != 3 && !IsExtraction()) {
    MenuItem("gomig")->setEnabled(AD4->SQLDataChk("SELECT * FROM yotei_t WHERE DELCHK=True"));
  }
  if (failure) std::rethrow_exception(failure);
}

void TMainForm::EditMemoInEditor(int command) {
  if (grid_.RecordCount() == 0) return;
  const std::string mode = command == 92 ? "訂正" : "閲覧";
  const int row = Grid1->Row();
  const TPMeisyoData data = grid_.RowData(row);
  std::string result;
  bool confirmed = false;
  if (EditorNo == 1) {
    result = data.memo1;
    confirmed = EditInMemoWindow(mode, result);
  } else {
    result = OpenInEditor(mode, data.memo1);
    confirmed = command == 92 && result != data.memo1;
  }
  if (!confirmed) return;
  const std::string stored = SaveEditedMemo(data.idno, result);
  grid_.SetMemo(row, stored);
  if (Grid1->Row() == row) Memo1->setPlainText(Q(stored));
}

void TMainForm::SetRowChecked(int row, bool checked) {
  grid_.SetChecked(row, checked);
  gridModel_->MarksChanged();
  Hensyuhyoji();
  captionHyoji();
}

}  // namespace kiwa
