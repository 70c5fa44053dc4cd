#include "app/core/extraction.h"

#include "app/core/AD4PF.h"
#include "app/core/comma_lists.h"
#include "app/core/date_helpers.h"
#include "app/core/record_ops.h"
#include "app/core/string_helpers.h"
#include "engine/components/kura_query.h"
#include "engine/library/text_scan.h"
#include "platform/dataset/sys_exceptions.h"

namespace kiwa {
namespace {

// Ids per unmarking statement: the statement stays short while a large result still needs only a
// few statements (each one reads the whole memory table once).
constexpr size_t kIdsPerStatement = 500;

void RequirePlainName(const std::string& name) {
  if (!IsPlainColumnName(name)) {
    throw kura::Exception("抽出条件の項目名が正しくありません: " + name);
  }
}

bool StartsWith(const std::string& value, const std::string& part) {
  return value.compare(0, part.size(), part) == 0;
}

// "2025年 3月 1日 土曜".
std::string ExtractionDate(int32_t date) {
  return FormatDateInt(date, "年月日") + " " + WeekdayName(date) + "曜";
}

// The names of the comma list fieldList, blanks around them dropped; none for a blank list.
// Raises unless each is a plain name.
std::vector<std::string> PatternFields(const std::string& fieldList) {
  std::vector<std::string> names;
  if (kura::TrimBlanks(fieldList).empty()) return names;
  for (int i = 1; i <= CommaCount(fieldList); ++i) {
    names.emplace_back(kura::TrimBlanks(GetCommaItem(fieldList, i)));
    RequirePlainName(names.back());
  }
  return names;
}

// The ids of the rows of the memory table that patterns (one per field of names) accept, and of
// those they do not.
struct TSortedIds {
  std::vector<int64_t> accepted;
  std::vector<int64_t> rejected;
};

TSortedIds SortRows(const std::string& keyField, const std::vector<std::string>& names,
                    const std::vector<TExtractionPattern>& patterns, bool allMatch) {
  TSortedIds sorted;
  std::string columns;
  for (const std::string& name : names) columns += name + ", ";
  kura::TKuraQuery& query = *AD4->KuraQuery1;
  query.Close();
  query.SQL().Clear();
  query.SQL().Add("select " + columns + keyField + " from " + kExtractionTable);
  try {
    query.Open();
    std::vector<kura::TField*> fields;
    for (const std::string& name : names) fields.push_back(query.FieldByName(name));
    kura::TField* key = query.FieldByName(keyField);
    std::vector<std::string> values(fields.size());
    for (query.First(); !query.Eof(); query.Next()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        values[i] = fields[i]->IsNull() ? std::string() : fields[i]->AsString();
      }
      (RowAccepted(patterns, values, allMatch) ? sorted.accepted : sorted.rejected)
          .push_back(key->AsLargeInt());
    }
    query.Close();
  } catch (...) {
    query.Close();
    throw;
  }
  return sorted;
}

}  // namespace

TExtractionState ExtractionState;

TExtractionPattern ClassifyPattern(const std::string& typed) {
  const bool starts = !typed.empty() && typed.front() == '*';
  const bool ends = !typed.empty() && typed.back() == '*';
  TExtractionPattern pattern;
  if (starts && ends) {
    pattern.kind = TPatternKind::kContains;
    pattern.text = typed.size() >= 2 ? typed.substr(1, typed.size() - 2) : std::string();
  } else if (ends) {
    pattern.kind = TPatternKind::kBeginsWith;
    pattern.text = typed.substr(0, typed.size() - 1);
  } else if (starts) {
    pattern.kind = TPatternKind::kEndsWith;
    pattern.text = typed.substr(1);
  } else {
    pattern.kind = TPatternKind::kEquals;
    pattern.text = typed;
  }
  return pattern;
}

