// TCustomConnection: a component that connects to something and serves the datasets registered
// with it. Setting Connected runs, in this order, BeforeConnect, DoConnect, a notice to the
// registered clients and AfterConnect; disconnecting runs BeforeDisconnect, the notice,
// DoDisconnect and AfterDisconnect. The descendant says what connecting means (DoConnect,
// DoDisconnect, GetConnected). There is no login dialog: a connection never asks for one.
//
// Freeing a connection disconnects it first (through the component teardown, so free it with
// FreeComponent or TOwned). Not thread-safe.
#pragma once

#include <functional>
#include <vector>

#include "platform/dataset/component.h"

namespace kura {

class TDataSet;

// Told when the connection connects (true) or disconnects (false).
class TCustomConnection;
using TConnectChangeEvent = std::function<void(TCustomConnection* connection, bool connecting)>;

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* owner) : TComponent(owner) {}
  ~TCustomConnection() override;

  bool Connected() { return GetConnected(); }
  void SetConnected(bool connected);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Registers a client (a dataset or any object) with an optional connect notice.
  virtual void RegisterClient(TObject* client, TConnectChangeEvent event = {});
  virtual void UnRegisterClient(TObject* client);
  // The registered clients that are datasets, in registration order.
  size_t DataSetCount() const;
  TDataSet* DataSets(size_t index) const;

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual bool GetConnected() { return false; }
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  void Destroying() override;

 private:
  void sendConnectEvent(bool connecting);

  struct TClient {
    TObject* client;
    TConnectChangeEvent event;
  };
  std::vector<TClient> clients_;
};

}  // namespace kura
