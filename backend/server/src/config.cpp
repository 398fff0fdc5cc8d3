/*
 * Builds the libpq connection strings and server addresses from the settings, and obtains the
 * secrets from a data folder, a shared file or the environment. Both file routes go through
 * read_secrets, which insists on a private file holding both values as text; the shared file and
 * the environment also pass checked_secrets for prefix and length. request_conninfo extends
 * conninfo, so its time limits apply whichever way the database is reached. Unusable secrets are
 * reported by throwing std::runtime_error.
 */
#include "config.hpp"

#include "base64url.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvela {

namespace {

// Quotes a value for libpq, where a bare space would end it and a quote or backslash needs a
// backslash before it: it's becomes 'it\'s'.
std::string conninfo_value(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

void write_private_file(const std::filesystem::path& path, const std::string& text) {
    // O_EXCL makes this fail on an existing file instead of overwriting its secrets, and the mode
    // is private from the moment of creation.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.string());
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // fsync stands before ok so that it runs even after a short write; success needs both.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + path.string());
}

std::string alphanumeric(std::size_t length) {
    std::string out;
    while (out.size() < length) {
        // For length 31, one round gives 42 letters, from which '-' and '_' are dropped; another
        // round runs if too few remain. Dropping them, rather than replacing them, keeps the other
        // 62 characters equally likely.
        for (char c : random_token(length)) {
            if (std::isalnum(static_cast<unsigned char>(c)) && out.size() < length)
                out += c;
        }
    }
    return out;
}

Secrets checked_secrets(Secrets secrets, const std::string& source) {
    if (!secrets.publishable_key.starts_with("sb_publishable_") || secrets.publishable_key.size() < 30)
        throw std::runtime_error(source + ": the publishable key must start with sb_publishable_ and be at "
                                          "least 30 characters long");
    if (secrets.jwt_secret.size() < 32)
        throw std::runtime_error(source + ": the token secret must be at least 32 characters long");
    return secrets;
}

Secrets read_secrets(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("no secrets file " + path.string());
    // 077 covers the permission bits of group and others, so 0600 passes and 0640 does not.
    if ((info.st_mode & 077) != 0) {
        throw std::runtime_error(path.string() + " can be read by others; make it private (chmod 600)");
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object() || !json.contains("publishable_key") || !json.contains("jwt_secret") ||
        !json["publishable_key"].is_string() || !json["jwt_secret"].is_string()) {
        throw std::runtime_error(path.string() + " is not a secrets file");
    }
    return Secrets{json["publishable_key"].get<std::string>(), json["jwt_secret"].get<std::string>()};
}

} // namespace

std::string ServerConfig::conninfo(const std::string& role) const {
    std::string common = " dbname=postgres user=" + conninfo_value(role) + " application_name=tarvela-server";
    if (db_hosts.empty())
        return "host=" + conninfo_value(db_socket_dir) + " port=" + std::to_string(db_port) + common;
    // Only the primary takes writes. A node that is down or cut off is given up on within
    // seconds (connect, keepalive and unacknowledged-send limits) so that a request during a
    // failover is answered instead of waiting on a dead machine.
    return "host=" + conninfo_value(db_hosts) + " port=" + conninfo_value(db_ports) + common +
           " target_session_attrs=primary connect_timeout=2 keepalives=1 keepalives_idle=5"
           " keepalives_interval=2 keepalives_count=2 tcp_user_timeout=9000";
}

std::string ServerConfig::request_conninfo(const std::string& role) const {
    // The outer quoting keeps both -c settings, spaces included, as the one value of options.
    // PostgreSQL reads the bare numbers as milliseconds, which is what count() gives.
    return conninfo(role) + " options=" +
           conninfo_value("-c statement_timeout=" + std::to_string(statement_timeout.count()) +
                          " -c idle_in_transaction_session_timeout=" +
                          std::to_string(idle_in_transaction_timeout.count()));
}

std::string ServerConfig::public_url() const {
    return "http://" + host + ":" + std::to_string(port);
}

std::string ServerConfig::browser_url() const {
    return public_address.empty() ? public_url() : public_address;
}

Secrets load_or_create_secrets(const std::filesystem::path& data_dir) {
    std::filesystem::create_directories(data_dir);
    auto path = data_dir / "secrets.json";
    if (!std::filesystem::exists(path)) {
        nlohmann::json fresh = {{"publishable_key", "sb_publishable_" + alphanumeric(31)},
                                {"jwt_secret", random_token(48)}};
        write_private_file(path, fresh.dump(2) + "\n");
    }
    // Read back even when just written, so a new file and an old one pass the same checks.
    return read_secrets(path);
}

Secrets load_secrets_file(const std::filesystem::path& path) {
    return checked_secrets(read_secrets(path), path.string());
}

std::optional<Secrets> secrets_from_environment() {
    const char* key = std::getenv("TARVELA_PUBLISHABLE_KEY");
    const char* secret = std::getenv("TARVELA_JWT_SECRET");
    // A variable set to empty text counts as set, and is then refused by checked_secrets.
    if (!key && !secret)
        return std::nullopt;
    if (!key || !secret)
        throw std::runtime_error("set both TARVELA_PUBLISHABLE_KEY and TARVELA_JWT_SECRET, or neither");
    return checked_secrets(Secrets{key, secret}, "the environment");
}

std::string masked(const std::string& secret) {
    if (secret.size() < 24)
        return "****";
    // For a generated key of 46 characters this shows the 15-character prefix, 3 random characters
    // and the last 4.
    return secret.substr(0, 18) + "…" + secret.substr(secret.size() - 4);
}

} // namespace tarvela