bool PatternHolds(const TExtractionPattern& pattern, const std::string& value) {
  if (value.empty()) return false;
  switch (pattern.kind) {
    case TPatternKind::kContains:
      return value.find(pattern.text) != std::string::npos;
    case TPatternKind::kBeginsWith:
      return StartsWith(value, pattern.text);
    case TPatternKind::kEndsWith:
      // The value read backwards begins with the text read backwards: it ends with the text.
      return value.size() >= pattern.text.size() &&
             value.compare(value.size() - pattern.text.size(), pattern.text.size(), pattern.text) ==
                 0;
    case TPatternKind::kEquals:
      return value == pattern.text;
  }
  return false;
}

bool RowAccepted(const std::vector<TExtractionPattern>& patterns,
                 const std::vector<std::string>& values, bool allMatch) {
  for (size_t i = 0; i < patterns.size(); ++i) {
    const bool holds = PatternHolds(patterns[i], values[i]);
    if (allMatch && !holds) return false;
    if (!allMatch && holds) return true;
  }
  return allMatch;
}

std::string MarkScript(const std::string& keyField, const std::vector<int64_t>& ids, bool mark) {
  std::string script;
  for (size_t start = 0; start < ids.size(); start += kIdsPerStatement) {
    std::string list;
    for (size_t i = start; i < ids.size() && i < start + kIdsPerStatement; ++i) {
      list += (list.empty() ? "" : ",") + std::to_string(ids[i]);
    }
    script += std::string(script.empty() ? "" : "\r\n") + "UPDATE " + kExtractionTable +
              " SET TyusyutuChk=" + (mark ? "true" : "false") + " WHERE " + keyField + " IN (" +
              list + ")";
  }
  return script;
}

int RunExtraction(const std::string& keyField, const std::string& whereText,
                  const std::string& fieldList, const std::string& table,
                  const std::vector<std::string>& patterns, bool allMatch) {
  RequirePlainName(keyField);
  RequirePlainName(table);
  const std::vector<std::string> names = PatternFields(fieldList);
  if (patterns.size() < names.size()) {
    throw kura::Exception("抽出条件の数が項目の数より少なくなっています。");
  }
  std::vector<TExtractionPattern> classified;
  for (size_t i = 0; i < names.size(); ++i) classified.push_back(ClassifyPattern(patterns[i]));

  AD4->NonComitSQLExec(std::string("SELECT * INTO ") + kExtractionTable + " FROM " + table +
                       " WHERE delchk=false and (" + whereText + ")");
  ExtractionState = {fieldList, whereText, allMatch, patterns};
  AD4->NonComitSQLExec(std::string("UPDATE ") + kExtractionTable + " SET TyusyutuChk=true");
  if (!names.empty()) {
    const TSortedIds sorted = SortRows(keyField, names, classified, allMatch);
    // Each statement reads the whole memory table and compares each row with its list of ids, so
    // the shorter list is written: the rejected rows unmarked, or all unmarked and the accepted
    // ones marked again. Both run in one transaction.
    if (sorted.accepted.size() < sorted.rejected.size()) {
      std::string script = std::string("UPDATE ") + kExtractionTable + " SET TyusyutuChk=false";
      if (!sorted.accepted.empty()) script += "\r\n" + MarkScript(keyField, sorted.accepted, true);
      AD4->SQLExec(script);
    } else if (!sorted.rejected.empty()) {
      AD4->SQLExec(MarkScript(keyField, sorted.rejected, false));
    }
  }
  return AD4->SQLCOUNT(std::string("SELECT * FROM ") + kExtractionTable +
                       " WHERE delchk=false and TyusyutuChk=true");
}

std::string ExtractionCaption(int32_t first, int32_t last, int count) {
  std::string period = ExtractionDate(first) + " ";
  if (last != first) period += "～ " + ExtractionDate(last) + " ";
  return "抽出結果 " + period + std::to_string(count) + "件";
}

}  // namespace kiwa
