#pragma once

#include <string>
#include <string_view>

namespace tovrin {

// The first IPv4 address of a host, dotted; of this machine when the name is empty. Empty when
// the name cannot be resolved. Blocks while the system resolves the name.
std::string GetLocalIp(std::string_view hostName);

// Whether this machine has a default route (IPv4 or IPv6): without one no request can leave it.
bool HasNetworkRoute();

}  // namespace tovrin
