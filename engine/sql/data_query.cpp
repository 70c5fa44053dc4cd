/*
 * Implements the basic upkeep of a query: releasing its result, owning sub-queries, and passing
 * plan lines and execution errors to its statement. Plan messages go through WrapPlanLine, a
 * single pass that remembers the last usable break and cuts there once the line is too wide.
 */
#include "engine/sql/data_query.h"

#include "engine/sql/query_statement.h"

namespace kura {

void TResultField::SetColumnName(const std::string& name) {
  ColumnName = name;
  // An alias already set is kept, and "*" never becomes one.
  if (Alias.empty() && !(name.size() == 1 && name[0] == '*')) Alias = name;
}

const std::string& TTimeFormatText::defaultText() {
  static const std::string text = "hh:mm:ss.zzz ampm";
  return text;
}

TDataQuery::TDataQuery(TQueryStatement* statement) : Statement(statement) {}

// The body runs before the members are destroyed, so the release still finds them.
TDataQuery::~TDataQuery() { releaseResult(); }

void TDataQuery::AddSubQuery(TDataQuery* query) { SubQueries.emplace_back(query); }

void TDataQuery::AddPlanLine(const std::string& message) {
  if (Statement != nullptr) Statement->PlanText.push_back(WrapPlanLine(message));
}

void TDataQuery::RaiseExecError(const std::string& message) const {
  Statement->RaiseExecError(message);
}

namespace {

bool isBreakChar(char c) { return c == '\n' || c == '\r' || c == ' ' || c == ',' || c == '-'; }
// Columns count UTF-8 characters: continuation bytes (10xxxxxx) add none.
bool isLeadByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string WrapPlanLine(const std::string& message) {
  constexpr int kWidth = 80;
  std::string result;
  size_t lineStart = 0;
  size_t lastBreak = std::string::npos;
  int column = 0;
  char quote = 0;
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\n') {
      // A line feed of the message starts a line of its own.
      column = 0;
      // Forgets breaks of the finished line, so a later cut cannot fall inside it.
      lastBreak = std::string::npos;
      continue;
    } else if (isBreakChar(c)) {
      lastBreak = i;
    }
    if (isLeadByte(c)) ++column;
    if (column <= kWidth || lastBreak == std::string::npos) continue;
    result.append(message, lineStart, lastBreak + 1 - lineStart);
    bool textFollows = false;
    for (size_t j = lastBreak + 1; j < message.size() && !textFollows; ++j)
      textFollows = !isBreakChar(message[j]);
    if (textFollows) result += "\r\n";
    lineStart = lastBreak + 1;
    lastBreak = std::string::npos;
    column = 0;
    // Recounts what was already scanned past the cut: a break at column 78, cut when column 81 is
    // reached, leaves 3.
    for (size_t j = lineStart; j <= i; ++j)
      if (isLeadByte(message[j])) ++column;
  }
  result.append(message, lineStart, std::string::npos);
  return result;
}

}  // namespace kura
