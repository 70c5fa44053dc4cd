// The client side of the remote protocol where a real server does not lead it: server callbacks
// during a request, time-outs, error replies, foreign digests, oversized replies and dropped
// connections, each against a scripted fake server on a loopback port.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "platform/os_identity.h"
#include "platform/os_sync.h"
#include "tests/engine/storage/support/fake_remote_server.h"
#include "tests/support/error_code_of.h"

namespace kura {
namespace {

using kiwa_test::ErrorCodeOf;
using kiwa_test::FakeConnection;
using kiwa_test::FakeRemoteServer;

// The fake server compares incoming request codes against these numbers, so they must match what
// the client puts on the wire.
constexpr uint16_t kProcedureRequest = 1251;  // REQUEST_PROCEDURE
constexpr uint16_t kStatementRequest = 810;   // REQUEST_EXECUTESTMT
constexpr int32_t kSessionId = 41;

// Sends request code with one 1-byte item and receives its reply (the caller holds the lock).
void sendRequest(TDataSession& session, uint16_t code) {
  // Leaves the reply to the caller's ReceiveReply, so a test sees what that call itself returns or
  // throws. Items belong between BeginRequest and PackRequest.
  session.SetRequestCode(code);
  session.BeginRequest();
  session.Request().WriteUInt8(1);
  session.PackRequest();
  session.SendRequest();
}

// Builds request code with one 1-byte item and executes it; returns Execute's callback kind.
int executeRequest(TDataSession& session, uint16_t code) {
  // Unlike sendRequest, this goes through Execute, which answers the callbacks it knows,
  // reconnects after a dropped connection and returns -1 once the final reply is in.
  session.SetRequestCode(code);
  session.BeginRequest();
  session.Request().WriteUInt8(1);
  session.PackRequest();
  return session.Execute();
}

// Answers the connect exchange of a connection as a server of version.
bool serveConnect(FakeConnection& connection, int64_t version = kRemoteClientVersion) {
  // False means the client sent nothing to answer. The scripts return at once in that case, which
  // ends their connection.
  if (!connection.Receive()) return false;
  connection.AnswerConnect(kSessionId, version);
  return true;
}

// A callback travels as an ordinary reply whose result code is kCallback. Its first item is the
// 16-bit kind, and the items specific to that kind follow, so the order of the writes here is part
// of the protocol.
void sendCallback(FakeConnection& connection, uint16_t kind,
                  const std::function<void(TRemoteMessage&)>& items = {}) {
  connection.Reply(remote_error::kCallback, [&](TRemoteMessage& reply) {
    reply.WriteUInt16(kind);
    if (items) items(reply);
  });
}

// Reads a callback answer: request 780 with exactly one 1-byte item; -1 when it is not one.
int receiveAnswer(FakeConnection& connection) {
  // Extra items after the answer fail the test but do not change the value returned; -1 stands for
  // a wrong or absent request alone, so it cannot be mistaken for an answer of 0 or 1.
  if (!connection.Expect(REQUEST_CALLBACKRESPONSE)) return -1;
  uint8_t answer = connection.Request().ReadUInt8();
  EXPECT_TRUE(connection.Request().AtEnd());
  return answer;
}

// The fake servers are locals of the test bodies and are given engine_, so they are destroyed
// before the fixture's engine is.
class RemoteCallbacksTest : public ::testing::Test {
 protected:
  // A started engine words its errors as the user reads them.
  RemoteCallbacksTest() { engine_.Startup("kura.lck"); }

  // A remote session of engine aimed at server, connected.
  TDataSession& connectTo(const FakeRemoteServer& server, uint16_t timeoutSeconds = 5) {
    return connectTo(engine_, server, timeoutSeconds);
  }
  static TDataSession& connectTo(TDataEngine& engine, const FakeRemoteServer& server,
                                 uint16_t timeoutSeconds = 5) {
    // The type, port and time-out are set before Connect, which already uses them. The server must
    // exist by then, as its port is read from it. Tests keep the returned reference and do not
    // free the session.
    TDataSession& session = engine.CreateSession();
    session.SetSessionType(stRemote);
    session.RemotePort = server.Port();
    session.RemoteTimeout = timeoutSeconds;
    session.Connect();
    return session;
  }

