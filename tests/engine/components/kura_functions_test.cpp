/*
 * Tests user-defined SQL functions from their definition to their answer inside a SELECT.
 * Functions are described in the engine's Functions() collection, turned into binary descriptors,
 * and fixed once the engine starts. When a statement calls one, a single OnCustomFunction handler
 * receives its name and parameters and fills in the result, which is then converted to the
 * declared type. Definitions and handler therefore have to be in place before the session is
 * activated, as that starts the engine.
 */
#include "engine/components/kura_functions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/components/kura_engine.h"
#include "engine/components/kura_params.h"
#include "engine/components/kura_session.h"
#include "platform/dataset/sys_exceptions.h"
#include "tests/engine/components/components_fixture.h"
#include "tests/engine/components/statement_runner.h"
#include "tests/support/error_code_of.h"

namespace kiwa_test {
namespace {

using kura::TKuraFunction;

using kiwa_test::MessageOf;

class FunctionsTest : public ComponentsTest {
 protected:
  // The order matters: definitions cannot change while the engine runs, so it is stopped before
  // the list is cleared. The handler goes too, because it captures variables of a test body that
  // has already ended.
  ~FunctionsTest() override {
    kura::Engine->SetActive(false);
    kura::Engine->Functions().Clear();
    kura::Engine->SetOnCustomFunction(nullptr);
  }
  // Adds to the shared collection and returns a reference to the item stored there. The engine
  // must be stopped, and an index used later, such as Items(1), depends on the order of these
  // calls.
  TKuraFunction& define(const std::string& name, kura::TFieldType result,
                        std::vector<kura::TFieldType> params) {
    TKuraFunction* function = kura::Engine->Functions().Add();
    function->SetName(name);
    function->SetResultType(result);
    for (kura::TFieldType type : params) function->Params().Add()->SetDataType(type);
    return *function;
  }
};

TEST_F(FunctionsTest, DescriptorsAndTheirRefusals) {
  define("Twice", kura::ftInteger, {kura::ftInteger, kura::ftMemo});
  const std::vector<kura::TCustomFunctionBlock> blocks =
      kura::Engine->Functions().BuildDescriptors();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(kura::CustomFunctionName(blocks[0]), "Twice");
  // Types are stored as engine codes, the result at 129 and the parameter count at 131. Parameters
  // follow from 132 in pairs of type and subtype: the integer gives 6, and the memo gives 3 at 134
  // and 22 at 135.
  EXPECT_EQ(blocks[0][129], 6);
  EXPECT_EQ(blocks[0][131], 2);
  EXPECT_EQ(blocks[0][132], 6);
  EXPECT_EQ(blocks[0][134], 3);
  EXPECT_EQ(blocks[0][135], 22);

  // A second item of the same name reads and writes through the first.
  TKuraFunction* twin = kura::Engine->Functions().Add();
  twin->SetName("TWICE");
  EXPECT_EQ(twin->ResultType(), kura::ftInteger);
  EXPECT_EQ(kura::Engine->Functions().FunctionByName("twice"), kura::Engine->Functions().Items(0));
  EXPECT_EQ(MessageOf([] { kura::Engine->Functions().FunctionByName("none"); }),
            "Function 'none' not found");
  // Removes the twin, so the next definition takes index 1 again while "Twice" stays at 0.
  kura::Engine->Functions().Delete(1);

  define("NoResult", kura::ftUnknown, {});
  EXPECT_EQ(MessageOf([] { kura::Engine->Functions().BuildDescriptors(); }),
            "No function result type for function 'NoResult'");
  // Giving a result type clears the first refusal, so that the parameter added without a type
  // causes the next one.
  kura::Engine->Functions().Items(1)->SetResultType(kura::ftString);
  kura::Engine->Functions().Items(1)->Params().Add();
  EXPECT_EQ(MessageOf([] { kura::Engine->Functions().BuildDescriptors(); }),
            "Function parameter data type missing for function 'NoResult'");
  kura::Engine->Functions().Delete(1);

  // Too many parameters or too long a name: refused, and the engine does not start.
  define("Wide", kura::ftInteger, std::vector<kura::TFieldType>(65, kura::ftInteger));
  EXPECT_THROW(kura::Engine->SetActive(true), kura::EDatabaseError);
  EXPECT_FALSE(kura::Engine->Active());
  kura::Engine->Functions().Delete(1);
  define(std::string(129, 'n'), kura::ftInteger, {});
  EXPECT_THROW(kura::Engine->SetActive(true), kura::EDatabaseError);
  EXPECT_FALSE(kura::Engine->Active());
  kura::Engine->Functions().Delete(1);
  // Exactly at both limits, 128 characters and 64 parameters, the start succeeds; with "Twice"
  // that makes two functions.
  define(std::string(128, 'n'), kura::ftInteger,
         std::vector<kura::TFieldType>(64, kura::ftInteger));
  kura::Engine->SetActive(true);
  EXPECT_EQ(kura::Engine->Instance().Engine().CustomFunctions().size(), 2u);
  // Definitions are fixed while the engine runs.
  EXPECT_EQ(MessageOf([] { kura::Engine->Functions().Items(0)->SetName("Other"); }),
            "Cannot perform this operation when the engine is active");
}

TEST_F(FunctionsTest, ACustomFunctionAnswersInASelect) {
  define("Twice", kura::ftInteger, {kura::ftInteger});
  define("Greet", kura::ftString, {kura::ftString});
  define("Size", kura::ftInteger, {kura::ftMemo});
  define("Bad", kura::ftInteger, {kura::ftString});
  define("Half", kura::ftFloat, {kura::ftInteger});
  define("Money", kura::ftBCD, {kura::ftInteger});
  define("Huge", kura::ftBCD, {});
  define("Long", kura::ftString, {});
  std::vector<std::string> names;
  // The name arrives in upper case however the function was defined, so the comparisons below use
  // upper case. Each call is recorded to check how often and in what order the functions run.
  kura::Engine->SetOnCustomFunction([&](kura::TObject* sender, const std::string& name,
                                        kura::TKuraParams& params, kura::Variant& result) {
    EXPECT_EQ(sender, &kura::Engine->Instance());
    names.push_back(name);
    if (name == "TWICE") {
      result = kura::Variant(params.Items(0)->AsInteger() * 2);
    } else if (name == "GREET") {
      result = kura::Variant("こんにちは " + params.Items(0)->AsString());
    } else if (name == "SIZE") {
      result = kura::Variant(int32_t(params.Items(0)->AsString().size()));
    } else if (name == "BAD") {
      // Text that cannot become the declared integer gives NULL in the row, not an error for the
      // whole statement.
      result = kura::Variant("not a number");
    } else if (name == "HALF") {
      result = kura::Variant(params.Items(0)->AsInteger() / 2.0);
    } else if (name == "MONEY") {
      // The argument is in ten-thousandths: 21 * 10000 + 3456 is 213456, negated and read as
      // -21.3456.
      result = kura::Variant::FromCurrency(-(params.Items(0)->AsInteger() * 10000 + 3456));
    } else if (name == "HUGE") {
      result = kura::Variant(1e30);  // beyond the currency range: no value
    } else if (name == "LONG") {
      std::string text;
      for (int i = 0; i < 300; ++i) text += "あ";
      result = kura::Variant(text);
    }
  });
  std::filesystem::create_directories(folder_.Path() / "data");
  kura::TKuraSession* session = kura::Session();
  // Starts the engine and with it fixes the function list, so all the definitions above have to
  // come first.
  session->SetActive(true);
  kura::TDataDirectory& database =
      session->EngineSession()->OpenDatabase("data", folderPath("data"));
  RunStatement(database, "CREATE TABLE t (I INTEGER, S VARCHAR(20), M MEMO)");
  RunStatement(database, "INSERT INTO t VALUES (21, '世界', '" + std::string(700, 'm') + "')");
  const std::vector<std::string> rows =
      RunStatement(database,
                   "SELECT Twice(I), Greet(S), Size(M), Bad(S), Half(I), Money(I), "
                   "CAST(Money(I) AS VARCHAR(20)), Money(I) * 2, Huge() FROM t");
  ASSERT_EQ(rows.size(), 1u);
  // A decimal result keeps its four places, also through CAST and arithmetic.
  EXPECT_EQ(rows[0], "42|こんにちは 世界|700|NULL|10.5|-21.3456|-21.3456|-42.6912|NULL");
  // The calls follow the select list for the single row. MONEY appears three times because each
  // use in the statement calls the handler again; results are not shared between equal calls.
  EXPECT_EQ(names, (std::vector<std::string>{"TWICE", "GREET", "SIZE", "BAD", "HALF", "MONEY",
                                             "MONEY", "MONEY", "HUGE"}));
  // Each character takes three bytes in UTF-8, so 170 of them make 510 bytes and one more would
  // need 513. The handler returns 300 characters, or 900 bytes, and the result is cut to these
  // 170.
  std::string text170;
  for (int i = 0; i < 170; ++i) text170 += "あ";
  const std::vector<std::string> longRows = RunStatement(database, "SELECT Long() FROM t");
  ASSERT_EQ(longRows.size(), 1u);
  // A text result holds at most 512 bytes, cut before a character that does not fit.
  EXPECT_EQ(longRows[0], text170);
  session->SetActive(false);
}

}  // namespace
}  // namespace kiwa_test
