/*
 * Decides which Host headers the server accepts and whether the development sign-in may run. Both
 * work from ServerConfig and keep no state. host_verdict compares the whole header, port included,
 * while is_loopback_name drops the port first and serves dev_sign_in_refusal.
 */
#include "server_names.hpp"

#include "http_head.hpp"

#include <algorithm>
#include <cctype>

namespace tarvela {

namespace {

// The name without its port: "[::1]:80" → "::1", "localhost:80" → "localhost", "::1" → "::1".
std::string_view without_port(std::string_view name) {
    if (name.starts_with('[')) {
        auto close = name.find(']');
        return close == std::string_view::npos ? name : name.substr(1, close - 1);
    }
    // Exactly one colon separates a name from its port; with more it is a bare IPv6 address, whose
    // colons must stay.
    if (std::count(name.begin(), name.end(), ':') == 1)
        return name.substr(0, name.find(':'));
    return name;
}

bool wildcard(const std::string& address) {
    return address.empty() || address == "0.0.0.0" || address == "::";
}

} // namespace

bool is_loopback_name(std::string_view name) {
    auto bare = without_port(name);
    if (same_name(bare, "localhost") || bare == "::1")
        return true;
    // 127.0.0.0/8, written as four numbers.
    if (!bare.starts_with("127."))
        return false;
    int dots = 0;
    for (char c : bare) {
        if (c == '.')
            ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return dots == 3 && !bare.ends_with('.') && bare.find("..") == std::string_view::npos;
}

HostVerdict host_verdict(const std::optional<std::string>& host, const ServerConfig& config) {
    if (!host || host->empty())
        return HostVerdict::Missing;
    std::string port = ":" + std::to_string(config.port);
    auto named = [&](const std::string& name) { return same_name(*host, name + port); };
    if (named("127.0.0.1") || named("localhost") || named("[::1]"))
        return HostVerdict::Known;
    // A wildcard address is no name a client would send, so it adds nothing here. An IPv6 address
    // needs brackets before the port: fe80::1 on port 8080 is expected as [fe80::1]:8080.
    if (!wildcard(config.host) &&
        named(config.host.find(':') == std::string::npos ? config.host : "[" + config.host + "]"))
        return HostVerdict::Known;
    // An operator's name counts as written or with the port added: with port 8080, shop.example
    // accepts both shop.example and shop.example:8080.
    bool allowed =
        std::any_of(config.allowed_hosts.begin(), config.allowed_hosts.end(),
                    [&](const std::string& name) { return same_name(*host, name) || named(name); });
    return allowed ? HostVerdict::Known : HostVerdict::Foreign;
}

std::optional<std::string> dev_sign_in_refusal(const ServerConfig& config) {
    if (!config.dev_google_sign_in)
        return std::nullopt;
    // A wildcard listening address is not a loopback name, so it is refused here too.
    if (!is_loopback_name(config.host))
        return "--dev-google-sign-in signs in anyone: only on loopback, not on " + config.host;
    if (!config.public_address.empty())
        return "--dev-google-sign-in signs in anyone: only on loopback, without --public-url";
    for (const auto& name : config.allowed_hosts) {
        if (!is_loopback_name(name))
            return "--dev-google-sign-in signs in anyone: only on loopback, without --allow-host " + name +
                   " (a name other machines reach)";
    }
    return std::nullopt;
}

} // namespace tarvela