  TDataEngine engine_;
};

// ---- callbacks ----

TEST_F(RemoteCallbacksTest, TwoPasswordCallbacksAreEachAnsweredBeforeTheReply) {
  std::vector<int> answers;
  // The 1 is the number of connections the server takes; the handler runs once for each and gets
  // its number, counted from 0. It runs alongside the test body, so what it stores in answers is
  // read after server.Join().
  FakeRemoteServer server(engine_, 1, [&](FakeConnection& connection, int) {
    if (!serveConnect(connection) || !connection.Expect(kStatementRequest)) return;
    for (int i = 0; i < 2; ++i) {
      sendCallback(connection, kCallbackPassword);
      answers.push_back(receiveAnswer(connection));
    }
    // Result code 0 marks the final reply, which ends the client's wait inside Execute.
    connection.Reply(0, [](TRemoteMessage& reply) { reply.WriteString("done"); });
  });
  TDataSession& session = connectTo(server);
  int asked = 0;
  // The first call makes asked 1 and returns true, sent as 1; the second makes it 2 and returns
  // false, sent as 0. Both answers go out within a single Execute.
  session.SetPasswordHook([&] { return ++asked == 1; });  // yes, then no
  {
    TRemoteLock lock(session);
    EXPECT_EQ(executeRequest(session, kStatementRequest), -1);
    EXPECT_EQ(session.GetResultCode(), 0);
    EXPECT_EQ(session.ReadString(), "done");
    // The callback answers went out as request 780 in between, yet the session must still report
    // the code of the request the caller made.
    EXPECT_EQ(session.GetRequestCode(), kStatementRequest);
  }
  server.Join();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(answers, (std::vector<int>{1, 0}));
}

TEST_F(RemoteCallbacksTest, ProcedureProgressReachesTheHookAndItsAbortFlagIsAnswered) {
  std::vector<int> answers;
  FakeRemoteServer server(engine_, 1, [&](FakeConnection& connection, int) {
    if (!serveConnect(connection)) return;
    // Progress at 40 and 80 percent; the server itself asks to abort on the second.
    for (int request = 0; request < 2; ++request) {
      // Two requests run over the same connection: the first with the hook set, the second after
      // it is removed.
      if (!connection.Expect(kProcedureRequest)) return;
      for (int percent : {40, 80}) {
        // A progress callback carries the status text, a 16-bit percentage and a one-byte abort
        // flag, in this order.
        sendCallback(connection, kCallbackProcedureProgress, [&](TRemoteMessage& reply) {
          reply.WriteString("Copying rows");
          reply.WriteUInt16(static_cast<uint16_t>(percent));
          reply.WriteUInt8(percent == 80 ? 1 : 0);
        });
        answers.push_back(receiveAnswer(connection));
      }
      connection.Reply(0);
    }
  });
  TDataSession& session = connectTo(server);
  std::vector<std::string> seen;
  // The flag comes in holding the server's wish, and what the hook leaves in it is the answer. The
  // text is recorded before the flag is changed, so seen shows what arrived and not what was
  // decided.
  session.SetProcedureProgressHook([&](const std::string& status, int percent, bool& abort) {
    seen.push_back(status + " " + std::to_string(percent) + (abort ? " abort" : ""));
    abort = percent == 40;  // the user stops at 40 and takes the abort back at 80
  });
  {
    TRemoteLock lock(session);
    EXPECT_EQ(executeRequest(session, kProcedureRequest), -1);
    // Without a hook the server's own flag goes back.
    session.SetProcedureProgressHook(nullptr);
    EXPECT_EQ(executeRequest(session, kProcedureRequest), -1);
  }
  server.Join();
  EXPECT_EQ(seen, (std::vector<std::string>{"Copying rows 40", "Copying rows 80 abort"}));
  // With the hook, 40 arrives with 0 and is answered 1, and 80 arrives with 1 and is answered 0.
  // Without it, the server's 0 and 1 are echoed. That gives 1, 0, 0, 1.
  EXPECT_EQ(answers, (std::vector<int>{1, 0, 0, 1}));
}

TEST_F(RemoteCallbacksTest, OtherCallbackKindsGoBackToTheCallerWithTheirItems) {
  FakeRemoteServer server(engine_, 1, [&](FakeConnection& connection, int) {
    if (!serveConnect(connection) || !connection.Expect(kStatementRequest)) return;
    sendCallback(connection, 3, [](TRemoteMessage& reply) { reply.WriteString("backup.kbk"); });
    // The caller answers the callback itself; then the final reply follows.
    if (!connection.Expect(REQUEST_CALLBACKRESPONSE)) return;
    connection.Reply(0);
  });
  TDataSession& session = connectTo(server);
  TRemoteLock lock(session);
  // Execute hands back a kind it does not answer itself. The kind has been consumed by then, so
  // the next read yields the first item after it.
  EXPECT_EQ(executeRequest(session, kStatementRequest), 3);
  EXPECT_EQ(session.ReadString(), "backup.kbk");
  // The server is still waiting for an answer, so the caller sends one and then receives again.
  // ReceiveReply uses the same result as Execute: -1 means a final reply, not another callback.
  sendRequest(session, REQUEST_CALLBACKRESPONSE);
  EXPECT_EQ(session.ReceiveReply(), -1);
  EXPECT_EQ(session.GetResultCode(), 0);
}

// ---- time-outs (RemoteTimeout 1 s) ----

// The server takes the request and then says nothing until the client goes away.
void serveSilently(FakeConnection& connection, int) {
  if (!serveConnect(connection) || !connection.Expect(kStatementRequest)) return;
  // Blocks until the client closes, and so returns false. Leaving the handler earlier would close
  // the connection, and the client would see a drop instead of silence.
  EXPECT_FALSE(connection.Receive());
}

TEST_F(RemoteCallbacksTest, ATimeOutWithoutAHookClosesTheConnectionWith11276) {
  FakeRemoteServer server(engine_, 1, serveSilently);
  TDataSession& session = connectTo(server, 1);
  TRemoteLock lock(session);
  // Sending and receiving are separate here, so the time-out is seen as ReceiveReply raises it,
  // without Execute around it.
  sendRequest(session, kStatementRequest);
  EXPECT_EQ(ErrorCodeOf([&] { session.ReceiveReply(); }), remote_error::kCommLost);
  EXPECT_FALSE(session.Connected());
}

TEST_F(RemoteCallbacksTest, ATimeOutHookThatLetsGoDisconnectsAndAbortsSilently) {
  // Two connections are needed because the first time-out closes one and the test then connects
  // again for the Execute case.
  FakeRemoteServer server(engine_, 2, serveSilently);
  TDataSession& session = connectTo(server, 1);
  int asked = 0;
  session.SetRemoteTimeoutHook([&](bool& stayConnected) {
    ++asked;
    // The flag arrives false, so a hook that leaves it alone chooses to disconnect.
    EXPECT_FALSE(stayConnected);
  });
  TRemoteLock lock(session);
  sendRequest(session, kStatementRequest);
  EXPECT_THROW(session.ReceiveReply(), EAbort);
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(asked, 1);

  // Inside Execute the abort surfaces as 11276, and no reconnect is tried.
  session.Connect();
  // The same time-out gives EAbort from ReceiveReply but an engine error from Execute, so callers
  // of the two must handle different exceptions.
  EXPECT_EQ(ErrorCodeOf([&] { executeRequest(session, kStatementRequest); }),
            remote_error::kCommLost);
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(asked, 2);
  server.Join();
  // One connection came from connectTo and one from the explicit Connect above.
  EXPECT_EQ(server.Accepted(), 2);
}

TEST_F(RemoteCallbacksTest, ATimeOutHookThatStaysKeepsWaitingForTheReply) {
  FakeRemoteServer server(engine_, 1, [](FakeConnection& connection, int) {
    if (!serveConnect(connection) || !connection.Expect(kStatementRequest)) return;
    // The delay lies between one and two time-out periods: the hook is asked at about 1 s, and the
    // reply comes at 1.5 s, before a second question at 2 s. A delay of 2 s or more would break
    // the count of one.
    SleepMilliseconds(1500);
    connection.Reply(0, [](TRemoteMessage& reply) { reply.WriteString("late"); });
  });
  TDataSession& session = connectTo(server, 1);
  int asked = 0;
  session.SetRemoteTimeoutHook([&](bool& stayConnected) {
    ++asked;
    stayConnected = true;
  });
  TRemoteLock lock(session);
  EXPECT_EQ(executeRequest(session, kStatementRequest), -1);
  EXPECT_EQ(session.ReadString(), "late");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(session.Connected());
}

// ---- error replies ----

struct ErrorReplyCase {
  int64_t serverVersion;
  int32_t line;  // sent, and expected back, only from 40900
  int32_t column;
};

class RemoteErrorReplyTest : public RemoteCallbacksTest,
                             public ::testing::WithParamInterface<ErrorReplyCase> {};

TEST_P(RemoteErrorReplyTest, TheServersCodeNamesAndPositionAreRaised) {
  const ErrorReplyCase& c = GetParam();
  FakeRemoteServer server(engine_, 1, [&](FakeConnection& connection, int) {
    if (!serveConnect(connection, c.serverVersion) || !connection.Expect(kStatementRequest)) return;
    // The eight strings are read by position: user, database, table, field, index, message text,
    // procedure and event. Each has a different value, so two swapped fields would show up below.
    connection.Reply(KURA_SQLPARSE, [&](TRemoteMessage& reply) {
      for (const char* name :
           {"ann", "demo", "events", "starts", "by_start", "unexpected FROM", "daily", "nightly"}) {
        reply.WriteString(name);
      }
      // A server below this version ends its reply after the names. The client must then leave
      // line and column at 0 instead of reading past the end.
      if (c.serverVersion >= kVersionErrorPosition) {
        reply.WriteUInt32(static_cast<uint32_t>(c.line));
        reply.WriteUInt32(static_cast<uint32_t>(c.column));
      }
    });
  });
  TDataSession& session = connectTo(server);
  TRemoteLock lock(session);
  // An error code in a reply does not make Execute throw. It returns -1 as for success, and the
  // error is raised when CheckReply is called.
  EXPECT_EQ(executeRequest(session, kStatementRequest), -1);
  EXPECT_EQ(session.GetResultCode(), KURA_SQLPARSE);
  try {
    session.CheckReply();
    FAIL() << "an error reply must raise";
  } catch (const EKuraEngineError& error) {
    const TErrorContext& context = error.Context();
    EXPECT_EQ(error.ErrorCode(), KURA_SQLPARSE);
    // The server name is not among the strings sent; the client supplies it from its own side of
    // the connection.
    EXPECT_EQ(context.serverName, "127.0.0.1");
    EXPECT_EQ(context.userName, "ann");
    EXPECT_EQ(context.databaseName, "demo");
    EXPECT_EQ(context.tableName, "events");
    EXPECT_EQ(context.fieldName, "starts");
    EXPECT_EQ(context.indexName, "by_start");
    EXPECT_EQ(context.procedureName, "daily");
    EXPECT_EQ(context.eventName, "nightly");
    EXPECT_EQ(context.line, c.line);
    EXPECT_EQ(context.column, c.column);
    EXPECT_EQ(error.MessageText(), "SQL parsing error - unexpected FROM at line " +
                                       std::to_string(c.line) + ", column " +
                                       std::to_string(c.column));
  }
  // An error reply is a complete, well-formed exchange, so the connection stays usable, unlike
  // after a time-out.
  EXPECT_TRUE(session.Connected());
}

// The cases cover the client's own version, the first version that sends a position and one below
// it. The last expects zeros because nothing is sent.
INSTANTIATE_TEST_SUITE_P(ServerVersions, RemoteErrorReplyTest,
                         ::testing::Values(ErrorReplyCase{kRemoteClientVersion, 3, 14},
                                           ErrorReplyCase{kVersionErrorPosition, 1, 2},
                                           ErrorReplyCase{40800, 0, 0}));

TEST_F(RemoteCallbacksTest, AnErrorReplyWithoutAllItsNamesStillRaisesTheServersCode) {
  FakeRemoteServer server(engine_, 1, [&](FakeConnection& connection, int) {
    if (!serveConnect(connection) || !connection.Expect(kStatementRequest)) return;
    // The reply stops after two of the eight strings, and the position is absent too, although
    // this server's version would send one. What did arrive must be kept and the rest left at its
    // defaults.
    connection.Reply(KURA_SQLEXEC, [](TRemoteMessage& reply) {
      reply.WriteString("ann");
      reply.WriteString("demo");
    });
  });
  TDataSession& session = connectTo(server);
  TRemoteLock lock(session);
  executeRequest(session, kStatementRequest);
  try {
    session.CheckReply();
    FAIL() << "an error reply must raise";
  } catch (const EKuraEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), KURA_SQLEXEC);
    EXPECT_EQ(error.Context().userName, "ann");
    EXPECT_EQ(error.Context().databaseName, "demo");
    EXPECT_EQ(error.Context().serverName, "127.0.0.1");
    EXPECT_EQ(error.Context().line, 0);
  }
  EXPECT_TRUE(session.Connected());
}

