// Numbers of the remote protocol shared by the client session and the database server: request
// codes and their names, protocol versions that gate items, callback kinds, and the engine error
// codes that the exchanges raise.
//
// Constant data only: safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/library/engine_error_codes.h"

namespace kura {

// Request codes that the session exchanges use; the other codes are named by RequestName.
inline constexpr uint16_t REQUEST_CONNECTPARAMS = 0;
inline constexpr uint16_t REQUEST_PING = 1;
inline constexpr uint16_t REQUEST_RECONNECT = 10;
inline constexpr uint16_t REQUEST_LOGIN = 20;
inline constexpr uint16_t REQUEST_LOGOUT = 30;
inline constexpr uint16_t REQUEST_SESSIONPARAMS = 40;
inline constexpr uint16_t REQUEST_GETTABLENAMES = 50;
inline constexpr uint16_t REQUEST_OPENDATADIR = 60;
inline constexpr uint16_t REQUEST_CLOSEDATADIR = 70;
inline constexpr uint16_t REQUEST_ADDPASSWORD = 80;
inline constexpr uint16_t REQUEST_DELPASSWORD = 90;
inline constexpr uint16_t REQUEST_DELALLPASSWORDS = 100;
inline constexpr uint16_t REQUEST_STARTTRANS = 110;
inline constexpr uint16_t REQUEST_COMMITTRANS = 120;
inline constexpr uint16_t REQUEST_ROLLBACKTRANS = 130;
inline constexpr uint16_t REQUEST_BACKUP = 131;
inline constexpr uint16_t REQUEST_BACKUPINFO = 132;
inline constexpr uint16_t REQUEST_RESTORE = 133;
inline constexpr uint16_t REQUEST_CREATECURSOR = 140;
inline constexpr uint16_t REQUEST_OPENCURSOR = 150;
inline constexpr uint16_t REQUEST_CLOSECURSOR = 160;
inline constexpr uint16_t REQUEST_FREECURSOR = 170;
inline constexpr uint16_t REQUEST_SETINDEXNAME = 180;
inline constexpr uint16_t REQUEST_SETTOBEGIN = 190;
inline constexpr uint16_t REQUEST_SETTOEND = 200;
inline constexpr uint16_t REQUEST_SETTORECNO = 210;
inline constexpr uint16_t REQUEST_GETCURRECORD = 230;
inline constexpr uint16_t REQUEST_CLONECURRECORD = 240;
inline constexpr uint16_t REQUEST_GETNEXTRECORD = 250;
inline constexpr uint16_t REQUEST_GETPRIORRECORD = 260;
inline constexpr uint16_t REQUEST_APPENDRECORD = 270;
inline constexpr uint16_t REQUEST_MODIFYRECORD = 280;
inline constexpr uint16_t REQUEST_DELETERECORD = 290;
inline constexpr uint16_t REQUEST_CANCELRECORD = 300;
inline constexpr uint16_t REQUEST_OPENBLOB = 640;
inline constexpr uint16_t REQUEST_FREEBLOB = 650;
inline constexpr uint16_t REQUEST_FREEALLBLOBS = 660;
inline constexpr uint16_t REQUEST_FLUSHBUFFERS = 310;
inline constexpr uint16_t REQUEST_REFRESH = 330;
inline constexpr uint16_t REQUEST_SETTOBOOKMARK = 340;
inline constexpr uint16_t REQUEST_FIND = 350;
inline constexpr uint16_t REQUEST_LOCATE = 360;
inline constexpr uint16_t REQUEST_SETRANGE = 370;
inline constexpr uint16_t REQUEST_RESETRANGE = 380;
inline constexpr uint16_t REQUEST_UNLOCKRECORD = 410;
inline constexpr uint16_t REQUEST_TABLEEXISTS = 450;
inline constexpr uint16_t REQUEST_GETDATAHEADER = 440;
inline constexpr uint16_t REQUEST_CREATETABLE = 470;
inline constexpr uint16_t REQUEST_ALTERTABLE = 480;
inline constexpr uint16_t REQUEST_REPAIRTABLE = 490;
inline constexpr uint16_t REQUEST_UPGRADETABLE = 500;
inline constexpr uint16_t REQUEST_EMPTYTABLE = 510;
inline constexpr uint16_t REQUEST_DELETETABLE = 520;
inline constexpr uint16_t REQUEST_RENAMETABLE = 530;
inline constexpr uint16_t REQUEST_OPTIMIZETABLE = 540;
inline constexpr uint16_t REQUEST_COPYTABLE = 550;
inline constexpr uint16_t REQUEST_IMPORTTABLE = 560;
inline constexpr uint16_t REQUEST_EXPORTTABLE = 570;
inline constexpr uint16_t REQUEST_LOADFROMSTREAM = 580;
inline constexpr uint16_t REQUEST_SAVETOSTREAM = 590;
inline constexpr uint16_t REQUEST_ADDSECONDARYINDEX = 610;
inline constexpr uint16_t REQUEST_DELETEINDEX = 620;
inline constexpr uint16_t REQUEST_TEXTINDEXPARAMS = 710;
inline constexpr uint16_t REQUEST_ADDEXPRFILTER = 720;
inline constexpr uint16_t REQUEST_ADDCALLBACKFILTER = 730;
inline constexpr uint16_t REQUEST_DROPFILTER = 740;
inline constexpr uint16_t REQUEST_ACTIVATEFILTER = 750;
inline constexpr uint16_t REQUEST_DEACTIVATEFILTER = 760;
inline constexpr uint16_t REQUEST_CALLBACKRESPONSE = 780;

// The name of a request code for trace records ("REQUEST_PING"); "" for a code without one.
std::string RequestName(uint16_t code);

// The version this client announces, and the server versions from which items change.
inline constexpr int64_t kRemoteClientVersion = 43900;
inline constexpr int64_t kVersionTransactionTables = 40600;
inline constexpr int64_t kVersionErrorPosition = 40900;
inline constexpr int64_t kVersionSmallPayloads = 41100;
inline constexpr int64_t kVersionKeepTablesOpen = 41700;
inline constexpr int64_t kVersionConnectExtra = 42300;
inline constexpr int64_t kVersionServerText = 43800;
inline constexpr int64_t kVersionIndexOptions = 42500;
inline constexpr int64_t kVersionCopyData = 43500;
// From this server version on, a reconnect request also carries the count of final replies the
// client has received in its session and whether it sends its last request again; the server
// then answers a request whose reply was lost from the reply it kept, instead of running it twice.
inline constexpr int64_t kVersionResumeReplies = 43901;

// Callback kinds that a reply with result code kRemoteCallbackResult carries.
inline constexpr uint16_t kCallbackPassword = 0;
inline constexpr uint16_t kCallbackStepProgress = 4;  // step text, percent (2 bytes); no answer
inline constexpr uint16_t kCallbackLog = 5;           // log text; no answer
inline constexpr uint16_t kCallbackProcedureProgress = 7;
// Callbacks served by a cursor while one of its requests runs.
inline constexpr uint16_t kCallbackFilter = 1;       // record, filter argument; answer: accept
inline constexpr uint16_t kCallbackProgress = 2;     // percent (2 bytes); no answer
inline constexpr uint16_t kCallbackDataLoss = 6;     // cause, context, continue, stop asking
inline constexpr uint16_t kCallbackRecordError = 8;  // records, operation, flags, error context

// Engine error codes of the remote exchanges (the engine error table names and words them).
namespace remote_error {
inline constexpr uint16_t kCommLost = KURA_REMOTECOMMLOST;  // connection lost or message broken
inline constexpr uint16_t kEncryptRequired =
    KURA_REMOTEENCRYPTREQ;                                      // the server insists on encryption
inline constexpr uint16_t kConnect = KURA_REMOTECONNECT;        // no connection can be opened
inline constexpr uint16_t kNoLogin = KURA_REMOTENOLOGIN;        // request before login
inline constexpr uint16_t kCallback = KURA_REMOTECALLBACK;      // result code of a server callback
inline constexpr uint16_t kVersion = KURA_REMOTEVERSION;        // client version not served
inline constexpr uint16_t kInvalidLogin = KURA_REMOTEINVLOGIN;  // user or password refused
inline constexpr uint16_t kInvalidRequest = KURA_REMOTEINVREQUEST;  // request code not served
inline constexpr uint16_t kCompress = KURA_COMPRESS;
inline constexpr uint16_t kUncompress = KURA_UNCOMPRESS;  // also: an item runs past the payload
}  // namespace remote_error

}  // namespace kura
