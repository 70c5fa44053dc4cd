// What the program fetches from the maker's web site after start-up: the version file "set.ini"
// (the latest version and the date of the latest help text, in the section of ProductTitle) and
// the help text. The program never downloads or starts an update of itself: the update command
// tells how to update on Linux.
//
// Thread-safety: the pure functions anywhere; the commands on the GUI thread (they show boxes).
#pragma once

#include <cstdint>
#include <string>

namespace kiwa {

// The digits of key ver in section ProductTitle of a version file; 0 when missing or absurd
// (more than 18 digits).
int64_t LatestVersionOf(const std::string& versionFile);
// The digits of key helphizuke in section ProductTitle; 0 when missing or absurd.
int64_t LatestHelpDateOf(const std::string& versionFile);

// "ﾊﾞｰｼﾞｮﾝ " + (version / 10 / 1000 as "%0.3f") + "_" + its last digit: 30131 gives
// "ﾊﾞｰｼﾞｮﾝ 3.013_1".
std::string VersionText(int64_t version);

// The box text that announces version.
std::string NewVersionMessage(int64_t version);

// The date (yyyymmdd) written after "●更新日付=" in a help text; 0 when there is none.
int64_t HelpTextDate(const std::string& helpText);

// The update command: a box (caption "確認") that tells how to update kiwa3 on Linux. Nothing is
// fetched, written or started.
void ShowHowToUpdate();

// The help update: fetches the version file; when its help date is later than that of the local
// help text ProgramFolder + "\" + HelpFileName, asks "ヘルプの更新をしますか" and on Yes fetches
// the help text of the product's web folder over the local one, which is replaced only by a
// complete copy, and reports "ヘルプの更新が完了しました。" or "ヘルプの更新に失敗しました。";
// otherwise says "ヘルプは最新です。". All boxes are captioned "確認".
void UpdateHelpText();

}  // namespace kiwa
