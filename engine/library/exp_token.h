// TExpToken: one node of an expression tree (filters and SQL expressions), with its typed value
// buffer, and the kinds and codes that say what a node is.
//
// Ownership: a token owns its value buffer and its Args vector. The operand and argument tokens
// (Left, Right, the entries of Args) belong to the tree as a whole and are freed by
// FreeExpression (exp_tree.h), never by the token's destructor. Parent, SourceTable, Query,
// SourceExpression and CustomFunction are references only.
//
// Thread-safety: none; a tree is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/engine_types.h"

namespace kura {

class THandleObject;

// What a token is; the numbers travel in expression streams.
using TExpTokenKind = uint8_t;
inline constexpr TExpTokenKind tkUnary = 1;     // Left
inline constexpr TExpTokenKind tkBinary = 2;    // Left, Right
inline constexpr TExpTokenKind tkCompare = 3;   // Left, Right; made by filter preparation
inline constexpr TExpTokenKind tkExtended = 4;  // LIKE, IN, BETWEEN: Args, argument 0 tested
inline constexpr TExpTokenKind tkColumn = 5;    // column reference or sub-query placeholder
inline constexpr TExpTokenKind tkConstant = 6;  // also NULL, TRUE, FALSE, parameter markers
inline constexpr TExpTokenKind tkOpaque = 7;    // only received from a stream, carried unchanged
inline constexpr TExpTokenKind tkFunction = 8;  // Args

// Operator and function codes.
using TExpTokenCode = uint8_t;
inline constexpr TExpTokenCode ecEqual = 3;     // also IS NULL
inline constexpr TExpTokenCode ecNotEqual = 4;  // also IS NOT NULL
inline constexpr TExpTokenCode ecGreater = 5;
inline constexpr TExpTokenCode ecLess = 6;
inline constexpr TExpTokenCode ecGreaterEqual = 7;
inline constexpr TExpTokenCode ecLessEqual = 8;
inline constexpr TExpTokenCode ecNot = 9;
inline constexpr TExpTokenCode ecAnd = 10;
inline constexpr TExpTokenCode ecOr = 11;
inline constexpr TExpTokenCode ecNegate = 15;
inline constexpr TExpTokenCode ecPlusSign = 16;
inline constexpr TExpTokenCode ecAdd = 17;  // "+" and "||"
inline constexpr TExpTokenCode ecSubtract = 18;
inline constexpr TExpTokenCode ecMultiply = 19;
inline constexpr TExpTokenCode ecDivide = 20;
inline constexpr TExpTokenCode ecSum = 21;
inline constexpr TExpTokenCode ecRunSum = 22;
inline constexpr TExpTokenCode ecCount = 23;
inline constexpr TExpTokenCode ecMin = 24;
inline constexpr TExpTokenCode ecMax = 25;
inline constexpr TExpTokenCode ecAvg = 26;
inline constexpr TExpTokenCode ecStdDev = 27;
inline constexpr TExpTokenCode ecLike = 28;
inline constexpr TExpTokenCode ecInList = 29;
inline constexpr TExpTokenCode ecInSubQuery = 30;
inline constexpr TExpTokenCode ecUpper = 31;
inline constexpr TExpTokenCode ecLower = 32;
inline constexpr TExpTokenCode ecBetween = 33;
inline constexpr TExpTokenCode ecNotBetween = 34;
inline constexpr TExpTokenCode ecNotLike = 35;
inline constexpr TExpTokenCode ecNotInList = 36;
inline constexpr TExpTokenCode ecNotInSubQuery = 37;
inline constexpr TExpTokenCode ecSubstring = 38;
inline constexpr TExpTokenCode ecReplace = 39;
inline constexpr TExpTokenCode ecPosition = 40;
inline constexpr TExpTokenCode ecOccurs = 41;
inline constexpr TExpTokenCode ecLeadingTrim = 42;
inline constexpr TExpTokenCode ecTrailingTrim = 43;
inline constexpr TExpTokenCode ecBothTrim = 44;
inline constexpr TExpTokenCode ecLength = 45;
inline constexpr TExpTokenCode ecLeft = 46;
inline constexpr TExpTokenCode ecRight = 47;
inline constexpr TExpTokenCode ecRepeat = 48;
inline constexpr TExpTokenCode ecConcat = 49;
inline constexpr TExpTokenCode ecCast = 50;
inline constexpr TExpTokenCode ecExtractYear = 51;  // 51..60: YEAR .. MSECOND
inline constexpr TExpTokenCode ecExtractMSecond = 60;
inline constexpr TExpTokenCode ecYearsFromMSecs = 61;  // 61..66
inline constexpr TExpTokenCode ecMSecsFromMSecs = 66;
inline constexpr TExpTokenCode ecIf = 67;
inline constexpr TExpTokenCode ecCoalesce = 68;
inline constexpr TExpTokenCode ecIfNull = 69;
inline constexpr TExpTokenCode ecAbs = 70;
inline constexpr TExpTokenCode ecRound = 71;
inline constexpr TExpTokenCode ecMod = 72;  // operator (kind 2) and function (kind 8)
inline constexpr TExpTokenCode ecAcos = 73;
inline constexpr TExpTokenCode ecAsin = 74;
inline constexpr TExpTokenCode ecAtan = 75;
inline constexpr TExpTokenCode ecAtan2 = 76;
inline constexpr TExpTokenCode ecCeiling = 77;
inline constexpr TExpTokenCode ecCos = 78;
inline constexpr TExpTokenCode ecCot = 79;
inline constexpr TExpTokenCode ecDegrees = 80;
inline constexpr TExpTokenCode ecExp = 81;
inline constexpr TExpTokenCode ecFloor = 82;
inline constexpr TExpTokenCode ecLog = 83;
inline constexpr TExpTokenCode ecLog10 = 84;
inline constexpr TExpTokenCode ecPi = 85;
inline constexpr TExpTokenCode ecPower = 86;
inline constexpr TExpTokenCode ecRadians = 87;
inline constexpr TExpTokenCode ecRand = 88;
inline constexpr TExpTokenCode ecSign = 89;
inline constexpr TExpTokenCode ecSin = 90;
inline constexpr TExpTokenCode ecSqrt = 91;
inline constexpr TExpTokenCode ecTan = 92;
inline constexpr TExpTokenCode ecTruncate = 93;
inline constexpr TExpTokenCode ecTextSearch = 94;
inline constexpr TExpTokenCode ecTextOccurs = 95;
inline constexpr TExpTokenCode ecLastAutoInc = 96;
inline constexpr TExpTokenCode ecIdentCurrent = 97;
inline constexpr TExpTokenCode ecCustomFunction = 98;
inline constexpr TExpTokenCode ecCurrentDate = 99;
inline constexpr TExpTokenCode ecCurrentTime = 100;
inline constexpr TExpTokenCode ecCurrentTimestamp = 101;
inline constexpr TExpTokenCode ecCurrentGuid = 102;
inline constexpr TExpTokenCode ecNullIf = 105;
inline constexpr TExpTokenCode ecCase = 106;
inline constexpr TExpTokenCode ecCaseWhen = 107;
inline constexpr TExpTokenCode ecCaseThen = 108;
inline constexpr TExpTokenCode ecList = 109;

// Capacity of a new token's value buffer, and the floor it shrinks back to.
inline constexpr int32_t ExpTokenBufferSize = 1024;
// Longest String value (characters) stored as a String field; longer ones are stored as memos.
inline constexpr int32_t MaxStringFieldLength = 512;

// Tokens one expression text or stream may make. Each token carries a 1,024-byte value buffer, so
// a hostile text or stream of a huge list would otherwise take gigabytes before any check ran.
inline constexpr int32_t MaxExpressionTokens = 65536;

class TExpToken {
 public:
  // A token with a 1,024-byte zeroed value buffer, no arguments, every other field zero/empty.
  TExpToken();
  // The same with Text set to text (a new token of the parser takes its text at once).
  explicit TExpToken(std::string_view text);
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;
  // Frees the value buffer; the operand and argument tokens are not freed.
  ~TExpToken();
  // Every statement makes and frees tokens by the dozen: a thread keeps the blocks of the tokens
  // it freed last and makes its next tokens in them (exp_token.cpp).
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

