// TTraceRecord: one event of a remote session (connect, reconnect, disconnect, request, reply)
// handed to the session's trace hook, and its fixed 1,567-byte form.
//
// Plain data: safe to copy between threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kura {

enum class TTraceKind : uint8_t {
  kConnect = 0,
  kReconnect = 1,
  kDisconnect = 2,
  kRequest = 3,
  kReply = 4
};

struct TTraceRecord {
  double time = 0;  // TDateTime of the event
  TTraceKind kind = TTraceKind::kConnect;
  uint32_t durationMs = 0;
  bool remoteEncryption = false;
  uint8_t remoteCompression = 0;
  std::string remoteHost;
  std::string remoteAddress;
  uint32_t remotePort = 0;
  std::string remoteService;
  std::string remoteUser;
  uint16_t requestCode = 0;  // request events
  std::string requestName;
  uint32_t requestSize = 0;
  uint16_t resultCode = 0;  // reply events
  std::string resultName;
  uint32_t replySize = 0;  // 27 + the reply's uncompressed payload length
};

inline constexpr size_t kTraceRecordSize = 1567;

// The record's bytes: the time as a little-endian double, the kind, the duration, the two
// settings, then each text as a length byte and up to 255 bytes in a 256-byte field, numbers
// little-endian, fields that do not apply zero.
std::array<uint8_t, kTraceRecordSize> EncodeTraceRecord(const TTraceRecord& record);

// The current local time as a TDateTime (days since 30 December 1899).
double CurrentDateTime();

}  // namespace kura
