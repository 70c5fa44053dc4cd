// The main window's export commands: the text output folder opened with the desktop, and the
// checked records written as CSV or TEXT files through the export settings window.
#include <string>

#include "app/core/basic_settings.h"
#include "app/core/export_records.h"
#include "app/core/form_dispatch.h"
#include "app/core/form_state.h"
#include "app/core/item_opener.h"
#include "app/core/ui.h"
#include "app/forms/MainFormpf.h"
#include "platform/os_file_info.h"

namespace kiwa {

void TMainForm::OpenTextOutputFolder() {
  if (!kura::FolderExists(TextOutputFolder)) {
    ShowBox("書き出し先フォルダ " + TextOutputFolder + " がありません。");
    return;
  }
  OpenItem(TextOutputFolder);
}

void TMainForm::ExportCommand(const std::string& itemName) {
  PrepareExportColumns();
  FormResult = false;
  // The window marks the columns and answers the TEXT mode; without it nothing is written.
  if (!EtcFormOpen("エクスボート", itemName + "," + std::to_string(grid_.CheckedCount())) ||
      !FormResult) {
    return;
  }
  ExportChecked(itemName == "csvsave", FormParam);
}

void TMainForm::PrepareExportColumns() { ExportColumns = ExportColumnsOf(grid_.Columns()); }

void TMainForm::ExportChecked(bool csv, const std::string& mode) {
  ExportRecords(grid_, csv, mode);
}

}  // namespace kiwa
