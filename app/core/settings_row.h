// The one writer of settings rows of set_t: an upsert of the row identified by KEY and S.
//
// Thread-safety: GUI thread only (works through the data module AD4).
#pragma once

#include <string>

namespace kiwa {

// The values SaveSettingsRow may write; only the columns named in its column list are used.
struct TSettingsRowValues {
  std::string N;  // written as a number; not written when empty
  std::string MEMO3;
  std::string MEMO2;
  std::string MEMO1;
  std::string S2;
  std::string S1;
};

// Writes the columns of the comma list columns (any of N, MEMO3, MEMO2, MEMO1, S2, S1; letter case
// ignored) of the set_t row KEY = key, S = s: an UPDATE when the row exists, else an INSERT of a
// row with key, s and those columns. S1 and the key texts are quoted literals (QuotedText), N a
// number (EConvertError when it is none); MEMO1
// to MEMO3 and S2 travel as parameters. One transaction through AD4; a failure is rolled back and
// raises "ロールバックしました:" + the engine's message. An unknown column name raises.
void SaveSettingsRow(const std::string& columns, const std::string& key, const std::string& s,
                     const TSettingsRowValues& values);

}  // namespace kiwa
