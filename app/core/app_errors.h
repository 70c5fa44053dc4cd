// The errors the application's helpers raise.
#pragma once

#include "engine/library/convert_error.h"
#include "platform/dataset/sys_exceptions.h"

namespace kiwa {

// A text that does not read as the value asked for (a date, a number).
using kura::EConvertError;
using kura::RaiseConvertError;

// A file that cannot be read or written; what() names the file and the reason.
using kura::EInOutError;

}  // namespace kiwa
