// The reversible byte scrambling of the headers and field definitions of older table formats,
// undone (and made) while such a table is upgraded. Works on caller-owned memory only; safe from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kura {

// Scrambles length bytes of buffer in place; a second call with the same seeds restores them.
// Byte i is XORed with (lowSeed + i) XOR (highSeed − i), both taken modulo 256. A length whose
// low 16 bits are all zero (0, 65536, 131072, ...) leaves the buffer unchanged: the older
// formats wrote such buffers that way, so reading them back must do the same.
void ScrambleBuffer(uint8_t* buffer, size_t length, uint8_t lowSeed, uint8_t highSeed);

}  // namespace kura
