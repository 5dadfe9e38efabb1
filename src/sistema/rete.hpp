#pragma once
// A reachability probe over TCP.

#include <chrono>
#include <string>

#include "util/esito.hpp"

namespace lumora::sistema {

/// Resolves `host` (a name or an address, IPv6 without brackets) and connects to its
/// first address on `porta` within `limite`; the connection is closed at once and
/// nothing is sent. An error when the name does not resolve, the connection is refused
/// or the limit passes.
util::Esito connetti_tcp(const std::string& host, const std::string& porta,
                         std::chrono::milliseconds limite);

}  // namespace lumora::sistema
