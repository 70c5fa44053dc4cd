// The key codes that the core's texts and steps tell apart, numbered as the desktop's virtual keys
// are (the window turns its toolkit's keys into these).
#pragma once

namespace kiwa {

inline constexpr int kKeyPageUp = 33;
inline constexpr int kKeyPageDown = 34;
inline constexpr int kKeyLeft = 37;
inline constexpr int kKeyUp = 38;
inline constexpr int kKeyRight = 39;
inline constexpr int kKeyDown = 40;

}  // namespace kiwa
