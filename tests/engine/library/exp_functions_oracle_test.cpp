// The numeric functions against the C library and the date functions against the standard
// library's calendar, over random inputs.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include "exp_eval_test_support.h"

namespace kura {
namespace {

TEST(ExpFunctionsOracleTest, NumericFunctionsAgreeWithLibm) {
  struct Function {
    const char* text;
    double (*oracle)(double);
    double low;
    double high;
  } functions[] = {
      {"SIN(X)", [](double x) { return std::sin(x); }, -100, 100},
      {"COS(X)", [](double x) { return std::cos(x); }, -100, 100},
      {"TAN(X)", [](double x) { return std::tan(x); }, -1.5, 1.5},
      {"ATAN(X)", [](double x) { return std::atan(x); }, -1e6, 1e6},
      {"ASIN(X)", [](double x) { return std::asin(x); }, -1, 1},
      {"ACOS(X)", [](double x) { return std::acos(x); }, -1, 1},
      {"EXP(X)", [](double x) { return std::exp(x); }, -700, 700},
      {"LOG(X)", [](double x) { return std::log(x); }, 1e-300, 1e300},
      {"LOG10(X)", [](double x) { return std::log10(x); }, 1e-300, 1e300},
      {"SQRT(X)", [](double x) { return std::sqrt(x); }, 0, 1e300},
      {"POWER(X, 1.5)", [](double x) { return std::pow(x, 1.5); }, 0, 1e100},
      {"COT(X)", [](double x) { return 1 / std::tan(x); }, 0.01, 1.5},
      {"FLOOR(X)", [](double x) { return std::floor(x); }, -1e15, 1e15},
      {"CEILING(X)", [](double x) { return std::ceil(x); }, -1e15, 1e15},
  };
  std::mt19937_64 random(7);
  for (const Function& f : functions) {
    std::uniform_real_distribution<double> input(f.low, f.high);
    for (int i = 0; i < 100; ++i) {
      const double x = input(random);
      TTestRow row;
      row.Set("X", FloatValue(x));
      TExpressionPtr tree = Evaluated(f.text, row);
      ASSERT_FALSE(tree->IsNull) << f.text << " " << x;
      const double value =
          tree->DataType == edtLargeInt ? static_cast<double>(IntOf(*tree)) : FloatOf(*tree);
      EXPECT_DOUBLE_EQ(value, f.oracle(x)) << f.text << " " << x;
    }
  }
}

TEST(ExpFunctionsOracleTest, DateFunctionsAgreeWithTheCalendar) {
  using namespace std::chrono;
  std::mt19937 random(11);
  // 1900-01-01 .. 2100-12-31 as days since 1970-01-01.
  std::uniform_int_distribution<int> dayIndex(-25567, 47846);
  for (int i = 0; i < 400; ++i) {
    const sys_days day{days{dayIndex(random)}};
    const year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year());
    const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    const int d = static_cast<int>(static_cast<unsigned>(ymd.day()));
    const int isoDay = static_cast<int>(weekday{day}.iso_encoding());
    const sys_days thursday = day + days{4 - isoDay};
    const year_month_day thursdayYmd{thursday};
    const int isoWeek =
        static_cast<int>((thursday - sys_days{thursdayYmd.year() / January / 1}).count() / 7 + 1);
    const int dayOfYear = static_cast<int>((day - sys_days{ymd.year() / January / 1}).count() + 1);
    const int shift = static_cast<int>(random() % 2000) - 1000;
    const year_month_day shifted{day + days{shift}};

    TTestRow row;
    row.Set("D", DateValue(y, m, d))
        .Set("N", IntValue(edtInteger, shift))
        .Set("E", DateValue(static_cast<int>(shifted.year()),
                            static_cast<int>(static_cast<unsigned>(shifted.month())),
                            static_cast<int>(static_cast<unsigned>(shifted.day()))));
    const struct {
      const char* text;
      int64_t expected;
    } checks[] = {
        {"EXTRACT(YEAR FROM D)", y},
        {"EXTRACT(MONTH FROM D)", m},
        {"EXTRACT(DAY FROM D)", d},
        {"EXTRACT(DAYOFWEEK FROM D)", isoDay},
        {"EXTRACT(WEEK FROM D)", isoWeek},
        {"EXTRACT(DAYOFYEAR FROM D)", dayOfYear},
        {"E - D", shift},
        {"(D + N) - E", 0},
    };
    for (const auto& check : checks) {
      EXPECT_EQ(IntOf(*Evaluated(check.text, row)), check.expected)
          << check.text << " " << y << "-" << m << "-" << d;
    }
  }
}

}  // namespace
}  // namespace kura
