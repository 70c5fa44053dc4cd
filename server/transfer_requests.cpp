// The requests that move whole tables in and out: import and export of delimited text files,
// saving and loading table streams (run by the client cursor's server cursor), and backup, backup
// information and restore of a database. Every file name a client sends is confined to the
// server's configured database folders; progress and log go back as callbacks when the client
// asked for them.
#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/little_endian.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/path_policy.h"
#include "engine/storage/remote/remote_codes.h"
#include "platform/os_error_codes.h"
#include "server/callback_channel.h"
#include "server/request_handler.h"

namespace kura::server {

namespace {

constexpr uint16_t kMaxTransferFields = 1024;

[[noreturn]] void refuse(uint16_t code, const std::string& name, const std::string& database = {}) {
  TErrorContext context;
  context.errorCode = code;
  context.tableName = name;
  context.databaseName = database;
  EngineRaiseError(context);
}

// The file name a client gave, as a path inside one of the configured database folders; a
// relative name lies in base (the folder of the database at hand; none for the in-memory one).
// Anything that resolves elsewhere, through "..", a link or an absolute path, is refused (11013).
std::string confined(const TServerConfig& config, const std::string& base,
                     const std::string& name) {
  return ConfinedPath(DatabaseFolders(config), base, name, TPathKind::kFile);
}

TDataDirectory& databaseOf(TServerSession& session, uint32_t handle) {
  TDataDirectory* database = session.engineSession.DatabaseByHandle(handle);
  if (database == nullptr) refuse(KURA_OSENOENT, {}, std::to_string(handle));
  return *database;
}

// While a request runs, the cursor's progress goes to the client when it asked for it (and
// nowhere otherwise).
class TProgressRoute {
 public:
  TProgressRoute(TServerSession& session, TDataCursor& cursor, bool wanted)
      : session_(session), cursor_(cursor), had_(cursor.HasProgressCallback()) {
    route(wanted);
  }
  ~TProgressRoute() { route(had_); }

 private:
  void route(bool on) {
    if (!on) {
      cursor_.SetProgressCallback(nullptr, nullptr);
      return;
    }
    cursor_.SetProgressCallback(&session_, [](void* owner, int percent) {
      TCallbackChannel* channel = static_cast<TServerSession*>(owner)->callbacks;
      if (channel != nullptr) channel->Progress(percent);
    });
  }
  TServerSession& session_;
  TDataCursor& cursor_;
  bool had_;
};

// While a backup or restore runs, its progress steps and log lines go to the client as far as it
// asked for them.
class TDatabaseHooks {
 public:
  TDatabaseHooks(TServerSession& session, TDataDirectory& database, bool progress, bool log)
      : database_(database) {
    if (progress) {
      database.SetProgressHook([&session](const std::string& step, int percent) {
        if (session.callbacks != nullptr) session.callbacks->Status(step, percent);
      });
    }
    if (log) {
      database.SetLogHook([&session](const std::string& line) {
        if (session.callbacks != nullptr) session.callbacks->Log(line);
      });
    }
  }
  ~TDatabaseHooks() {
    database_.SetProgressHook(nullptr);
    database_.SetLogHook(nullptr);
  }
  TDatabaseHooks(const TDatabaseHooks&) = delete;
  TDatabaseHooks& operator=(const TDatabaseHooks&) = delete;

