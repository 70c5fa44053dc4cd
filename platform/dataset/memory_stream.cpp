/*
 * The base class builds sizing, exact-count transfers and copying on the virtual Read, Write and
 * Seek, so a derived stream gets them by supplying those three. The memory stream keeps its bytes
 * in a vector and one position shared by reads and writes, so writing and then reading back needs
 * a seek in between.
 */
#include "platform/dataset/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dataset/framework_texts.h"
#include "platform/dataset/sys_exceptions.h"

namespace kura {

// Finds the size by seeking to the end and back, so the position is restored only if these seeks
// succeed.
int64_t TStream::Size() {
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError(std::string(SWriteError)); }

void TStream::ReadBuffer(void* buffer, size_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EStreamError(std::string(SReadError));
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError(std::string(SWriteError));
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<uint8_t> chunk(64 * 1024);
  int64_t left = count;
  while (left > 0) {
    // A copy of 150,000 bytes moves 65,536, 65,536 and then 18,928; a source that runs short
    // raises after earlier chunks were already written.
    const size_t step = static_cast<size_t>(std::min<int64_t>(left, chunk.size()));
    source.ReadBuffer(chunk.data(), step);
    WriteBuffer(chunk.data(), step);
    left -= static_cast<int64_t>(step);
  }
  return count;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  const int64_t size = Size();
  // Without this test a position beyond the end would make the difference below negative and, as
  // size_t, enormous.
  if (position_ >= size || count == 0) return 0;
  const size_t available = static_cast<size_t>(size - position_);
  const size_t n = std::min(count, available);
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  const size_t end = static_cast<size_t>(position_) + count;
  // With 4 bytes held and the position at 10, writing 2 bytes grows the data to 12 and zeroes
  // bytes 4 to 9.
  if (end > data_.size()) data_.resize(end, 0);
  std::memcpy(data_.data() + position_, buffer, count);
  position_ = static_cast<int64_t>(end);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case soBeginning:
      base = 0;
      break;
    case soCurrent:
      base = position_;
      break;
    case soEnd:
      base = Size();
      break;
  }
  const int64_t target = base + offset;
  if (target < 0) throw EStreamError(std::string(SNegativePosition));
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError(std::string(SNegativePosition));
  data_.resize(static_cast<size_t>(size), 0);
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const int64_t size = stream.Size();
  std::vector<uint8_t> data(static_cast<size_t>(size));
  stream.ReadBuffer(data.data(), data.size());
  // The content is replaced only after the whole read succeeded, so a failed read leaves the old
  // bytes and position intact.
  data_ = std::move(data);
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& stream) const {
  stream.WriteBuffer(data_.data(), data_.size());
}

}  // namespace kura
