// The engine's locale list.
#include "engine/storage/data_engine.h"

namespace kura {

// Every Startup rebuilds the list from scratch. The locale objects (TDataLocale) come with the
// field types and locale support; until they are built the list stays empty and this is where
// the installed locales, sorted by name, and "ANSI Standard" as entry 0 are added.
void TDataEngine::BuildLocaleList() { locales_.FreeAll(); }

}  // namespace kura
