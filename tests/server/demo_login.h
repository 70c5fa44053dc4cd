// Test support: a session of this process logged in to the test server (server_process.h) as its
// user "demo".
#pragma once

#include <cstdint>

#include "engine/storage/database/data_session.h"

namespace kiwa_test {

// Makes session remote on port, connects and logs in as "demo" / "secret". Raises what Connect
// and Login raise.
inline void LoginAsDemo(kura::TDataSession& session, uint32_t port) {
  session.SetSessionType(kura::stRemote);
  session.RemotePort = port;
  session.RemoteUser = "demo";
  session.RemotePassword = "secret";
  session.Connect();
  session.Login();
}

}  // namespace kiwa_test