// ---- what a reply must be to be accepted ----

TEST_F(RemoteCallbacksTest, OnlyTheOwnOrTheDefaultSignatureDigestIsAccepted) {
  TDataEngine engine;  // the signature is set before the engine starts
  engine.SetEngineSignature("KIWA3_TEST_SIG");
  struct Case {
    TMD5Digest digest;
    uint16_t expected;
  };
  for (const Case& c :
       {Case{DefaultSignatureDigest(), 0}, Case{SignatureDigest("KIWA3_TEST_SIG"), 0},
        Case{SignatureDigest("SOMEONE_ELSE"), remote_error::kCommLost}}) {
    // The server is built on engine_ while the session belongs to the local engine with its own
    // signature.
    FakeRemoteServer server(engine_, 1, [&](FakeConnection& connection, int) {
      if (!serveConnect(connection) || !connection.Expect(kStatementRequest)) return;
      // Set after the connect exchange, so that a foreign digest is met in the statement's reply
      // and not already in Connect.
      connection.SetDigest(c.digest);
      connection.Reply(0);
    });
    TDataSession& session = connectTo(engine, server);
    TRemoteLock lock(session);
    sendRequest(session, kStatementRequest);
    // ErrorCodeOf gives 0 when nothing is thrown, which lets accepted and refused digests share
    // one check.
    EXPECT_EQ(ErrorCodeOf([&] { session.ReceiveReply(); }), c.expected);
    EXPECT_EQ(session.Connected(), c.expected == 0);
  }
}

