/*
 * Tests calls from an expression to functions that the application supplies. A fake service
 * answers the lookup of a name with its result and parameter types, then receives the call with a
 * description of the arguments and one packed record of their values. It keeps both, so that a
 * test can inspect what the evaluator built. The services are registered in SetUp, before any
 * expression is verified or evaluated, and withdrawn in TearDown.
 */
#include "engine/library/exp_custom_call.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/library/bcd.h"
#include "engine/library/expression_services.h"
#include "exp_eval_test_support.h"

namespace kura {
namespace {

// Custom functions of a test application: TWICE(Float) doubles its argument, ECHO(String, String)
// answers its second argument's has-value flag and text, NONE(Integer) has no result and
// FAIL(Integer) raises; AMOUNT() answers 12.34 as a BCD of two places, BADBCD() a malformed BCD
// and SHORT() two bytes for an Integer.
class TFakeServices : public IExpressionEngineServices {
 public:
  bool FindCustomFunction(std::string_view name, TCustomFunctionInfo& info) const override {
    ++lookups;
    const std::string upper = [&] {
      std::string u(name);
      // The cast to unsigned char is needed because toupper is undefined for negative values other
      // than EOF.
      for (char& ch : u) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      return u;
    }();
    // The caller's info may hold parameters from before; functions without parameters rely on this
    // clearing.
    info.parameters.clear();
    info.definition = this;
    if (upper == "TWICE") {
      info.resultType = edtFloat;
      info.parameters = {{edtFloat, estNone}};
    } else if (upper == "ECHO") {
      info.resultType = edtString;
      info.parameters = {{edtString, estNone}, {edtString, estNone}};
    } else if (upper == "AMOUNT" || upper == "BADBCD") {
      info.resultType = edtBcd;
    } else if (upper == "SHORT") {
      info.resultType = edtInteger;
    } else if (upper == "NONE" || upper == "FAIL") {
      info.resultType = edtInteger;
      info.parameters = {{edtInteger, estNone}};
    } else {
      return false;
    }
    return true;
  }
  std::string TableDataExtension() const override { return ".dat"; }
  // Leaving result empty means that the function has no value, which is how NONE answers. Names
  // are compared as they come, so the caller has to pass them in upper case.
  void CallCustomFunction(const std::string& upperName,
                          const std::vector<TCustomArgumentField>& argumentFields,
                          const std::vector<uint8_t>& parameters, TEngineDataType, TEngineSubType,
                          std::optional<std::vector<uint8_t>>& result) const override {
    // Stored before anything can throw, so the arguments stay available even for FAIL.
    fields = argumentFields;
    record = parameters;
    if (upperName == "FAIL") throw std::runtime_error("application failure");
    if (upperName == "TWICE") {
      result.emplace(8);
      // Each argument starts with a has-value byte, so the value of the first one begins at byte
      // 1.
      EncodeDouble(result->data(), DecodeDouble(parameters.data() + 1) * 2);
    } else if (upperName == "ECHO") {
      const TCustomArgumentField& second = argumentFields[1];
      std::string text = std::to_string(parameters[second.offset]) + ":";
      if (second.type == edtBlob) {
        // A memo argument does not hold its text in place: after the flag come four bytes of
        // length and four bytes giving the position of the text within the same record.
        const uint32_t length = DecodeFixed32(parameters.data() + second.offset + 1);
        const uint32_t at = DecodeFixed32(parameters.data() + second.offset + 5);
        text += std::to_string(length) + ":" +
                std::string(parameters.begin() + at, parameters.begin() + at + 3);
      } else {
        text += reinterpret_cast<const char*>(parameters.data() + second.offset + 1);
      }
      result.emplace(text.begin(), text.end());
      result->push_back(0);
    } else if (upperName == "AMOUNT" || upperName == "BADBCD") {
      result.emplace(BcdSize);
      CurrencyToBcd(2, result->data(), 123400);
      if (upperName == "BADBCD") (*result)[2] = 0xAA;
    } else if (upperName == "SHORT") {
      // Two bytes of value 1, where an Integer needs four.
      result.emplace(2, 1);
    }
  }
  // The interface's methods are const, so what they record has to be mutable.
  mutable int lookups = 0;
  mutable std::vector<TCustomArgumentField> fields;
  mutable std::vector<uint8_t> record;
};

class ExpCustomCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterExpressionEngineServices(&services_);
    // Long holds 600 characters in a column of size 700, more than an ordinary string argument
    // carries.
    row_.Set("price", FloatValue(2.5))
        .Set("Blanks", TextValue("  ", 11))
        .Set("Long", TextValue(std::string(600, 'x'), 700));
  }
  void TearDown() override { RegisterExpressionEngineServices(nullptr); }

