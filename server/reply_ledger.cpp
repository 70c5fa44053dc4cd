#include "server/reply_ledger.h"

namespace kura::server {

namespace {

// The request's payload as the client wrote it (unpacked), which a request sent again repeats.
// Unpack has checked that the payload lies in the message's buffer.
TMD5Digest payloadDigest(const TRemoteMessage& request) {
  return DigestBuffer(request.Data() + kMessageHeaderSize, request.Header().payloadLength);
}

}  // namespace

void TReplyLedger::Record(const TRemoteMessage& request, const TRemoteMessage& reply,
                          bool enciphered) {
  ++sent_;
  kept_ = true;
  requestCode_ = request.Code();
  requestDigest_ = payloadDigest(request);
  reply_.assign(reply.Data(), reply.Data() + reply.TotalLength());
  enciphered_ = enciphered;
}

void TReplyLedger::Release() {
  kept_ = false;
  // A small buffer stays for the next reply; a large one goes.
  if (reply_.capacity() > kMessageBufferStep) {
    std::vector<uint8_t>().swap(reply_);
  } else {
    reply_.clear();
  }
}

bool TReplyLedger::Resume(uint32_t received, bool resent, const TRemoteMessage& request) {
  bool replay = resent && kept_ && received + 1 == sent_ && request.Code() == requestCode_ &&
                DigestsEqual(payloadDigest(request), requestDigest_);
  if (!replay) sent_ = received;
  return replay;
}

}  // namespace kura::server
