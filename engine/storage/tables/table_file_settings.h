// TTableFileSettings: what the files of a table take from the engine: the signature digest that
// new files are stamped with (and that, beside the default one, readers accept), the cache sizes
// and the size limits and lock layout.
//
// A plain value; the table copies it from the engine when it makes its files.
#pragma once

#include "engine/storage/engine_object/engine_settings.h"
#include "engine/storage/engine_object/engine_signature.h"
#include "engine/storage/engine_object/lock_layout.h"

namespace kura {

class TDataEngine;

struct TTableFileSettings {
  TSignatureDigest signatureDigest = DefaultSignatureDigest();
  TEngineSettings engine;
  TLockLayout layout = ComputeLockLayout(false);
};

// The settings of an active engine.
TTableFileSettings TableFileSettingsOf(const TDataEngine& engine);

}  // namespace kura
