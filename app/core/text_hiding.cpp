/*
 * Decides masking from two values; an empty grid is never masked.
 */
#include "app/core/text_hiding.h"

namespace kiwa {

bool TextHidden(bool showTexts, int recordCount) { return !showTexts && recordCount > 0; }

}  // namespace kiwa
