// EvaluateCast: delivering a value into a token of another type (CAST, IF, IFNULL, COALESCE,
// CASE).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/library/bcd.h"
#include "engine/library/exp_convert.h"
#include "engine/library/exp_evaluation.h"
#include "engine/library/exp_operators.h"
#include "engine/library/utf8_chars.h"

namespace kura {

namespace {

// Room the work buffer keeps beyond both values for the longest text of a scalar (a timestamp or
// a float in text form).
constexpr size_t kScalarTextRoom = 64;

size_t ValueBytes(const TExpToken& token) {
  return static_cast<size_t>(std::max(0, std::min(token.Size, token.DataSize())));
}

// Cuts the text in destination's buffer to Size - 1 bytes at a character boundary.
void TerminateText(TExpToken& destination) {
  if (destination.Size <= 0) return;
  const auto* chars = reinterpret_cast<const char*>(destination.Value());
  const auto limit = static_cast<size_t>(destination.Size - 1);
  const std::string_view text(chars, strnlen(chars, static_cast<size_t>(destination.Size)));
  const size_t keep = Utf8CutLength(text, limit);
  std::memset(destination.Value() + keep, 0, static_cast<size_t>(destination.Size) - keep);
}

void EnsureCapacity(TExpToken& token) {
  if (token.DataSize() < token.Size) token.SetDataSize(token.Size);
}

}  // namespace

void EvaluateCast(TExpToken& destination, const TExpToken& source) {
  destination.IsNull = false;
  if (source.IsNull) {
    if (destination.DataType == edtBlob) destination.SetSize(1);
    SetNullValue(destination);
  } else if (destination.DataType == edtBlob) {
    int32_t size = source.Size;
    if (source.DataType != edtString && source.SubType != destination.SubType &&
        destination.SubType == estMemo) {
      ++size;
    }
    destination.SetSize(std::max(size, 1));
    EnsureCapacity(destination);
    std::memset(destination.Value(), 0, static_cast<size_t>(destination.Size));
    std::memcpy(destination.Value(), source.Value(),
                std::min(ValueBytes(source), static_cast<size_t>(destination.Size)));
    if (destination.SubType == estMemo) destination.Value()[destination.Size - 1] = 0;
  } else if (source.DataType == edtBlob) {
    EnsureCapacity(destination);
    const size_t n = std::min(ValueBytes(source), static_cast<size_t>(destination.Size));
    std::memset(destination.Value(), 0, static_cast<size_t>(destination.Size));
    std::memcpy(destination.Value(), source.Value(), n);
    if (destination.DataType == edtString) TerminateText(destination);
  } else {
    // The work buffer holds the source value, the destination's size and the longest text a
    // scalar converts to.
    const size_t capacity =
        std::max(
            {ValueBytes(source), static_cast<size_t>(std::max(destination.Size, 0)), BcdSize}) +
        kScalarTextRoom;
    std::vector<uint8_t> work(capacity, 0);
    std::memcpy(work.data(), source.Value(), ValueBytes(source));
    if (ConvertFieldValue(source.DataType, source.Size, source.Scale, destination.DataType,
                          destination.Size, destination.Scale, work.data(), capacity)) {
      EnsureCapacity(destination);
      std::memcpy(destination.Value(), work.data(), static_cast<size_t>(destination.Size));
      if (destination.DataType == edtString) TerminateText(destination);
    } else {
      SetNullValue(destination);
    }
  }
  if (destination.DataType == edtBoolean)
    SetBooleanValue(destination, Int16Value(destination) != 0);
}

}  // namespace kura