TEST_F(RemoteCallbacksTest, AReplyLongerThanTheCapIsRefusedBeforeItIsRead) {
  struct Case {
    uint32_t textLength;  // one string item: total = 27 + 4 + length, rounded up to 8
    uint16_t expected;
  };
  // For 4060 the sum is 27 + 4 + 4060 = 4091, rounded up to 4096, exactly the cap and accepted.
  // For 4068 it is 4099, rounded up to 4104, the next possible length and refused.
  for (const Case& c : {Case{4060, 0}, Case{4068, remote_error::kCommLost}}) {
    FakeRemoteServer server(engine_, 1, [&](FakeConnection& connection, int) {
      if (!serveConnect(connection) || !connection.Expect(kStatementRequest)) return;
      connection.Reply(0, [&](TRemoteMessage& reply) {
        reply.WriteString(std::string(c.textLength, 'x'));
        // Checks the arithmetic on the server's side, so a change in the message layout shows here
        // instead of quietly moving the cases off the boundary.
        EXPECT_EQ(MessageTotalLength(reply.PayloadLength()), c.expected == 0 ? 4096u : 4104u);
      });
    });
    TDataSession& session = connectTo(server);
    // Lowered after connecting, so the connect reply is still received under the default cap.
    session.RemoteReplyCap = 4096;
    TRemoteLock lock(session);
    sendRequest(session, kStatementRequest);
    EXPECT_EQ(ErrorCodeOf([&] { session.ReceiveReply(); }), c.expected);
    EXPECT_EQ(session.Connected(), c.expected == 0);
  }

  // A length near 4 GB under the default cap: refused at once, without waiting for the bytes.
  FakeRemoteServer server(engine_, 1, [&](FakeConnection& connection, int) {
    if (!serveConnect(connection) || !connection.Expect(kStatementRequest)) return;
    uint8_t head[20];
    // A message starts with the 16-byte digest, followed by its total length in 4 bytes. The
    // digest is an accepted one, so the length is what gets the reply refused.
    std::memcpy(head, DefaultSignatureDigest().data(), 16);
    const uint32_t huge = 0xFFFFFFF8u;
    // Writes the length with its lowest byte first: F8, FF, FF, FF.
    for (int i = 0; i < 4; ++i) head[16 + i] = static_cast<uint8_t>(huge >> (8 * i));
    connection.SendRaw(head, sizeof(head));
    EXPECT_FALSE(connection.Receive());  // until the client closes
  });
  TDataSession& session = connectTo(server);
  TRemoteLock lock(session);
  sendRequest(session, kStatementRequest);
  uint32_t started = GetTicks();
  EXPECT_EQ(ErrorCodeOf([&] { session.ReceiveReply(); }), remote_error::kCommLost);
  // The limit lies well under the 5 s time-out that connectTo sets by default. A client that
  // waited for the announced bytes would also end with kCommLost, so the elapsed time is what
  // tells the two apart.
  EXPECT_LT(TicksSince(started), 2000u);
  EXPECT_FALSE(session.Connected());
}

