/*
 * Decides whether a realtime client may join a channel, giving either a grant or a refusal with
 * its wording. check_join has check_token verify the access token, derives the one permitted
 * filter from the user id in it, and compares the requested bindings with that. The client's
 * config never chooses the user: it matches or the join is refused. Nothing is kept between calls,
 * and the current time is passed in.
 */
#include "realtime_access.hpp"

#include "jwt.hpp"
#include "same_secret.hpp"

#include <cctype>

namespace tarvela::realtime {

namespace {

// Distinct filters of one join; the client sends one.
constexpr std::size_t kMaxBindings = 4;

Refusal not_permitted(const std::string& name) {
    return {"Unauthorized", "You do not have permissions to read from this Channel topic: " + name};
}

Refusal token_refused(const JwtFailure& failure) {
    // NotYetValid passes on the verifier's own message; Malformed leaves the switch for the
    // general answer below.
    switch (failure.error) {
    case JwtError::Expired:
        return {"InvalidJWTToken", "Token has expired"};
    case JwtError::BadSignature:
        return {"JwtSignatureError", "Failed to validate JWT signature"};
    case JwtError::NotYetValid:
        return {"InvalidJWTToken", failure.message};
    case JwtError::Malformed:
        break;
    }
    return {"MalformedJWT", "The token provided is not a valid JWT"};
}

// A missing field and one of another type both read as empty text, which then fails the
// comparisons of the callers instead of throwing.
std::string text_field(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// User ids are UUIDs in their usual text form; the head reads rely on it.
bool is_uuid(const std::string& text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The dashes of the 8-4-4-4-12 grouping. Hex digits of either case pass.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

} // namespace

std::variant<UserToken, Refusal> check_token(const nlohmann::json& token, const Keys& keys,
                                             std::int64_t now) {
    // A token that is null or not a string becomes empty and is refused like an absent one.
    std::string text = token.is_string() ? token.get<std::string>() : std::string();
    // The client sends the publishable key when nobody is signed in: that opens nothing here.
    if (text.empty() || text.starts_with("sb_") || same_secret(text, keys.publishable_key))
        return Refusal{"Unauthorized", "A signed-in user's access token is required"};
    auto verified = jwt_verify(text, keys.jwt_secret, now);
    if (auto* failure = std::get_if<JwtFailure>(&verified))
        return token_refused(*failure);
    const auto& claims = std::get<nlohmann::json>(verified);
    // As on the REST side: a user's token is issued for the signed-in audience.
    std::string user = text_field(claims, "sub");
    if (text_field(claims, "role") != "authenticated" || !jwt_audience_is(claims, "authenticated") ||
        !is_uuid(user))
        return Refusal{"Unauthorized", "Only a signed-in user's access token may subscribe"};
    // The lookup on a const object needs exp to be present, and get needs it to be a number; both
    // rest on what jwt_verify lets through.
    return UserToken{user, claims["exp"].get<double>()};
}

std::string own_filter(const std::string& user_id) {
    return "owner_id=eq." + user_id;
}

std::variant<Grant, Refusal> check_join(const nlohmann::json& payload, const std::string& name,
                                        const Keys& keys, std::int64_t now) {
    auto token_at = payload.find("access_token");
    // Without an access_token, or with a payload that is not an object, a null goes in and
    // check_token's refusal comes back.
    auto token = check_token(token_at != payload.end() ? *token_at : nlohmann::json(), keys, now);
    if (auto* refusal = std::get_if<Refusal>(&token))
        return *refusal;
    Grant grant{std::get<UserToken>(std::move(token)), {}};

    auto config_at = payload.find("config");
    if (config_at == payload.end() || !config_at->is_object())
        return not_permitted(name);
    const auto& config = *config_at;
    // Matches only the JSON boolean true; the text "true" or the number 1 does not count as
    // private.
    if (auto is_private = config.find("private"); is_private != config.end() && *is_private == true)
        return Refusal{"Unauthorized", "Private channels are not offered by this server"};
    auto changes = config.find("postgres_changes");
    // The token is verified by now, so the message can spell out the user's own filter.
    if (changes == config.end() || !changes->is_array() || changes->empty())
        return Refusal{"Unauthorized", "A channel must subscribe to updates of " + std::string(kSchema) +
                                           "." + kTable + " with the filter " +
                                           own_filter(grant.token.user_id)};
    // Counts bindings as sent, repeats included: four equal ones pass and are all kept, five are
    // refused.
    if (changes->size() > kMaxBindings)
        return Refusal{"Unauthorized", "Too many postgres_changes bindings"};
    const std::string filter = own_filter(grant.token.user_id);
    for (const auto& change : *changes) {
        if (!change.is_object())
            return not_permitted(name);
        Binding binding{text_field(change, "event"), text_field(change, "schema"),
                        text_field(change, "table"), text_field(change, "filter")};
        // One binding that differs refuses the whole join. The filter is compared as text, so the
        // same UUID in another letter case does not match.
        if (binding.event != "UPDATE" || binding.schema != kSchema || binding.table != kTable ||
            binding.filter != filter)
            return not_permitted(name);
        grant.bindings.push_back(std::move(binding));
    }
    return grant;
}

} // namespace tarvela::realtime
