// TDateTime: a double counting days since 30 December 1899, the time of day as its fraction.
#pragma once

namespace kura {

using TDateTime = double;

}  // namespace kura
