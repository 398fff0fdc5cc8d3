// tarvela-server: the local sync server. It speaks, for Tarvela's calls, the auth and REST API of
// the hosted backend, over a PostgreSQL cluster holding the same schema.

#include "auth_handler.hpp"
#include "config.hpp"
#include "db.hpp"
#include "http_server.hpp"
#include "migrate.hpp"
#include "realtime_server.hpp"
#include "rest_handler.hpp"
#include "server_names.hpp"

#include <csignal>
#include <iostream>
#include <thread>

using namespace tarvela;

namespace {

// Printed to standard error when the arguments ask for help or fit no command. The defaults in
// parentheses are only text: parse sets no numbers of its own, so the values in force are those
// ServerConfig and RealtimeLimits start with, and a change there must be repeated here.
const char* kUsage = R"(usage: tarvela-server <command> [options]
  serve     migrate the database, then answer requests until stopped
  migrate   apply the schema migrations the database has not recorded yet
  key       print the publishable key of the data folder
  confirm   confirm an account by its e-mail address: confirm EMAIL
options:
  --data-dir DIR        the server's folder (secrets live here)          (required)
  --secrets-file FILE   the publishable key and token secret shared by several servers, a
                        private JSON file {"publishable_key", "jwt_secret"}; the environment's
                        TARVELA_PUBLISHABLE_KEY and TARVELA_JWT_SECRET come before it
  --db-socket DIR       the PostgreSQL cluster's Unix socket folder       (serve, migrate, confirm)
  --db-port N           the cluster's port number                        (5432)
  --db-hosts H,H,...    in place of --db-socket: the database nodes over TCP; connections go to
                        whichever is the primary (passwords from PGPASSFILE or ~/.pgpass)
  --db-ports P,P,...    their ports, in the same order (one for all)
  --port N              the HTTP port                                     (54321)
  --listen ADDRESS      the address to listen on; anything but loopback only behind a proxy
                        that terminates TLS                               (127.0.0.1)
  --page DIR            serve the built web page of DIR at "/"
  --public-url URL      the address browsers reach the server at, when a proxy stands in front
                        (the page in --page was built against it)         (http://ADDRESS:PORT)
  --max-rows N          the most rows one read returns, at every level    (1000)
  --confirm-signups     new accounts must be confirmed before signing in
  --dev-google-sign-in  offer a development page in place of Google sign-in that signs in any
                        address it is given, without a password (never on a real server: only on
                        loopback, without --public-url or another machine's --allow-host)
  --allow-redirect URL  one more allowed return address for provider sign-in (repeatable)
  --pool N              database connections for requests (each user takes at most a quarter) (8)
  --auth-pool N         the most database connections for sign-in        (4)
  --max-answer-bytes N  the largest answer a read may have, in bytes     (67108864)
  --pool-wait MS        how long a request waits for a free connection   (10000)
  --statement-timeout MS  the longest one database statement may run     (8000)
  --failed-sign-ins-per-address N  wrong passwords for one address from one client, per hour (30)
  --failed-sign-ins-per-client N   wrong passwords from one client address, per hour (360)
  --sign-ups-per-client N          sign-ups from one client address, per hour       (360)
  --sign-ins-per-account N         right passwords for one account, per hour        (60)
  --refreshes-per-session N        token refreshes of one session, per hour         (120)
  --allow-host NAME     one more name the server answers to in the Host header (repeatable;
                        127.0.0.1, localhost and [::1] with the port always are)
  --schema-dir DIR      the migrations folder
  --realtime-heartbeat-timeout MS  close a realtime socket silent this long       (60000)
  --realtime-join-timeout MS       close a realtime socket that has joined no channel
                                   after this long                                (5000)
  --realtime-unjoined-per-address N  realtime sockets not joined yet from one client address (1000)
)";

// What the command line yields. `args` holds the words that are neither options nor their values,
// such as the address for confirm. The secrets inside `config` are not filled by parse; main does
// that afterwards.
struct Options {
    std::string command;
    std::vector<std::string> args;
    std::filesystem::path secrets_file;
    ServerConfig config;
    realtime::RealtimeLimits realtime;
};

// Returns false when the usage text should be shown, and throws when an option is unknown, lacks
// its value or breaks a rule below. main turns the first into exit code 2 and the second into 1.
// std::stoi and its relatives throw as well when a value does not start with a number.
bool parse(int argc, char** argv, Options& out) {
    if (argc < 2 || std::string(argv[1]) == "--help")
        return false;
    // Taken as it is; main compares it with the known commands only after the options and secrets
    // are in order. A misspelt command without --data-dir is therefore answered with the complaint
    // about --data-dir.
    out.command = argv[1];
    out.config.schema_dir = TARVELA_SCHEMA_DIR;
    // The starting list of return addresses; --allow-redirect and --public-url add to it and do
    // not replace it.
    out.config.allowed_redirects = {"tarvela://localhost/**", "http://127.0.0.1:*/**",
                                    "http://localhost:*/**"};
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves `i` onto it, so the loop does not read it again as an
        // option. For "serve --port 8080", `i` is 2 at --port, value() returns argv[3] and leaves
        // `i` at 3, and the loop goes on at 4. It must be called once per option that has a value,
        // and not at all for plain switches.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help")
            return false;
        // A new option belongs above the test for a leading "--" at the end of this chain, which
        // refuses whatever no earlier branch has matched. Only words without that prefix reach
        // `args`. An option given twice keeps its last value, except the repeatable ones, which
        // append.
        if (a == "--data-dir")
            out.config.data_dir = value();
        else if (a == "--db-socket")
            out.config.db_socket_dir = value();
        else if (a == "--db-port")
            out.config.db_port = std::stoi(value());
        else if (a == "--db-hosts")
            out.config.db_hosts = value();
        else if (a == "--db-ports")
            out.config.db_ports = value();
        else if (a == "--secrets-file")
            out.secrets_file = value();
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
        else if (a == "--auth-pool")
            out.config.auth_pool_size = std::stoul(value());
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
        else if (a == "--sign-ins-per-account")
            out.config.auth_limits.sign_ins_per_account = std::stod(value());
        else if (a == "--refreshes-per-session")
            out.config.auth_limits.refreshes_per_session = std::stod(value());
        else if (a == "--max-answer-bytes")
            out.config.max_answer_bytes = std::stoull(value());
        else if (a == "--allow-host")
            out.config.allowed_hosts.push_back(value());
        else if (a == "--realtime-heartbeat-timeout")
            out.realtime.heartbeat_timeout = std::chrono::milliseconds(std::stoll(value()));
        else if (a == "--realtime-join-timeout")
            out.realtime.join_time = std::chrono::milliseconds(std::stoll(value()));
        else if (a == "--realtime-unjoined-per-address")
            out.realtime.unjoined_per_address = std::stoul(value());
        else if (a == "--schema-dir")
            out.config.schema_dir = value();
        else if (a.starts_with("--"))
            throw std::invalid_argument("unknown option " + a);
        else
            out.args.push_back(a);
    }
    // The checks start only after the loop because options may come in any order, and several
    // rules compare one option with another.
    if (out.config.data_dir.empty())
        throw std::invalid_argument("--data-dir is required");
    const auto& c = out.config;
    // A pool of zero would leave its requests no connection to work with. The two sizes are
    // limited by their sum, since one server process opens both pools.
    if (c.pool_size < 1 || c.auth_pool_size < 1 || c.pool_size + c.auth_pool_size > kMaxConnectionsPerServer)
        throw std::invalid_argument("--pool and --auth-pool must each be at least 1 and together at most " +
                                    std::to_string(kMaxConnectionsPerServer));
    if (!c.db_hosts.empty() && c.db_ports.empty())
        throw std::invalid_argument("--db-hosts needs --db-ports");
    // Each of the two options says where the cluster is, so giving both would leave it open which
    // one is meant.
    if (!c.db_hosts.empty() && !c.db_socket_dir.empty())
        throw std::invalid_argument("give --db-socket or --db-hosts, not both");
    if (out.realtime.join_time.count() < 1 || out.realtime.unjoined_per_address < 1)
        throw std::invalid_argument(
            "--realtime-join-timeout and --realtime-unjoined-per-address must each be at least 1");
    // Needs the finished configuration, as the refusal depends on other options such as
    // --public-url and --allow-host. It also runs before the public host is added to allowed_hosts
    // below, so it sees the list without that name.
    if (auto refusal = dev_sign_in_refusal(out.config))
        throw std::invalid_argument(*refusal);
    if (!out.config.public_address.empty()) {
        out.config.allowed_redirects.push_back(out.config.public_address + "/**");
        // Browsers reach the server by that name, which the Host header then carries.
        auto scheme = out.config.public_address.find("://");
        if (scheme == std::string::npos)
            throw std::invalid_argument("--public-url must be an address such as https://shop.example");
        std::string authority = out.config.public_address.substr(scheme + 3);
        out.config.allowed_hosts.push_back(authority.substr(0, authority.find('/')));
    }
    return true;
}

// The secrets several servers share (environment, then file), or else the data folder's own.
Secrets secrets_for(const Options& options) {
    if (auto shared = secrets_from_environment())
        return *shared;
    if (!options.secrets_file.empty())
        return load_secrets_file(options.secrets_file);
    return load_or_create_secrets(options.config.data_dir);
}

// Brings the server up in dependency order and blocks until it is stopped; the result is the
// process's exit code. The handlers are given the pools and the HTTP server the handlers, so the
// declarations must stay in this order: locals are destroyed in reverse, and each user goes before
// what it uses.
int serve(ServerConfig& config, const realtime::RealtimeLimits& realtime_limits) {
    // Migrations run with the postgres role, before any pool exists and before the port is bound.
    // If one fails, the exception leaves serve, and no request is answered from an outdated
    // schema.
    for (const auto& name : migrate(config.conninfo("postgres"), config.schema_dir)) {
        std::cout << "applied migration " << name << std::endl;
    }
    // A statement ends at its time-out; a commit left waiting for a standby is cancelled a little
    // later, and then not reported as done.
    auto answer_limit = config.statement_timeout + std::chrono::seconds(2);
    // REST and sign-in have separate pools with separate database roles, so a rush of reads that
    // takes up the first leaves connections for signing in.
    Pool rest_pool(config.request_conninfo("authenticator"), config.pool_size, config.pool_wait,
                   answer_limit);
    Pool auth_pool(config.request_conninfo("supabase_auth_admin"), config.auth_pool_size, config.pool_wait,
                   answer_limit);
    RestHandler rest(config, rest_pool);
    AuthHandler auth(config, auth_pool);
    // The leading space in the appended text separates it from the last setting of the connection
    // string; without it the two would run together.
    realtime::RealtimeServer live(
        {config.secrets.publishable_key, config.secrets.jwt_secret}, realtime_limits,
        config.request_conninfo("authenticator") + " application_name=tarvela-realtime");
    HttpServer server(config, rest, auth);
    // Set before listen, so that the first connection is already sorted. The bytes in `received`
    // have been read off the socket and cannot be read again, which is why they travel with the
    // descriptor. The lambda holds `live` by reference, which works because `live` is declared
    // before `server` and outlives it.
    server.hand_over(realtime::is_realtime_request,
                     [&live](int fd, std::string received) { live.adopt(fd, std::move(received)); });
    // Started before the port is bound, so a socket handed over by the very first request finds
    // the realtime side running.
    live.start();
    if (!config.page_dir.empty())
        server.serve_page(
            std::make_shared<StaticPage>(StaticPage::load(config.page_dir, config.browser_url())));

    // Signals are taken by one thread, which stops the server; the others never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // sigwait needs the signals blocked in the thread that calls it, and a new thread inherits the
    // mask of its creator, so this must come before the waiter is made.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        // Makes the blocking listen below return, after which serve ends in the normal way instead
        // of the process being killed by the signal.
        server.stop();
    });
    // Not joined, because when listen fails no signal may ever come, and a join would then wait
    // without end.
    waiter.detach();

    // Blocks here for the server's lifetime. The lines are printed from the callback, once the
    // port is bound, and std::endl flushes each one, so a program reading the output can take the
    // first as the sign that connections are accepted.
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

