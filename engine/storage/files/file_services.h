// What the file layer needs of the engine object: the two open-file registries and the
// compression procedures. The engine object owns one of these; engine files reach the registries
// through it.
//
// Thread-safety: the registries and compression are safe from any thread (see their headers).
#pragma once

#include "engine/storage/files/engine_compression.h"
#include "engine/storage/files/file_registry.h"

namespace kura {

struct TFileServices {
  TFileRegistry disk{false};
  TFileRegistry memory{true};
  TEngineCompression compression;

  TFileRegistry& Registry(bool inMemory) { return inMemory ? memory : disk; }
};

}  // namespace kura
