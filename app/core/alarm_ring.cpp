/*
 * Moves alarms from the pending list to the user. TakeDueAlarms splits TodayAlarms into due and
 * pending ones; RingAlarms has AlarmMessage turn the due ones into text, then plays their sounds
 * and shows the box. The shared state is TodayAlarms, AlarmTimes and AlarmsRungUpTo, brought up to
 * date together at the end of TakeDueAlarms, and the directory of AD4's database, which
 * AlarmMessage switches on the local edition and puts back.
 */
#include "app/core/alarm_ring.h"

#include <algorithm>
#include <cstdio>

#include "app/core/AD4PF.h"
#include "app/core/app_settings.h"
#include "app/core/basic_settings.h"
#include "app/core/clock.h"
#include "app/core/field_table.h"
#include "app/core/startup_schedule.h"
#include "app/core/string_helpers.h"
#include "app/core/text_lines.h"
#include "app/core/ui.h"
#include "engine/components/kura_query.h"
#include "platform/os_file_info.h"

namespace kiwa {
namespace {

kura::IAudio* chosenAudio = nullptr;

// True for a name that stays inside the folder it is joined to.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

// The lines of the record id of the data set the data module points at, for the fields flagged
// in fields (a comma list) and captioned from table.
std::string RecordEntry(int64_t id, const std::string& fields, const Gdat& table) {
  if (fields.empty()) return "";
  kura::TKuraQuery& query = *AD4->KuraQuery1;
  query.Close();
  query.SQL().Clear();
  query.SQL().Add("SELECT * FROM yotei_t WHERE idno=" + std::to_string(id));
  query.Open();
  std::vector<std::string> lines;
  if (!query.Eof()) {
    const int count = CommaCount(fields);
    for (int i = 1; i <= count; ++i) {
      const std::string field = GetCommaItem(fields, i);
      kura::TField* column = query.FindField(field);
      // FindField answers nullptr for a column the table lacks, so a flag on a missing field is
      // passed over instead of raising.
      if (column == nullptr) continue;
      const std::string value = VariantText(column->Value(), "");
      if (value.empty()) continue;
      const std::string caption = ShownNameOf(table, field);
      lines.push_back(EqualsIgnoringCase(field, "memo1") ? "[" + caption + "]\r\n" + value
                                                         : caption + " = " + value);
    }
  }
  query.Close();
  return JoinLines(lines);
}

std::string TimeCaption() {
  int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  kura::DecodeTime(Clock().Now(), hours, minutes, seconds, milliseconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02d時%02d分", hours, minutes);
  return text;
}

}  // namespace

std::vector<ArarmType> TakeDueAlarms() {
  std::vector<ArarmType> due;
  if (AlarmsRungUpTo == 0) return due;
  const int64_t now = ClockMinute();
  if (now <= AlarmsRungUpTo) return due;
  // A new day (midnight passed, or the computer woke on a later day): its alarms join.
  if (ClockToday() != AlarmsLoadedDay) LoadTodayAlarms();
  std::vector<ArarmType> pending;
  std::string times;
  for (ArarmType& alarm : TodayAlarms) {
    const int64_t minute = AlarmMinute(alarm.hizuke, alarm.gikoku);
    // With AlarmsRungUpTo at 10:00 and the clock at 10:02, alarms of 10:01 and 10:02 are due and
    // one of 10:00 is not.
    if (minute > AlarmsRungUpTo && minute <= now) {
      due.push_back(std::move(alarm));
      continue;
    }
    // Compares with the last pending alarm only, so equal times must be neighbours in TodayAlarms
    // to be listed once. Times 900, 900 and 1330 give "0900,1330".
    if (pending.empty() || pending.back().gikoku != alarm.gikoku) {
      times += (times.empty() ? "" : ",") + PadNumber(alarm.gikoku, "0", 4);
    }
    pending.push_back(std::move(alarm));
  }
  TodayAlarms = std::move(pending);
  AlarmTimes = std::move(times);
  AlarmsRungUpTo = now;
  return due;
}

void AlarmMessage(const std::vector<ArarmType>& alarms, std::string& caption, std::string& text) {
  caption = TimeCaption() + " " +
            (alarms.size() == 1 ? alarms.front().syu + "アラーム" : std::string("複数アラーム"));
  std::vector<std::string> entries;
  std::string dataSet;
  bool first = true;
  std::string fields;
  Gdat table;
  try {
    for (const ArarmType& alarm : alarms) {
      if (alarm.simple) {
        entries.push_back("[メッセージ]\r\n" + (alarm.memo.empty() ? "設定なし" : alarm.memo));
        continue;
      }
      if (!IsPlainName(alarm.datamei)) {
        entries.push_back("");
        continue;
      }
      // Definitions are loaded again only when the data set differs from that of the data alarm
      // before; first covers the start, where dataSet is still empty.
      if (first || alarm.datamei != dataSet) {
        first = false;
        dataSet = alarm.datamei;
        if (RunMode <= 0) AD4->dataphhenko(DataRoot + "\\" + dataSet);
        std::string definitions;
        // No computer name is in the condition, unlike in TeigiDataSet: the first definition row
        // of that data set serves.
        AD4->SQLStrSyutoku2("SELECT * FROM SET_T WHERE key='定義設定'", "memo1", definitions);
        fields = FlaggedFields(definitions, "ｱﾗｰﾑ");
        table = ParseFieldDefinitions(definitions, "1");
      }
      entries.push_back(RecordEntry(alarm.id, fields, table));
    }
  } catch (...) {
    // Without this the module would go on working in the alarm's data set after an error.
    if (RunMode <= 0) AD4->dataphhenko(DataPath);
    throw;
  }
  // first is still true when no data set was opened, and the database is then left alone.
  if (RunMode <= 0 && !first) AD4->dataphhenko(DataPath);
  text.clear();
  for (size_t i = 0; i < entries.size(); ++i) text += (i == 0 ? "" : "\r\n\r\n") + entries[i];
  // Has to follow the return to DataPath, so that the reload does not run against an alarm's data
  // set.
  LoadTodayAlarms();
}

void AlarmSound(const std::string& name) {
  if (!IsPlainName(name)) return;
  const std::string file = ProgramFolder + "\\wave\\" + name;
  if (!kura::FileExistsByTime(file)) return;
  Audio().Play(file);
}

void RingAlarms(const std::vector<ArarmType>& alarms) {
  if (alarms.empty()) return;
  std::string caption, text;
  // The text is built first, so a statement that raises ends the call before any sound or box.
  AlarmMessage(alarms, caption, text);
  for (const ArarmType& alarm : alarms) {
    if (alarm.select == 1 || alarm.select == 2) AlarmSound(alarm.wave);
  }
  ShowBox(text, caption);
}

kura::IAudio& Audio() {
  if (chosenAudio != nullptr) return *chosenAudio;
  static kura::TCanberraAudio desktopAudio;
  return desktopAudio;
}

void SetAudio(kura::IAudio* audio) { chosenAudio = audio; }

}  // namespace kiwa
