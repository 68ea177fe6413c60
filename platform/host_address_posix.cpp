/*
 * Finds the first IPv4 address of a named host, or of this machine, through the system resolver.
 * It also reads Linux's routing tables under /proc for a default route on any interface other than
 * loopback.
 */
#include "platform/host_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <sstream>

namespace tovrin {

std::string GetLocalIp(std::string_view hostName) {
    std::string name(hostName);
    if (name.empty()) {
        // Passing one less than the buffer size keeps its zeroed last byte, so the name stays
        // terminated even if gethostname truncates it.
        char own[HOST_NAME_MAX + 1] = {};
        if (::gethostname(own, sizeof own - 1) != 0) {
            return {};
        }
        name = own;
    }
    addrinfo hints{};
    // Asking only for AF_INET makes each returned ai_addr a sockaddr_in, which the cast below
    // relies on. SOCK_STREAM gives one entry per address rather than one per socket type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    // This frees the list on every return from here on. Only its first entry is used.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    char dotted[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, dotted, sizeof dotted) == nullptr) {
        return {};
    }
    return dotted;
}

bool HasNetworkRoute() {
    // Linux's routing tables: a default route has destination 0 and prefix length 0.
    std::ifstream v4("/proc/net/route");
    std::string line;
    std::getline(v4, line);  // the header
    while (std::getline(v4, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway, flags, refs, use, metric, mask;
        // Fields are hexadecimal, so a default route shows eight zeros for both destination and
        // mask. A line with fewer than eight fields fails extraction and is skipped.
        if (fields >> interface >> destination >> gateway >> flags >> refs >> use >> metric >>
                mask &&
            destination == "00000000" && mask == "00000000" && interface != "lo") {
            return true;
        }
    }
    // The IPv6 table has no header line. Each row starts with a 32-hex-digit destination and a
    // two-hex-digit prefix length, so ::/0 reads as 32 zeros and "00".
    std::ifstream v6("/proc/net/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream fields(line);
        std::string destination, length, source, sourceLength, next, metric, refs, use, flags,
            interface;
        if (fields >> destination >> length >> source >> sourceLength >> next >> metric >> refs >>
                use >> flags >> interface &&
            length == "00" && destination == std::string(32, '0') && interface != "lo") {
            return true;
        }
    }
    // A missing /proc file yields no lines, so such a system reports no route.
    return false;
}

}  // namespace tovrin
