// The zoom heights and the colour schemes.
#include "app/core/zoom_colors.h"

#include "app/core/app_errors.h"
#include "app/core/comma_lists.h"
#include "app/core/string_helpers.h"
#include "app/core/view_settings.h"

namespace kiwa {

int ZoomFontHeight = 12;
int ZoomRowHeight = 14;
TColor FontColor{0, 0, 0};
TColor BackColor{255, 255, 255};

namespace {

constexpr int kDefaultFontHeight = 12;
constexpr int kMaxFontHeight = 1000;

struct TColorScheme {
  const char* name;
  TColor font;
  TColor back;
};

constexpr TColor kBlack{0, 0, 0};
constexpr TColor kWhite{255, 255, 255};
constexpr TColor kYellow{255, 255, 0};
constexpr TColor kGreen{0, 128, 0};
constexpr TColor kBlue{0, 0, 255};

constexpr TColorScheme kColorSchemes[8] = {
    {"白黒", kBlack, kWhite},      {"白黒反転", kWhite, kBlack}, {"黒黄", kBlack, kYellow},
    {"黒黄反転", kYellow, kBlack}, {"黒緑", kBlack, kGreen},     {"黒緑反転", kGreen, kBlack},
    {"青黄", kBlue, kYellow},      {"青黄反転", kYellow, kBlue},
};

const TColorScheme* SchemeOf(int scheme) {
  return scheme >= 1 && scheme <= 8 ? &kColorSchemes[scheme - 1] : nullptr;
}

}  // namespace

int ZoomHeightOfLevel(const std::string& zoomList, int level) {
  if (zoomList.empty()) return kDefaultFontHeight;
  // The list comes from the stored view settings: a height that is no positive number would make
  // every text invisible, so it falls back to the default; a huge one is cut to a height that
  // still fits a screen and keeps the row height's arithmetic in range.
  int height = 0;
  try {
    height = DigitsToInt(GetCommaItem(zoomList, level));
  } catch (const EConvertError&) {
    height = 0;
  }
  if (height <= 0) return kDefaultFontHeight;
  return height < kMaxFontHeight ? height : kMaxFontHeight;
}

void ApplyZoom(int level) {
  ZoomFontHeight = ZoomHeightOfLevel(ZoomList, level);
  ZoomRowHeight = ZoomFontHeight * 6 / 5;
}

void ApplyColorScheme() {
  if (const TColorScheme* scheme = SchemeOf(ColorScheme)) {
    FontColor = scheme->font;
    BackColor = scheme->back;
  }
}

std::string ColorSchemeName(int scheme) {
  const TColorScheme* found = SchemeOf(scheme);
  return found ? found->name : "";
}

}  // namespace kiwa
