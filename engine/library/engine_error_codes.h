// The engine error codes under their constant names.
//
// Every failure of the engine carries one of these codes (see EKuraEngineError). The storage
// engine's error table (engine/storage/engine_errors_table.cpp) gives each its message text. Codes
// that have a message but no constant name (10243, 11299 to 11307, 11315, 11316) are used by
// number. The codes of operating-system failures (KURA_OSENOENT to KURA_OSUNKNOWN, 11010 to 11047)
// come from the platform layer that maps system errors onto them.
#pragma once

#include <cstdint>

#include "platform/os_error_codes.h"

namespace kura {

// Equals the initial errorCode of a TErrorContext, so a context whose code was not set carries
// this value. The constants are uint16_t like that field and the parameter of EngineRaiseError,
// and inline so that many source files can include them. The list ascends by value, which makes a
// duplicate easy to spot.
inline constexpr uint16_t KURA_NONE = 0;
// The number itself is visible to users, since EKuraEngineError puts it into what(). Changing a
// value therefore changes that text and must go together with the storage engine's error table.
inline constexpr uint16_t KURA_BOF = 8705;
inline constexpr uint16_t KURA_EOF = 8706;
inline constexpr uint16_t KURA_KEYORRECDELETED = 8708;
inline constexpr uint16_t KURA_NOCURRREC = 8709;
inline constexpr uint16_t KURA_RECNOTFOUND = 8710;
inline constexpr uint16_t KURA_ENDOFBLOB = 8711;
// The values are not continuous: this group starts at 8961, well after 8711, and 8964 is skipped
// within it.
inline constexpr uint16_t KURA_HEADERCORRUPT = 8961;
inline constexpr uint16_t KURA_FILECORRUPT = 8962;
inline constexpr uint16_t KURA_MEMOCORRUPT = 8963;
inline constexpr uint16_t KURA_INDEXCORRUPT = 8965;
inline constexpr uint16_t KURA_READERR = 9217;
inline constexpr uint16_t KURA_WRITEERR = 9218;
inline constexpr uint16_t KURA_RECTOOBIG = 9477;
inline constexpr uint16_t KURA_TABLEFULL = 9479;
inline constexpr uint16_t KURA_DATABASEFULL = 9480;
inline constexpr uint16_t KURA_INTERNALLIMIT = 9482;
inline constexpr uint16_t KURA_INDEXLIMIT = 9487;
inline constexpr uint16_t KURA_FLDLIMIT = 9492;
inline constexpr uint16_t KURA_OPENBLOBLIMIT = 9494;
inline constexpr uint16_t KURA_BLOBLIMIT = 9498;
// A duplicate key, for example, shows up as "Kura Engine Error # 9729" followed by the message
// text.
inline constexpr uint16_t KURA_KEYVIOL = 9729;
inline constexpr uint16_t KURA_MINVALERR = 9730;
inline constexpr uint16_t KURA_MAXVALERR = 9731;
inline constexpr uint16_t KURA_REQDERR = 9732;
inline constexpr uint16_t KURA_OUTOFRANGE = 9985;
inline constexpr uint16_t KURA_PRIMARYKEYREDEFINE = 9993;
inline constexpr uint16_t KURA_INVALIDBLOBOFFSET = 9998;
inline constexpr uint16_t KURA_INVALIDFLDTYPE = 10000;
inline constexpr uint16_t KURA_INVALIDVCHKSTRUCT = 10006;
inline constexpr uint16_t KURA_INDEXNAMEREQUIRED = 10010;
inline constexpr uint16_t KURA_INVALIDPASSWORD = 10015;
inline constexpr uint16_t KURA_INVALIDINDEXNAME = 10022;
inline constexpr uint16_t KURA_INVALIDIDXDESC = 10023;
inline constexpr uint16_t KURA_INVALIDKEY = 10026;
inline constexpr uint16_t KURA_INDEXEXISTS = 10027;
inline constexpr uint16_t KURA_INVALIDBLOBLEN = 10029;
inline constexpr uint16_t KURA_INVALIDBLOBHANDLE = 10030;
inline constexpr uint16_t KURA_TABLEOPEN = 10031;
inline constexpr uint16_t KURA_INVALIDFIELDNAME = 10038;
inline constexpr uint16_t KURA_NOSUCHFILTER = 10050;
inline constexpr uint16_t KURA_INVALIDFILTER = 10051;
// From here to 10230 the codes come in pairs: the odd number belongs to the lock and the even
// number after it to the matching unlock.
inline constexpr uint16_t KURA_LOCKREADLOCK = 10221;
inline constexpr uint16_t KURA_LOCKREADUNLOCK = 10222;
inline constexpr uint16_t KURA_LOCKWRITELOCK = 10223;
inline constexpr uint16_t KURA_LOCKWRITEUNLOCK = 10224;
inline constexpr uint16_t KURA_READLOCK = 10225;
inline constexpr uint16_t KURA_READUNLOCK = 10226;
inline constexpr uint16_t KURA_WRITELOCK = 10227;
inline constexpr uint16_t KURA_WRITEUNLOCK = 10228;
inline constexpr uint16_t KURA_TRANSLOCK = 10229;
inline constexpr uint16_t KURA_TRANSUNLOCK = 10230;
inline constexpr uint16_t KURA_LOCKED = 10241;
// The next number, 10243, is not free: it has a message but no constant.
inline constexpr uint16_t KURA_UNLOCKFAILED = 10242;
inline constexpr uint16_t KURA_NEEDEXCLACCESS = 10253;
inline constexpr uint16_t KURA_RECLOCKFAILED = 10258;
inline constexpr uint16_t KURA_NOTSUFFTABLERIGHTS = 10498;
inline constexpr uint16_t KURA_NOTABLOB = 10753;
// The gap before this code contains 11010 to 11047, which the included platform header defines, so
// a new constant must not use those numbers. From here to 11298 the run has no holes.
inline constexpr uint16_t KURA_REMOTECOMMLOST = 11276;
inline constexpr uint16_t KURA_REMOTEENCRYPTREQ = 11277;
// A request the server ended because its client was gone longer than the session's grace time.
inline constexpr uint16_t KURA_REMOTEREQUESTENDED = 11278;
inline constexpr uint16_t KURA_REMOTEUNKNOWN = 11279;
inline constexpr uint16_t KURA_REMOTECONNECT = 11280;
inline constexpr uint16_t KURA_REMOTENOLOGIN = 11281;
inline constexpr uint16_t KURA_REMOTEMAXCONNECT = 11282;
inline constexpr uint16_t KURA_REMOTEADDRESSBLOCK = 11283;
inline constexpr uint16_t KURA_REMOTECALLBACK = 11284;
inline constexpr uint16_t KURA_REMOTECALLBACKERR = 11285;
inline constexpr uint16_t KURA_REMOTEVERSION = 11286;
inline constexpr uint16_t KURA_REMOTEINVLOGIN = 11287;
inline constexpr uint16_t KURA_REMOTENOTAUTH = 11288;
inline constexpr uint16_t KURA_REMOTENOTADMIN = 11289;
inline constexpr uint16_t KURA_REMOTEINVUSER = 11290;
inline constexpr uint16_t KURA_REMOTENOUSER = 11291;
inline constexpr uint16_t KURA_REMOTEDUPUSER = 11292;
inline constexpr uint16_t KURA_REMOTEINVDB = 11293;
inline constexpr uint16_t KURA_REMOTENODB = 11294;
inline constexpr uint16_t KURA_REMOTEDUPDB = 11295;
inline constexpr uint16_t KURA_REMOTEINVDBUSER = 11296;
inline constexpr uint16_t KURA_REMOTENODBUSER = 11297;
inline constexpr uint16_t KURA_REMOTEDUPDBUSER = 11298;
// The jump from 11298 steps over 11299 to 11307, which are in use by number only.
inline constexpr uint16_t KURA_REMOTEINVREQUEST = 11308;
inline constexpr uint16_t KURA_IMPORTERROR = 11309;
inline constexpr uint16_t KURA_EXPORTERROR = 11310;
inline constexpr uint16_t KURA_LOADSTREAMERROR = 11312;
inline constexpr uint16_t KURA_SAVESTREAMERROR = 11313;
// 11315 and 11316, right after this one, are taken as well, although they have no name here.
inline constexpr uint16_t KURA_TRIGGERERROR = 11314;
inline constexpr uint16_t KURA_SQLPARSE = 11949;
inline constexpr uint16_t KURA_SQLEXEC = 11950;
inline constexpr uint16_t KURA_OLDVERSION = 12035;
inline constexpr uint16_t KURA_BADSIGNATURE = 12036;
inline constexpr uint16_t KURA_SEARCHCOLREQD = 12292;
inline constexpr uint16_t KURA_TABLEEXISTS = 13060;
inline constexpr uint16_t KURA_COMPRESS = 15001;
inline constexpr uint16_t KURA_UNCOMPRESS = 15002;
// The highest code in this list. A value above 65535 would not fit uint16_t and would be cut to
// its low 16 bits, where it could coincide with another code.
inline constexpr uint16_t KURA_CANNOTLOADLDDRV = 15878;

}  // namespace kura
