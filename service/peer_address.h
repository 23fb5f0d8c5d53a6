// A peer's address as the service's logs and per-address shares name it.
#pragma once
#include <string>

struct sockaddr;

namespace rdstmc::service {

// "192.0.2.7" or "2001:db8::7", without the port; "" for any other kind.
std::string AddressText(const sockaddr* peer);
// The same with ":PORT"; "local" for a local socket.
std::string PeerName(const sockaddr* peer);

}  // namespace rdstmc::service
