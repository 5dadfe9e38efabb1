#pragma once
// A reachability probe over TCP.

#include <chrono>
#include <string>

namespace lumora::sistema {

/// Resolves `host` (a name or an address, IPv6 without brackets) and connects to its
/// first address on `porta` within `limite`; the connection is closed at once and
/// nothing is sent. False when the name does not resolve, the connection is refused
/// or the limit passes.
bool connetti_tcp(const std::string& host, const std::string& porta,
                  std::chrono::milliseconds limite);

}  // namespace lumora::sistema
