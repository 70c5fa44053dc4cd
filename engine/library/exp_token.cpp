#include "engine/library/exp_token.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace kura {

namespace {

// What a buffer without its bytes reads as.
constexpr uint8_t kZeroBuffer[ExpTokenBufferSize] = {};

// The blocks of freed tokens a thread keeps for its next tokens. Plain data, valid until the
// thread ends: once the reaper handed the blocks back to the heap as the thread ends, a token
// freed after it (by an object destroyed later) goes to the heap at once. A kept block is
// poisoned for the address sanitizer, which thus still sees a use of a freed token.
constexpr uint32_t kKeptTokens = 256;
struct TKeptTokens {
  void* blocks[kKeptTokens];
  uint32_t count;
  bool closed;
};
thread_local TKeptTokens keptTokens;

struct TKeptTokensReaper {
  bool armed = false;
  ~TKeptTokensReaper() {
    keptTokens.closed = true;
    while (keptTokens.count > 0) {
      void* block = keptTokens.blocks[--keptTokens.count];
      ASAN_UNPOISON_MEMORY_REGION(block, sizeof(TExpToken));
      ::operator delete(block);
    }
  }
};
// Made (and so destroyed as the thread ends) when the thread keeps its first block.
thread_local TKeptTokensReaper keptTokensReaper;

}  // namespace

void* TExpToken::operator new(size_t size) {
  if (size == sizeof(TExpToken) && keptTokens.count > 0) {
    void* block = keptTokens.blocks[--keptTokens.count];
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
  }
  return ::operator new(size);
}

void TExpToken::operator delete(void* block, size_t size) {
  if (block == nullptr) return;
  if (size == sizeof(TExpToken) && !keptTokens.closed && keptTokens.count < kKeptTokens) {
    if (keptTokens.count == 0) keptTokensReaper.armed = true;
    keptTokens.blocks[keptTokens.count++] = block;
    ASAN_POISON_MEMORY_REGION(block, size);
    return;
  }
  ::operator delete(block);
}

TExpToken::TExpToken() = default;

void TExpToken::materialize() {
  if (value_.empty() && dataSize_ > 0) value_.assign(static_cast<size_t>(dataSize_), 0);
}

uint8_t* TExpToken::Value() {
  materialize();
  return dataSize_ > 0 ? value_.data() : nullptr;
}

const uint8_t* TExpToken::Value() const {
  if (dataSize_ <= 0) return nullptr;
  return value_.empty() ? kZeroBuffer : value_.data();
}

void TExpToken::SetDataSize(int32_t n) {
  if (n <= 0) {
    value_.clear();
    value_.shrink_to_fit();
    dataSize_ = 0;
  } else if (n <= ExpTokenBufferSize) {
    if (!value_.empty()) {
      value_.resize(ExpTokenBufferSize, 0);
      value_.shrink_to_fit();
    }
    dataSize_ = ExpTokenBufferSize;
  } else if (n > dataSize_) {
    materialize();
    value_.resize(static_cast<size_t>(n), 0);
    dataSize_ = n;
  }
}

void TExpToken::SetSize(int32_t n) {
  if (n == Size) return;
  SetDataSize(n);
  Size = n;
}

void TExpToken::Assign(const TExpToken& source) {
  if (&source == this) return;
  Text = source.Text;
  Kind = source.Kind;
  Code = source.Code;
  OptimizeLevel = source.OptimizeLevel;
  EstimatedCount = source.EstimatedCount;
  EstimatedCost = source.EstimatedCost;
  AndDepth = source.AndDepth;
  ColumnName = source.ColumnName;
  FieldNo = source.FieldNo;
  TableName = source.TableName;
  SourceTable = source.SourceTable;
  Query = source.Query;
  AssignValue(source);
  PartialLength = source.PartialLength;
  CaseInsensitive = source.CaseInsensitive;
  Reserved = source.Reserved;
  Parent = source.Parent;
  Left = source.Left;
  Right = source.Right;
  Args = source.Args;
}

void TExpToken::AssignValue(const TExpToken& source) {
  if (&source == this) return;
  value_ = source.value_;
  dataSize_ = source.dataSize_;
  IsNull = source.IsNull;
  Truncated = source.Truncated;
  DataType = source.DataType;
  SubType = source.SubType;
  Size = source.Size;
  Scale = source.Scale;
}

TExpToken* TExpToken::GetArgument(int32_t n) const {
  if (n < 0 || n >= ArgumentCount()) return nullptr;
  return Args[static_cast<size_t>(n)];
}

void TExpToken::SetArgument(int32_t n, TExpToken* token) {
  if (n >= ArgumentCount()) Args.resize(static_cast<size_t>(n) + 1, nullptr);
  Args[static_cast<size_t>(n)] = token;
}

bool TExpToken::IsLongStorage() const {
  return DataType == edtString && Size - 1 > MaxStringFieldLength;
}

TEngineDataType TExpToken::StorageType() const { return IsLongStorage() ? edtBlob : DataType; }

TEngineSubType TExpToken::StorageSubType() const { return IsLongStorage() ? estMemo : SubType; }

int32_t TExpToken::StorageSize() const { return IsLongStorage() || DataType == edtBlob ? 8 : Size; }

int32_t TExpToken::StorageBlobLength() const { return SubType == estMemo ? Size - 1 : Size; }

std::string TExpToken::StringValue() const {
  const size_t limit =
      std::min(static_cast<size_t>(dataSize_), static_cast<size_t>(std::max(Size, 0)));
  if (limit == 0) return {};
  const auto* begin = reinterpret_cast<const char*>(Value());
  return std::string(begin, strnlen(begin, limit));
}

void TExpToken::SetStringValue(const std::string& text) {
  SetSize(static_cast<int32_t>(text.size()) + 1);
  if (DataSize() < Size) SetDataSize(Size);
  uint8_t* bytes = Value();
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = 0;
}

void MakeBinaryToken(TExpToken& token, TExpTokenCode code, TExpToken* left, TExpToken* right) {
  token.Kind = tkBinary;
  token.Code = code;
  token.Left = left;
  token.Right = right;
  if (left != nullptr) left->Parent = &token;
  if (right != nullptr) right->Parent = &token;
}

TExpToken* NewBooleanBinaryToken(TExpTokenCode code, TExpToken* left, TExpToken* right,
                                 std::string text) {
  auto token = std::make_unique<TExpToken>();
  token->Text = std::move(text);
  token->DataType = edtBoolean;
  token->SetSize(2);
  MakeBinaryToken(*token, code, left, right);
  return token.release();
}

}  // namespace kura
