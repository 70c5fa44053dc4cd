// TScratchBytes: a zeroed buffer for one field value while it is read or written. A value of a
// few hundred bytes (every field but a BLOB's contents) lives on the stack, so that a row of many
// fields costs no allocation per field; a larger one is allocated.
//
// Thread-safety: an object belongs to the caller's stack frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kura {

class TScratchBytes {
 public:
  // size zero bytes.
  explicit TScratchBytes(size_t size) {
    if (size <= kInlineSize) {
      data_ = inline_.data();
    } else {
      heap_.resize(size);
      data_ = heap_.data();
    }
    std::memset(data_, 0, size);
  }
  TScratchBytes(const TScratchBytes&) = delete;
  TScratchBytes& operator=(const TScratchBytes&) = delete;

  uint8_t* data() { return data_; }

 private:
  static constexpr size_t kInlineSize = 512;
  std::array<uint8_t, kInlineSize> inline_;
  std::vector<uint8_t> heap_;
  uint8_t* data_ = nullptr;
};

}  // namespace kura
