#pragma once

#include "connection_limits.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tarvela {

struct Secrets {
    std::string publishable_key; // "sb_publishable_" and 31 random characters
    std::string jwt_secret;      // signs access tokens; never printed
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
    std::vector<std::string> allowed_redirects;
    std::size_t max_body_bytes = 8 * 1024 * 1024;
    ConnectionLimits connections;

    std::string conninfo(const std::string& role) const;
    std::string public_url() const;
};

// Reads the secrets of a data folder, creating them (mode 0600) on first use.
Secrets load_or_create_secrets(const std::filesystem::path& data_dir);

// The key with its middle hidden, for logs and messages.
std::string masked(const std::string& secret);

} // namespace tarvela
