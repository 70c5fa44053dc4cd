#include "engine/storage/os_error_source.h"

namespace kura {

// SEAM: returns the platform's LastOSErrorCode() once platform/os_errors.h is available; until
// then every system error counts as unknown (KURA_OSUNKNOWN).
int32_t PlatformOSErrorCode() { return 11047; }

}  // namespace kura
