/*
 * Builds the once-a-day start-up message from today's records. For each data set the path runs
 * from the field definitions in SET_T, through the names of the flagged fields, to a query on
 * yotei_t and one text block per record. The date kept in mm_t limits this to once a day; it is
 * written after the reading loop, so a read that raises leaves the day open for another try.
 */
#include "app/core/startup_schedule.h"

#include <stdexcept>
#include <vector>

#include "app/core/AD4PF.h"
#include "app/core/app_settings.h"
#include "app/core/basic_settings.h"
#include "app/core/comma_lists.h"
#include "app/core/field_table.h"
#include "app/core/mm_table.h"
#include "app/core/string_helpers.h"
#include "app/core/text_lines.h"
#include "engine/components/kura_query.h"

namespace kiwa {

namespace {

// True for a plain column name (letters, digits, "_"), the only kind placed into a statement.
bool IsColumnName(const std::string& name) {
  // An empty name would leave a gap between two commas of the SELECT list.
  if (name.empty()) return false;
  for (char c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

// The texts of today's records in the data set the data module points at, one per record that
// has a flagged field with a value.
std::vector<std::string> TodaysRecordTexts() {
  std::string definitions;
  AD4->SQLStrSyutoku2("SELECT * FROM SET_T WHERE key='定義設定'", "memo1", definitions);
  const std::string fields = FlaggedFields(definitions, "起動時");
  std::vector<std::string> records;
  // Without a flagged field the statement below would have an empty column list, so no query is
  // opened.
  if (fields.empty()) return records;
  // Captions come from the data set's own definitions.
  const Gdat table = ParseFieldDefinitions(definitions, "1");
  kura::TKuraQuery& query = *AD4->KuraQuery1;
  query.Close();
  query.SQL().Clear();
  query.SQL().Add("SELECT " + fields + " FROM yotei_t WHERE timeline=" + std::to_string(TodayInt) +
                  " and delchk=false");
  query.Open();
  const int count = CommaCount(fields);
  for (query.First(); !query.Eof(); query.Next()) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
      const std::string field = GetCommaItem(fields, i);
      const std::string value = VariantText(query.FieldByName(field)->Value(), "");
      // A flagged timeline is still selected but gives no line, since every record found has
      // today's date there.
      if (EqualsIgnoringCase(field, "timeline") || value.empty()) continue;
      const std::string caption = ShownNameOf(table, field);
      lines.push_back(EqualsIgnoringCase(field, "memo1") ? "[" + caption + "]\r\n" + value
                                                         : caption + " = " + value);
    }
    // A record whose flagged fields are all empty adds nothing, which keeps blank blocks out of
    // the message.
    if (!lines.empty()) records.push_back(JoinLines(lines));
  }
  query.Close();
  return records;
}

}  // namespace

std::string FlaggedFields(const std::string& definitionText, const std::string& flagName) {
  const bool alarm = flagName == "ｱﾗｰﾑ";
  // Checked up front, because the choice in the loop would treat an unknown flag as 起動時.
  if (!alarm && flagName != "起動時") {
    throw std::invalid_argument("FlaggedFields: no field flag " + flagName);
  }
  std::string fields;
  for (const mmc& entry : ParseFieldDefinitions(definitionText, "1")) {
    if ((alarm ? entry.alarm : entry.startup) && IsColumnName(entry.fieldName)) {
      fields += (fields.empty() ? "" : ",") + entry.fieldName;
    }
  }
  return fields;
}

void StartupScheduleText(const std::string& dataNames, std::string& text) {
  text.clear();
  // text is already empty here, so a second call on the same day gives "" and not the earlier
  // message.
  if (MmReadNumber("起動時", "hizuke") == TodayInt) return;
  std::vector<std::string> records;
  try {
    const int count = CommaCount(dataNames);
    for (int i = 1; i <= count; ++i) {
      if (RunMode <= 0) AD4->dataphhenko(DataRoot + "\\" + GetCommaItem(dataNames, i));
      // The returned vector lives until this loop ends, so its strings can be moved out instead of
      // copied.
      for (std::string& record : TodaysRecordTexts()) records.push_back(std::move(record));
    }
  } catch (...) {
    if (RunMode <= 0) AD4->dataphhenko(DataPath);
    throw;
  }
  for (size_t i = 0; i < records.size(); ++i) text += (i == 0 ? "" : "\r\n\r\n") + records[i];
  const std::string today = std::to_string(TodayInt);
  // Updating an existing row keeps this from adding another 起動時 row each day. The memo is written
  // empty: the date is recorded, not the message.
  if (MmDataExists("SELECT * FROM mm_t WHERE syu='起動時'")) {
    MmExecMemo("UPDATE mm_t SET hizuke=" + today + ", memo=:memo WHERE syu='起動時'", "");
  } else {
    MmExecMemo("INSERT INTO mm_t (syu, hizuke, memo) VALUES ('起動時', " + today + ", :memo)", "");
  }
}

}  // namespace kiwa
