// The choice lists of the alarm windows: the wave files that can sound, and the alarm kinds that
// go with them. The windows fill their lists from these (GUI-free, so that they are tested alone).
//
// Thread-safety: GUI thread (reads ProgramFolder).
#pragma once

#include <string>
#include <vector>

namespace kiwa {

// A filled choice list: its items and the index of the chosen one.
struct TChoiceList {
  std::vector<std::string> items;
  int chosen = 0;
};

// "設定なし" followed by the plain files of ProgramFolder + "\Wave" whose name holds ".wav" (letter
// case ignored), in name order; chosen is the entry equal to currentFile, else "設定なし".
TChoiceList WaveChoices(const std::string& currentFile);

// The alarm kinds: only "ダイアログのみ" when waves holds nothing but "設定なし", else
// "ダイアログのみ", "WAVEとダイアログ", "WAVEを鳴らす" (kinds 0 to 2); chosen is currentKind when
// it is above 0 and below the number of items, else the first.
TChoiceList AlarmKindChoices(const TChoiceList& waves, int currentKind);

}  // namespace kiwa
