/*
 * Builds and reads remote messages in one growing buffer, with the payload behind a fixed header.
 * A sender calls Begin, appends items with the Write methods, then Pack compresses, frames and
 * enciphers them in place. A receiver announces the length through PrepareReceive or BeginReceive,
 * fills the buffer, and calls Unpack before the Read methods take items in the order they were
 * written. Building and reading share position_, so one message does one of them at a time. Unpack
 * reports bad input by its result, while the Read methods raise an error.
 */
#include "engine/storage/remote/remote_message.h"

#include <algorithm>
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/session_cipher.h"

namespace kura {

namespace {

// Shifting instead of copying memory keeps the wire order the same on any host: 0x0102 at width 2
// becomes 02 01. Bits above width bytes are dropped.
void putLE(uint8_t* out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t getLE(const uint8_t* in, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

[[noreturn]] void raiseShortItem() { EngineRaiseError(remote_error::kUncompress); }

// length bytes of text cut to at most max bytes, never inside a UTF-8 character.
std::string_view cutText(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  // text[cut] is the first byte left out. While it is a continuation byte (10xxxxxx), the cut
  // would split a character, so it moves back to that character's lead byte: a 3-byte character at
  // bytes 254 to 256 with max 255 gives a cut at 254.
  size_t cut = max;
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace

void EncodeMessageHeader(const TMessageHeader& header, uint8_t* out) {
  std::memcpy(out, header.digest.data(), 16);
  putLE(out + 16, header.totalLength, 4);
  out[20] = header.compression;
  putLE(out + 21, header.code, 2);
  putLE(out + 23, header.payloadLength, 4);
}

TMessageHeader DecodeMessageHeader(const uint8_t* in) {
  TMessageHeader header;
  std::memcpy(header.digest.data(), in, 16);
  header.totalLength = static_cast<uint32_t>(getLE(in + 16, 4));
  header.compression = in[20];
  header.code = static_cast<uint16_t>(getLE(in + 21, 2));
  header.payloadLength = static_cast<uint32_t>(getLE(in + 23, 4));
  return header;
}

// Adding 7 and clearing the low three bits rounds up: 5 bytes of payload give exactly 32, 6 bytes
// give 33 and so 40. An empty payload gives 32, the minimum a receiver accepts.
uint32_t MessageTotalLength(uint32_t payloadLength) {
  return (payloadLength + kMessageHeaderSize + 7) & ~7u;
}

bool ValidMessageLength(uint32_t totalLength, uint32_t cap) {
  return totalLength % 8 == 0 && totalLength >= kMessageMinimumSize && totalLength <= cap;
}

// Level 1 under setting 6 gives 61, and level 0 gives 60; the last decimal digit is the level
// again. This holds only for levels of one digit.
uint8_t CompressionByte(int level, int setting) {
  return static_cast<uint8_t>(level == setting ? level : level + 10 * setting);
}

int CompressionLevelOf(uint8_t compressionByte) {
  return compressionByte < 10 ? compressionByte : compressionByte % 10;
}

// Under setting 6 a current server gets 16 bytes plain, 17 bytes at level 1 and 1025 bytes at
// level 6.
int ChooseCompressionLevel(size_t payloadLength, int setting, int64_t serverVersion) {
  if (serverVersion < kVersionSmallPayloads || setting <= 0) return setting;
  if (payloadLength <= 16) return 0;
  if (payloadLength <= 1024) return 1;
  return setting;
}

std::vector<uint8_t> BuildLoginBlock(std::string_view user, std::string_view password) {
  user = cutText(user, 255);
  password = cutText(password, 255);
  // The 2 counts the length bytes and the 7 rounds up: a user of 5 bytes and a password of 6 need
  // 13, so the block has 16. Even two empty texts give 8 bytes.
  size_t length = (user.size() + password.size() + 2 + 7) & ~size_t{7};
  std::vector<uint8_t> block(length, 0);
  block[0] = static_cast<uint8_t>(user.size());
  std::memcpy(block.data() + 1, user.data(), user.size());
  block[1 + user.size()] = static_cast<uint8_t>(password.size());
  std::memcpy(block.data() + 2 + user.size(), password.data(), password.size());
  return block;
}

bool ParseLoginBlock(const uint8_t* block, size_t length, std::string& user,
                     std::string& password) {
  // Each check comes before the read it guards: first both length bytes must fit, then the
  // password's length byte behind the user, then the password itself. The outputs are assigned
  // only after all three, so a refused block leaves them unchanged.
  if (length < 2) return false;
  size_t userLength = block[0];
  if (1 + userLength + 1 > length) return false;
  size_t passwordLength = block[1 + userLength];
  if (2 + userLength + passwordLength > length) return false;
  user.assign(reinterpret_cast<const char*>(block + 1), userLength);
  password.assign(reinterpret_cast<const char*>(block + 2 + userLength), passwordLength);
  return true;
}

TRemoteMessage::TRemoteMessage() : buffer_(kMessageBufferStep, 0) {}

// Growth goes to whole steps, so 65537 bytes need 131072. It keeps the contents but may move the
// buffer, which makes pointers handed out earlier invalid.
void TRemoteMessage::ensureCapacity(size_t needed) {
  if (needed <= buffer_.size()) return;
  size_t steps = (needed + kMessageBufferStep - 1) / kMessageBufferStep;
  buffer_.resize(steps * kMessageBufferStep);
}

void TRemoteMessage::Begin() {
  position_ = kMessageHeaderSize;
  end_ = kMessageHeaderSize;
  totalLength_ = 0;
}

void TRemoteMessage::WriteItem(const void* bytes, uint32_t length) {
  // A request cannot grow past what its 32-bit lengths can describe.
  if (uint64_t{position_} + 4 + length + 8 > UINT32_MAX) EngineRaiseError(remote_error::kCompress);
  // The 8 spare bytes leave room for the padding Pack adds. Since this may move the buffer, bytes
  // must not point into this message.
  ensureCapacity(size_t{position_} + 4 + length + 8);
  putLE(buffer_.data() + position_, length, 4);
  if (length > 0) std::memcpy(buffer_.data() + position_ + 4, bytes, length);
  position_ += 4 + length;
}

void TRemoteMessage::WriteString(std::string_view text) {
  WriteItem(text.data(), static_cast<uint32_t>(text.size()));
}

void TRemoteMessage::WriteUInt8(uint8_t value) { WriteItem(&value, 1); }

void TRemoteMessage::WriteUInt16(uint16_t value) {
  uint8_t bytes[2];
  putLE(bytes, value, 2);
  WriteItem(bytes, 2);
}

void TRemoteMessage::WriteUInt32(uint32_t value) {
  uint8_t bytes[4];
  putLE(bytes, value, 4);
  WriteItem(bytes, 4);
}

void TRemoteMessage::WriteInt64(int64_t value) {
  uint8_t bytes[8];
  putLE(bytes, static_cast<uint64_t>(value), 8);
  WriteItem(bytes, 8);
}

uint32_t TRemoteMessage::PayloadLength() const { return position_ - kMessageHeaderSize; }

// Compressing or enciphering overwrites the payload while position_ stays at its uncompressed end,
// so call Begin before building or packing again.
void TRemoteMessage::Pack(const TDataEngine& engine, const TMD5Digest& signature, uint16_t code,
                          int level, int setting, TSessionCipher* cipher) {
  uint32_t payloadLength = PayloadLength();
  if (level > 0) {
    std::vector<uint8_t> packed =
        engine.CompressBuffer(buffer_.data() + kMessageHeaderSize, payloadLength, level);
    if (packed.size() > UINT32_MAX - kMessageMinimumSize) {
      EngineRaiseError(remote_error::kCompress);
    }
    ensureCapacity(kMessageHeaderSize + packed.size() + 8);
    std::memcpy(buffer_.data() + kMessageHeaderSize, packed.data(), packed.size());
    payloadLength = static_cast<uint32_t>(packed.size());
  }
  header_.digest = signature;
  header_.totalLength = MessageTotalLength(payloadLength);
  header_.compression = CompressionByte(level, setting);
  header_.code = code;
  header_.payloadLength = payloadLength;
  ensureCapacity(header_.totalLength);
  EncodeMessageHeader(header_, buffer_.data());
  uint32_t payloadEnd = kMessageHeaderSize + payloadLength;
  // After compression the tail of the longer plain payload may still lie here; clearing it keeps
  // it off the wire.
  std::memset(buffer_.data() + payloadEnd, 0, header_.totalLength - payloadEnd);
  totalLength_ = header_.totalLength;
  // Enciphering comes last because it covers the compression byte, code and payload length too.
  // The total length stays plain, so a receiver can size the message before deciphering.
  if (cipher != nullptr) {
    cipher->Encrypt(buffer_.data() + kMessageCipherOffset, totalLength_ - kMessageCipherOffset);
  }
}

uint8_t* TRemoteMessage::PrepareReceive(uint32_t totalLength) {
  ensureCapacity(totalLength);
  totalLength_ = totalLength;
  position_ = kMessageHeaderSize;
  end_ = kMessageHeaderSize;
  return buffer_.data();
}

void TRemoteMessage::BeginReceive(uint32_t totalLength) {
  totalLength_ = totalLength;
  position_ = kMessageHeaderSize;
  end_ = kMessageHeaderSize;
}

// The pointer holds only until the next growth, so ask again for each chunk; bytes already
// received are kept.
uint8_t* TRemoteMessage::ReceiveSpace(uint32_t offset, uint32_t end) {
  ensureCapacity(end);
  return buffer_.data() + offset;
}

TUnpackResult TRemoteMessage::Unpack(const TDataEngine& engine, TSessionCipher* cipher,
                                     uint32_t cap) {
  // These bounds keep the subtractions below from wrapping and the deciphering inside the buffer,
  // also when fewer bytes were given space than announced.
  if (totalLength_ < kMessageMinimumSize || totalLength_ > buffer_.size()) {
    return TUnpackResult::kBroken;
  }
  if (cipher != nullptr) {
    cipher->Decrypt(buffer_.data() + kMessageCipherOffset, totalLength_ - kMessageCipherOffset);
  }
  header_ = DecodeMessageHeader(buffer_.data());
  position_ = kMessageHeaderSize;
  // The deciphered header must agree with the length announced for receiving. A total of 32 leaves
  // room for at most 5 payload bytes.
  if (header_.totalLength != totalLength_ ||
      header_.payloadLength > totalLength_ - kMessageHeaderSize) {
    return TUnpackResult::kBroken;
  }
  if (CompressionLevelOf(header_.compression) != 0) {
    std::vector<uint8_t> plain;
    try {
      // The cap keeps a small message from expanding into unbounded memory.
      plain = engine.DecompressBuffer(buffer_.data() + kMessageHeaderSize, header_.payloadLength,
                                      cap - kMessageHeaderSize);
    } catch (const EKuraEngineError&) {
      // An empty readable range makes a later read raise instead of returning compressed bytes.
      end_ = kMessageHeaderSize;
      return TUnpackResult::kBadCompression;
    }
    ensureCapacity(kMessageHeaderSize + plain.size());
    if (!plain.empty())
      std::memcpy(buffer_.data() + kMessageHeaderSize, plain.data(), plain.size());
    // From here header_ describes the plain payload without padding, while totalLength_ keeps the
    // length received.
    header_.payloadLength = static_cast<uint32_t>(plain.size());
    header_.totalLength = kMessageHeaderSize + header_.payloadLength;
  }
  end_ = kMessageHeaderSize + header_.payloadLength;
  return TUnpackResult::kOk;
}

// Leaves position_ alone; callers advance it after their own checks, so a failed read stays at the
// same item. Comparing by subtraction avoids overflow from a huge length: with end_ 40 and
// position_ 27, the item starts at 31 and may have at most 9 bytes.
uint32_t TRemoteMessage::nextItem(uint32_t& start) {
  if (end_ < 4 || position_ > end_ - 4) raiseShortItem();
  uint32_t length = static_cast<uint32_t>(getLE(buffer_.data() + position_, 4));
  start = position_ + 4;
  if (length > end_ - start) raiseShortItem();
  return length;
}

uint32_t TRemoteMessage::ReadItem(void* buffer, uint32_t size) {
  uint32_t start = 0;
  uint32_t length = nextItem(start);
  if (length > size) raiseShortItem();
  if (length > 0) std::memcpy(buffer, buffer_.data() + start, length);
  position_ = start + length;
  return length;
}

std::string TRemoteMessage::ReadString() {
  uint32_t start = 0;
  uint32_t length = nextItem(start);
  std::string text(reinterpret_cast<const char*>(buffer_.data() + start), length);
  position_ = start + length;
  return text;
}

uint64_t TRemoteMessage::readNumber(uint32_t width) {
  uint32_t start = 0;
  uint32_t length = nextItem(start);
  // Numbers are not widened or narrowed: a 4-byte item read as 2 bytes raises, so both ends must
  // agree on each width.
  if (length != width) raiseShortItem();
  position_ = start + length;
  return getLE(buffer_.data() + start, static_cast<int>(width));
}

uint8_t TRemoteMessage::ReadUInt8() { return static_cast<uint8_t>(readNumber(1)); }
uint16_t TRemoteMessage::ReadUInt16() { return static_cast<uint16_t>(readNumber(2)); }
uint32_t TRemoteMessage::ReadUInt32() { return static_cast<uint32_t>(readNumber(4)); }
int64_t TRemoteMessage::ReadInt64() { return static_cast<int64_t>(readNumber(8)); }

void TRemoteMessage::Shrink() {
  if (buffer_.size() > kMessageBufferStep) {
    // Resizing alone would keep the allocation, so shrink_to_fit asks for its release. Begin then
    // resets positions that could lie past the cut, which discards the message.
    buffer_.resize(kMessageBufferStep);
    buffer_.shrink_to_fit();
    Begin();
  }
}

}  // namespace kura
