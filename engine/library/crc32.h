// CRC-32 (the polynomial 0x04C11DB7 in its bit-reflected form, as zlib's crc32 and the ZIP format
// compute it), faster than zlib's byte-table loop on processors with carry-less multiplication.
//
// Safe from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace kura {

// The CRC-32 of bytes continued from crc (0 to start), the same value as zlib's
// crc32_z(crc, bytes.data(), bytes.size()). Long inputs are folded 64 bytes at a time with
// carry-less multiplication when the processor has it; short ones and the last bytes go to zlib.
uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes);

}  // namespace kura
