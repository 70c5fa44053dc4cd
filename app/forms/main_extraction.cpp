// The extraction-result window: the same main window opened by the form key メイン with a WHERE
// text; each fill runs the last extraction again, so that the rows follow the records' changes.
#include "app/core/extraction.h"
#include "app/core/ui.h"
#include "app/forms/MainFormpf.h"
#include "platform/gui/qt_text.h"

namespace kiwa {

bool TMainForm::tyusyutujyokengo() {
  const TExtractionState conditions = ExtractionState;
  if (RunExtraction("idno", whereText_, conditions.fieldList, "yotei_t", conditions.patterns,
                    conditions.allMatch) > 0) {
    return true;
  }
  ShowMessage("抽出データががありませんので閉じます。");
  close();
  return false;
}

void TMainForm::ExtractionCaptionHyoji() {
  const int count = grid_.RecordCount();
  const std::string caption = count == 0 ? "抽出結果 0件"
                                         : ExtractionCaption(grid_.RowData(1).timeline,
                                                             grid_.RowData(count).timeline, count);
  spokenTitle_ = caption;
  setWindowTitle(kura::Q(caption));
}

}  // namespace kiwa
