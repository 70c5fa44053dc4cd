// Name comparison of the SQL engine: its quick pass over ASCII names answers as the system's name
// comparison does, also where a NUL ends a name or a longer character stands in it.
#include "engine/sql/sql_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/os_locale.h"

namespace kura {
namespace {

TEST(SqlNameTest, AnswersAsTheSystemNameComparison) {
  using namespace std::string_literals;
  struct TCase {
    std::string a, b;
    bool same;
  };
  const TCase cases[] = {
      {"hiduke", "HIDUKE", true},
      {"Idno", "idnO", true},
      {"idno", "idn", false},
      {"idn", "idno", false},
      {"text1", "text2", false},
      {"a_b", "A_B", true},
      {"", "", true},
      {"", "x", false},
      {"@", "`", false},  // neighbours of the letters stay apart
      {"[", "{", false},
      // A NUL ends a name, on either side and wherever it stands.
      {"memo\0x"s, "MEMO", true},
      {"MEMO", "memo\0"s, true},
      {"memo\0a"s, "memo\0b"s, true},
      {"mem\0o"s, "memo", false},
      {"\0"s, "", true},
      // Longer characters: upper-cased by the system's rules.
      {"Äpfel", "äPFEL", true},
      {"naïve", "NAÏVE", true},
      {"日付", "日付", true},
      {"日付", "日時", false},
      {"x日付", "X日付", true},
      {"Äpfel", "Äpfelx", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "'" << c.a << "' / '" << c.b << "'");
    EXPECT_EQ(SameSqlName(c.a, c.b), c.same);
    EXPECT_EQ(SameSqlName(c.b, c.a), c.same);
    EXPECT_EQ(SameSqlName(c.a, c.b), SameTextCompare(c.a, c.b) == 0);
  }
}

}  // namespace
}  // namespace kura
