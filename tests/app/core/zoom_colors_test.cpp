/*
 * Checks how a zoom level and a colour scheme number become the heights and colours in use.
 * ApplyZoom picks an item of ZoomList and sets ZoomFontHeight and ZoomRowHeight; ApplyColorScheme
 * reads ColorScheme and sets FontColor and BackColor. All of these are globals shared with other
 * tests, so the fixture puts them back to a known state.
 */
#include "app/core/zoom_colors.h"

#include <gtest/gtest.h>

#include "app/core/view_settings.h"

namespace kiwa {
namespace {

class ZoomColorsTest : public ::testing::Test {
 protected:
  ~ZoomColorsTest() override {
    ZoomList = savedList_;
    ColorScheme = savedScheme_;
    // The list must be restored first, because ApplyZoom reads it. The colours are set from scheme
    // 1 whatever number was saved, since a number outside 1 to 8 would leave the last test's
    // colours in place.
    ApplyZoom(1);
    ColorScheme = 1;
    ApplyColorScheme();
    ColorScheme = savedScheme_;
  }
  std::string savedList_ = ZoomList;
  int savedScheme_ = ColorScheme;
};

// The row height is the font height times 1.2 with the fraction cut. An empty list, or an item
// that is no number, zero or negative, gives font 12 and row 14 (14.4 cut); a huge item is held at
// 1000.
TEST_F(ZoomColorsTest, ZoomHeightsOfEveryLevel) {
  struct Case {
    const char* list;
    int level;
    int font;
    int row;
  } cases[] = {
      {"20,26,30,50,70,80,90,100", 1, 20, 24},
      {"20,26,30,50,70,80,90,100", 2, 26, 31},  // 31.2 cut, not rounded
      {"20,26,30,50,70,80,90,100", 3, 30, 36},
      {"20,26,30,50,70,80,90,100", 4, 50, 60},
      {"20,26,30,50,70,80,90,100", 5, 70, 84},
      {"20,26,30,50,70,80,90,100", 6, 80, 96},
      {"20,26,30,50,70,80,90,100", 7, 90, 108},
      {"20,26,30,50,70,80,90,100", 8, 100, 120},
      {"20,26,30", 8, 26, 31},  // past the end: the comma list's last item a comma follows
      {"", 4, 12, 14},
      {"20,abc,30", 2, 12, 14},  // stored lists are not trusted
      {"20,-,30", 2, 12, 14},
      {"20,-5,30", 2, 12, 14},
      {"20,0,30", 2, 12, 14},
      {"20,99999999,30", 2, 1000, 1200},
  };
  for (const Case& c : cases) {
    ZoomList = c.list;
    ApplyZoom(c.level);
    EXPECT_EQ(ZoomFontHeight, c.font) << c.list << " " << c.level;
    EXPECT_EQ(ZoomRowHeight, c.row) << c.list << " " << c.level;
  }
}

TEST_F(ZoomColorsTest, TheEightColorSchemes) {
  const TColor black{0, 0, 0}, white{255, 255, 255}, yellow{255, 255, 0}, green{0, 128, 0},
      blue{0, 0, 255};
  struct Case {
    int scheme;
    const char* name;
    TColor font;
    TColor back;
  } cases[] = {
      {1, "白黒", black, white},      {2, "白黒反転", white, black}, {3, "黒黄", black, yellow},
      {4, "黒黄反転", yellow, black}, {5, "黒緑", black, green},     {6, "黒緑反転", green, black},
      {7, "青黄", blue, yellow},      {8, "青黄反転", yellow, blue},
  };
  for (const Case& c : cases) {
    ColorScheme = c.scheme;
    ApplyColorScheme();
    EXPECT_EQ(FontColor, c.font) << c.scheme;
    EXPECT_EQ(BackColor, c.back) << c.scheme;
    EXPECT_EQ(ColorSchemeName(c.scheme), c.name);
  }
  // Other schemes leave the colours of the last one.
  for (int scheme : {0, 9, -1}) {
    // This relies on scheme 8 being the last row of the table: its yellow on blue must still be
    // there after each unknown number.
    ColorScheme = scheme;
    ApplyColorScheme();
    EXPECT_EQ(FontColor, yellow) << scheme;
    EXPECT_EQ(BackColor, blue) << scheme;
    EXPECT_EQ(ColorSchemeName(scheme), "");
  }
}

}  // namespace
}  // namespace kiwa
