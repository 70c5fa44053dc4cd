// The values that windows hand to each other: the parameter text a window is opened with and
// answers in, the second parameter of the memo window, whether the window was confirmed, the mode
// of the list choice and the shared selection index.
//
// Thread-safety: GUI thread only.
#pragma once

#include <string>

namespace kiwa {

extern std::string FormParam;
extern std::string FormParam2;
extern bool FormResult;
extern std::string SelectMode;
// The selection index shared by the list choice and the windows that sort lists.
extern int SelectIndex;

}  // namespace kiwa