  // Capacity of the value buffer in bytes.
  int32_t DataSize() const { return dataSize_; }
  // The value buffer, DataSize() bytes; nullptr when DataSize() is 0. Evaluation reads and writes
  // values row by row: a buffer that has its bytes is returned at once.
  uint8_t* Value() { return value_ != nullptr ? value_ : materializedValue(); }
  const uint8_t* Value() const { return value_ != nullptr ? value_ : zeroValue(); }

  // 1..1,024: the buffer becomes exactly 1,024 bytes; above: grows to n (never shrinks); n <= 0:
  // the buffer is freed. New bytes are zero.
  void SetDataSize(int32_t n);
  // Nothing when n equals Size; otherwise SetDataSize(n) and Size = n. Every change of a token's
  // value size goes through here.
  void SetSize(int32_t n);

  // Copies every field but Line, Column, SourceExpression and the stream fields; Args becomes a
  // copy of the source's list (the same argument tokens, not copies).
  void Assign(const TExpToken& source);
  // Copies the value only: buffer, IsNull, Truncated, DataType, SubType, Size, Scale.
  void AssignValue(const TExpToken& source);

  // Argument n, or nullptr when n is not below the number of arguments.
  TExpToken* GetArgument(int32_t n) const;
  // Grows Args to n + 1 entries when needed (new entries empty), then stores token at n.
  // REQUIRES: n >= 0.
  void SetArgument(int32_t n, TExpToken* token);
  int32_t ArgumentCount() const { return static_cast<int32_t>(Args.size()); }

