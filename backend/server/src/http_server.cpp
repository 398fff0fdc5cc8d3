/*
 * Puts the REST and auth handlers and the static page behind one HTTP server. A request's host
 * name and API key are checked on its head; then the library runs the pre-routing handler, the
 * matching route and the post-routing handler, which adds the clock and cross-origin headers.
 * Routes translate the library's request into the handlers' own types, and send() translates their
 * Response back. Pages and the hand-over are to be set before listen(), which blocks while the
 * server runs.
 */
#include "http_server.hpp"

#include "body_encoding.hpp"
#include "guarded_server.hpp"
#include "http_date.hpp"
#include "same_secret.hpp"
#include "server_names.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <iostream>

namespace tarvela {

namespace {

// Date too: a page corrects its edits' stamps by its clock's offset from the server's.
const char* kExposedHeaders =
    "Content-Range, Content-Location, Content-Type, Date, Location, Range-Unit, X-Supabase-Api-Version, "
    "Preference-Applied, x-sb-error-code, X-Server-Time";

// The server's clock in milliseconds, read as the answer leaves: a device measures its offset from
// it to well under the whole second a Date header gives.
std::string server_time_ms() {
    using namespace std::chrono;
    return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Takes the answer by value so that a caller can move it in and the body is moved on, not copied.
// Content-Type is held back from the other headers because it has a default, JSON, and is set only
// when there is a body.
void send(httplib::Response& res, Response answer) {
    res.status = answer.status;
    std::string type = "application/json; charset=utf-8";
    for (const auto& [name, value] : answer.headers) {
        if (name == "Content-Type")
            type = value;
        else
            res.set_header(name, value);
    }
    if (!answer.body.empty()) {
        res.body = std::move(answer.body); // a ledger read's answer runs to megabytes
        res.set_header("Content-Type", type);
    }
}

bool encoded(const httplib::Request& req) {
    return req.has_header("Content-Encoding") && body_is_encoded(req.get_header_value("Content-Encoding"));
}

// The calls of the official client from the page's origin, which may be another than the
// server's (the desktop window's): only these carry CORS headers. The page itself and the
// development sign-in page, which holds a form token, are for no other site to read.
bool cross_origin_path(std::string_view path) {
    // Tested first, since the /auth/ prefix below would otherwise let it in; as a prefix it covers
    // /auth/v1/authorize/dev as well.
    if (path.starts_with("/auth/v1/authorize"))
        return false;
    return path.starts_with("/rest/") || path.starts_with("/auth/");
}

EarlyAnswer host_refusal(int status, const std::string& message) {
    return EarlyAnswer{status,
                       json_response(status, {{"message", message}}).body,
                       {{"Content-Type", "application/json; charset=utf-8"}}};
}

std::optional<std::string> query_key(const std::string& query) {
    httplib::Params params;
    // The library's own parser, so the key is decoded here as it is in the parameters that
    // key_refused reads.
    httplib::detail::parse_query_text(query, params);
    auto found = params.find("apikey");
    if (found == params.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::pair<std::string, std::string>> ordered_params(const httplib::Request& req) {
    // Params is a multimap: a name sent twice gives two pairs.
    return {req.params.begin(), req.params.end()};
}

} // namespace

// Holds the library's server with everything its callbacks use. config, rest and auth are
// references, so they must outlive this object. The callbacks capture this, so it must stay at one
// address; HttpServer keeps it behind a unique_ptr.
struct HttpServer::Impl {
    const ServerConfig& config;
    RestHandler& rest;
    AuthHandler& auth;
    GuardedServer server;

    Impl(const ServerConfig& c, RestHandler& r, AuthHandler& a)
        : config(c), rest(r), auth(a), server(c.connections) {
        routes();
    }

    // Every API call carries the project's publishable key; navigations to the provider pages do not.
    bool key_refused(const httplib::Request& req, httplib::Response& res) {
        // The header wins over the query parameter; an empty header counts as absent.
        std::string key = req.get_header_value("apikey");
        if (key.empty())
            key = req.get_param_value("apikey");
        if (key.empty() || !same_secret(key, config.secrets.publishable_key)) {
            // Both refusals are 401; the flag only picks the message, for a wrong key or for none.
            send(res, key_refusal(!key.empty()));
            return true;
        }
        return false;
    }

    // What is decided from the head alone, before any body is read: the name the request was sent
    // to, and the publishable key of every API call. Realtime upgrades pass here too, before they
    // are handed over.
    std::optional<EarlyAnswer> check_head(const HttpHead& head) const {
        // The host is checked before anything else, so an unknown name is refused for pages and
        // preflights as well as for API calls.
        switch (host_verdict(head.header("Host"), config)) {
        case HostVerdict::Missing:
            return host_refusal(400, "A Host header is required");
        case HostVerdict::Foreign:
            return host_refusal(421, "This server does not answer to that host name");
        case HostVerdict::Known:
            break;
        }
        std::string path = head.path();
        bool api = path.starts_with("/rest/") || path.starts_with("/auth/");
        // The browser opens these as pages and cannot add a header to them. auth_route exempts the
        // same two paths by their part after /auth/v1, so the two lists must agree.
        bool navigation = path == "/auth/v1/authorize" || path == "/auth/v1/authorize/dev";
        // A CORS preflight names the headers to come but does not carry their values, so no key
        // can be asked of it.
        if (head.method == "OPTIONS" || !api || navigation)
            return std::nullopt;
        auto key = head.header("apikey");
        if (!key || key->empty())
            key = query_key(head.query());
        if (key && !key->empty() && same_secret(*key, config.secrets.publishable_key))
            return std::nullopt;
        Response refused = key_refusal(key && !key->empty());
        EarlyAnswer answer{
            refused.status, refused.body, {{"Content-Type", "application/json; charset=utf-8"}}};
        // This answer is made before the library's routing, so cross-origin and clock headers are
        // added here rather than by the post-routing handler. Without the first, a page from
        // another origin could not read the 401.
        answer.headers.emplace_back("Access-Control-Allow-Origin", "*");
        answer.headers.emplace_back("Access-Control-Expose-Headers", kExposedHeaders);
        answer.headers.emplace_back("X-Server-Time", server_time_ms());
        return answer;
    }

    static Response key_refusal(bool given) {
        if (!given) {
            return json_response(401, {{"message", "No API key found in request"},
                                       {"hint", "No `apikey` request header or url param was found."}});
        }
        return json_response(401, {{"message", "Invalid API key"},
                                   {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
    }

    void routes() {
        server.set_body_limit(config.max_body_bytes);
        server.set_head_check([this](const HttpHead& head) { return check_head(head); });
        // Turns Nagle's algorithm off, so a small answer is not held back waiting for an
        // acknowledgement.
        server.set_tcp_nodelay(true);

        // Returning Handled ends the routing with the answer as it stands; Unhandled lets the
        // routes be tried. The post-routing handler runs after either.
        server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            // The library would inflate an encoded body before the size limit could see it: a
            // small compressed body can stand for gigabytes. No client of this server sends one.
            if (encoded(req)) {
                send(res, json_response(415, {{"code", "PGRST102"},
                                              {"details", nullptr},
                                              {"hint", "Send the body without Content-Encoding."},
                                              {"message", "Content-Encoding " +
                                                              req.get_header_value("Content-Encoding") +
                                                              " is not accepted"}}));
                res.set_header("Connection", "close");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (req.method != "OPTIONS" || !cross_origin_path(req.path))
                return httplib::Server::HandlerResponse::Unhandled;
            // A preflight's answer has no body. Its Access-Control-Allow-Origin comes from the
            // post-routing handler; without that header the browser would not send the real call.
            res.status = 204;
            res.set_header("Access-Control-Allow-Methods", "GET, POST, PATCH, PUT, DELETE, OPTIONS");
            // Echoes the names asked for, so a new client header needs no change here.
            res.set_header("Access-Control-Allow-Headers",
                           req.get_header_value("Access-Control-Request-Headers"));
            // In seconds: 24 * 60 * 60, one day for which a browser may reuse this answer.
            res.set_header("Access-Control-Max-Age", "86400");
            return httplib::Server::HandlerResponse::Handled;
        });
        // Runs for errors and preflights too, not only for answers made by a route.
        server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Date", http_date());
            res.set_header("X-Server-Time", server_time_ms());
            if (!cross_origin_path(req.path))
                return;
            res.set_header("Access-Control-Allow-Origin", "*");
            res.set_header("Access-Control-Expose-Headers", kExposedHeaders);
        });

        auto rest_route = [this](const httplib::Request& req, httplib::Response& res) {
            if (key_refused(req, res))
                return;
            RawRequest raw;
            raw.method = req.method;
            // The captured group: /rest/v1/items gives "items". The pattern must match the whole
            // path, so a name with a dot or a further slash reaches no route here.
            raw.table = req.matches[1];
            raw.params = ordered_params(req);
            raw.prefer = req.get_header_value("Prefer");
            raw.accept = req.get_header_value("Accept");
            // Content-Profile decides whenever it is present, even if empty; Accept-Profile is
            // read only without it.
            raw.profile = req.has_header("Content-Profile") ? req.get_header_value("Content-Profile")
                                                            : req.get_header_value("Accept-Profile");
            raw.body = req.body;
            send(res, rest.handle(raw, req.get_header_value("Authorization")));
        };
        const char* table = R"(/rest/v1/([A-Za-z0-9_]+))";
        server.Get(table, rest_route);
        server.Post(table, rest_route);
        server.Patch(table, rest_route);
        server.Delete(table, rest_route);

        auto auth_route = [this](const httplib::Request& req, httplib::Response& res) {
            // The captured part keeps its leading slash: /auth/v1/token gives "/token".
            std::string path = req.matches[1];
            bool navigation = path == "/authorize" || path == "/authorize/dev";
            if (!navigation && key_refused(req, res))
                return;
            // Filled by position, so the order must follow AuthRequest's fields.
            AuthRequest request{req.method,
                                path,
                                {req.params.begin(), req.params.end()},
                                req.get_header_value("Authorization"),
                                req.body,
                                req.get_header_value("Origin"),
                                req.get_header_value("Host"),
                                req.remote_addr};
            Response answer = auth.handle(request);
            if (req.has_header("X-Supabase-Api-Version"))
                answer.headers["X-Supabase-Api-Version"] = "2024-01-01";
            send(res, std::move(answer));
        };
        const char* auth_path = R"(/auth/v1(/[A-Za-z0-9_/]*))";
        server.Get(auth_path, auth_route);
        server.Post(auth_path, auth_route);

        server.set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
                // The exception's own text is not sent; the client sees this fixed body.
                send(res, json_response(500, {{"code", "XX000"},
                                              {"message", "internal server error"},
                                              {"details", nullptr},
                                              {"hint", nullptr}}));
            });
        // Paths only: queries can hold user ids and addresses.
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            // Looked up for each request; any value turns the log on, even an empty one.
            if (std::getenv("TARVELA_SERVER_LOG"))
                std::clog << req.method << ' ' << req.path << ' ' << res.status << '\n';
        });
    }
};

