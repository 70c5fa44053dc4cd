/*
 * Builds two linked choice lists: WaveChoices lists the sounds, and the length of its result
 * decides which kinds AlarmKindChoices offers.
 */
#include "app/core/alarm_choices.h"

#include "app/core/basic_settings.h"
#include "platform/shell/shell_folders.h"

namespace kiwa {
namespace {

// True when name holds ".wav" in any letter case.
bool HoldsWav(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Found anywhere in the name, so "a.wav.bak" counts too.
  return lower.find(".wav") != std::string::npos;
}

}  // namespace

TChoiceList WaveChoices(const std::string& currentFile) {
  TChoiceList list;
  list.items.push_back("設定なし");
  for (const std::string& name : kura::ListFolderNames(ProgramFolder + "\\Wave", true, false)) {
    if (!HoldsWav(name)) continue;
    // Read before the item is added, so the size is the index it gets: 1 for the first file, after
    // "設定なし".
    if (name == currentFile) list.chosen = static_cast<int>(list.items.size());
    list.items.push_back(name);
  }
  return list;
}

TChoiceList AlarmKindChoices(const TChoiceList& waves, int currentKind) {
  TChoiceList list;
  list.items.push_back("ダイアログのみ");
  if (waves.items.size() > 1) {
    list.items.push_back("WAVEとダイアログ");
    list.items.push_back("WAVEを鳴らす");
  }
  // A kind of 2 with only one item in the list falls back to 0.
  if (currentKind > 0 && currentKind < static_cast<int>(list.items.size()))
    list.chosen = currentKind;
  return list;
}

}  // namespace kiwa
