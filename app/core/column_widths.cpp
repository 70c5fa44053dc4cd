/*
 * Loads and stores grid column widths kept as section text in MEMO2 of a settings row. Both
 * directions fetch the whole text through WidthText; saving changes one number in it and writes
 * the whole text back, so the other columns and zoom levels keep their widths.
 */
#include "app/core/column_widths.h"

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/comma_lists.h"
#include "app/core/section_texts.h"
#include "app/core/settings_row.h"
#include "app/core/string_helpers.h"

namespace kiwa {

namespace {

// MEMO2 of this computer's settings row of key ("" when there is none).
std::string WidthText(const std::string& key) {
  std::string text;
  AD4->SQLStrSyutoku2(
      "SELECT * FROM SET_T WHERE KEY=" + QuotedText(key) + " AND S=" + QuotedText(ComputerName),
      "MEMO2", text);
  return text;
}

}  // namespace

std::string LoadColumnWidths(const std::string& columnNames, const std::string& section,
                             const std::string& key, int zoomLevel) {
  const std::string text = WidthText(key);
  std::string widths;
  const int count = CommaCount(columnNames);
  for (int i = 1; i <= count; ++i) {
    const std::string columnWidths =
        ReadSectionValue(text, section, GetCommaItem(columnNames, i), "60");
    // An empty width still gets its comma, so item i of the result belongs to column i.
    widths += (i == 1 ? "" : ",") + GetCommaItem(columnWidths, zoomLevel);
  }
  return widths;
}

void SaveColumnWidth(const std::string& section, const std::string& columnNames, int width,
                     int zoomLevel, int columnNumber) {
  std::string text = WidthText("定義設定");
  const std::string name = GetCommaItem(columnNames, columnNumber);
  const std::string widths = ReadSectionValue(text, section, name, "60,60,60,60,60,60,60,60");
  // With eight widths of 60, width 80 and zoomLevel 3, the entry becomes
  // "60,60,80,60,60,60,60,60".
  WriteSectionValue(text, section, name,
                    ReplaceSepItem(widths, ",", std::to_string(width), zoomLevel));
  TSettingsRowValues values;
  values.MEMO2 = text;
  SaveSettingsRow("MEMO2", "定義設定", ComputerName, values);
}

}  // namespace kiwa
