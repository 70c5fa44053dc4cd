// TDataDirectory: transactions, and the send-and-receive of a remote database's requests.
#include <algorithm>
#include <exception>
#include <vector>

#include "engine/library/engine_error.h"
#include "engine/library/paths.h"
#include "engine/storage/database/data_directory.h"
#include "engine/storage/database/data_session.h"
#include "engine/storage/database/data_table.h"
#include "engine/storage/engine_object/data_engine.h"
#include "engine/storage/remote/remote_codes.h"
#include "engine/storage/tables/joint_commit_record.h"
#include "platform/os_locale.h"

namespace kura {

void TDataDirectory::beginRequest(uint16_t code) {
  session_.SetRequestCode(code);
  session_.BeginRequest();
  session_.Request().WriteUInt32(serverHandle_);
}

void TDataDirectory::Execute() {
  int kind = session_.Execute();
  TRemoteMessage& reply = session_.GetReplyBuffer();
  while (kind == kCallbackStepProgress || kind == kCallbackLog) {
    if (kind == kCallbackStepProgress) {
      std::string step = reply.ReadString();
      int percent = reply.ReadUInt16();
      ReportProgress(step, percent);
    } else {
      Log(reply.ReadString());
    }
    kind = session_.ReceiveReply();
  }
}

void TDataDirectory::runTransactionTrigger(int kind, const std::vector<std::string>* tables) {
  session_.Engine().CallTransactionTrigger(static_cast<TTransactionTriggerKind>(kind), session_,
                                           tables, *this);
}

void TDataDirectory::StartTransaction(const std::vector<std::string>& tables, bool localOnly) {
  if (lockFileDisabled_ || inTransaction_) return;
  if (IsRemote() && !localOnly) {
    TRemoteLock lock(session_);
    beginRequest(REQUEST_STARTTRANS);
    if (session_.ServerVersion() >= kVersionTransactionTables) {
      session_.Request().WriteUInt32(static_cast<uint32_t>(tables.size()));
      for (const std::string& name : tables) session_.WriteString(name);
    }
    session_.PackRequest();
    Execute();
    session_.CheckReply();
  }
  bool local = !IsRemote();
  const std::string& extension = session_.Engine().Settings().TableDataExtension;
  if (!tables.empty()) {
    restricted_ = true;
    transactionTables_.clear();
    try {
      std::vector<std::string> bare;
      for (const std::string& name : tables) {
        bare.push_back(ExtractFileNameNoExt(name, extension).substr(0, 60));
        if (!TableExists(name, true)) OpenTable(name, name, false, true, true);
      }
      for (const auto& table : tables_) {
        for (const std::string& name : bare) {
          if (SameTextCompare(table->TableName(), name) == 0) {
            transactionTables_.push_back(table.get());
            break;
          }
        }
      }
      // Every process takes the transaction bytes in ascending slot order: no cycle of waits.
      std::stable_sort(transactionTables_.begin(), transactionTables_.end(),
                       [](const TDataTable* a, const TDataTable* b) {
                         return a->LockSlotNumber() < b->LockSlotNumber();
                       });
      for (TDataTable* table : transactionTables_) table->StartTransaction(true);
      inTransaction_ = true;
      runTransactionTrigger(static_cast<int>(TTransactionTriggerKind::Start), &tables);
    } catch (...) {
      for (auto it = transactionTables_.rbegin(); it != transactionTables_.rend(); ++it) {
        try {
          (*it)->Rollback(true);
        } catch (...) {
          // The first failure is the one to report.
        }
      }
      transactionTables_.clear();
      inTransaction_ = false;
      throw;
    }
    return;
  }
  restricted_ = false;
  if (local) locks_->LockAllTransactions();
  try {
    for (const auto& table : tables_) table->StartTransaction(false);
    inTransaction_ = true;
    runTransactionTrigger(static_cast<int>(TTransactionTriggerKind::Start), nullptr);
  } catch (...) {
    for (const auto& table : tables_) {
      try {
        table->Rollback(false);
      } catch (...) {
        // Undo goes on; the first failure is the one to report.
      }
    }
    if (local) {
      try {
        locks_->UnlockAllTransactions();
      } catch (...) {
      }
    }
    inTransaction_ = false;
    throw;
  }
}

void TDataDirectory::Commit(bool forceFlush, bool endTransaction, bool localOnly) {
  if (lockFileDisabled_ || !inTransaction_) return;
  if (IsRemote() && !localOnly) {
    TRemoteLock lock(session_);
    beginRequest(REQUEST_COMMITTRANS);
    session_.Request().WriteUInt8(endTransaction ? 1 : 0);
    session_.Request().WriteUInt8(forceFlush ? 1 : 0);
    session_.PackRequest();
    Execute();
    session_.CheckReply();
  }
  bool local = !IsRemote();
  if (restricted_) {
    std::vector<TDataTable*> order(transactionTables_.rbegin(), transactionTables_.rend());
    if (!local || !commitJointly(order, forceFlush, endTransaction)) {
      for (TDataTable* table : order) table->Commit(forceFlush, endTransaction, true);
    }
  } else {
    if (local) locks_->LockAllTables();
    try {
      std::vector<TDataTable*> order;
      for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) order.push_back(it->get());
      if (!local || !commitJointly(order, forceFlush, endTransaction)) {
        for (TDataTable* table : order) table->Commit(forceFlush, endTransaction, false);
      }
    } catch (...) {
      if (local) locks_->UnlockAllTables();
      throw;
    }
    if (local) locks_->UnlockAllTables();
    if (endTransaction && local) locks_->UnlockAllTransactions();
  }
  if (endTransaction) {
    inTransaction_ = false;
    transactionTables_.clear();
    runTransactionTrigger(static_cast<int>(TTransactionTriggerKind::Commit), nullptr);
    CloseUnusedTables();
  }
}

