/*
 * Builds the development sign-in form and the redirect that ends the sign-in. dev_sign_in_page
 * puts the return address into the form twice, once as a plain field and once inside a signed
 * token. When the form is posted, dev_form_token_valid checks that the two still agree, and
 * provider_redirect then sends the browser back with the session. Nothing is stored between the
 * steps, since the token carries what the check needs. Whether a return address is allowed is
 * decided by the caller, before either the page or the redirect is made.
 */
#include "auth_dev_page.hpp"

#include "base64url.hpp"
#include "jwt.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>

namespace tarvela {

namespace {

// A form rendered at 1000 carries exp 1600. A page left open beyond that has to be loaded again
// before it can be posted.
constexpr std::int64_t kDevFormSeconds = 600;

// Both kinds of quote are replaced because the results go inside quoted attributes. Each input
// character is looked at once, so the ampersands this adds are not escaped again.
std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string url_encode(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // Unsigned matters: a byte above 127 held in a signed char would be negative, which
    // std::isalnum does not accept and which would index before kHex. The byte 0xC3 becomes "%C3"
    // and a plus sign "%2B".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The key of the form tokens: derived from the token secret, so that no form token can pass as an
// access token, nor an access token as a form token.
std::string dev_form_key(const ServerConfig& config) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::string& secret = config.secrets.jwt_secret;
    // The same secret and purpose give the same key on each call, so nothing has to be kept
    // between making a token and checking it. Changing this text makes the forms already open
    // fail.
    std::string purpose = "dev-sign-in-form";
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(purpose.data()), purpose.size(), digest, &length);
    // The digest is raw bytes and may hold zeros, so the length is passed explicitly.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// The development page's form carries a token naming its return address, signed and short-lived,
// so that a form posted from anywhere else is refused.
std::string dev_form_token(const ServerConfig& config, const std::string& redirect_to) {
    return jwt_sign(
        {{"purpose", "dev-sign-in"}, {"redirect_to", redirect_to}, {"exp", unix_now() + kDevFormSeconds}},
        dev_form_key(config));
}

} // namespace

bool dev_form_token_valid(const ServerConfig& config, const std::string& token,
                          const std::string& redirect_to) {
    // Holds the claims only when verification succeeded. Otherwise get_if gives null and the
    // answer is false, without reading any claim.
    auto verified = jwt_verify(token, dev_form_key(config), unix_now());
    const auto* claims = std::get_if<nlohmann::json>(&verified);
    // The address is compared as exact text: a token made for "/app" does not match "/app/".
    return claims && claims->value("purpose", "") == "dev-sign-in" &&
           claims->value("redirect_to", "") == redirect_to;
}

Response dev_sign_in_page(const ServerConfig& config, const std::string& redirect_to) {
    // The form's action is relative, so a page served at a path ending in "authorize" posts to
    // "authorize/dev" beneath it. Values from the request pass through html_escape before they
    // join the markup.
    std::string page = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Development sign-in (not Google)</title>
<style>
body{margin:0;min-height:100vh;display:grid;place-items:center;background:#0f0f0f;color:#eee;font:15px system-ui,sans-serif}
form{width:min(340px,90vw);padding:24px;border:2px dashed #e5a50a;border-radius:14px;background:#1a1a1a}
h1{font-size:18px;margin:0 0 6px}p{margin:0 0 16px;color:#e5a50a;font-size:13px}
label{display:block;font-size:12px;margin:12px 0 4px;color:#aaa}
input{box-sizing:border-box;width:100%;padding:10px;border-radius:8px;border:1px solid #444;background:#111;color:#eee;font-size:15px}
button{margin-top:18px;width:100%;padding:11px;border:0;border-radius:8px;background:#e5a50a;color:#111;font-weight:600;font-size:14px}
</style></head><body>
<form method="post" action="authorize/dev">
<h1>Development sign-in</h1>
<p>This is tarvela-server's stand-in for Google. It signs in whoever is named below, without a password. Never use it for real accounts.</p>
<input type="hidden" name="redirect_to" value=")" +
                       html_escape(redirect_to) + R"(">
<input type="hidden" name="form_token" value=")" +
                       html_escape(dev_form_token(config, redirect_to)) + R"(">
<label for="email">E-mail</label><input id="email" name="email" type="email" required value="dev.user@example.com">
<label for="full_name">Full name</label><input id="full_name" name="full_name" type="text" value="Dev User">
<button type="submit" id="dev-sign-in">Sign in</button>
</form></body></html>)";
    // The policy allows no scripts, and inline styles only because the page keeps its rules in its
    // own style element. default-src does not govern form targets, so the post still goes through.
    return Response{200,
                    page,
                    {{"Content-Type", "text/html; charset=utf-8"},
                     {"Cache-Control", "no-store"},
                     {"Cross-Origin-Resource-Policy", "same-origin"},
                     {"X-Frame-Options", "DENY"},
                     {"X-Content-Type-Options", "nosniff"},
                     // Not no-referrer: under it a browser names the posting origin "null", and
                     // the form's post to the server would be refused as foreign.
                     {"Referrer-Policy", "same-origin"},
                     {"Content-Security-Policy",
                      "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"}}};
}

// `session` must be an object made by session_json, as its keys are read without a check for
// absence. The provider token is drawn on the spot and not kept.
Response provider_redirect(const std::string& redirect_to, const nlohmann::json& session) {
    // Keys in sorted order, as the provider sends them.
    std::string fragment = "access_token=" + url_encode(session["access_token"].get<std::string>()) +
                           "&expires_at=" + std::to_string(session["expires_at"].get<long long>()) +
                           "&expires_in=" + std::to_string(session["expires_in"].get<long long>()) +
                           "&provider_token=" + url_encode(random_token(24)) +
                           "&refresh_token=" + url_encode(session["refresh_token"].get<std::string>()) +
                           "&token_type=bearer";
    // Drops a fragment the address already has, so that only one remains: "/app#old" becomes
    // "/app". Without a '#', find gives npos and the whole address is kept.
    std::string target = redirect_to.substr(0, redirect_to.find('#'));
    // 303 makes the browser follow the form's POST with a GET. The fragment stays in the browser
    // and is not sent in that request.
    return Response{303, "", {{"Location", target + "#" + fragment}, {"Cache-Control", "no-store"}}};
}

} // namespace tarvela