  // How the value is written into a record field: a String longer than 512 characters is stored
  // as a memo BLOB (type BLOB, subtype memo, storage size 8); every other token as itself.
  bool IsLongStorage() const;
  TEngineDataType StorageType() const;
  TEngineSubType StorageSubType() const;
  int32_t StorageSize() const;
  // The byte count a long String or BLOB stores as its length: Size - 1 for a memo-subtype token,
  // else Size (a long String keeps its terminating zero). Only meaningful when IsLongStorage() or
  // DataType is BLOB.
  int32_t StorageBlobLength() const;

  // The value as text: the bytes up to the first zero inside Size (and the buffer).
  std::string StringValue() const;
  // Stores text and a terminating zero as a String value of Size length + 1.
  void SetStringValue(const std::string& text);

  std::string Text;
  TExpTokenKind Kind = 0;
  TExpTokenCode Code = 0;
  uint8_t OptimizeLevel = 0;
  int32_t EstimatedCount = 0;
  int64_t EstimatedCost = 0;
  int32_t AndDepth = 0;
  std::string ColumnName;
  int16_t FieldNo = 0;
  std::string TableName;
  THandleObject* SourceTable = nullptr;
  THandleObject* Query = nullptr;
  bool IsNull = false;
  bool Truncated = false;
  int32_t PartialLength = 0;
  bool CaseInsensitive = false;
  uint8_t Reserved = 0;
  TEngineDataType DataType = edtNull;
  TEngineSubType SubType = estNone;
  int32_t Size = 0;
  uint8_t Scale = 0;
  int32_t Line = 0;
  int32_t Column = 0;
  TExpToken* Parent = nullptr;
  TExpToken* Left = nullptr;
  TExpToken* Right = nullptr;
  TExpToken* SourceExpression = nullptr;
  std::vector<TExpToken*> Args;
  int32_t LeftOffset = 0;
  int32_t RightOffset = 0;
  int32_t ArgsOffset = 0;
  int32_t WritePos = 0;
  int32_t ReadPos = 0;
  const void* CustomFunction = nullptr;

 private:
  // Gives the buffer its bytes (zeroed) when it has none yet.
  void materialize();
  // Value() of a buffer without its bytes: materialized, or nullptr when DataSize() is 0.
  uint8_t* materializedValue();
  // Value() const of a buffer without its bytes: all zero bytes, or nullptr when DataSize() is 0.
  const uint8_t* zeroValue() const;

  // Most tokens (names, operators, parameters) never touch their value: the zeroed bytes of the
  // buffer are made on first use. value_ is nullptr (every byte zero) or holds dataSize_ bytes
  // (so dataSize_ > 0); an empty buffer of more than ExpTokenBufferSize bytes never occurs. A
  // thread keeps the buffers of the size most tokens have for its next tokens (exp_token.cpp).
  int32_t dataSize_ = ExpTokenBufferSize;
  uint8_t* value_ = nullptr;
};

// Makes token the binary operator code over left and right (either may be nullptr): Kind tkBinary,
// Code, Left, Right, and the Parent of each operand present. Every other field is kept, so the
// caller's text, position, type and size stand; the parser leaves type and size to the verifier.
void MakeBinaryToken(TExpToken& token, TExpTokenCode code, TExpToken* left, TExpToken* right);

// A new Boolean operator node (a comparison, AND, OR) over left and right, as the engine builds
// them itself: MakeBinaryToken with the given text, DataType Boolean and a 2-byte value. The node
// owns both operands once made; when making it throws, they stay the caller's.
TExpToken* NewBooleanBinaryToken(TExpTokenCode code, TExpToken* left, TExpToken* right,
                                 std::string text = {});

}  // namespace kura
