#include "app/core/settings_row.h"

#include <vector>

#include "app/core/AD4PF.h"
#include "app/core/comma_lists.h"
#include "app/core/string_helpers.h"
#include "app/core/text_lines.h"
#include "engine/library/text_scan.h"
#include "platform/dataset/sys_exceptions.h"

namespace kiwa {

namespace {

// The column's name as written in the statement and its value: a literal, or a parameter named
// after the column whose value goes into parameterValues.
struct TRowColumn {
  std::string name;
  std::string value;
  bool parameter = false;
};

// The columns of the comma list that have something to write (N only when not empty).
std::vector<TRowColumn> RowColumns(const std::string& columns, const TSettingsRowValues& values) {
  std::vector<TRowColumn> found;
  const int count = CommaCount(columns);
  for (int i = 1; i <= count; ++i) {
    const std::string name(kura::TrimBlanks(GetCommaItem(columns, i)));
    auto is = [&name](const char* column) { return EqualsIgnoringCase(name, column); };
    if (is("N")) {
      // Read as a number first, so that nothing but a number reaches the statement.
      if (!values.N.empty()) found.push_back({"N", std::to_string(StrToInt(values.N)), false});
    } else if (is("S1")) {
      found.push_back({"S1", QuotedText(values.S1), false});
    } else if (is("S2")) {
      found.push_back({"S2", values.S2, true});
    } else if (is("MEMO1")) {
      found.push_back({"MEMO1", values.MEMO1, true});
    } else if (is("MEMO2")) {
      found.push_back({"MEMO2", values.MEMO2, true});
    } else if (is("MEMO3")) {
      found.push_back({"MEMO3", values.MEMO3, true});
    } else {
      throw kura::Exception("SaveSettingsRow: no settings column " + name);
    }
  }
  return found;
}

}  // namespace

void SaveSettingsRow(const std::string& columns, const std::string& key, const std::string& s,
                     const TSettingsRowValues& values) {
  const std::vector<TRowColumn> written = RowColumns(columns, values);
  const std::string condition = "KEY=" + QuotedText(key) + " AND S=" + QuotedText(s);
  std::string names;
  std::vector<std::string> parameterValues;
  std::string assignments, columnList, valueList;
  for (const TRowColumn& column : written) {
    const std::string value = column.parameter ? ":" + column.name : column.value;
    if (column.parameter) {
      names += (names.empty() ? "" : ",") + column.name;
      parameterValues.push_back(column.value);
    }
    assignments += (assignments.empty() ? "" : ", ") + column.name + "=" + value;
    columnList += ", " + column.name;
    valueList += ", " + value;
  }
  std::string sql;
  if (AD4->SQLDataChk("SELECT * FROM SET_T WHERE " + condition)) {
    if (written.empty()) return;  // nothing to change in the row
    sql = "UPDATE SET_T SET " + assignments + " WHERE " + condition;
  } else {
    sql = "INSERT INTO SET_T (KEY, S" + columnList + ") VALUES (" + QuotedText(key) + ", " +
          QuotedText(s) + valueList + ")";
  }
  AD4->ParamdataSave(sql, names, parameterValues);
}

}  // namespace kiwa
