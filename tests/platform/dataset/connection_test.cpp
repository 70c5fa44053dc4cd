/*
 * Checks the order of events when a connection opens, closes and is freed, and which clients are
 * told. LogConnection stands for a real connection: its connect and disconnect steps set a flag
 * and write to the log, which the event hooks and one client callback share, so a single list
 * shows the whole sequence.
 */
#include "platform/dataset/connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/dataset/memory_dataset.h"

namespace kura {
namespace {

class LogConnection : public TCustomConnection {
 public:
  LogConnection(TComponent* owner, std::vector<std::string>* log)
      : TCustomConnection(owner), log_(log) {}
  // The call has to be made here, while this class is still whole. From the base destructor a
  // virtual call would no longer reach DoDisconnect below.
  ~LogConnection() override { BeforeDestruction(); }

 protected:
  bool GetConnected() override { return connected_; }
  void DoConnect() override {
    log_->push_back("DoConnect");
    connected_ = true;
  }
  void DoDisconnect() override {
    log_->push_back("DoDisconnect");
    connected_ = false;
  }

 private:
  std::vector<std::string>* log_;
  bool connected_ = false;
};

TEST(ConnectionTest, ConnectsAndDisconnectsInOrderAndTellsItsClients) {
  std::vector<std::string> log;
  TOwned<LogConnection> connection(new LogConnection(nullptr, &log));
  const auto hook = [&log](const char* name) {
    return [&log, name](TObject*) { log.push_back(name); };
  };
  connection->BeforeConnect = hook("BeforeConnect");
  connection->AfterConnect = hook("AfterConnect");
  connection->BeforeDisconnect = hook("BeforeDisconnect");
  connection->AfterDisconnect = hook("AfterDisconnect");
  TOwned<testing::TMemoryDataSet> first(new testing::TMemoryDataSet(nullptr, {{"a", ftInteger}}));
  TOwned<testing::TMemoryDataSet> second(new testing::TMemoryDataSet(nullptr, {{"a", ftInteger}}));
  // A client that is not a dataset: the dataset count leaves it out, so DataSets(1) is second
  // although it was registered third.
  TObject other;
  connection->RegisterClient(first.get(), [&log](TCustomConnection*, bool connecting) {
    log.push_back(connecting ? "client connect" : "client disconnect");
  });
  connection->RegisterClient(&other);
  connection->RegisterClient(second.get());
  EXPECT_EQ(connection->DataSetCount(), 2u);
  EXPECT_EQ(connection->DataSets(1), second.get());

  connection->Open();
  connection->Open();  // already connected: nothing
  connection->Close();
  connection->UnRegisterClient(first.get());
  EXPECT_EQ(connection->DataSetCount(), 1u);
  EXPECT_EQ(connection->DataSets(0), second.get());
  connection->Open();
  log.push_back("free");
  connection.reset();  // freeing disconnects
  // Clients hear of a connect after DoConnect and of a disconnect before DoDisconnect, so the
  // connection is up both times. The second round has no client lines because first was
  // unregistered.
  const std::vector<std::string> expected = {
      "BeforeConnect",     "DoConnect",    "client connect",   "AfterConnect",  "BeforeDisconnect",
      "client disconnect", "DoDisconnect", "AfterDisconnect",  "BeforeConnect", "DoConnect",
      "AfterConnect",      "free",         "BeforeDisconnect", "DoDisconnect",  "AfterDisconnect"};
  EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace kura
