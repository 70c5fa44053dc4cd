// Parameters of SQL statements.
//
// Cutting a script into statements and replacing parameter markers:
//   ParseSQL walks the text from a position to the end of one statement (";" or the end of the
//   text), copying it with every marker ":name", ':"name"' or ":[name]" replaced by "?", and
//   gives the marker names in text order. Quoted literals, "[...]" names and comments ("--" to the
//   end of the line, "/* ... */") are copied unchanged: markers inside them do not count. Line
//   breaks (LF, CR, CR LF) are counted so that errors of a later statement can name their place.
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kura {

// One statement cut from a script.
struct TSQLStatementCut {
  // The statement with its markers replaced by "?", without its ";", with the blanks and comments
  // that follow the ";".
  std::string statementText;
  // The names of its markers in text order (repeated names repeat); a marker without a name is
  // replaced but not listed.
  std::vector<std::string> paramNames;
  // Where the statement starts: line and column as given on entry.
  int statementLine = 1;
  int statementColumn = 1;
};

// Cuts the statement that starts at position (1-based) of sql. On return position stands on the
// first byte after the statement's trailing blanks and comments (past the end of sql when the text
// is used up), and line and column (1-based, given on entry for the entry position) name where it
// stands: the column counts from the last line break passed, or, without one, from the entry
// column.
TSQLStatementCut ParseSQL(std::string_view sql, size_t& position, int& line, int& column);

}  // namespace kura
