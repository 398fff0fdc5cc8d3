#pragma once

#include "api_error.hpp"
#include "config.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace tarvela {

// The development stand-in for the Google sign-in (`--dev-google-sign-in`): a clearly marked page
// that signs in whoever is named, and the provider's answer back to the page.

// The page, its form carrying a token that names its return address.
Response dev_sign_in_page(const ServerConfig& config, const std::string& redirect_to);

// Whether `token` is a form token of this server's page for `redirect_to`, still fresh.
bool dev_form_token_valid(const ServerConfig& config, const std::string& token,
                          const std::string& redirect_to);

// The implicit flow's answer: back to the return address with the session in the fragment.
Response provider_redirect(const std::string& redirect_to, const nlohmann::json& session);

} // namespace tarvela
