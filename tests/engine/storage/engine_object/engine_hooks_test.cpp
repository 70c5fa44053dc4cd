// The custom-function lookup and call, and the trigger mark of a session.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/library/exp_custom_call.h"
#include "engine/library/exp_parser.h"
#include "engine/library/exp_tree.h"
#include "engine/library/exp_verifier.h"
#include "engine/library/expression_services.h"
#include "engine/library/little_endian.h"
#include "engine/storage/engine_object/component_services.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/engine_object/trigger_calls.h"
#include "engine/storage/tables/field_descriptor.h"

namespace kura {
namespace {

// Lays a name out as a length byte followed by its characters, with the rest of the block zero
// from b{}. At most 128 characters are copied, but the length byte keeps the uncut size: 130
// characters give b[0] = 130 with 128 stored. Bytes from 129 on stay free for the types that
// TypedProvider writes.
TCustomFunctionBlock block(const std::string& name) {
  TCustomFunctionBlock b{};
  b[0] = static_cast<uint8_t>(name.size());
  std::memcpy(b.data() + 1, name.data(), std::min<size_t>(name.size(), 128));
  return b;
}

class Provider : public ICustomFunctionListProvider {
 public:
  // "Tax" and "TAX" differ only in case, so a lookup that ignores case has two candidates and the
  // tests can tell which one it returns.
  void ProvideCustomFunctions(std::vector<TCustomFunctionBlock>& blocks, size_t) override {
    blocks = {block("Tax"), block("Kana"), block("TAX")};
  }
};

// Answers only for the upper-case name "TAX" and leaves the result empty for other names. A
// negative count makes it throw, which gives the tests a failing hook.
class Hook : public ICustomFunctionHook {
 public:
  void CallCustomFunction(const std::string& upperName, int paramCount, const uint8_t* const*,
                          size_t maxDescriptors, const uint8_t*, uint8_t, uint8_t,
                          std::optional<std::vector<uint8_t>>& result) override {
    // The caller may pass in an old result, so an empty one here shows that the engine cleared it
    // before calling the hook.
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(maxDescriptors, kMaxCustomFunctions);
    if (paramCount < 0) throw std::runtime_error("bad call");
    if (upperName == "TAX") result = std::vector<uint8_t>{1, 2};
  }
};

// Tax(Integer, String CHAR) -> Float.
class TypedProvider : public ICustomFunctionListProvider {
 public:
  void ProvideCustomFunctions(std::vector<TCustomFunctionBlock>& blocks, size_t) override {
    // The result type sits at byte 129 and the parameter count at 131. From 132 on each parameter
    // takes two bytes, type then subtype: 132 and 133 for the Integer, 134 and 135 for the String.
    // Byte 133 stays zero from block().
    TCustomFunctionBlock tax = block("Tax");
    tax[129] = edtFloat;
    tax[131] = 2;
    tax[132] = edtInteger;
    tax[134] = edtString;
    tax[135] = estFixedChar;
    blocks = {tax};
  }
};

TEST(CustomFunctions, LookupIsCaseInsensitiveAndFindsTheFirst) {
  TDataEngine engine;
  engine.Startup("kura.lck");
  EXPECT_EQ(engine.FindCustomFunction("tax"), nullptr);  // no provider, no functions
  EXPECT_FALSE(AnyCustomFunction());                     // a parser then looks no name up

  Provider provider;
  engine.SetCustomFunctionListHook(&provider);
  // Starts the same engine a second time, now with a provider set. The lookups below are made only
  // after this call.
  engine.Startup("kura.lck");
  ASSERT_NE(engine.FindCustomFunction("tax"), nullptr);
  // Compares addresses, not names: entry 0 is "Tax", while entry 2, "TAX", would match the same
  // lookup.
  EXPECT_EQ(engine.FindCustomFunction("tax"), &engine.CustomFunctions()[0]);
  EXPECT_EQ(CustomFunctionName(*engine.FindCustomFunction("KANA")), "Kana");
  // A prefix of a name is no match; the whole name has to agree.
  EXPECT_EQ(engine.FindCustomFunction("Ta"), nullptr);
  // The block claims 130 characters but holds 128, so the reader has to limit the length byte or
  // it would run into the type bytes.
  EXPECT_EQ(CustomFunctionName(block(std::string(130, 'n'))).size(), 128u);
}

// The free functions called here take no engine, so the test shows that they reach the started one
// through state outside the object.
TEST(CustomFunctions, TheExpressionEngineSeesTheStartedEnginesFunctions) {
  TypedProvider provider;
  TDataEngine engine;
  engine.SetCustomFunctionListHook(&provider);
  engine.Startup("kura.lck");
  TCustomFunctionInfo info;
  EXPECT_TRUE(AnyCustomFunction());
  ASSERT_TRUE(FindCustomFunction("TAX", info));
  EXPECT_EQ(info.resultType, edtFloat);
  ASSERT_EQ(info.parameters.size(), 2u);
  EXPECT_EQ(info.parameters[0].dataType, edtInteger);
  EXPECT_EQ(info.parameters[1].dataType, edtString);
  EXPECT_EQ(info.parameters[1].subType, estFixedChar);
  // The definition is the engine's own block and not a copy, so it can be used only while that
  // block exists.
  EXPECT_EQ(info.definition, engine.FindCustomFunction("tax"));
  EXPECT_FALSE(FindCustomFunction("VAT", info));
  // Changed after Startup on purpose: the expression side has to read the current setting, not a
  // value taken at the start.
  engine.Settings().TableDataExtension = ".kdt";
  EXPECT_EQ(ExpressionTableDataExtension(), ".kdt");
}

TEST(CustomFunctions, CallClearsTheResultAndForwardsToTheHook) {
  TDataEngine engine;
  // Starts with an old value, so that the call without a hook can be seen to clear it.
  std::optional<std::vector<uint8_t>> result = std::vector<uint8_t>{9};
  engine.CallCustomFunction(result, "TAX", 0, nullptr, kMaxCustomFunctions, nullptr, 6, 0);
  EXPECT_FALSE(result.has_value());  // no hook: no result

  Hook hook;
  engine.SetCustomFunctionHook(&hook);
  engine.CallCustomFunction(result, "TAX", 0, nullptr, kMaxCustomFunctions, nullptr, 6, 0);
  EXPECT_EQ(result, (std::vector<uint8_t>{1, 2}));
  // The hook's exception passes through the engine to the caller. The result still holds {1, 2}
  // from the call before, so the check inside Hook also proves the clearing here.
  EXPECT_THROW(
      engine.CallCustomFunction(result, "TAX", -1, nullptr, kMaxCustomFunctions, nullptr, 6, 0),
      std::runtime_error);
}

TEST(CustomFunctions, TheEvaluatorCallsTheHookWithFieldDescriptors) {
  TypedProvider provider;
  // Answers the first argument times 1.1 and keeps the second argument's descriptor.
  class DescriptorHook : public ICustomFunctionHook {
   public:
    void CallCustomFunction(const std::string& upperName, int paramCount,
                            const uint8_t* const* descriptors, size_t, const uint8_t* parameters,
                            uint8_t resultType, uint8_t,
                            std::optional<std::vector<uint8_t>>& result) override {
      EXPECT_EQ(upperName, "TAX");
      ASSERT_EQ(paramCount, 2);
      // The descriptor list ends with a null pointer after the last of the paramCount entries.
      EXPECT_EQ(descriptors[2], nullptr);
      EXPECT_EQ(resultType, edtFloat);
      DecodeFieldDescriptor(descriptors[1], TDescriptorForm::Wire, second);
      result.emplace(8);
      // Each argument is a flag byte followed by its value, so parameters + 1 is the Integer
      // itself. With 10 as the first argument this stores 10 * 1.1 = 11.0 in the 8 bytes of a
      // Float.
      EncodeDouble(result->data(), static_cast<int32_t>(DecodeFixed32(parameters + 1)) * 1.1);
    }
    TFieldDescriptor second;
  } hook;
  // Declared after the provider and the hook, so it is destroyed before them and the pointers it
  // is given stay valid for its whole life.
  TDataEngine engine;
  engine.SetCustomFunctionListHook(&provider);
  engine.SetCustomFunctionHook(&hook);
  engine.Startup("kura.lck");

  TExpressionParser parser(nullptr);
  ConfigureForFilter(parser, "t");
  parser.SetText("Tax(10, 'ab')");
  parser.NextToken();
  TExpressionPtr tree(parser.ParseExpression(epo::Filter));
  TExpressionVerifier verifier(nullptr);
  ConfigureForFilter(verifier, "t");
  verifier.Verify(tree.get(), true, false);
  // Both arguments are literals, so the evaluation needs no row and an empty column function is
  // enough.
  EvaluateCustomFunction(tree.get(), nullptr, nullptr, TColumnValueFunc(), 0);
  ASSERT_FALSE(tree->IsNull);
  EXPECT_DOUBLE_EQ(DecodeDouble(tree->Value()), 11.0);
  // Parameters are numbered from 1, and the name is built from that number.
  EXPECT_EQ(hook.second.number, 2);
  EXPECT_EQ(hook.second.name, "Param_2");
  EXPECT_EQ(hook.second.type, edtString);
  EXPECT_EQ(hook.second.offset, 5);  // after the Integer argument's flag and 4 bytes
  // Clears the registration shared by the whole process, so that nothing later in it uses the
  // services of this test.
  RegisterExpressionEngineServices(nullptr);
}

struct FakeSession {
  bool marked = false;
  // Records each call, even one that sets the value already held, so a needless change shows up
  // too.
  std::vector<bool> changes;
  bool InTrigger() const { return marked; }
  void SetInTrigger(bool value) {
    marked = value;
    changes.push_back(value);
  }
};

TEST(TriggerCalls, OnlyTheOutermostCallMarksTheSession) {
  FakeSession session;
  bool markedInside = false;
  RunAsTrigger(session, [&] {
    markedInside = session.InTrigger();
    RunAsTrigger(session, [] {});  // a nested trigger leaves the mark alone
  });
  EXPECT_TRUE(markedInside);
  // A nested call that set and cleared the mark itself would leave four entries here instead of
  // two.
  EXPECT_EQ(session.changes, (std::vector<bool>{true, false}));

  session.changes.clear();
  EXPECT_THROW(RunAsTrigger(session, [] { throw std::runtime_error("hook failed"); }),
               std::runtime_error);
  // The mark is removed on the way out of a failing call as well, while the exception still
  // reaches the caller.
  EXPECT_FALSE(session.marked);
  EXPECT_EQ(session.changes, (std::vector<bool>{true, false}));

  // Acts as a call inside a running trigger. When it fails, it must not clear a mark that the
  // outer call set, so no change at all is recorded.
  session.marked = true;
  session.changes.clear();
  EXPECT_THROW(RunAsTrigger(session, [] { throw std::runtime_error("hook failed"); }),
               std::runtime_error);
  EXPECT_TRUE(session.marked);
  EXPECT_TRUE(session.changes.empty());
}

}  // namespace
}  // namespace kura
