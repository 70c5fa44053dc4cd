// The my calendar: the user's own dated texts, kept in the memo of the mm_t row カレンダー. A
// stored text may still begin with the guide lines of the editor, which end with a marker line.
//
// Thread-safety: GUI thread only (works through the data module AD4).
#pragma once

#include <string>

namespace kiwa {

// The line that ends the guide lines of a my-calendar text (matched as part of a line).
inline const char* const kMyCalendarMarker = "この説明文の次の行から入力";

// The lines of text after the first line holding the marker, joined by CR LF; "" without one.
std::string FUYOBUBUNcUT(const std::string& text);

// The entries of the stored my-calendar text: FUYOBUBUNcUT of the memo of mm_t's row カレンダー
// ("" when there is no such row).
std::string StoredMyCalendarText();

}  // namespace kiwa
