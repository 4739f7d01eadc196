#pragma once
// One look at whether something accepts TCP connections at a host and port.

#include <chrono>
#include <cstdint>
#include <string>

namespace pemola::platform {

// How long a probe waits for the connection to be accepted. Name resolution is not covered.
inline constexpr std::chrono::milliseconds probe_timeout { 300 };

// Whether a TCP connection to the first address the host resolves to, at this port, is accepted
// within the time-out. The connection is closed at once; nothing is sent or read. An address
// literal is used as it is; a host that does not resolve answers false. Blocking.
bool probe_port(std::string const& host, std::uint16_t port, std::chrono::milliseconds timeout = probe_timeout);

} // namespace pemola::platform
