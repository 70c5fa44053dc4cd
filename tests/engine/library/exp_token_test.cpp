#include "engine/library/exp_token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/library/exp_tree.h"

namespace kura {
namespace {

TExpToken* MakeColumn(const std::string& name, int32_t line = 1, int32_t column = 1) {
  auto* token = new TExpToken;
  token->Kind = tkColumn;
  token->ColumnName = name;
  token->Text = name;
  token->Line = line;
  token->Column = column;
  return token;
}

TExpToken* MakeString(const std::string& text) {
  auto* token = new TExpToken;
  token->Kind = tkConstant;
  token->DataType = edtString;
  token->SetStringValue(text);
  token->Text = "'" + text + "'";
  return token;
}

TEST(ExpTokenTest, ValueBufferGrowsShrinksToFloorAndFrees) {
  TExpToken token;
  EXPECT_EQ(token.DataSize(), 1024);
  token.SetSize(2000);
  EXPECT_EQ(token.DataSize(), 2000);
  EXPECT_EQ(token.Size, 2000);
  token.SetSize(10);
  EXPECT_EQ(token.DataSize(), 1024);
  token.SetSize(0);
  EXPECT_EQ(token.DataSize(), 0);
  token.SetDataSize(5000);
  token.SetDataSize(3000);  // never shrinks above the floor
  EXPECT_EQ(token.DataSize(), 5000);
}

// The bytes are made on first use: until then, and after every change of size, the buffer reads
// as before: zeros where nothing was written, the written bytes kept.
TEST(ExpTokenTest, ValueBufferReadsTheSameBeforeAndAfterItsBytesAreMade) {
  TExpToken token;
  const TExpToken& view = token;
  ASSERT_NE(view.Value(), nullptr);
  EXPECT_EQ(view.Value()[0], 0);
  EXPECT_EQ(view.Value()[1023], 0);
  token.Value()[1023] = 7;
  EXPECT_EQ(view.Value()[1023], 7);
  token.SetSize(2000);
  EXPECT_EQ(view.Value()[1023], 7);
  EXPECT_EQ(view.Value()[1999], 0);
  token.SetSize(10);
  EXPECT_EQ(view.Value()[1023], 7);

  // A value of another buffer size is taken whole, bytes and size.
  TExpToken grown;
  grown.SetSize(3000);
  grown.Value()[2999] = 9;
  grown.Value()[0] = 5;
  token.AssignValue(grown);
  EXPECT_EQ(token.DataSize(), 3000);
  EXPECT_EQ(view.Value()[2999], 9);
  EXPECT_EQ(view.Value()[0], 5);
  grown.SetSize(10);
  grown.Value()[1] = 6;
  token.AssignValue(grown);
  EXPECT_EQ(token.DataSize(), 1024);
  EXPECT_EQ(view.Value()[0], 5);
  EXPECT_EQ(view.Value()[1], 6);
  EXPECT_EQ(view.Value()[1023], 0);

  TExpToken untouched;
  token.AssignValue(untouched);
  EXPECT_EQ(token.DataSize(), 1024);
  EXPECT_EQ(view.Value()[1023], 0);
  untouched.SetDataSize(0);
  EXPECT_EQ(untouched.Value(), nullptr);
  EXPECT_EQ(std::as_const(untouched).Value(), nullptr);
  // A buffer whose bytes were made reads as none once it has no size, and as zeros once it has
  // one again.
  token.Value()[5] = 3;
  token.SetDataSize(0);
  EXPECT_EQ(view.Value(), nullptr);
  EXPECT_EQ(token.Value(), nullptr);
  token.SetSize(8);
  ASSERT_NE(view.Value(), nullptr);
  EXPECT_EQ(view.Value()[5], 0);
  EXPECT_EQ(token.Value()[5], 0);
  EXPECT_EQ(token.Value()[1023], 0);
  untouched.SetSize(4);
  EXPECT_EQ(untouched.DataSize(), 1024);
  EXPECT_EQ(untouched.Value()[3], 0);
  untouched.SetStringValue("abc");
  EXPECT_EQ(untouched.StringValue(), "abc");
}

// Freed tokens' blocks are kept for the next tokens of the thread: a new token starts as a fresh
// one, no block serves two live tokens, and tokens freed past what a thread keeps, by another
// thread than their maker, or as a thread ends, all go back (the leak check sees any lost one).
TEST(ExpTokenTest, TokensMadeInKeptBlocksStartFreshAndNeverShareOne) {
  constexpr int kCount = 600;  // more than a thread keeps
  // Value buffers are kept too: marked ones must come back zeroed.
  auto makeAll = [](bool mark = false) {
    std::vector<TExpToken*> tokens;
    for (int i = 0; i < kCount; ++i) {
      TExpToken* token = MakeColumn("c" + std::to_string(i), i);
      token->Value()[0] = static_cast<uint8_t>(i);
      if (mark) std::memset(token->Value() + 1, 0xEE, ExpTokenBufferSize - 1);
      tokens.push_back(token);
    }
    return tokens;
  };
  auto freeAll = [](std::vector<TExpToken*>& tokens) {
    for (TExpToken*& token : tokens) FreeExpression(token);
    tokens.clear();
  };
  std::vector<TExpToken*> first = makeAll(true);
  freeAll(first);
  std::vector<TExpToken*> tokens = makeAll();
  std::set<TExpToken*> blocks(tokens.begin(), tokens.end());
  EXPECT_EQ(blocks.size(), tokens.size());
  std::set<const uint8_t*> values;
  for (const TExpToken* token : tokens) values.insert(token->Value());
  EXPECT_EQ(values.size(), tokens.size());
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(tokens[i]->ColumnName, "c" + std::to_string(i));
    EXPECT_EQ(tokens[i]->Value()[0], static_cast<uint8_t>(i));
    EXPECT_EQ(tokens[i]->Value()[1], 0);
    EXPECT_EQ(tokens[i]->Value()[ExpTokenBufferSize - 1], 0);
    EXPECT_EQ(tokens[i]->Left, nullptr);
    EXPECT_TRUE(tokens[i]->Args.empty());
  }
  auto fresh = std::make_unique<TExpToken>();
  EXPECT_EQ(fresh->Kind, 0);
  EXPECT_TRUE(fresh->ColumnName.empty());
  EXPECT_EQ(fresh->DataSize(), ExpTokenBufferSize);
  // Made here, freed by a thread that then makes and keeps tokens of its own until it ends.
  std::thread other([&] {
    freeAll(tokens);
    std::vector<TExpToken*> own = makeAll();
    freeAll(own);
  });
  other.join();
  std::vector<TExpToken*> last = makeAll();
  freeAll(last);
}

TEST(ExpTokenTest, LongStringsAreStoredAsMemos) {
  TExpToken token;
  token.DataType = edtString;
  token.SetStringValue(std::string(512, 'a'));
  EXPECT_EQ(token.StorageType(), edtString);
  EXPECT_EQ(token.StorageSize(), 513);
  token.SetStringValue(std::string(513, 'a'));
  EXPECT_EQ(token.StorageType(), edtBlob);
  EXPECT_EQ(token.StorageSubType(), estMemo);
  EXPECT_EQ(token.StorageSize(), 8);
  EXPECT_EQ(token.StorageBlobLength(), 514);
}

// A binary node takes its operands as children; a Boolean one made by the engine also carries its
// type and value size, while MakeBinaryToken keeps what the caller (the parser) set.
TEST(ExpTokenTest, BinaryNodesOwnTheirOperandsAsChildren) {
  TExpressionPtr equal(NewBooleanBinaryToken(ecEqual, MakeColumn("x"), MakeString("a"), "="));
  EXPECT_EQ(equal->Kind, tkBinary);
  EXPECT_EQ(equal->Code, ecEqual);
  EXPECT_EQ(equal->DataType, edtBoolean);
  EXPECT_EQ(equal->Size, 2);
  EXPECT_EQ(equal->Left->Parent, equal.get());
  EXPECT_EQ(equal->Right->Parent, equal.get());
  TExpressionPtr both(NewBooleanBinaryToken(ecAnd, equal.release(), nullptr, "AND"));
  EXPECT_EQ(both->Text, "AND");
  EXPECT_EQ(both->Right, nullptr);
  EXPECT_EQ(ExpressionToText(both->Left), "x = 'a'");

  TExpressionPtr sum(MakeColumn("+", 3, 7));
  sum->DataType = edtInteger;
  MakeBinaryToken(*sum, ecAdd, MakeColumn("x"), MakeColumn("y"));
  EXPECT_EQ(sum->Kind, tkBinary);
  EXPECT_EQ(sum->Code, ecAdd);
  EXPECT_EQ(sum->DataType, edtInteger);
  EXPECT_EQ(sum->Size, 0);
  EXPECT_EQ(sum->Line, 3);
  EXPECT_EQ(sum->Right->Parent, sum.get());
}

TEST(ExpTreeTest, CopyKeepsEmptySlotsAndEqualsSource) {
  auto* root = new TExpToken;
  root->Kind = tkFunction;
  root->Code = ecCast;
  root->SetArgument(0, MakeColumn("x"));
  root->SetArgument(2, MakeString("a"));
  TExpToken* copy = CopyExpression(root);
  EXPECT_EQ(copy->GetArgument(1), nullptr);
  EXPECT_NE(copy->GetArgument(0), root->GetArgument(0));
  EXPECT_TRUE(SameExpression(root, copy));

  // An empty slot against a filled one, at either position, differs.
  TExpToken* filled = CopyExpression(root);
  filled->SetArgument(1, MakeColumn("y"));
  EXPECT_FALSE(SameExpression(root, filled));
  EXPECT_FALSE(SameExpression(filled, root));
  FreeExpression(filled);
  FreeExpression(copy);
  FreeExpression(root);
  EXPECT_EQ(root, nullptr);
  EXPECT_TRUE(SameExpression(nullptr, nullptr));
}

TEST(ExpTreeTest, ColumnNamesIgnoreCaseButConstantsDoNot) {
  TExpressionPtr lower(MakeColumn("name")), upper(MakeColumn("NAME"));
  EXPECT_TRUE(SameExpression(lower.get(), upper.get()));
  TExpressionPtr a(MakeString("a")), b(MakeString("A"));
  EXPECT_FALSE(SameExpression(a.get(), b.get()));
  EXPECT_FALSE(SameExpression(a.get(), nullptr));
}

TEST(ExpTreeTest, LastTokenByPositionAndFirstColumn) {
  TExpressionPtr plus(new TExpToken);
  plus->Kind = tkBinary;
  plus->Code = ecAdd;
  plus->Left = MakeColumn("a", 1, 1);
  plus->Right = MakeColumn("b", 2, 1);
  EXPECT_EQ(LastTokenByPosition(plus.get()), plus->Right);
  plus->Right->Line = 1;
  plus->Right->Column = 5;
  EXPECT_EQ(LastTokenByPosition(plus.get()), plus->Right);
  plus->Right->Column = 0;  // placed before the left operand
  EXPECT_EQ(LastTokenByPosition(plus.get()), plus->Left);
  EXPECT_EQ(FirstColumnToken(plus.get()), plus->Left);
}

TEST(ExpTreeTest, AggregateFunctionCodes) {
  EXPECT_EQ(AggregateFunctionCode("count"), ecCount);
  EXPECT_EQ(AggregateFunctionCode("List"), ecList);
  EXPECT_EQ(AggregateFunctionCode("TOTAL"), 0);
}

}  // namespace
}  // namespace kura
