// TReplyLedger: the replies a client session has been sent, and the last of them, so that a
// request that the client sends again after a lost connection is answered with the reply it
// missed instead of running a second time (an append would otherwise store its record twice).
//
// Both ends count the final replies of a session's requests: every reply but those of the
// connect and reconnect exchanges and the callbacks sent inside a request. A client of a server
// from kVersionResumeReplies gives its count in the reconnect request, with a flag that says
// whether the next request is its last one sent again. The first request on the new connection
// then meets Resume: when the client missed exactly the last reply and sends the request of that
// reply again, the kept reply answers it; otherwise the request runs, and the count follows the
// client's, as the replies it missed can no longer arrive.
//
// Thread-safety: none of its own; a session's ledger is used under the session's mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/library/md5.h"
#include "engine/storage/remote/remote_message.h"

namespace kura::server {

class TReplyLedger {
 public:
  // reply, packed (enciphered when enciphered), answers request and is about to be sent: it
  // counts and is kept in place of the last one.
  void Record(const TRemoteMessage& request, const TRemoteMessage& reply, bool enciphered);
  // Gives the kept reply's memory back: the next request shows that the client received it.
  void Release();
  // The first request after a reconnect in which the client said it had received `received`
  // replies and, with resent, that it sends its last request again. True when request is the
  // request of the last reply, which the client missed: the caller answers with KeptReply().
  bool Resume(uint32_t received, bool resent, const TRemoteMessage& request);

  // The kept reply's bytes as packed, and whether they are enciphered.
  const std::vector<uint8_t>& KeptReply() const { return reply_; }
  bool KeptEnciphered() const { return enciphered_; }
  // Replies counted in the session so far.
  uint32_t Sent() const { return sent_; }

 private:
  // True when request has the code and payload of the recorded one.
  bool sameRequest(const TRemoteMessage& request) const;

  uint32_t sent_ = 0;
  bool kept_ = false;
  uint16_t requestCode_ = 0;
  // The request's payload: a payload of at most kMessageBufferStep bytes is kept as it is (a copy
  // costs a fraction of a digest, and the request is recorded on every reply); a longer one only
  // as its digest and length.
  std::vector<uint8_t> requestPayload_;
  bool requestDigested_ = false;
  uint32_t requestLength_ = 0;
  TMD5Digest requestDigest_{};
  std::vector<uint8_t> reply_;
  bool enciphered_ = false;
};

}  // namespace kura::server
