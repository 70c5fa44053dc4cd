// Where the engine reads the system error of a failed file operation.
#pragma once

#include <cstdint>

namespace kura {

// The engine code of the calling thread's last system error, as the platform layer maps it
// (11010, 11012, 11013, 11014, 11016, 11023, 11025, else 11047).
int32_t PlatformOSErrorCode();

}  // namespace kura
