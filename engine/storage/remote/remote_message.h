// The message of the remote protocol, written once for both ends: the client session builds
// requests and reads replies with it, the database server reads requests and builds replies.
//
// Layout (integers little-endian):
//   0  16  MD5 digest of the engine signature
//   16  4  total length, header and padding included, a multiple of 8
//   20  1  compression byte (level l under setting c: l when l = c, else l + 10 * c)
//   21  2  request code, or result code in a reply
//   23  4  payload length as sent (after compression)
//   27  n  payload: items, each a 4-byte length and that many bytes
//   ...    padding up to the total length
// When a connection is encrypted, bytes 20 to the end are enciphered as whole 8-byte blocks, so
// the last 4 bytes stay plain; bytes 0 to 19 never are.
//
// Every length that comes from the wire is checked before it is used: nothing is read or written
// outside the buffer, whatever the bytes.
//
// Thread-safety: a message is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/md5.h"

namespace kura {

class TDataEngine;
class TSessionCipher;

inline constexpr uint32_t kMessageHeaderSize = 27;
inline constexpr uint32_t kMessageMinimumSize = 32;
inline constexpr uint32_t kMessageBufferStep = 65536;
inline constexpr uint32_t kMessageChunkSize = 65536;
inline constexpr uint32_t kMessageCipherOffset = 20;
// The largest message either end accepts unless configured otherwise.
inline constexpr uint32_t kDefaultMessageCap = 64u * 1024 * 1024;

// The header fields of a message.
struct TMessageHeader {
  TMD5Digest digest{};
  uint32_t totalLength = 0;
  uint8_t compression = 0;
  uint16_t code = 0;
  uint32_t payloadLength = 0;
};

// Writes header into its 27 bytes at out / reads it back.
void EncodeMessageHeader(const TMessageHeader& header, uint8_t* out);
TMessageHeader DecodeMessageHeader(const uint8_t* in);

// The total length of a message with payloadLength bytes of payload: 27 + payloadLength rounded
// up to a multiple of 8.
uint32_t MessageTotalLength(uint32_t payloadLength);

// True when totalLength is a message length a receiver may accept: a multiple of 8, at least 32
// and at most cap.
bool ValidMessageLength(uint32_t totalLength, uint32_t cap);

// The compression byte for level under setting, and the level a received byte means.
uint8_t CompressionByte(int level, int setting);
int CompressionLevelOf(uint8_t compressionByte);

// The level a request payload is compressed with under setting: for servers from 41100 payloads
// of at most 16 bytes go plain and those of at most 1024 bytes at level 1; otherwise setting.
int ChooseCompressionLevel(size_t payloadLength, int setting, int64_t serverVersion);

// The login block: user and password each as a length byte and at most 255 bytes, zero-filled to
// a multiple of 8. Longer texts are cut (at a UTF-8 character boundary).
std::vector<uint8_t> BuildLoginBlock(std::string_view user, std::string_view password);
// Reads a deciphered login block; false when its lengths run past its end.
bool ParseLoginBlock(const uint8_t* block, size_t length, std::string& user, std::string& password);

// Outcomes of TRemoteMessage::Unpack.
enum class TUnpackResult { kOk, kBroken, kBadCompression };

class TRemoteMessage {
 public:
  // An empty message with a 64 KB buffer.
  TRemoteMessage();

  // ---- building ----
  // Empties the payload (write position 27).
  void Begin();
  // Appends an item of length bytes, growing the buffer in steps of 64 KB.
  void WriteItem(const void* bytes, uint32_t length);
  void WriteString(std::string_view text);
  void WriteUInt8(uint8_t value);
  void WriteUInt16(uint16_t value);
  void WriteUInt32(uint32_t value);
  void WriteInt64(int64_t value);
  // Bytes of payload written since Begin.
  uint32_t PayloadLength() const;
  // Compresses the payload at level with engine's compression (0: plain; a failure raises
  // 15001), fills the header with
  // signature, code and the compression byte of level under setting, zeroes the padding, and
  // with a cipher enciphers bytes 20 to the end.
  void Pack(const TDataEngine& engine, const TMD5Digest& signature, uint16_t code, int level,
            int setting, TSessionCipher* cipher);

  // ---- the bytes on the wire ----
  // The packed or received message: TotalLength() bytes at Data().
  const uint8_t* Data() const { return buffer_.data(); }
  uint32_t TotalLength() const { return totalLength_; }
  // Sizes the buffer for a message of totalLength bytes about to be received and returns where
  // they go. REQUIRES: ValidMessageLength(totalLength, some cap).
  uint8_t* PrepareReceive(uint32_t totalLength);
  // The same for a receiver that does not trust the announced length: nothing is sized yet, and
  // ReceiveSpace grows the buffer as the bytes arrive, so a peer that announces a large message
  // and sends little costs little. REQUIRES: ValidMessageLength(totalLength, some cap).
  void BeginReceive(uint32_t totalLength);
  // Where the received bytes from offset up to end (at most the total length) go; the buffer
  // grows to hold them. REQUIRES: BeginReceive, offset <= end <= TotalLength().
  uint8_t* ReceiveSpace(uint32_t offset, uint32_t end);

  // Turns the received bytes into a readable message: deciphers from byte 20 with a cipher,
  // checks that the payload length fits in the message, and decompresses a compressed payload
  // with engine's compression into at most cap bytes. kBroken for a payload length that does not
  // fit, kBadCompression for a payload that does not decompress within cap.
  TUnpackResult Unpack(const TDataEngine& engine, TSessionCipher* cipher, uint32_t cap);

  // The header of the last Pack or Unpack (payload length after decompression for a received
  // message); its code is the request or result code.
  const TMessageHeader& Header() const { return header_; }
  uint16_t Code() const { return header_.code; }

  // ---- reading ----
  // Copies the next item into buffer (size bytes) and returns its length. Raises 15002 when the
  // item or its length runs past the payload, or is longer than size; nothing is written then.
  uint32_t ReadItem(void* buffer, uint32_t size);
  // The next item as text; 15002 as for ReadItem.
  std::string ReadString();
  // The next item as a number; 15002 unless the item has exactly the width of the number.
  uint8_t ReadUInt8();
  uint16_t ReadUInt16();
  uint32_t ReadUInt32();
  int64_t ReadInt64();
  bool ReadBool() { return ReadUInt8() != 0; }
  // True when every item has been read.
  bool AtEnd() const { return position_ >= end_; }
  // Position and end of reading, for callers that read the bytes directly.
  uint32_t ReadPosition() const { return position_; }

  // Gives memory back: the buffer shrinks to 64 KB unless it holds a message now being read.
  void Shrink();

 private:
  void ensureCapacity(size_t needed);
  // The next item's length and start, checked against the payload end.
  uint32_t nextItem(uint32_t& start);
  uint64_t readNumber(uint32_t width);

  std::vector<uint8_t> buffer_;
  uint32_t position_ = kMessageHeaderSize;  // write position while building, read position after
  uint32_t end_ = kMessageHeaderSize;       // end of the readable payload
  uint32_t totalLength_ = 0;
  TMessageHeader header_;
};

}  // namespace kura
