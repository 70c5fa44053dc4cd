/*
 * Fills every field of the settings from the engine's current state, so none of the struct's
 * defaults survives in the result.
 */
#include "engine/storage/tables/table_file_settings.h"

#include "engine/storage/engine_object/data_engine.h"

namespace kura {

TTableFileSettings TableFileSettingsOf(const TDataEngine& engine) {
  TTableFileSettings settings;
  settings.signatureDigest = engine.EngineSignatureDigest();
  settings.engine = engine.Settings();
  settings.layout = engine.LockLayout();
  return settings;
}

}  // namespace kura
