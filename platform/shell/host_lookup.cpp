/*
 * Asks the system resolver about names and addresses, IPv4 only, and reports every failure as ""
 * or false without the cause.
 */
#include "platform/shell/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace kura {

std::string LookUpIPv4(const std::string& host) {
  if (host.empty()) return "";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return "";
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  const char* made = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
  // The text buffer already holds its own copy, so the list can go here; address points into that
  // list and is dead afterwards.
  freeaddrinfo(result);
  return made != nullptr ? text : "";
}

bool ReverseLookUpIPv4(const std::string& address) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1) return false;
  char name[NI_MAXHOST] = {};
  // NI_NAMEREQD makes an address without a name fail; otherwise its numeric text would come back
  // and count as success.
  return getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, name,
                     sizeof name, nullptr, 0, NI_NAMEREQD) == 0;
}

bool IsDottedIPv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace kura