// Exit codes: 0 for success, 1 for a failure, including a port that cannot be bound or an address
// without an account, and 2 when the usage text is shown.
int main(int argc, char** argv) {
    Options options;
    try {
        if (!parse(argc, argv, options)) {
            std::cerr << kUsage;
            return 2;
        }
        ServerConfig& config = options.config;
        // Done before the command is looked at, since key prints from the secrets and serve passes
        // them to its handlers.
        config.secrets = secrets_for(options);
        if (options.command == "key") {
            std::cout << config.secrets.publishable_key << std::endl;
            return 0;
        }
        // Placed after key, which needs no database, and before the commands that connect to one.
        if (config.db_socket_dir.empty() && config.db_hosts.empty())
            throw std::invalid_argument("--db-socket or --db-hosts is required");
        if (options.command == "migrate") {
            for (const auto& name : migrate(config.conninfo("postgres"), config.schema_dir)) {
                std::cout << "applied migration " << name << std::endl;
            }
            return 0;
        }
        // Any number of addresses other than one fails this test and ends at the usage text below.
        if (options.command == "confirm" && options.args.size() == 1) {
            // One connection is enough, as this command makes a single call and exits.
            Pool pool(config.conninfo("supabase_auth_admin"), 1);
            AuthHandler auth(config, pool);
            bool done = auth.confirm(options.args[0]);
            std::cout << (done ? "confirmed " : "no account for ") << options.args[0] << std::endl;
            return done ? 0 : 1;
        }
        if (options.command == "serve")
            return serve(config, options.realtime);
        std::cerr << kUsage;
        return 2;
    } catch (const PgError& e) {
        // PgError has a handler of its own, ahead of the general one, so that its message is
        // printed with the word "database" before it.
        std::cerr << "tarvela-server: database: " << e.message << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "tarvela-server: " << e.what() << std::endl;
        return 1;
    }
}