bool TDataDirectory::commitJointly(const std::vector<TDataTable*>& order, bool forceFlush,
                                   bool endTransaction) {
  std::vector<TDataTable*> joint;
  std::vector<TDataTable*> others;
  for (TDataTable* table : order) (table->WritesJointly() ? joint : others).push_back(table);
  // A commit of one table needs no record: its journal alone makes it whole.
  if (joint.size() < 2) return false;
  TDataEngine& engine = session_.Engine();
  // Restricted: every table's write lock from the first mark to the last write, taken in
  // ascending slot order (the reverse of the commit order), so nobody sees a joint mark while
  // this process lives. Unrestricted: the database write lock is held already.
  std::vector<TDataTable*> locked;
  auto releaseLocks = [&](bool withTransaction) {
    for (TDataTable* table : locked) {
      try {
        table->ReleaseJointWriteLock(withTransaction);
      } catch (...) {
        // The first failure is the one to report.
      }
    }
  };
  if (restricted_) {
    try {
      for (auto it = joint.rbegin(); it != joint.rend(); ++it) {
        // Listed first: a failing lock leaves the tables before it to release.
        locked.push_back(*it);
        (*it)->TakeJointWriteLock();
      }
    } catch (...) {
      locked.pop_back();
      releaseLocks(false);
      throw;
    }
  }
  // The record is named after the table whose write lock comes first.
  const std::string record = JointCommitRecordPath(directory_, joint.back()->TableName());
  std::vector<TDataTable*> prepared;
  std::vector<TJointCommitPart> parts;
  try {
    for (TDataTable* table : joint) {
      TJointCommitPart part;
      if (table->PrepareJointCommit(forceFlush, endTransaction, part)) {
        prepared.push_back(table);
        parts.push_back(std::move(part));
      }
    }
    if (!prepared.empty()) WriteJointCommitRecord(engine, record, parts);
  } catch (...) {
    // Nothing was written in place: the transaction goes on, to be committed again or rolled back.
    for (TDataTable* table : prepared) table->AbandonJointCommit();
    DeleteJointCommitRecord(engine, record);
    releaseLocks(false);
    throw;
  }
  // The commit is made: each table's journal goes in place; one that fails is finished from its
  // journal by the next reader, as the record stays.
  std::exception_ptr failure;
  for (TDataTable* table : prepared) {
    try {
      table->ApplyJointCommit(endTransaction);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (!failure && !prepared.empty()) DeleteJointCommitRecord(engine, record);
  for (TDataTable* table : joint) table->FinishJointCommit(endTransaction || failure != nullptr);
  releaseLocks(endTransaction || failure != nullptr);
  if (failure) std::rethrow_exception(failure);
  for (TDataTable* table : others) table->Commit(forceFlush, endTransaction, restricted_);
  return true;
}

void TDataDirectory::Rollback(bool localOnly) {
  if (lockFileDisabled_ || !inTransaction_) return;
  if (IsRemote() && !localOnly) {
    TRemoteLock lock(session_);
    beginRequest(REQUEST_ROLLBACKTRANS);
    session_.PackRequest();
    Execute();
    session_.CheckReply();
  }
  bool local = !IsRemote();
  if (restricted_) {
    for (auto it = transactionTables_.rbegin(); it != transactionTables_.rend(); ++it) {
      (*it)->Rollback(true);
    }
  } else {
    for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) (*it)->Rollback(false);
    if (local) locks_->UnlockAllTransactions();
  }
  inTransaction_ = false;
  transactionTables_.clear();
  runTransactionTrigger(static_cast<int>(TTransactionTriggerKind::Rollback), nullptr);
  CloseUnusedTables();
}

}  // namespace kura
