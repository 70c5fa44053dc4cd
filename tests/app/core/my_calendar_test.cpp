#include "app/core/my_calendar.h"

#include <gtest/gtest.h>

namespace kiwa {
namespace {

TEST(FUYOBUBUNcUT, KeepsOnlyTheLinesAfterTheGuideMarker) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"*guide\r\n*この説明文の次の行から入力してください\r\n[2024]\r\n0305=記念日\r\n",
       "[2024]\r\n0305=記念日"},
      // Only the first marker line counts; a later one is an entry like any other.
      {"この説明文の次の行から入力\r\nA\r\nこの説明文の次の行から入力\r\nB",
       "A\r\nこの説明文の次の行から入力\r\nB"},
      {"[2024]\r\n0305=記念日", ""},  // without the marker nothing is taken
      {"*この説明文の次の行から入力してください", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FUYOBUBUNcUT(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kiwa
