// TDataCursor: the data header of a closed table (and with it the password check of the
// operations on closed tables), deleting, renaming and emptying a table.
#include <cstring>

#include "engine/library/engine_error.h"
#include "engine/library/engine_error_codes.h"
#include "engine/library/paths.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/files/engine_file.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/remote/remote_message.h"
#include "engine/storage/tables/older_data_header.h"
#include "engine/storage/tables/table_codec.h"
#include "engine/storage/tables/text_index_params.h"
#include "platform/os_error_codes.h"

namespace kura {

// Takes the header from the open data file, from the server or straight from the file on disk.
// Only the last way asks for a missing password and raises when none fits, which makes it the
// access check for operations on closed tables.
TDataCursor::TTableHeaderImage TDataCursor::GetTableHeader() {
  TTableHeaderImage result;
  TDataSession& session = GetSession();
  if (open_) {
    const TDataHeader& header = table_->DataFile()->Header();
    result.image = table_->DataFile()->CopyHeader();
    if (header.encrypted != 0) {
      if (TDataPassword* password = session.FindPasswordByDigest(header.passwordCheck.data())) {
        result.password = password->Text();
      }
    }
    return result;
  }
  if (IsRemote()) {
    runRemote([&] {
      BeginRequest(REQUEST_GETDATAHEADER);
      TRemoteMessage& request = session.Request();
      request.WriteUInt32(serverHandle_);
      request.WriteString(tableName_);
      Exchange();
      TRemoteMessage& reply = session.GetReplyBuffer();
      // The reply is read in the order it was written: first the header image in its fixed size,
      // then the password.
      reply.ReadItem(result.image.data(), kDataHeaderSize);
      result.password = reply.ReadString();
    });
    return result;
  }
  const TEngineSettings& settings = session.Engine().Settings();
  TEngineFile file(
      session.Engine().FileServices(),
      directory_.Directory() +
          ForceFileExtension(tableName_, settings.TableDataExtension, settings.TableDataExtension),
      directory_.IsMemory());
  file.Open();
  uint8_t bytes[kDataHeaderSize] = {};
  // The file is held only for this one read and closed on failure too, so it is not open while the
  // user is asked for a password or when the caller deletes or renames it.
  try {
    file.ReadBufferAt(0, bytes, kDataHeaderSize, true);
  } catch (...) {
    file.Close();
    throw;
  }
  file.Close();
  // The version byte is looked at before any decoding, because it decides which layout the other
  // bytes have.
  const uint8_t version = bytes[8];
  const TSignatureDigest& engineDigest = session.Engine().EngineSignatureDigest();
  TDataHeader header;
  std::string olderPassword;
  if (version >= 7) raise(KURA_BADSIGNATURE);
  if (version == kTableFormatVersion) {
    header = DecodeDataHeader(bytes);
    // A current header must carry either this engine's signature or the default one.
    if (header.signature != engineDigest && header.signature != DefaultSignatureDigest()) {
      raise(KURA_BADSIGNATURE);
    }
    std::memcpy(result.image.data(), bytes, kDataHeaderSize);
  } else {
    TOlderDataHeader older = DecodeOlderDataHeader(bytes, engineDigest);
    header = older.header;
    olderPassword = older.password;
    // An older header is encoded again in the current layout, so callers meet one layout whatever
    // the file holds.
    EncodeDataHeader(header, result.image.data());
  }
  if (header.encrypted == 0) return result;
  // Each round searches the session's passwords again, and AskPassword returning true leads to
  // another round. The current format is matched by digest; an older header yields the password
  // itself, which is compared as text. A refusal ends the loop with an error.
  for (;;) {
    if (version == kTableFormatVersion) {
      if (TDataPassword* password = session.FindPasswordByDigest(header.passwordCheck.data())) {
        result.password = password->Text();
        return result;
      }
    } else if (session.HasPassword(olderPassword)) {
      result.password = olderPassword;
      return result;
    }
    if (!session.AskPassword()) raise(KURA_NOTSUFFTABLERIGHTS);
  }
}

void TDataCursor::DeleteTable() {
  CommitPendingTransaction();
  RequireClosed();
  if (IsRemote()) {
    runRemote([&] {
      BeginRequest(REQUEST_DELETETABLE);
      TRemoteMessage& request = GetSession().Request();
      request.WriteUInt32(serverHandle_);
      request.WriteString(tableName_);
      Exchange();
    });
    return;
  }
  // Called for its password check alone: it raises before any file is touched when an encrypted
  // table's password is not available.
  GetTableHeader();
  directory_.DeleteTable(tableName_);
}

void TDataCursor::RenameTable(const std::string& newName) {
  CommitPendingTransaction();
  RequireClosed();
  if (IsRemote()) {
    runRemote([&] {
      BeginRequest(REQUEST_RENAMETABLE);
      TRemoteMessage& request = GetSession().Request();
      request.WriteUInt32(serverHandle_);
      request.WriteString(tableName_);
      request.WriteString(newName);
      Exchange();
    });
    return;
  }
  // The same check as in DeleteTable, made before the files get their new name.
  GetTableHeader();
  directory_.RenameTable(tableName_, directory_, newName);
}

// Needs an open table, unlike DeleteTable and RenameTable, and keeps its definition while the
// records go.
void TDataCursor::EmptyTable() {
  CommitPendingTransaction();
  RequireExclusive();
  RequireWritable();
  if (!open_) raise(KURA_OSENOENT);  // a closed cursor has no table to work on
  if (IsRemote()) {
    runRemote([&] {
      BeginRequest(REQUEST_EMPTYTABLE);
      GetSession().Request().WriteUInt32(serverHandle_);
      Exchange();
      rangeSet_ = false;
      ReadCursorState();
    });
    kept_.clear();
    return;
  }
  // The parameters live in pages of the index file: kept aside, written again after the cut.
  const TTextIndexParams params = TextIndexParams();
  // Remembered before the write, because endIndexMaintenance needs the slot that was current when
  // the call began.
  const int slot = currentIndex_;
  BeginWrite();
  try {
    table_->EmptyFiles();
    table_->IndexFile()->NoteTreeEdit();
    WriteTextIndexParamPages(*table_->IndexFile(), this, params);
    // Flushed while the write is still held, so the emptied files and the parameter pages are
    // written before EndWrite.
    FlushBuffers(true, false, true, true, true);
  } catch (...) {
    // The write has to end on failure as well; the error then goes on to the caller.
    EndWrite();
    throw;
  }
  EndWrite();
  endIndexMaintenance(slot);
}

}  // namespace kura
