// TDataDirectory: the remote forms of backup, backup information and restore. The server does the
// work on its side (the file names are the server's); its progress and log callbacks reach the
// hooks while the request runs.
#include "engine/library/little_endian.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/remote/remote_codes.h"

namespace kura {

namespace {

// The end of a backup and of a restore request: the tables named (none: all of them) and whether
// the server is to send progress and log callbacks.
void writeTablesAndHooks(TRemoteMessage& request, const std::vector<std::string>& tables,
                         bool progressWanted, bool logWanted) {
  request.WriteUInt32(static_cast<uint32_t>(tables.size()));
  for (const std::string& name : tables) request.WriteString(name);
  request.WriteUInt8(progressWanted ? 1 : 0);
  request.WriteUInt8(logWanted ? 1 : 0);
}

}  // namespace

bool TDataDirectory::backupRemote(const std::string& fileName, const std::string& description,
                                  int level, const std::vector<std::string>& tables,
                                  bool progressWanted, bool logWanted) {
  TRemoteLock lock(session_);
  beginRequest(REQUEST_BACKUP);
  TRemoteMessage& request = session_.Request();
  request.WriteString(fileName);
  request.WriteString(description);
  request.WriteUInt8(static_cast<uint8_t>(level < 0 ? 0 : level > 9 ? 9 : level));
  writeTablesAndHooks(request, tables, progressWanted, logWanted);
  session_.PackRequest();
  Execute();
  session_.CheckReply();
  return session_.GetReplyBuffer().ReadBool();
}

bool TDataDirectory::backupInfoRemote(const std::string& fileName, std::string& description,
                                      std::vector<std::string>& tables, double& dateTime) {
  TRemoteLock lock(session_);
  beginRequest(REQUEST_BACKUPINFO);
  session_.Request().WriteString(fileName);
  session_.PackRequest();
  Execute();
  session_.CheckReply();
  TRemoteMessage& reply = session_.GetReplyBuffer();
  tables.clear();
  const bool success = reply.ReadBool();
  description = reply.ReadString();
  uint8_t when[8] = {};
  reply.ReadItem(when, sizeof when);
  dateTime = DecodeDouble(when);
  const uint32_t count = reply.ReadUInt32();
  // Every name is an item of its own: the count cannot exceed what the reply holds.
  for (uint32_t i = 0; i < count && !reply.AtEnd(); ++i) tables.push_back(reply.ReadString());
  return success;
}

bool TDataDirectory::restoreRemote(const std::string& fileName,
                                   const std::vector<std::string>& tables, bool progressWanted,
                                   bool logWanted) {
  TRemoteLock lock(session_);
  beginRequest(REQUEST_RESTORE);
  TRemoteMessage& request = session_.Request();
  request.WriteString(fileName);
  writeTablesAndHooks(request, tables, progressWanted, logWanted);
  session_.PackRequest();
  Execute();
  session_.CheckReply();
  return session_.GetReplyBuffer().ReadBool();
}

}  // namespace kura
