// The start-up schedule: once a day, the fields flagged 起動時 of today's records of the data sets.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>

namespace kiwa {

// The field names, joined by ",", whose line in block [1] of the field definition text has
// flagName ("ｱﾗｰﾑ" or "起動時") set to "1".
std::string FlaggedFields(const std::string& definitionText, const std::string& flagName);

// The schedule message of today over the data sets of the comma list dataNames, built once a day:
// "" when mm_t says it was built today already; otherwise the texts of today's records and mm_t
// then records today.
void StartupScheduleText(const std::string& dataNames, std::string& text);

}  // namespace kiwa
