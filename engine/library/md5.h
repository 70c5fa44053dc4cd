// MD5 digests (RFC 1321): the engine signature in file headers, remote messages and table
// streams, the cipher key made from a password, and the RecordHash of every record.
//
// The routines work on caller-owned memory only and are safe from any thread; one TMD5Context
// must not be fed by two threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kura {

// 16 bytes, in the byte order of RFC 1321 (the order its hexadecimal form is written in).
using TMD5Digest = std::array<uint8_t, 16>;

// The running state of one digest: four state words, the message length in bits (low word
// first) and the partial input block. Wiped with zeros when the digest is taken.
struct TMD5Context {
  uint32_t state[4];
  uint32_t count[2];
  uint8_t buffer[64];
};

// Starts a digest.
void MD5Init(TMD5Context& context);

// Adds length bytes of input to the digest.
void MD5Update(TMD5Context& context, const void* input, size_t length);

// Finishes the digest into digest and wipes the context.
void MD5Final(TMD5Context& context, TMD5Digest& digest);

// The MD5 digest of length bytes of buffer.
void DigestBuffer(const void* buffer, size_t length, TMD5Digest& digest);

// Bytes [begin, end) of a message, by offset from its start.
struct TByteRange {
  size_t begin = 0;
  size_t end = 0;
  bool operator==(const TByteRange&) const = default;
};

// The MD5 digest of a message of length bytes that reads as buffer's bytes inside the kept
// ranges and as zeros everywhere else, computed without building that message: whole blocks
// inside one range are digested where they lie. The same digest as DigestBuffer of a copy of
// buffer with every byte outside the kept ranges set to zero.
// Parts of the ranges at or beyond length are not read.
// REQUIRES: kept is sorted by begin and its ranges do not overlap.
void DigestMasked(const void* buffer, size_t length, std::span<const TByteRange> kept,
                  TMD5Digest& digest);

// The masked digests (DigestMasked) of several messages of the same length and kept ranges, into
// digests[i] for messages[i]: four messages at a time are digested side by side, sharing each
// operation, which takes about a third of the time of digesting them one by one; eight at a time
// where the processor has 256-bit vector registers (AVX2), sixteen where it has 512-bit ones
// (AVX-512F), when the build is GCC's.
// REQUIRES: digests holds messages.size() digests; kept as for DigestMasked.
void DigestMaskedSideBySide(std::span<const uint8_t* const> messages, size_t length,
                            std::span<const TByteRange> kept, TMD5Digest* digests);

// Keeps DigestMaskedSideBySide to at most lanes messages side by side (4, 8 or 16; 0 lifts the
// limit), so that the narrower forms can be checked on a processor that has the wider ones.
void LimitSideBySideLanes(size_t lanes);

// The MD5 digest of the bytes of text (no terminator).
void DigestString(std::string_view text, TMD5Digest& digest);

// Convenience forms returning the digest.
TMD5Digest DigestBuffer(const void* buffer, size_t length);
TMD5Digest DigestString(std::string_view text);

// True when the two digests are equal.
bool DigestsEqual(const TMD5Digest& a, const TMD5Digest& b);

}  // namespace kura
