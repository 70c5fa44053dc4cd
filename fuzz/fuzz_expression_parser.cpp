// Feeds arbitrary text to the expression parser. The first byte chooses the parse options (or
// the filter entry point); a tree that parses is turned to text, through the stream and back, and
// type-checked with columns typed by the first letter of their names.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/exp_parser.h"
#include "engine/library/exp_stream.h"
#include "engine/library/exp_tree.h"
#include "engine/library/exp_verifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  kura::TExpressionParser parser(nullptr);
  kura::ConfigureForFilter(parser, "t");
  kura::TExpressionPtr tree;
  try {
    if (mode & 0x80) {
      tree.reset(kura::ParseFilter(parser, text));
    } else {
      // Sub-queries need the SQL engine; the other options are all reachable.
      parser.SetText(text);
      parser.NextToken();
      tree.reset(parser.ParseExpression(mode & 0x2F));
    }
  } catch (const kura::EKuraEngineError&) {
    return 0;
  }
  (void)kura::ExpressionToText(tree.get());
  (void)kura::FirstColumnToken(tree.get());
  (void)kura::LastTokenByPosition(tree.get());
  kura::TExpressionPtr copy(kura::CopyExpression(tree.get()));
  if (!kura::SameExpression(tree.get(), copy.get())) std::abort();
  std::vector<uint8_t> bytes;
  kura::StreamExpression(tree.get(), bytes);
  kura::TExpToken* loaded = nullptr;
  try {
    kura::LoadExpression(bytes.data(), bytes.size(), loaded);
  } catch (const kura::EKuraEngineError&) {
    // Only a tree deeper than the reader accepts may fail to load.
    return 0;
  }
  kura::TExpressionPtr owned(loaded);
  std::vector<uint8_t> again;
  kura::StreamExpression(loaded, again);
  if (again != bytes) std::abort();

  kura::TExpressionVerifier verifier(nullptr);
  kura::ConfigureForFilter(verifier, "t");
  verifier.SetColumnCallback(nullptr, [](kura::THandleObject*, kura::TExpToken* token) {
    static constexpr struct {
      kura::TEngineDataType type;
      kura::TEngineSubType subType;
      int32_t size;
    } types[] = {{kura::edtString, 0, 21},   {kura::edtInteger, 0, 4}, {kura::edtFloat, 21, 8},
                 {kura::edtDate, 0, 4},      {kura::edtBoolean, 0, 2}, {kura::edtBlob, 22, 8},
                 {kura::edtTimestamp, 0, 8}, {kura::edtBcd, 0, 34},    {kura::edtSmallInt, 0, 2},
                 {kura::edtTime, 0, 4},      {kura::edtBytes, 0, 10},  {kura::edtLargeInt, 0, 8}};
    if (token->ColumnName.empty() || token->ColumnName[0] == 'z') return false;
    const auto& t = types[static_cast<unsigned char>(token->ColumnName[0]) % 12];
    token->DataType = t.type;
    token->SubType = t.subType;
    token->SetSize(t.size);
    return true;
  });
  try {
    verifier.Verify(tree.get(), (mode & 0x40) != 0, true);
    (void)kura::ExpressionToText(tree.get());
    std::vector<uint8_t> typed;
    kura::StreamExpression(tree.get(), typed);
  } catch (const kura::EKuraEngineError&) {
  }
  return 0;
}
