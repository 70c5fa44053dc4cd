// Extraction of records by conditions: the records that a WHERE text finds are copied into the
// memory table "MEMORY/TEMP" and marked (TyusyutuChk); then the typed patterns, which SQL cannot
// apply with their exact meaning, unmark the rows they do not accept. The extraction-result window
// shows the marked rows.
//
// A pattern is a typed text with "*" at its start, its end or both: "*text*" accepts values that
// contain text, "text*" values that begin with it, "*text" values that end with it, and a text
// without a star at either end only the equal value. An empty value (or Null) fails every
// pattern. Comparisons are case-sensitive and byte-exact.
//
// Thread-safety: GUI thread only (works through the data module AD4).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiwa {

// The memory table of the last extraction, as statements name it.
inline const char* const kExtractionTable = "\"MEMORY/TEMP\"";

enum class TPatternKind {
  kContains,    // 部分一致: "*" at both ends
  kBeginsWith,  // 前方一致: "*" at the end only
  kEndsWith,    // 後方一致: "*" at the start only
  kEquals,      // 完全一致: no "*" at either end
};

struct TExtractionPattern {
  TPatternKind kind = TPatternKind::kEquals;
  std::string text;  // the typed text without its stars at the ends
};

// The kind and compared text of a typed pattern ("*" alone contains the empty text).
TExtractionPattern ClassifyPattern(const std::string& typed);

// Whether value satisfies pattern.
bool PatternHolds(const TExtractionPattern& pattern, const std::string& value);

// Whether a row whose pattern fields hold values (one per pattern, in order) stays in the result:
// in all-match mode every pattern must hold, in any-match mode at least one.
// REQUIRES: values.size() == patterns.size().
bool RowAccepted(const std::vector<TExtractionPattern>& patterns,
                 const std::vector<std::string>& values, bool allMatch);

// The conditions of the last extraction, kept so that the result window can run it again.
struct TExtractionState {
  std::string fieldList;              // comma list of the fields that carry patterns
  std::string whereText;              // the SQL condition
  bool allMatch = true;               // all patterns must hold (else any one)
  std::vector<std::string> patterns;  // one typed pattern per field of fieldList
};
extern TExtractionState ExtractionState;

// The statements that set (mark) or clear the mark of the rows ids of the memory table, keyed by
// keyField: one "UPDATE ... WHERE keyField IN (...)" per line with at most a few hundred ids each,
// so that no statement grows without bound. "" when ids is empty.
std::string MarkScript(const std::string& keyField, const std::vector<int64_t>& ids, bool mark);

// Copies the live rows of table that satisfy whereText into the memory table (replacing the last
// extraction's), marks them all, and when fieldList names fields unmarks each row that patterns
// (one per field, in order) do not accept (RowAccepted with allMatch); the unmarking runs in one
// transaction. Stores the conditions in ExtractionState. Answers the number of marked live rows.
//
// whereText is an SQL condition and goes into the statement as it is; keyField, table and the
// names of fieldList must be plain column names (IsPlainColumnName), and a pattern is needed for
// every field of the list: otherwise raises kura::Exception and runs nothing. Engine errors of the
// copy and the reads come through unchanged; a failed unmarking is rolled back and raises
// "ロールバックしました:" + the engine's message.
int RunExtraction(const std::string& keyField, const std::string& whereText,
                  const std::string& fieldList, const std::string& table,
                  const std::vector<std::string>& patterns, bool allMatch);

// The caption of the extraction-result window for the marked rows from date first to date last:
// "抽出結果 " + the period (one day, or first ～ last, each with its weekday) + count + "件".
std::string ExtractionCaption(int32_t first, int32_t last, int count);

}  // namespace kiwa
