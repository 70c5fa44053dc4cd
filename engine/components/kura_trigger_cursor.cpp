/*
 * Copies a cursor's two names into a plain struct for the trigger hooks.
 */
#include "engine/components/kura_trigger_cursor.h"

#include "engine/storage/cursor/data_cursor.h"

namespace kura {

TTriggerCursorNames TriggerCursorNames(const TDataCursor& cursor) {
  return {cursor.TableName(), cursor.GetDisplayName()};
}

}  // namespace kura
