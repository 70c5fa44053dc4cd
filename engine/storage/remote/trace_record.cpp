/*
 * Packs a trace event into a zero-filled array by writing each value at a fixed offset, so that
 * parts the event's kind does not use stay zero, and offers a clock reading in the same day-count
 * form as the record's time.
 */
#include "engine/storage/remote/trace_record.h"

#include <chrono>
#include <cstring>

#include "engine/library/little_endian.h"

namespace kura {

namespace {

// A text as a length byte and its first 255 bytes (cut at a character boundary).
void putShortText(uint8_t* out, const std::string& text) {
  size_t length = text.size() < 255 ? text.size() : 255;
  // Steps back while the first byte left out is a UTF-8 continuation byte: if a three-byte
  // character starts at byte 254, the cut moves from 255 to 254 and drops it whole.
  while (length < text.size() && length > 0 &&
         (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80) {
    --length;
  }
  out[0] = static_cast<uint8_t>(length);
  std::memcpy(out + 1, text.data(), length);
}

}  // namespace

std::array<uint8_t, kTraceRecordSize> EncodeTraceRecord(const TTraceRecord& record) {
  std::array<uint8_t, kTraceRecordSize> bytes{};
  uint8_t* out = bytes.data();
  EncodeDouble(out + 0, record.time);
  out[8] = static_cast<uint8_t>(record.kind);
  EncodeFixed32(out + 9, record.durationMs);
  out[13] = record.remoteEncryption ? 1 : 0;
  out[14] = record.remoteCompression;
  // Each text takes 256 bytes whatever its length, so this one at 15 puts the next at 271.
  putShortText(out + 15, record.remoteHost);
  putShortText(out + 271, record.remoteAddress);
  EncodeFixed32(out + 527, record.remotePort);
  putShortText(out + 531, record.remoteService);
  putShortText(out + 787, record.remoteUser);
  if (record.kind == TTraceKind::kRequest) {
    EncodeFixed16(out + 1043, record.requestCode);
    putShortText(out + 1045, record.requestName);
    EncodeFixed32(out + 1301, record.requestSize);
  }
  if (record.kind == TTraceKind::kReply) {
    EncodeFixed16(out + 1305, record.resultCode);
    putShortText(out + 1307, record.resultName);
    EncodeFixed32(out + 1563, record.replySize);
  }
  return bytes;
}

double CurrentDateTime() {
  using namespace std::chrono;
  double unixMs = static_cast<double>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  // 25569 is the day number of 1 January 1970, and the division turns milliseconds into days:
  // 43,200,000 ms gives 25569.5.
  return 25569.0 + unixMs / 86400000.0;
}

}  // namespace kura
