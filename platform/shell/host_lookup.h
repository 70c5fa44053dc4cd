// Host-name look-ups to dotted IPv4 texts.
//
// Thread-safety: every routine may be called from any thread; they block while the resolver works.
#pragma once

#include <string>

namespace kura {

// The first IPv4 address of host as a dotted text (a dotted text is given back as it is read), or
// "" when host is empty or does not resolve.
std::string LookUpIPv4(const std::string& host);

// True when the dotted IPv4 address has a name in the resolver (reverse look-up).
bool ReverseLookUpIPv4(const std::string& address);

// True when text is a dotted IPv4 address ("192.168.0.1").
bool IsDottedIPv4(const std::string& text);

}  // namespace kura
