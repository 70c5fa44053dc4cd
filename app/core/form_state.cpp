/*
 * Defines the shared variables through which callers and opened windows exchange values.
 */
#include "app/core/form_state.h"

namespace kiwa {

std::string FormParam;
std::string FormParam2;
bool FormResult = false;
std::string SelectMode;
int SelectIndex = 0;

}  // namespace kiwa
