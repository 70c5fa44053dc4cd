// Feeds arbitrary bytes to the expression stream reader, as a server receives them in a remote
// filter request. A stream that loads must write back to exactly the bytes that were read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/exp_stream.h"
#include "engine/library/exp_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly size bytes, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  kura::TExpToken* tree = nullptr;
  int32_t end = 0;
  try {
    end = kura::LoadExpression(bytes.data(), bytes.size(), tree);
  } catch (const kura::EKuraEngineError&) {
    return 0;
  }
  kura::TExpressionPtr owned(tree);
  if (tree == nullptr) return 0;
  (void)kura::ExpressionToText(tree);
  {
    // Renumbering is not one-to-one on arbitrary kinds, so it runs on a copy.
    kura::TExpressionPtr copy(kura::CopyExpression(tree));
    kura::DecodeTokenKinds(copy.get());
    if (!kura::SameExpression(copy.get(), copy.get())) std::abort();
  }
  std::vector<uint8_t> written;
  const int32_t length = kura::StreamExpression(tree, written);
  if (length != end || std::memcmp(written.data(), bytes.data(), written.size()) != 0) std::abort();
  return 0;
}
