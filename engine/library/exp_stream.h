// The expression stream: the byte form of a TExpToken tree that travels in remote filter requests
// and field definitions.
//
// A stream holds one record per token in pre-order (the token, its left subtree, its right
// subtree, then each argument subtree). A record is 19 items, each a 32-bit little-endian length
// followed by that many bytes:
//   Text, Kind(1), Code(1), OptimizeLevel(1), ColumnName, FieldNo(2), Size(4), value(Size),
//   IsNull(1), PartialLength(4), CaseInsensitive(1), reserved(1), DataType(1), SubType(1),
//   Scale(1), LeftOffset(4), RightOffset(4), argument count(4), ArgsOffset(4)
// A record takes 111 bytes plus the lengths of Text and ColumnName plus Size. Offsets count from
// the start of the stream; 0 means "none" (the root is at 0). There is no header or terminator.
//
// The stream arrives from the network, so the reader trusts nothing in it: every item length,
// offset, argument count and the nesting depth are checked against the buffer, and any
// disagreement raises KURA_INVALIDFILTER without reading outside the buffer.
//
// Thread-safety: none; one tree per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/library/exp_token.h"

namespace kura {

// Deepest tree the reader accepts (a root alone has depth 1).
inline constexpr int32_t MaxStreamDepth = 1024;
// Size of a record without its Text, ColumnName and value bytes.
inline constexpr int32_t StreamRecordFixedSize = 111;
// Server versions up to this one number the token kinds the older way (EncodeTokenKinds).
inline constexpr int32_t OldKindNumberingVersion = 40500;

// The size of token's own record.
int32_t StreamRecordSize(const TExpToken& token);

// Writes tree into buffer (resized to the stream's length; the caller's previous contents are
// dropped) and answers the length; nullptr writes nothing and answers 0. Sets the working fields
// LeftOffset, RightOffset, ArgsOffset and WritePos of every token. An empty argument slot (never
// present in a verified tree) is written as a record of a kind-0 token.
int32_t StreamExpression(TExpToken* tree, std::vector<uint8_t>& buffer);

// Reads the tree at the start of buffer[0, length) into tree (replacing nothing: the caller frees
// what tree held) and answers the position after the last record read. A nullptr buffer or a length
// of 0 (the stream of a missing tree) answers 0 and leaves tree unchanged. A malformed stream (an
// item running past the buffer, a fixed-width item of another width, a value item whose length
// differs from Size, a negative Size, a boolean item other than 0 or 1, an offset that does not
// point at where its record lies, an argument count that cannot fit the buffer, a tree deeper than
// MaxStreamDepth or of more than MaxExpressionTokens tokens) raises KURA_INVALIDFILTER "Invalid
// expression stream" and builds nothing.
int32_t LoadExpression(const uint8_t* buffer, size_t length, TExpToken*& tree);

// Renumber every token's kind from memory to wire numbering for old servers, and back:
// 4 <-> 12, 5 <-> 4, 6 <-> 5, 7 <-> 6, 8 <-> 10; 1, 2, 3 and any other kind stay. nullptr is
// ignored.
void EncodeTokenKinds(TExpToken* tree);
void DecodeTokenKinds(TExpToken* tree);

}  // namespace kura