  TFakeServices services_;
  TTestRow row_;
};

TEST_F(ExpCustomCallTest, ArgumentsAreDescribedAndResultsCopied) {
  TExpressionPtr twice = Evaluated("TWICE(price)", row_);
  EXPECT_FALSE(twice->IsNull);
  EXPECT_DOUBLE_EQ(FloatOf(*twice), 5.0);
  ASSERT_EQ(services_.fields.size(), 1u);
  // A column argument is named after its table, column and position; a constant has only a
  // position, as in Param_1.
  EXPECT_EQ(services_.fields[0].name, "t_price_1");
  EXPECT_EQ(services_.fields[0].size, 8);
  EXPECT_EQ(services_.record[0], 1);

  TExpressionPtr echo = Evaluated("ECHO('a', 'b  ')", row_);
  // The trailing blanks of the second argument are gone before the function sees it.
  EXPECT_EQ(TextOf(*echo), "1:b");
  EXPECT_EQ(services_.fields[0].name, "Param_1");
  // The second argument follows the first one's flag byte and value.
  EXPECT_EQ(services_.fields[1].offset, services_.fields[0].size + 1);
}

// A varying text of blanks only is passed as having no value, flag 0, while a fixed CHAR keeps its
// blanks and has flag 1.
TEST_F(ExpCustomCallTest, BlankTextsHaveNoValueAndLongTextsTravelAsMemos) {
  EXPECT_EQ(TextOf(*Evaluated("ECHO('a', Blanks)", row_)), "0:");
  TExpressionPtr fixed = Evaluated("ECHO('a', CAST('  ' AS CHAR(2)))", row_);
  EXPECT_EQ(TextOf(*fixed), "1:  ");
  TExpressionPtr memo = Evaluated("ECHO('a', Long)", row_);
  EXPECT_EQ(services_.fields[1].type, edtBlob);
  EXPECT_EQ(services_.fields[1].subType, estMemo);
  EXPECT_EQ(services_.fields[1].size, 8);
  // Flag 1, then the length 700, which is the column's size and not the 600 characters stored,
  // then the first three characters.
  EXPECT_EQ(TextOf(*memo), "1:700:xxx");
}

TEST_F(ExpCustomCallTest, NoResultAndFailuresGiveNull) {
  EXPECT_TRUE(Evaluated("NONE(1)", row_)->IsNull);
  // The application's exception does not leave the evaluator; the call just becomes NULL.
  EXPECT_TRUE(Evaluated("FAIL(1)", row_)->IsNull);
}

TEST_F(ExpCustomCallTest, ResultsAreBuiltToTheDeclaredType) {
  // A BCD result is declared with the currency's four places and rebuilt to them.
  TExpressionPtr amount = Evaluated("AMOUNT()", row_);
  ASSERT_FALSE(amount->IsNull);
  EXPECT_EQ(amount->Scale, CustomFunctionBcdScale);
  EXPECT_EQ(BcdPlaces(amount->Value()), 4);
  // The amount is unchanged by the move from two places to four: 123400 ten-thousandths is 12.34
  // either way.
  EXPECT_EQ(BcdToCurrency(amount->Value()), 123400);
  // Bytes that are no value of the declared type give none.
  EXPECT_TRUE(Evaluated("BADBCD()", row_)->IsNull);
  EXPECT_TRUE(Evaluated("SHORT()", row_)->IsNull);
}

TEST_F(ExpCustomCallTest, DefinitionIsLookedUpOnce) {
  TExpressionPtr call = VerifiedExpression("NONE(1)", row_);
  // Drops a definition kept from verification, so that the first evaluation has to look it up and
  // the second can show that it was stored on the token.
  call->CustomFunction = nullptr;
  services_.lookups = 0;
  EvaluateCustomFunction(call.get(), nullptr, nullptr, row_.Callback(), 0);
  EvaluateCustomFunction(call.get(), nullptr, nullptr, row_.Callback(), 0);
  EXPECT_EQ(services_.lookups, 1);
}

}  // namespace
}  // namespace kura
