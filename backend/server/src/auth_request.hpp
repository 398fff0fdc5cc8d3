#pragma once

#include "auth_error.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace tarvela {

// An /auth/v1 call as the HTTP layer hands it over.
struct AuthRequest {
    std::string method;
    std::string path; // below /auth/v1, e.g. "/token"
    std::multimap<std::string, std::string> params;
    std::string authorization;
    std::string body;
    std::string origin; // the Origin header, empty when absent
    std::string host;   // the Host header
    std::string client; // the caller's network address
};

// The calls, each parsed once from its request: addresses in their one form (email_address.hpp),
// new passwords checked. What needs the server's settings, its secrets or the database is decided
// later, by AuthHandler.

struct SignUp {
    std::string email;
    std::string password;
    nlohmann::json data; // the user's metadata, an object
};

struct PasswordSignIn {
    std::string email;
    std::string password; // as typed: a wrong one is counted, so never refused here
};

struct Refresh {
    std::string refresh_token;
};

struct ReadUser {
    std::string access_token;
};

struct SignOut {
    enum class Scope { Global, Local, Others };
    std::string access_token;
    Scope scope;
};

// The development stand-in for the Google sign-in: its page, and its form posted back.
struct ProviderPage {
    std::string provider;
    std::string redirect_to;
};

struct ProviderSignIn {
    std::string redirect_to;
    std::string form_token;
    bool foreign_origin; // posted from a page of another origin
    // Nullopt for what cannot be an address, refused once the form itself is known to be ours.
    std::optional<std::string> email;
    std::string full_name;
};

using AuthCall =
    std::variant<SignUp, PasswordSignIn, Refresh, ReadUser, SignOut, ProviderPage, ProviderSignIn>;

std::variant<AuthCall, AuthError> parse_auth_request(const AuthRequest& request);

} // namespace tarvela
