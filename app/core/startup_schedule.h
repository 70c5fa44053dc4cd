// The start-up schedule: once a day, the fields flagged 起動時 of today's records of the data sets.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>

namespace kiwa {

// The field names, joined by ",", whose line in block [1] of the field definition text has
// flagName ("ｱﾗｰﾑ" or "起動時"; any other raises std::invalid_argument) set to "1". A name that is
// no plain column name (letters, digits, "_") is left out: the names go into statements.
std::string FlaggedFields(const std::string& definitionText, const std::string& flagName);

// The schedule message of today over the data sets of the comma list dataNames (folders of
// DataRoot), built once a day: "" when mm_t says it was built today (TodayInt) already. Otherwise
// each of today's records not in the trash with a field flagged 起動時 gives its lines
// caption + " = " + value ("[" + caption + "]" CR LF value for memo1; timeline and empty values
// left out; captions from that data set's own definitions) joined by CR LF; the records are joined
// by CR LF CR LF, and mm_t records today. Local edition: the data module points at DataPath
// afterwards, also when a statement raises.
void StartupScheduleText(const std::string& dataNames, std::string& text);

}  // namespace kiwa
