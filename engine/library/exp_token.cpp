#include "engine/library/exp_token.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/library/kept_blocks.h"

namespace kura {

namespace {

// What a buffer without its bytes reads as.
constexpr uint8_t kZeroBuffer[ExpTokenBufferSize] = {};

// Every statement makes and frees tokens by the dozen; the value buffers of ExpTokenBufferSize
// bytes are large requests to the heap, and making one for each token that holds a value (every
// constant and every column read) would cost far more than the token.
using TKeptTokens = TKeptBlocks<sizeof(TExpToken), 256>;
using TKeptValues = TKeptBlocks<ExpTokenBufferSize, 64>;

// A value buffer of n bytes (n > 0), zeroed when zero is set.
uint8_t* newValueBytes(int32_t n, bool zero) {
  const auto bytes = static_cast<size_t>(n);
  if (n == ExpTokenBufferSize) {
    auto* block = static_cast<uint8_t*>(TKeptValues::New());
    if (zero) std::memset(block, 0, bytes);
    return block;
  }
  return zero ? new uint8_t[bytes]() : new uint8_t[bytes];
}

// Frees (or keeps) the value buffer block of n bytes; nullptr is ignored.
void freeValueBytes(uint8_t* block, int32_t n) {
  if (n == ExpTokenBufferSize) {
    TKeptValues::Delete(block);
  } else {
    delete[] block;
  }
}

}  // namespace

void* TExpToken::operator new(size_t size) {
  if (size == sizeof(TExpToken)) return TKeptTokens::New();
  return ::operator new(size);
}

void TExpToken::operator delete(void* block, size_t size) {
  if (size == sizeof(TExpToken)) {
    TKeptTokens::Delete(block);
  } else if (block != nullptr) {
    ::operator delete(block);
  }
}

TExpToken::TExpToken() = default;

TExpToken::TExpToken(std::string_view text) : Text(text) {}

TExpToken::~TExpToken() { freeValueBytes(value_, dataSize_); }

void TExpToken::materialize() {
  if (value_ == nullptr && dataSize_ > 0) value_ = newValueBytes(dataSize_, true);
}

uint8_t* TExpToken::materializedValue() {
  materialize();
  return value_;
}

const uint8_t* TExpToken::zeroValue() const { return dataSize_ > 0 ? kZeroBuffer : nullptr; }

void TExpToken::SetDataSize(int32_t n) {
  if (n <= 0) {
    freeValueBytes(value_, dataSize_);
    value_ = nullptr;
    dataSize_ = 0;
  } else if (n <= ExpTokenBufferSize) {
    // A grown buffer shrinks back to its first ExpTokenBufferSize bytes.
    if (value_ != nullptr && dataSize_ != ExpTokenBufferSize) {
      uint8_t* kept = newValueBytes(ExpTokenBufferSize, false);
      std::memcpy(kept, value_, ExpTokenBufferSize);
      freeValueBytes(value_, dataSize_);
      value_ = kept;
    }
    dataSize_ = ExpTokenBufferSize;
  } else if (n > dataSize_) {
    uint8_t* grown = newValueBytes(n, true);
    if (value_ != nullptr) std::memcpy(grown, value_, static_cast<size_t>(dataSize_));
    freeValueBytes(value_, dataSize_);
    value_ = grown;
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
  if (source.value_ == nullptr) {
    freeValueBytes(value_, dataSize_);
    value_ = nullptr;
  } else {
    if (value_ == nullptr || dataSize_ != source.dataSize_) {
      freeValueBytes(value_, dataSize_);
      value_ = newValueBytes(source.dataSize_, false);
    }
    std::memcpy(value_, source.value_, static_cast<size_t>(source.dataSize_));
  }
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
