/*
 * Formats a socket address for logs and per-address shares. AddressText gives the bare IPv4 or
 * IPv6 text; PeerName adds the port in host order and names anything else "local".
 */
#include "peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace rdstmc::service {

std::string AddressText(const sockaddr* peer) {
    // Sized for the longest IPv6 text, which also holds any IPv4 one; starting empty makes a null
    // peer or another family yield "".
    char text[INET6_ADDRSTRLEN] = "";
    if (peer == nullptr) return text;
    if (peer->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr, text, sizeof text);
    } else if (peer->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, text, sizeof text);
    }
    return text;
}

std::string PeerName(const sockaddr* peer) {
    if (peer == nullptr || (peer->sa_family != AF_INET && peer->sa_family != AF_INET6)) return "local";
    const unsigned port = peer->sa_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in*>(peer)->sin_port)
                                                     : ntohs(reinterpret_cast<const sockaddr_in6*>(peer)->sin6_port);
    return AddressText(peer) + ":" + std::to_string(port);
}

}  // namespace rdstmc::service
