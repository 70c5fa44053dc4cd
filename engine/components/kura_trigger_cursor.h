// The names of an engine cursor that the trigger hooks hand on. Kept apart from the trigger code:
// the cursor's header and the dataset framework's types declare BLOB modes of the same names, so
// one file cannot include both.
#pragma once

#include <string>

namespace kura {

class TDataCursor;

struct TTriggerCursorNames {
  std::string tableName;    // the table's bare name
  std::string displayName;  // the name errors carry
};

TTriggerCursorNames TriggerCursorNames(const TDataCursor& cursor);

}  // namespace kura
