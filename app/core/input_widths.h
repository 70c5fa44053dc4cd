// The widths of the run-time input controls: section [入力幅] (one list of eight widths, one per
// zoom level, per kind of field), taken from block [入力用] of MEMO2 of this computer's 定義設定
// row of set_t.
//
// Thread-safety: GUI thread only (works through the data module AD4).
#pragma once

#include <string>

namespace kiwa {

// "[入力幅]" CR LF + the lines of block [入力用].
extern std::string InputWidths;

// InputWidths made from a MEMO2 text.
std::string InputWidthsOf(const std::string& memo2);

// Reads MEMO2 of this computer's 定義設定 row into InputWidths.
void LoadInputWidths();

}  // namespace kiwa
