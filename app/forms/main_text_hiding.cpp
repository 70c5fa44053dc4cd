// Text hiding in the main window: while the view setting 文字隠蔽 is not 1 and there are records,
// the grid's cells show only frames and the memo pane is covered, both with the row of stars at
// their top left. The memo pane is hidden as well as the grid, since it shows the memo of the
// current row in full; the texts stay in both and are spoken as usual.
#include <QPlainTextEdit>

#include "app/core/text_hiding.h"
#include "app/core/view_settings.h"
#include "app/forms/MainFormpf.h"
#include "app/forms/hidden_text.h"
#include "app/forms/main_grid_view.h"

namespace kiwa {

bool TMainForm::TextHiddenNow() const { return TextHidden(HideCharacters, grid_.RecordCount()); }

void TMainForm::InstallTextHiding() {
  const THiddenTest hidden = [this] { return TextHiddenNow(); };
  Grid1->setItemDelegate(new THiddenCellsDelegate(hidden, Grid1));
  new THiddenTextCover(Grid1->viewport(), hidden, false);
  new THiddenTextCover(Memo1->viewport(), hidden, true);
}

}  // namespace kiwa
