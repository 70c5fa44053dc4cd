#include "engine/library/exp_stream.h"

#include <gtest/gtest.h>

#include "engine/library/exp_errors.h"
#include "engine/library/little_endian.h"
#include "exp_test_support.h"

namespace kura {
namespace {

std::vector<uint8_t> Stream(TExpToken* tree) {
  std::vector<uint8_t> buffer;
  const int32_t length = StreamExpression(tree, buffer);
  EXPECT_EQ(length, static_cast<int32_t>(buffer.size()));
  return buffer;
}

TEST(ExpStreamTest, WriteReadWriteGivesTheSameBytes) {
  const char* corpus[] = {
      "7",
      "x = 1",
      "Amount * 2 > 10 AND NOT (Name LIKE 'a%' ESCAPE '!')",
      "x IN (1, 2, 3) OR y NOT BETWEEN 1.5 AND 2e10",
      "x IS NULL OR y IS NOT NULL",
      "CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE NULL END = 'a'",
      "CAST(x AS VARCHAR(20)) = TRIM(LEADING 'x' FROM Name)",
      "EXTRACT(YEAR FROM d) = 2024 AND -Qty + 3 MOD 2 < 9223372036854775807",
      "UPPER(a || b) = #65 AND COALESCE(a, 'x', '') <> '' AND RAND(RANGE 3) > PI",
  };
  for (const char* text : corpus) {
    SCOPED_TRACE(text);
    TExpressionPtr tree = ParseFilterText(text);
    const std::vector<uint8_t> first = Stream(tree.get());
    TExpToken* loaded = nullptr;
    EXPECT_EQ(LoadExpression(first.data(), first.size(), loaded),
              static_cast<int32_t>(first.size()));
    TExpressionPtr owned(loaded);
    EXPECT_EQ(ExpressionToText(loaded), ExpressionToText(tree.get()));
    EXPECT_TRUE(SameExpression(loaded, tree.get()));
    EXPECT_EQ(Stream(loaded), first);
  }
}

TEST(ExpStreamTest, RecordLayout) {
  TExpressionPtr seven = ParseFilterText("7");
  const std::vector<uint8_t> one = Stream(seven.get());
  ASSERT_EQ(one.size(), 116u);
  // The last three items are the argument count and the offsets: all 0.
  EXPECT_EQ(DecodeFixed32(&one[116 - 4]), 0u);

  TExpressionPtr equal = ParseFilterText("x = 1");
  Stream(equal.get());
  EXPECT_EQ(equal->LeftOffset, StreamRecordFixedSize + 1);
  EXPECT_EQ(equal->RightOffset, equal->LeftOffset + StreamRecordFixedSize + 1 + 1);

  TExpressionPtr in = ParseFilterText("x IN (1, 2, 3)");
  Stream(in.get());
  EXPECT_EQ(in->ArgumentCount(), 4);
  EXPECT_EQ(in->ArgsOffset, StreamRecordSize(*in));
}

TEST(ExpStreamTest, OldKindNumbering) {
  TExpressionPtr tree = ParseFilterText("UPPER(x) = 'A'");
  EncodeTokenKinds(tree.get());
  EXPECT_EQ(tree->Left->Kind, 10);
  EXPECT_EQ(tree->Left->GetArgument(0)->Kind, 4);
  std::vector<uint8_t> bytes = Stream(tree.get());
  TExpToken* loaded = nullptr;
  LoadExpression(bytes.data(), bytes.size(), loaded);
  TExpressionPtr owned(loaded);
  DecodeTokenKinds(loaded);
  EXPECT_EQ(loaded->Left->Kind, tkFunction);
  EXPECT_EQ(loaded->Left->GetArgument(0)->Kind, tkColumn);
}

TEST(ExpStreamTest, MalformedStreamsRaiseWithoutReadingOutside) {
  TExpressionPtr tree = ParseFilterText("x IN (1, 2)");
  const std::vector<uint8_t> good = Stream(tree.get());
  auto expectInvalid = [](std::vector<uint8_t> bytes, const char* what) {
    SCOPED_TRACE(what);
    // A heap copy of exactly the stream's size lets the sanitizer see any read past its end.
    auto error = CaptureEngineError([&] {
      TExpToken* loaded = nullptr;
      LoadExpression(bytes.data(), bytes.size(), loaded);
      FreeExpression(loaded);
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCode, KURA_INVALIDFILTER);
    EXPECT_EQ(error->message, "Invalid expression stream");
  };
  for (size_t cut : {size_t{3}, size_t{50}, good.size() - 1})
    expectInvalid(std::vector<uint8_t>(good.begin(), good.begin() + cut), "truncated");
  std::vector<uint8_t> bad = good;
  EncodeFixed32(&bad[0], 0xFFFFFFF0u);  // text length past the end
  expectInvalid(bad, "text length");
  bad = good;
  EncodeFixed32(&bad[4 + 4], 2);  // the kind item claims two bytes
  expectInvalid(bad, "fixed width");
  // The argument count is the third-last item of the root record.
  const size_t countItem = static_cast<size_t>(StreamRecordSize(*tree)) - 16;
  bad = good;
  EncodeFixed32(&bad[countItem], 1000000);
  expectInvalid(bad, "argument count");
  bad = good;
  EncodeFixed32(&bad[countItem + 8], 7);  // ArgsOffset not where the arguments are
  expectInvalid(bad, "offset");

  // A chain deeper than the reader accepts.
  TExpressionPtr deep(new TExpToken);
  TExpToken* last = deep.get();
  for (int i = 0; i < MaxStreamDepth; ++i) {
    last->Kind = tkUnary;
    last->Left = new TExpToken;
    last = last->Left;
  }
  expectInvalid(Stream(deep.get()), "depth");

  // A list wider than the reader builds.
  TExpressionPtr wide(new TExpToken);
  wide->Kind = tkFunction;
  for (int i = 0; i < MaxExpressionTokens; ++i) wide->SetArgument(i, new TExpToken);
  expectInvalid(Stream(wide.get()), "token count");
}

}  // namespace
}  // namespace kura
