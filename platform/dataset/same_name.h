// Name comparison shared by the dataset framework.
#pragma once

#include <string_view>

namespace kura {

// ASCII-case-insensitive equality of names, the framework's rule for names of fields,
// definitions, components and parameters.
bool SameName(std::string_view a, std::string_view b);

}  // namespace kura
