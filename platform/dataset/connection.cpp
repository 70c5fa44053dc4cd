/*
 * Switches a connection on and off and tells its registered clients about it. SetConnected drives
 * the descendant's hooks and the events, and teardown passes through it as well, so a freed
 * connection disconnects first.
 */
#include "platform/dataset/connection.h"

#include <algorithm>

#include "platform/dataset/dataset.h"

namespace kura {

TCustomConnection::~TCustomConnection() { BeforeDestruction(); }

void TCustomConnection::Destroying() {
  TComponent::Destroying();
  // An exception must not break off the teardown, which may be running in a destructor, so it is
  // handed to the application handler.
  try {
    SetConnected(false);
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  }
  clients_.clear();
}

void TCustomConnection::SetConnected(bool connected) {
  if (connected == GetConnected()) return;
  if (connected) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    sendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    // Clients are told before DoDisconnect, while the connection is still up.
    sendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::RegisterClient(TObject* client, TConnectChangeEvent event) {
  for (TClient& entry : clients_) {
    if (entry.client == client) {
      // Registering a client again replaces its event and keeps its place in the order.
      entry.event = std::move(event);
      return;
    }
  }
  clients_.push_back({client, std::move(event)});
}

void TCustomConnection::UnRegisterClient(TObject* client) {
  std::erase_if(clients_, [client](const TClient& entry) { return entry.client == client; });
}

size_t TCustomConnection::DataSetCount() const {
  return static_cast<size_t>(std::count_if(clients_.begin(), clients_.end(), [](const TClient& c) {
    return dynamic_cast<TDataSet*>(c.client) != nullptr;
  }));
}

TDataSet* TCustomConnection::DataSets(size_t index) const {
  for (const TClient& entry : clients_) {
    if (auto* dataSet = dynamic_cast<TDataSet*>(entry.client)) {
      // The index counts datasets alone: with a plain object, then datasets A and B registered,
      // index 1 gives B.
      if (index == 0) return dataSet;
      --index;
    }
  }
  return nullptr;
}

void TCustomConnection::sendConnectEvent(bool connecting) {
  // The loop runs over a copy because an event may register or unregister clients.
  const std::vector<TClient> clients = clients_;
  for (const TClient& entry : clients) {
    if (entry.event) entry.event(this, connecting);
  }
}

}  // namespace kura
