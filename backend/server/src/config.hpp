#pragma once

#include "connection_limits.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvela {

struct Secrets {
    std::string publishable_key; // "sb_publishable_" and 31 random characters
    std::string jwt_secret;      // signs access tokens; never printed
};

// How often the auth side may be asked to check or set a password; a client is its address.
struct AuthLimits {
    double failed_sign_ins_per_address = 30; // per hour
    double failed_sign_ins_per_client = 360;
    double sign_ups_per_client = 360;
    // Hashes run at once (0: half the cores, at least one) and hashes waiting their turn.
    std::size_t hash_threads = 0;
    std::size_t hashes_waiting = 16;
};

struct ServerConfig {
    std::string host = "127.0.0.1";
    int port = 54321;
    std::filesystem::path data_dir;
    std::string db_socket_dir; // the cluster's Unix socket folder
    int db_port = 5432;
    std::filesystem::path schema_dir;
    Secrets secrets;
    bool auto_confirm = true;
    // The stand-in for Google sign-in, which signs in any named address: for development only.
    bool dev_google_sign_in = false;
    long long max_rows = 1000;
    int access_token_seconds = 3600;
    std::size_t pool_size = 8;
    // How long a request waits for a database connection, and how long one statement, or a
    // transaction left idle, may take before the database ends it.
    std::chrono::milliseconds pool_wait{10'000};
    std::chrono::milliseconds statement_timeout{8'000};
    std::chrono::milliseconds idle_in_transaction_timeout{10'000};
    std::vector<std::string> allowed_redirects;
    std::size_t max_body_bytes = 8 * 1024 * 1024;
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

// The key with its middle hidden, for logs and messages.
std::string masked(const std::string& secret);

} // namespace tarvela