HttpServer::HttpServer(const ServerConfig& config, RestHandler& rest, AuthHandler& auth)
    : impl_(std::make_unique<Impl>(config, rest, auth)) {}

HttpServer::~HttpServer() = default;

// Registers one GET route per path of the page. Each route's callback holds a share of the page,
// which therefore lives at least as long as the routes do.
void HttpServer::serve_page(const std::shared_ptr<const StaticPage>& page) {
    for (const auto& path : page->paths()) {
        std::string pattern;
        // The library reads the pattern as a regular expression, so everything but letters, digits
        // and slashes is escaped: /app.js becomes /app\.js and does not match /appxjs.
        for (char c : path)
            pattern += std::isalnum(static_cast<unsigned char>(c)) || c == '/' ? std::string(1, c)
                                                                               : std::string("\\") + c;
        impl_->server.Get(pattern, [page](const httplib::Request& req, httplib::Response& res) {
            PageAnswer answer = page->answer(req.path, req.get_header_value("If-None-Match"),
                                             req.get_header_value("Accept-Encoding"));
            res.status = answer.status;
            for (const auto& [name, value] : answer.headers)
                res.set_header(name, value);
            if (!answer.body)
                return;
            // Sent as it was compressed at start: the library compresses only what it is given whole.
            const std::string* body = answer.body;
            // The provider is called after this callback has returned and answer is gone, so body
            // must point to memory that outlives both; the share of the page held by the route
            // keeps the page's own strings in place.
            res.set_content_provider(body->size(), answer.type,
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return sink.write(body->data() + offset, length);
                                     });
        });
    }
}

// ready runs once the port is bound and before connections are served, so it can announce that the
// port is taken. A failed bind returns false without calling it.
bool HttpServer::listen(const std::function<void()>& ready) {
    if (!impl_->server.bind(impl_->config.host, impl_->config.port))
        return false;
    if (ready)
        ready();
    return impl_->server.listen_after_bind();
}

void HttpServer::hand_over(std::function<bool(std::string_view)> takes,
                           std::function<void(int, std::string)> handover) {
    // The request line as it was sent, which is what `takes` reads.
    impl_->server.set_hand_off(
        [takes = std::move(takes)](const HttpHead& head) {
            // Rebuilt from the parsed parts with single spaces, which is exact because parse_head
            // refuses a request line with any other spacing.
            return takes(head.method + " " + head.target + " " + head.version);
        },
        [handover = std::move(handover)](int fd, const HttpHead&, std::string received) {
            // received is moved along, since the bytes read so far are needed only by the taker.
            handover(fd, std::move(received));
        });
}

void HttpServer::stop() {
    impl_->server.shut();
}

} // namespace tarvela
