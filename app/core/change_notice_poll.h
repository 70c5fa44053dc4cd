// The change-notice poll of the server edition: each computer reads the notice that another
// computer left in its own settings row (set_t, KEY '定義設定', S = ComputerName, column S1) after
// changing records, and clears it, so that its window shows the changed records.
//
// Thread-safety: GUI thread only (works through the data module AD4).
#pragma once

#include <string>

namespace kiwa {

// Local edition: false, and nothing is read. Server edition: reads S1 of this computer's row;
// when it holds a notice, clears it and gives its operation word (the first comma item) in word
// and answers true; false when there is none.
bool TakeChangeNotice(std::string& word);

}  // namespace kiwa