// ---- dropped connections ----

struct DropCase {
  // Becomes the last part of the test's name, so it must be unique and consist of letters, digits
  // or underscores.
  const char* name;
  int drops;                // connections the server closes after reading the request
  uint16_t reconnectReply;  // result code of the reconnect exchange
  uint16_t expected;        // what Execute raises (0: the reply of the resent request arrives)
  int64_t serverVersion = kRemoteClientVersion;
};

class RemoteDropTest : public RemoteCallbacksTest,
                       public ::testing::WithParamInterface<DropCase> {};

TEST_P(RemoteDropTest, TheRequestIsSentOnceMoreAfterAReconnect) {
  const DropCase& c = GetParam();
  std::vector<std::vector<uint8_t>> received;
  // Starts at a value other than kSessionId, so the check at the end also proves that a reconnect
  // took place.
  int32_t reconnectedSession = 0;
  FakeRemoteServer server(engine_, 2, [&](FakeConnection& connection, int number) {
    // Refers to the connection's current message, so its items are read after Expect has received
    // one.
    TRemoteMessage& request = connection.Request();
    if (number == 0) {
      if (!serveConnect(connection, c.serverVersion)) return;
    } else {
      if (!connection.Expect(REQUEST_RECONNECT)) return;
      EXPECT_EQ(request.ReadInt64(), kRemoteClientVersion);
      reconnectedSession = static_cast<int32_t>(request.ReadUInt32());
      // These three items are not checked, but they must be read in order to reach the ones behind
      // them.
      request.ReadBool();
      request.ReadString();
      request.ReadUInt32();
      EXPECT_EQ(request.ReadString(), "server text");
      // A server that keeps its last reply learns that no reply arrived yet (the connect
      // exchange's does not count) and that the request comes again; an older one nothing more.
      if (c.serverVersion >= kVersionResumeReplies) {
        EXPECT_EQ(request.ReadUInt32(), 0u);
        EXPECT_TRUE(request.ReadBool());
      }
      // For a server below kVersionResumeReplies this proves that the two extra items were left
      // out.
      EXPECT_TRUE(request.AtEnd());
      // A refusal ends the script before the statement is expected again, so received keeps one
      // entry and Execute raises the server's own code.
      if (c.reconnectReply != 0) {
        connection.Reply(c.reconnectReply);
        return;
      }
      connection.AnswerConnect(kSessionId, c.serverVersion);
    }
    if (!connection.Expect(kStatementRequest)) return;
    // Keeps a copy of the whole message, header included, because the two transmissions are
    // compared after their connections are gone.
    received.emplace_back(request.Data(), request.Data() + request.TotalLength());
    // With drops 1, connection 0 is closed and connection 1 replies. With drops 2, both are closed
    // after the request was read, and the client must give up instead of trying a third time.
    if (number < c.drops) return;
    connection.Reply(0, [](TRemoteMessage& reply) { reply.WriteString("stored"); });
  });
  TDataSession& session = connectTo(server);
  TRemoteLock lock(session);
  uint16_t code = ErrorCodeOf([&] { executeRequest(session, kStatementRequest); });
  EXPECT_EQ(code, c.expected);
  // The reconnect exchange has a request code of its own, which must not replace the caller's.
  EXPECT_EQ(session.GetRequestCode(), kStatementRequest);
  if (code == 0) {
    EXPECT_EQ(session.ReadString(), "stored");
  }
  EXPECT_EQ(session.Connected(), code == 0);
  server.Join();
  EXPECT_EQ(reconnectedSession, kSessionId);
  // The request arrives twice whenever the reconnect succeeds, even if the second connection is
  // dropped as well. The assertion stops the test here, before the entries are compared.
  ASSERT_EQ(received.size(), c.reconnectReply == 0 ? 2u : 1u);
  if (received.size() == 2) {
    // The resent message must equal the first byte for byte; it is repeated, not built anew.
    EXPECT_EQ(received[0], received[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drops, RemoteDropTest,
    ::testing::Values(DropCase{"Once", 1, 0, 0}, DropCase{"Twice", 2, 0, remote_error::kCommLost},
                      DropCase{"ReconnectRefused", 1, KURA_REMOTEINVREQUEST, KURA_REMOTEINVREQUEST},
                      DropCase{"ToAServerThatKeepsItsReply", 1, 0, 0, kVersionResumeReplies}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteCallbacksTest, AReconnectHookThatStopsAskingAbortsEveryRequestUntilConnect) {
  FakeRemoteServer server(engine_, 2, [&](FakeConnection& connection, int number) {
    if (!serveConnect(connection)) return;
    if (number == 0) {
      // The result does not matter: returning closes the connection whether or not the statement
      // arrived.
      connection.Expect(kStatementRequest);
      return;  // dropped before the reply
    }
    if (connection.Expect(REQUEST_SESSIONPARAMS)) connection.Reply(0);
  });
  TDataSession& session = connectTo(server);
  int asked = 0;
  // The flags arrive as "continue" and "ask again", so a hook that changes nothing lets the
  // reconnect go ahead. This one reverses both.
  session.SetRemoteReconnectHook([&](bool& continueOn, bool& stopAsking) {
    ++asked;
    EXPECT_TRUE(continueOn);
    EXPECT_FALSE(stopAsking);
    continueOn = false;
    stopAsking = true;
  });
  {
    TRemoteLock lock(session);
    // The abort chosen in this hook leaves Execute as EAbort, whereas the one from the time-out
    // hook comes out as kCommLost.
    EXPECT_THROW(executeRequest(session, kStatementRequest), EAbort);
  }
  EXPECT_FALSE(session.Connected());
  EXPECT_EQ(asked, 1);
  // Not asked again, and no connection is tried.
  EXPECT_THROW(session.SendSessionParams(), EAbort);
  EXPECT_EQ(asked, 1);
  // Still the connection made by connectTo, so neither the dropped request nor the refused one
  // reached the server again.
  EXPECT_EQ(server.Accepted(), 1);
  // Connect starts afresh.
  session.Connect();
  session.SendSessionParams();
  // The hook is still set, but an explicit Connect lifts the refusal without consulting it, and
  // requests go through again.
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace kura
