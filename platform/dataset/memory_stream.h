// TStream, the framework's byte stream (read, write, seek, size), and TMemoryStream, a stream
// held in memory.
//
// Positions and sizes are 64-bit byte counts; a position may lie beyond the end (a write there
// grows the stream, the gap zero-filled), never before the start: a seek to a negative position
// raises EStreamError and leaves the position as it was. ReadBuffer and WriteBuffer raise
// EStreamError when fewer bytes than asked could be moved. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dataset/persistent.h"

namespace kura {

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  // Reads up to count bytes at the position into buffer; answers the number read.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes count bytes at the position; answers the number written.
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Moves the position; answers the new position. A negative result raises EStreamError.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  virtual int64_t Size();
  // Sets the size; the default raises EStreamError (a stream that cannot change size).
  virtual void SetSize(int64_t size);

  void ReadBuffer(void* buffer, size_t count);
  void WriteBuffer(const void* buffer, size_t count);
  // Copies count bytes (all of source from its start when count is 0) into this stream.
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  // Grows (zero-filled) or cuts the stream; the position stays unless it is beyond the new end.
  void SetSize(int64_t size) override;

  void Clear();
  // Replaces the content by all of stream (read from its start).
  void LoadFromStream(TStream& stream);
  // Writes the whole content into stream at its position.
  void SaveToStream(TStream& stream) const;

  const uint8_t* Memory() const { return data_.data(); }
  uint8_t* Memory() { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

}  // namespace kura
