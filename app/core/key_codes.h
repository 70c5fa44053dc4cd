// The key codes that the core's texts and steps tell apart, numbered as the desktop's virtual keys
// are (the window turns its toolkit's keys into these).
#pragma once

namespace kiwa {

inline constexpr int kKeyTab = 9;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeySpace = 32;
inline constexpr int kKeyPageUp = 33;
inline constexpr int kKeyPageDown = 34;
inline constexpr int kKeyEnd = 35;
inline constexpr int kKeyHome = 36;
inline constexpr int kKeyLeft = 37;
inline constexpr int kKeyUp = 38;
inline constexpr int kKeyRight = 39;
inline constexpr int kKeyDown = 40;
// Letters are numbered by their capital's code ('J' is 74), the function keys from 112 on.
inline constexpr int kKeyJ = 74;
inline constexpr int kKeyF1 = 112;
inline constexpr int kKeyF6 = 117;

}  // namespace kiwa
