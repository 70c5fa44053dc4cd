// The zoom and the colour scheme that every grid, list and edit of the program takes, for users who
// read the screen with low vision.
//
// The zoom level (1-8) picks a font height from the view setting ZoomList (eight heights); rows
// are 1.2 times as high, the fraction cut off. The colour scheme (1-8) picks a text colour and a
// background colour:
//   1 白黒 black on white      2 白黒反転 white on black
//   3 黒黄 black on yellow     4 黒黄反転 yellow on black
//   5 黒緑 black on green      6 黒緑反転 green on black
//   7 青黄 blue on yellow      8 青黄反転 yellow on blue
//
// Thread-safety: GUI thread only (globals).
#pragma once

#include <cstdint>
#include <string>

namespace kiwa {

// A colour as red, green and blue, 0-255 each.
struct TColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const TColor&) const = default;
};

// The font height and the data-row height in pixels that ApplyZoom sets (12 and 14 until then).
extern int ZoomFontHeight;
extern int ZoomRowHeight;

// The text and background colours that ApplyColorScheme sets (black on white until then).
extern TColor FontColor;
extern TColor BackColor;

// The font height of a zoom level: item level of ZoomList (comma_lists.h: a level past the
// list's end takes the last item that a comma follows) read by DigitsToInt; 12 when ZoomList is
// empty or the item gives no height above 0; at most 1000.
int ZoomHeightOfLevel(const std::string& zoomList, int level);

// ZoomFontHeight := ZoomHeightOfLevel(ZoomList, level); ZoomRowHeight := 1.2 times that, the
// fraction cut off (26 gives 31).
void ApplyZoom(int level);

// FontColor and BackColor := those of the scheme ColorScheme; a scheme outside 1-8 leaves both.
void ApplyColorScheme();

// The name of a scheme as its menu item shows it ("白黒" for 1); "" outside 1-8.
std::string ColorSchemeName(int scheme);

}  // namespace kiwa
