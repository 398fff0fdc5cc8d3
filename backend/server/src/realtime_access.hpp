#pragma once

#include "realtime_protocol.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tarvela::realtime {

// Who may subscribe to what. Only a signed-in user's access token opens a channel, and only on
// updates of that user's own head row: the table, the event and the filter are fixed, so no
// subscription can name another user's row or another table.

struct Keys {
    std::string publishable_key;
    std::string jwt_secret;
};

// A user's access token that passed every check the REST side makes.
struct UserToken {
    std::string user_id;
    double expires; // the `exp` claim, in seconds
};

// Why a token or a join was refused, as the hosted service words it: "<Code>: <message>" for a
// join's reply; `message` alone where a channel is ended.
struct Refusal {
    std::string code;
    std::string message;

    std::string reason() const { return code + ": " + message; }
};

std::variant<UserToken, Refusal> check_token(const nlohmann::json& token, const Keys& keys, std::int64_t now);

// The only subscription offered: updates of the user's own row of public.shop_heads.
inline constexpr const char* kSchema = "public";
inline constexpr const char* kTable = "shop_heads";
std::string own_filter(const std::string& user_id);

struct Grant {
    UserToken token;
    std::vector<Binding> bindings; // in the client's order
};

// Checks a join's payload ({"config": {...}, "access_token": "..."}) for the channel `name`.
std::variant<Grant, Refusal> check_join(const nlohmann::json& payload, const std::string& name,
                                        const Keys& keys, std::int64_t now);

} // namespace tarvela::realtime
