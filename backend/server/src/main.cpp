// tarvela-server: the local sync server. It speaks, for Tarvela's calls, the auth and REST API of
// the hosted backend, over a PostgreSQL cluster holding the same schema.

#include "auth_handler.hpp"
#include "config.hpp"
#include "db.hpp"
#include "http_server.hpp"
#include "migrate.hpp"
#include "rest_handler.hpp"

#include <csignal>
#include <iostream>
#include <thread>

using namespace tarvela;

namespace {

const char* kUsage = R"(usage: tarvela-server <command> [options]
  serve     migrate the database, then answer requests until stopped
  migrate   apply the schema migrations the database has not recorded yet
  key       print the publishable key of the data folder
  confirm   confirm an account by its e-mail address: confirm EMAIL
options:
  --data-dir DIR        the server's folder (secrets live here)          (required)
  --db-socket DIR       the PostgreSQL cluster's Unix socket folder       (serve, migrate, confirm)
  --db-port N           the cluster's port number                        (5432)
  --port N              the HTTP port                                     (54321)
  --listen ADDRESS      the address to listen on; anything but loopback only behind a proxy
                        that terminates TLS                               (127.0.0.1)
  --page DIR            serve the built web page of DIR at "/"
  --public-url URL      the address browsers reach the server at, when a proxy stands in front
                        (the page in --page was built against it)         (http://ADDRESS:PORT)
  --max-rows N          the most rows one read returns, at every level    (1000)
  --confirm-signups     new accounts must be confirmed before signing in
  --dev-google-sign-in  offer a development page in place of Google sign-in that signs in any
                        address it is given, without a password (never on a real server)
  --allow-redirect URL  one more allowed return address for provider sign-in (repeatable)
  --pool N              database connections for requests                (8)
  --pool-wait MS        how long a request waits for a free connection   (10000)
  --statement-timeout MS  the longest one database statement may run     (8000)
  --failed-sign-ins-per-address N  wrong passwords for one address, per hour       (30)
  --failed-sign-ins-per-client N   wrong passwords from one client address, per hour (360)
  --sign-ups-per-client N          sign-ups from one client address, per hour       (360)
  --schema-dir DIR      the migrations folder
)";

struct Options {
    std::string command;
    std::vector<std::string> args;
    ServerConfig config;
};

bool parse(int argc, char** argv, Options& out) {
    if (argc < 2 || std::string(argv[1]) == "--help")
        return false;
    out.command = argv[1];
    out.config.schema_dir = TARVELA_SCHEMA_DIR;
    out.config.allowed_redirects = {"tarvela://localhost/**", "http://127.0.0.1:*/**",
                                    "http://localhost:*/**"};
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help")
            return false;
        if (a == "--data-dir")
            out.config.data_dir = value();
        else if (a == "--db-socket")
            out.config.db_socket_dir = value();
        else if (a == "--db-port")
            out.config.db_port = std::stoi(value());
        else if (a == "--port")
            out.config.port = std::stoi(value());
        else if (a == "--listen")
            out.config.host = value();
        else if (a == "--page")
            out.config.page_dir = value();
        else if (a == "--public-url")
            out.config.public_address = value();
        else if (a == "--max-rows")
            out.config.max_rows = std::stoll(value());
        else if (a == "--confirm-signups")
            out.config.auto_confirm = false;
        else if (a == "--dev-google-sign-in")
            out.config.dev_google_sign_in = true;
        else if (a == "--allow-redirect")
            out.config.allowed_redirects.push_back(value());
        else if (a == "--pool")
            out.config.pool_size = std::stoul(value());
        else if (a == "--pool-wait")
            out.config.pool_wait = std::chrono::milliseconds(std::stoll(value()));
        else if (a == "--statement-timeout")
            out.config.statement_timeout = std::chrono::milliseconds(std::stoll(value()));
        else if (a == "--failed-sign-ins-per-address")
            out.config.auth_limits.failed_sign_ins_per_address = std::stod(value());
        else if (a == "--failed-sign-ins-per-client")
            out.config.auth_limits.failed_sign_ins_per_client = std::stod(value());
        else if (a == "--sign-ups-per-client")
            out.config.auth_limits.sign_ups_per_client = std::stod(value());
        else if (a == "--schema-dir")
            out.config.schema_dir = value();
        else if (a.starts_with("--"))
            throw std::invalid_argument("unknown option " + a);
        else
            out.args.push_back(a);
    }
    if (out.config.data_dir.empty())
        throw std::invalid_argument("--data-dir is required");
    bool loopback = out.config.host == "127.0.0.1" || out.config.host == "::1" || out.config.host == "localhost";
    if (out.config.dev_google_sign_in && (!loopback || !out.config.public_address.empty()))
        throw std::invalid_argument("--dev-google-sign-in signs in anyone: only on loopback, without --public-url");
    if (!out.config.public_address.empty())
        out.config.allowed_redirects.push_back(out.config.public_address + "/**");
    return true;
}

int serve(ServerConfig& config) {
    for (const auto& name : migrate(config.conninfo("postgres"), config.schema_dir)) {
        std::cout << "applied migration " << name << std::endl;
    }
    Pool rest_pool(config.request_conninfo("authenticator"), config.pool_size, config.pool_wait);
    Pool auth_pool(config.request_conninfo("supabase_auth_admin"), 4, config.pool_wait);
    RestHandler rest(config, rest_pool);
    AuthHandler auth(config, auth_pool);
    HttpServer server(config, rest, auth);
    if (!config.page_dir.empty())
        server.serve_page(std::make_shared<StaticPage>(StaticPage::load(config.page_dir, config.browser_url())));

    // Signals are taken by one thread, which stops the server; the others never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    waiter.detach();

    bool ok = server.listen([&] {
        std::cout << "tarvela-server listening on " << config.public_url() << std::endl;
        std::cout << "publishable key " << config.secrets.publishable_key << std::endl;
        if (!config.page_dir.empty())
            std::cout << "the page at " << config.browser_url() << "/" << std::endl;
        if (config.dev_google_sign_in) {
            std::cout << "development Google sign-in is on: its page signs in any address it is given, "
                         "without a password"
                      << std::endl;
        }
    });
    if (!ok) {
        std::cerr << "tarvela-server: cannot listen on " << config.public_url() << std::endl;
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        if (!parse(argc, argv, options)) {
            std::cerr << kUsage;
            return 2;
        }
        ServerConfig& config = options.config;
        config.secrets = load_or_create_secrets(config.data_dir);
        if (options.command == "key") {
            std::cout << config.secrets.publishable_key << std::endl;
            return 0;
        }
        if (config.db_socket_dir.empty())
            throw std::invalid_argument("--db-socket is required");
        if (options.command == "migrate") {
            for (const auto& name : migrate(config.conninfo("postgres"), config.schema_dir)) {
                std::cout << "applied migration " << name << std::endl;
            }
            return 0;
        }
        if (options.command == "confirm" && options.args.size() == 1) {
            Pool pool(config.conninfo("supabase_auth_admin"), 1);
            AuthHandler auth(config, pool);
            bool done = auth.confirm(options.args[0]);
            std::cout << (done ? "confirmed " : "no account for ") << options.args[0] << std::endl;
            return done ? 0 : 1;
        }
        if (options.command == "serve")
            return serve(config);
        std::cerr << kUsage;
        return 2;
    } catch (const PgError& e) {
        std::cerr << "tarvela-server: database: " << e.message << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "tarvela-server: " << e.what() << std::endl;
        return 1;
    }
}
