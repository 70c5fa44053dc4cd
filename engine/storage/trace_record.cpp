/*
 * Packs a trace record into a fixed-size image where each field keeps its own offset whatever the
 * text lengths, and reads the clock as a fractional UTC day count.
 */
#include "engine/storage/trace_record.h"

#include <bit>
#include <chrono>
#include <cstring>

namespace kura {

namespace {

void putLE(uint8_t* out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A text as a length byte and its first 255 bytes (cut at a character boundary).
void putShortText(uint8_t* out, const std::string& text) {
  size_t length = text.size() < 255 ? text.size() : 255;
  // text[length] is the first byte dropped; a continuation byte there means the cut would split a
  // character. A two-byte character at 254 and 255 moves length back to 254.
  while (length < text.size() && length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80) {
    --length;
  }
  out[0] = static_cast<uint8_t>(length);
  std::memcpy(out + 1, text.data(), length);
}

}  // namespace

std::array<uint8_t, kTraceRecordSize> EncodeTraceRecord(const TTraceRecord& record) {
  // Bytes past a short text, and the request or reply block of another kind, stay zero.
  std::array<uint8_t, kTraceRecordSize> bytes{};
  uint8_t* out = bytes.data();
  putLE(out + 0, std::bit_cast<uint64_t>(record.time), 8);
  out[8] = static_cast<uint8_t>(record.kind);
  putLE(out + 9, record.durationMs, 4);
  out[13] = record.remoteEncryption ? 1 : 0;
  out[14] = record.remoteCompression;
  // A text slot spans 256 bytes, here 15 to 270: the length byte plus at most 255.
  putShortText(out + 15, record.remoteHost);
  putShortText(out + 271, record.remoteAddress);
  putLE(out + 527, record.remotePort, 4);
  putShortText(out + 531, record.remoteService);
  putShortText(out + 787, record.remoteUser);
  if (record.kind == TTraceKind::kRequest) {
    putLE(out + 1043, record.requestCode, 2);
    putShortText(out + 1045, record.requestName);
    putLE(out + 1301, record.requestSize, 4);
  }
  if (record.kind == TTraceKind::kReply) {
    putLE(out + 1305, record.resultCode, 2);
    putShortText(out + 1307, record.resultName);
    putLE(out + 1563, record.replySize, 4);
  }
  return bytes;
}

double CurrentDateTime() {
  using namespace std::chrono;
  double unixMs = static_cast<double>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  // 129600000 ms after the Unix epoch gives 25569 + 1.5 = 25570.5.
  return 25569.0 + unixMs / 86400000.0;
}

}  // namespace kura
