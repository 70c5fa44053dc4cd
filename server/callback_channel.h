// The server's callbacks to its client in the middle of a request: a message with result code
// 11284 whose first item is the callback kind, then the kind's items. For the kinds that are
// answered the handler waits, inside the request, for the client's callback-response request
// (780) on the same connection; the answer's items are then read from the returned message.
//
// A request handler reaches the channel of the request it serves through its session
// (TServerSession::callbacks, set only while a request of the session runs):
//   if (session.callbacks) session.callbacks->Progress(percent);
// or, for a cursor whose long operation reports through its callback pairs, once:
//   AttachCursorCallbacks(session, cursor);
// Password-needed callbacks (kind 0) come from the session's password hook, set when the session
// is made.
//
// While it waits for an answer the channel serves the requests a client may send before it
// answers (ping; adding and removing table passwords, which the client's password hook does) and
// refuses any other with 11308. A connection that breaks while the channel sends or waits is
// marked lost. A callback that needs an answer then raises 11276: the request unwinds and the
// connection closes, leaving the session to its grace time. Notifications and the query progress
// of a statement go on without the client instead: the request runs to its end and its reply is
// kept for the client that reconnects and sends the request again (reply_ledger.h), unless the
// client stays away beyond the grace time, which ends the statement at its next progress point
// as an abort does (EndedForGoneClient).
//
// Thread-safety: a channel belongs to one connection and is used by its thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/remote/remote_message.h"
#include "platform/os_socket.h"

namespace kura::server {

class TSocketSource;
class TRequestHandler;
struct TConnection;
struct TServerSession;

class TCallbackChannel {
 public:
  // Writes the items that follow the kind.
  using TItems = std::function<void(TRemoteMessage&)>;

  // The channel of connection over socket, whose messages are read from source (at most cap
  // bytes each); stopping ends a wait when the server shuts down. All must outlive the channel.
  TCallbackChannel(TRequestHandler& handler, TConnection& connection, TSocketHandle socket,
                   TSocketSource& source, uint32_t cap, const std::atomic<bool>& stopping);
  TCallbackChannel(const TCallbackChannel&) = delete;
  TCallbackChannel& operator=(const TCallbackChannel&) = delete;

  // Sends a callback of kind with the items written by items; nothing is awaited. Nothing is
  // sent once the connection is lost.
  void Notify(uint16_t kind, const TItems& items = {});
  // Sends a callback of kind and waits for the client's answer. Returns the answer, its read
  // position on the first answer item; it stays valid until the next call. Raises 11276 when
  // the connection is lost or the server stops while waiting.
  TRemoteMessage& Ask(uint16_t kind, const TItems& items = {});

  // The callbacks of the protocol, with their items and answers.
  bool AskPassword();                                                   // kind 0; true: try again
  bool Filter(const uint8_t* record, uint32_t size, int32_t argument);  // kind 1; accept
  void Progress(int percent);                                           // kind 2
  void Status(const std::string& message, int percent);                 // kind 4
  void Log(const std::string& line);                                    // kind 5
  void DataLoss(TDataLossCause cause, const std::string& context, bool& continueOn,
                bool& stopAsking);  // kind 6

  // A progress point of a statement at percent: with forward (the client asked for query
  // progress) the client is asked, kind 3, and its answer taken into abort. A client that is
  // gone is not asked: the statement goes on for it, until it has been gone for graceMs without
  // a reconnect taking its session, or the server stops; then abort is set and
  // EndedForGoneClient() tells so.
  void QueryProgress(int percent, bool forward, bool& abort);
  // The statement of the request now served was ended by QueryProgress for a gone client.
  bool EndedForGoneClient() const { return endedForGoneClient_; }
  // A request of the session begins.
  void BeginRequest() { endedForGoneClient_ = false; }

 private:
  // Sends the callback; false (the connection marked lost) when it could not be sent.
  bool trySend(uint16_t kind, const TItems& items);
  // Waits for the answer to a callback sent; nullptr (the connection marked lost) when none
  // can come.
  TRemoteMessage* tryAnswer();
  // Marks the connection lost, once, noting when.
  void markLost();
  [[noreturn]] void lose();

  TRequestHandler& handler_;
  TConnection& connection_;
  TSocketHandle socket_;
  TSocketSource& source_;
  uint32_t cap_;
  const std::atomic<bool>& stopping_;
  TRemoteMessage out_;     // the callback being sent, and replies to requests served meanwhile
  TRemoteMessage answer_;  // the client's message read while waiting
  uint32_t lostAt_ = 0;    // ticks when the connection was found lost
  bool endedForGoneClient_ = false;
};

// Routes the status, log, progress and data-loss callback pairs of cursor to the client of
// session, through the channel of whatever request of the session is running; with none they
// are dropped (a data loss keeps its flags as they are). REQUIRES: cursor belongs to session.
void AttachCursorCallbacks(TServerSession& session, TDataCursor& cursor);

}  // namespace kura::server
