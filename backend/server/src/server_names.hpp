#pragma once

#include "config.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvela {

// The names this server answers to, as the Host header carries them: loopback with the port
// always, the address it listens on with the port, and the operator's own (--allow-host, and the
// name of --public-url).
enum class HostVerdict {
    Known,
    Missing, // no Host header at all (HTTP/1.0 allows it; no browser leaves it out)
    Foreign, // a page on another site that a DNS name now points here names its own host
};
HostVerdict host_verdict(const std::optional<std::string>& host, const ServerConfig& config);

// Whether a host name, with or without its port, is this machine's loopback.
bool is_loopback_name(std::string_view name);

// Why the development sign-in, which signs in anyone, may not run with these settings: it is
// only for a server no other machine reaches. Nullopt when it may (or is off).
std::optional<std::string> dev_sign_in_refusal(const ServerConfig& config);

} // namespace tarvela
