// The main window's commands that open the record entry window: add (1), edit (2), view (3).
#include "app/core/comma_lists.h"
#include "app/core/form_dispatch.h"
#include "app/core/form_state.h"
#include "app/core/record_entry.h"
#include "app/core/ui.h"
#include "app/core/view_period.h"
#include "app/core/view_settings.h"
#include "app/forms/MainFormpf.h"
#include "app/forms/MdataInput1PF.h"

namespace kiwa {

void TMainForm::RecordEntryCommand(int command) {
  if (command == 1 && ViewKind != 1) {
    ShowBox("週間、月間、年間表示のときは追加ができません。", "確認");
    GridYmiageCon(spokenTitle_);
    return;
  }
  if (command != 1 && grid_.RecordCount() == 0) return;
  const int64_t id = command == 1 ? 0 : CurrentRecordId();
  FormResult = false;
  RecordEntrySelectionId = 0;
  EtcFormOpen("入力フォーム",
              EntryParamsText(GetCommaItem("追加,訂正,閲覧", command), id, ViewStart));
  // After a save the grid shows the stored record as the current row.
  if (FormResult) DataHyoji(RecordEntrySelectionId);
  GridYmiageCon(spokenTitle_);
}

}  // namespace kiwa
