// Ringing the pending alarms: each tick of the alarm timer takes the alarms that fell due since
// the tick before, plays their sounds and shows one message box for them.
//
// No alarm is lost and none rings twice: a tick takes every pending alarm whose minute lies after
// AlarmsRungUpTo (today_alarms.h) and at or before the clock's minute, and moves AlarmsRungUpTo
// to the clock's minute. A tick in the same minute as the one before does nothing and touches no
// database; the first tick of a new day loads that day's alarms. While the timer is stopped (an
// alarm box is open) alarms stay pending, and the first tick after it rings them.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "app/core/today_alarms.h"
#include "platform/audio/audio.h"

namespace kiwa {

// The pending alarms due now, in TodayAlarms order, taken out of TodayAlarms (AlarmTimes follows);
// empty when none. Does nothing before the first LoadTodayAlarms.
std::vector<ArarmType> TakeDueAlarms();

// The box of the due alarms: caption = the clock's time as hh"時"nn"分" + " " + (the alarm's syu +
// "アラーム" for one alarm, "複数アラーム" for more); text = one entry per alarm, joined by an
// empty line. A 簡単 alarm gives "[メッセージ]" CR LF its memo ("設定なし" when empty); a データ
// alarm the lines caption + " = " + value ("[" + caption + "]" CR LF value for memo1) of the fields
// its data set flags ｱﾗｰﾑ with a value in its record (captions from that data set's definitions; no
// lines when the record, the data set or its definitions are missing). Local edition: the data
// module points at each alarm's data set on the way and at DataPath afterwards, also when a
// statement raises. Reloads the pending alarms afterwards.
void AlarmMessage(const std::vector<ArarmType>& alarms, std::string& caption, std::string& text);

// Plays ProgramFolder + "\wave\" + name when that file exists; a missing file, an empty name and a
// name that leaves the wave folder are silent.
void AlarmSound(const std::string& name);

// Rings alarms: the sound of each alarm of a kind with sound (select 1 or 2), in order, then one
// message box (OK) with AlarmMessage's caption and text.
void RingAlarms(const std::vector<ArarmType>& alarms);

// The sound output in use: the one given to SetAudio, else the desktop's (libcanberra).
kura::IAudio& Audio();
// Makes audio the sound output (not owned); nullptr returns to the desktop's.
void SetAudio(kura::IAudio* audio);

}  // namespace kiwa
