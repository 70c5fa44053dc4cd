/*
 * Checks how EngineRaiseError reports an error: with no sink registered it raises EKuraEngineError
 * itself, and with one registered the sink throws and so words the message.
 */
#include "engine/library/engine_error.h"

#include <gtest/gtest.h>

namespace kura {
namespace {

class RecordingSink : public IEngineErrorSink {
 public:
  [[noreturn]] void RaiseError(const TErrorContext& context) override {
    throw EKuraEngineError(context, "from sink: " + context.tableName);
  }
};

TEST(EngineError, WithoutSinkRaisesWithCodeAndContext) {
  TErrorContext context;
  context.errorCode = 9217;
  context.tableName = "yotei_t";
  try {
    EngineRaiseError(context);
    FAIL() << "no exception";
  } catch (const EKuraEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 9217);
    EXPECT_EQ(e.Context().tableName, "yotei_t");
    // rfind with position 0 matches only at the start, so the text after the prefix stays open.
    EXPECT_EQ(std::string(e.what()).rfind("Kura Engine Error # 9217 ", 0), 0u);
  }
}

TEST(EngineError, RegisteredSinkFormatsTheMessage) {
  RecordingSink sink;
  RegisterEngineErrorSink(&sink);
  TErrorContext context;
  context.errorCode = 8961;
  context.tableName = "set_t";
  try {
    EngineRaiseError(context);
    FAIL() << "no exception";
  } catch (const EKuraEngineError& e) {
    EXPECT_STREQ(e.what(), "Kura Engine Error # 8961 from sink: set_t");
  }
  // The sink is a local, so its registration has to end before it goes out of scope.
  RegisterEngineErrorSink(nullptr);
}

}  // namespace
}  // namespace kura
