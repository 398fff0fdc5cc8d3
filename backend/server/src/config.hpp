#pragma once

#include "connection_limits.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvela {

struct Secrets {
    std::string publishable_key; // "sb_publishable_" and 31 random characters
    std::string jwt_secret;      // signs access tokens; never printed
};

// How often the auth side may be asked to check or set a password; a client is its address.
struct AuthLimits {
    double failed_sign_ins_per_address = 30; // per hour, for each address and client together
    double failed_sign_ins_per_client = 360;
    double sign_ups_per_client = 360;
    double sign_ins_per_account = 60; // right passwords
    double refreshes_per_session = 120;
    // Hashes run at once (0: half the cores, at least one) and hashes waiting their turn.
    std::size_t hash_threads = 0;
    std::size_t hashes_waiting = 16;
    std::size_t hashes_per_client = 4; // of the places running and waiting
};

struct ServerConfig {
    std::string host = "127.0.0.1";
    int port = 54321;
    std::filesystem::path data_dir;
    std::string db_socket_dir; // the cluster's Unix socket folder
    int db_port = 5432;
    // In place of the socket: the database nodes over TCP, "host,host,…" and "port,port,…" as
    // libpq takes them; a connection goes to whichever of them is the primary now.
    std::string db_hosts;
    std::string db_ports;
    std::filesystem::path schema_dir;
    Secrets secrets;
    bool auto_confirm = true;
    // The stand-in for Google sign-in, which signs in any named address: for development only.
    bool dev_google_sign_in = false;
    long long max_rows = 1000;
    int access_token_seconds = 3600;
    std::size_t pool_size = 8;      // connections for REST requests, opened as needed
    std::size_t auth_pool_size = 4; // connections for the auth side
    // How long a request waits for a database connection, and how long one statement, or a
    // transaction left idle, may take before the database ends it.
    std::chrono::milliseconds pool_wait{10'000};
    std::chrono::milliseconds statement_timeout{8'000};
    std::chrono::milliseconds idle_in_transaction_timeout{10'000};
    std::vector<std::string> allowed_redirects;
    // Names beyond loopback that the Host header may carry, with or without the port.
    std::vector<std::string> allowed_hosts;
    std::size_t max_body_bytes = std::size_t{8} * 1024 * 1024;
    std::size_t max_answer_bytes = std::size_t{64} * 1024 * 1024;
    ConnectionLimits connections;
    AuthLimits auth_limits;

    // The built web page's folder (none: no page), and the address browsers reach the server at
    // when it is not the one it listens on (a TLS proxy in front): the page was built against it.
    std::filesystem::path page_dir;
    std::string public_address;

    std::string conninfo(const std::string& role) const;
    // For the request pools: the connection as `role` with the statement and idle time limits.
    std::string request_conninfo(const std::string& role) const;
    std::string public_url() const;
    std::string browser_url() const;
};

// Reads the secrets of a data folder, creating them (mode 0600) on first use.
Secrets load_or_create_secrets(const std::filesystem::path& data_dir);

// Reads secrets shared by several servers from a private file written beforehand.
Secrets load_secrets_file(const std::filesystem::path& path);

// The secrets from the environment (TARVELA_PUBLISHABLE_KEY and TARVELA_JWT_SECRET) when both are
// set; throws when only one is, or when either is malformed.
std::optional<Secrets> secrets_from_environment();

// The most connections one server may hold to the database, both pools together.
constexpr std::size_t kMaxConnectionsPerServer = 200;

// The key with its middle hidden, for logs and messages.
std::string masked(const std::string& secret);

} // namespace tarvela
