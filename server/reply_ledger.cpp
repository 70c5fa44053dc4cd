#include "server/reply_ledger.h"

#include <algorithm>

namespace kura::server {

namespace {

// The request's payload as the client wrote it (unpacked), which a request sent again repeats.
// Unpack has checked that the payload lies in the message's buffer.
const uint8_t* payloadOf(const TRemoteMessage& request) {
  return request.Data() + kMessageHeaderSize;
}

// A small buffer stays for the next use; a large one goes.
void releaseBuffer(std::vector<uint8_t>& buffer) {
  if (buffer.capacity() > kMessageBufferStep) {
    std::vector<uint8_t>().swap(buffer);
  } else {
    buffer.clear();
  }
}

}  // namespace

void TReplyLedger::Record(const TRemoteMessage& request, const TRemoteMessage& reply,
                          bool enciphered) {
  ++sent_;
  kept_ = true;
  requestCode_ = request.Code();
  requestLength_ = request.Header().payloadLength;
  requestDigested_ = requestLength_ > kMessageBufferStep;
  if (requestDigested_) {
    requestDigest_ = DigestBuffer(payloadOf(request), requestLength_);
    requestPayload_.clear();
  } else {
    requestPayload_.assign(payloadOf(request), payloadOf(request) + requestLength_);
  }
  reply_.assign(reply.Data(), reply.Data() + reply.TotalLength());
  enciphered_ = enciphered;
}

void TReplyLedger::Release() {
  kept_ = false;
  releaseBuffer(reply_);
  releaseBuffer(requestPayload_);
}

bool TReplyLedger::sameRequest(const TRemoteMessage& request) const {
  const uint32_t length = request.Header().payloadLength;
  if (request.Code() != requestCode_ || length != requestLength_) return false;
  if (requestDigested_) {
    return DigestsEqual(DigestBuffer(payloadOf(request), length), requestDigest_);
  }
  return std::equal(requestPayload_.begin(), requestPayload_.end(), payloadOf(request));
}

bool TReplyLedger::Resume(uint32_t received, bool resent, const TRemoteMessage& request) {
  bool replay = resent && kept_ && received + 1 == sent_ && sameRequest(request);
  if (!replay) sent_ = received;
  return replay;
}

}  // namespace kura::server
