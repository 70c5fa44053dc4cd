/*
 * Reads this computer's input control widths from the settings table and keeps them as one section
 * text.
 */
#include "app/core/input_widths.h"

#include "app/core/AD4PF.h"
#include "app/core/basic_settings.h"
#include "app/core/section_texts.h"
#include "app/core/string_helpers.h"

namespace kiwa {

std::string InputWidths;

std::string InputWidthsOf(const std::string& memo2) {
  // The block's lines get a new heading, so they can be looked up as section [入力幅].
  return "[入力幅]\r\n" + ReadBlock(memo2, "入力用", "[]");
}

void LoadInputWidths() {
  std::string memo2;
  AD4->SQLStrSyutoku2("SELECT * FROM set_t WHERE key='定義設定' and s=" + QuotedText(ComputerName),
                      "memo2", memo2);
  InputWidths = InputWidthsOf(memo2);
}

}  // namespace kiwa