 private:
  TDataDirectory& database_;
};

std::vector<std::string> readNames(TRemoteMessage& request) {
  const uint32_t count = request.ReadUInt32();
  std::vector<std::string> names;
  // Every name is an item: a count beyond the items is met by the end of the request.
  for (uint32_t i = 0; i < count && !request.AtEnd(); ++i) names.push_back(request.ReadString());
  return names;
}

}  // namespace

bool TRequestHandler::transferRequest(TServerSession& session, uint16_t code,
                                      TRemoteMessage& request, TRemoteMessage& reply) {
  switch (code) {
    case REQUEST_IMPORTTABLE:
    case REQUEST_EXPORTTABLE: {
      TDataCursor& cursor = OpenCursorOf(session, request.ReadUInt32());
      cursor.ReadPositionedItems(request);
      TTextTransfer transfer;
      transfer.fileName = confined(config_, cursor.Directory().Directory(), request.ReadString());
      transfer.delimiter = static_cast<char>(request.ReadUInt8());
      const uint16_t count = request.ReadUInt16();
      if (count > kMaxTransferFields) EngineRaiseError(remote_error::kInvalidRequest);
      uint8_t definition[kFieldDescriptorSize];
      for (uint16_t i = 0; i < count; ++i) {
        if (request.ReadItem(definition, kFieldDescriptorSize) != kFieldDescriptorSize) {
          EngineRaiseError(remote_error::kInvalidRequest);
        }
        TFieldDescriptor d;
        DecodeFieldDescriptor(definition, TDescriptorForm::Wire, d);
        transfer.fields.push_back(std::move(d));
      }
      transfer.dateFormat = request.ReadString();
      transfer.timeFormat = request.ReadString();
      transfer.decimalSeparator = static_cast<char>(request.ReadUInt8());
      transfer.headerLine = request.ReadBool();
      transfer.reportProgress = request.ReadBool();
      TProgressRoute progress(session, cursor, transfer.reportProgress);
      if (code == REQUEST_IMPORTTABLE) {
        cursor.ImportTable(transfer);
      } else {
        cursor.ExportTable(transfer);
      }
      cursor.WriteCursorState(reply);
      return true;
    }
    case REQUEST_SAVETOSTREAM: {
      TDataCursor& cursor = OpenCursorOf(session, request.ReadUInt32());
      cursor.ReadPositionedItems(request);
      // Clients before 4.17 send only the progress flag.
      uint8_t mode = request.ReadUInt8();
      bool wanted = mode != 0;
      if (!request.AtEnd())
        wanted = request.ReadBool();
      else
        mode = 0;
      TProgressRoute progress(session, cursor, wanted);
      std::vector<uint8_t> stream = cursor.SaveToStream(mode, wanted);
      if (stream.size() > config_.messageCap) {
        refuse(KURA_SAVESTREAMERROR, cursor.GetDisplayName(), cursor.GetDatabaseName());
      }
      reply.WriteUInt32(static_cast<uint32_t>(stream.size()));
      reply.WriteItem(stream.data(), static_cast<uint32_t>(stream.size()));
      cursor.WriteCursorState(reply);
      return true;
    }
    case REQUEST_LOADFROMSTREAM: {
      TDataCursor& cursor = OpenCursorOf(session, request.ReadUInt32());
      cursor.ReadPositionedItems(request);
      const uint32_t size = request.ReadUInt32();
      // The stream came in this request, which the message cap bounds.
      if (size > config_.messageCap) EngineRaiseError(remote_error::kInvalidRequest);
      std::vector<uint8_t> stream(size);
      if (request.ReadItem(stream.data(), size) != size) {
        EngineRaiseError(remote_error::kInvalidRequest);
      }
      uint8_t mode = request.ReadUInt8();
      bool wanted = mode != 0;
      uint8_t reserved = 0;
      if (!request.AtEnd()) {
        wanted = request.ReadBool();
        reserved = request.ReadUInt8();
      } else {
        mode = 0;
      }
      TProgressRoute progress(session, cursor, wanted);
      cursor.LoadFromStream(stream.data(), stream.size(), mode, wanted, reserved);
      cursor.WriteCursorState(reply);
      return true;
    }
    case REQUEST_BACKUP:
    case REQUEST_RESTORE: {
      TDataDirectory& database = databaseOf(session, request.ReadUInt32());
      const std::string fileName = request.ReadString();
      std::string description;
      uint8_t level = 0;
      if (code == REQUEST_BACKUP) {
        description = request.ReadString();
        level = request.ReadUInt8();
      }
      const std::vector<std::string> tables = readNames(request);
      const bool progressWanted = request.ReadBool();
      const bool logWanted = request.ReadBool();
      TDatabaseHooks hooks(session, database, progressWanted, logWanted);
      bool success = false;
      std::string path;
      try {
        path = confined(config_, database.Directory(), fileName);
      } catch (const EKuraEngineError& error) {
        // Refused as any failure of the operation is: a log line and the result false.
        database.Log(std::string(code == REQUEST_BACKUP ? "Error during backup of database "
                                                        : "Error during restore of database ") +
                     database.GetDatabaseName() + " - " + error.MessageText());
      }
      if (!path.empty()) {
        success = code == REQUEST_BACKUP
                      ? database.Backup(path, description, level, tables, progressWanted, logWanted)
                      : database.Restore(path, tables, progressWanted, logWanted);
      }
      reply.WriteUInt8(success ? 1 : 0);
      return true;
    }
    case REQUEST_BACKUPINFO: {
      TDataDirectory& database = databaseOf(session, request.ReadUInt32());
      const std::string fileName = request.ReadString();
      std::string description;
      std::vector<std::string> tables;
      double dateTime = 0;
      bool success = false;
      try {
        success = database.GetBackupInfo(confined(config_, database.Directory(), fileName),
                                         description, tables, dateTime);
      } catch (const EKuraEngineError&) {
        success = false;
      }
      reply.WriteUInt8(success ? 1 : 0);
      reply.WriteString(description);
      uint8_t when[8];
      EncodeDouble(when, dateTime);
      reply.WriteItem(when, sizeof when);
      reply.WriteUInt32(static_cast<uint32_t>(tables.size()));
      for (const std::string& name : tables) reply.WriteString(name);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kura::server
