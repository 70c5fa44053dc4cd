/*
 * One in-place XOR pass whose key byte comes from two seeds stepping in opposite directions.
 */
#include "engine/library/scramble.h"

namespace kura {

void ScrambleBuffer(uint8_t* buffer, size_t length, uint8_t lowSeed, uint8_t highSeed) {
  if ((length & 0xFFFF) == 0) return;
  for (size_t i = 0; i < length; ++i) {
    buffer[i] ^= static_cast<uint8_t>(lowSeed ^ highSeed);
    ++lowSeed;
    --highSeed;
  }
}

}  // namespace kura
