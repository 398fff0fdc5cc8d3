/*
 * Serves the realtime websockets on one thread that runs a single io_context. adopt() hands over a
 * connected socket with the bytes already read from it; a Peer checks the request, takes a slot,
 * upgrades, then feeds each text frame to its Session and writes out what the session answers.
 * Heads come from the poller's own thread and are posted to the io_context, where the HeadBook
 * tells which sockets follow them. Because peers, book and slots are touched only there once the
 * thread runs, they need no lock. stop() ends the poller first, then closes the sockets and joins
 * the thread.
 */
#include "realtime_server.hpp"

#include "jwt.hpp"
#include "realtime_heads.hpp"
#include "realtime_poller.hpp"
#include "realtime_session.hpp"
#include "realtime_slots.hpp"
#include "same_secret.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <optional>
#include <unordered_map>

namespace tarvela::realtime {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// is_realtime_request() spells the same path out in its own literal, so the two must change
// together.
constexpr std::string_view kPath = "/realtime/v1/websocket";

// Turns '+' into a space and "%20" into one too. A '%' without two hex digits after it is kept as
// it stands, so "5%" and "%zz" come out unchanged and stoi never sees a bad digit.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of `name` in the query of `target`, decoded; empty when it is not there.
std::string query_value(std::string_view target, std::string_view name) {
    auto question = target.find('?');
    if (question == std::string_view::npos)
        return {};
    auto query = target.substr(question + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        auto eq = pair.find('=');
        // The first pair with the name wins, and names are compared undecoded. A name without '='
        // gives an empty value, which callers can't tell from a missing one.
        if (pair.substr(0, eq) == name)
            return eq == std::string_view::npos ? std::string() : percent_decoded(pair.substr(eq + 1));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

// ISO 8601 in UTC with milliseconds, as the hosted service writes commit times.
std::string utc_now() {
    // Seconds and milliseconds are taken from one reading of the clock, so they belong to the same
    // instant. The fraction is padded to three digits: 7 ms is written ".007Z".
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[40];
    std::size_t n = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &tm);
    std::snprintf(text + n, sizeof(text) - n, ".%03dZ", static_cast<int>(ms));
    return text;
}

// The HTTP answer for a request turned away before the upgrade.
struct Refused {
    http::status status;
    nlohmann::json body;
};

} // namespace

bool is_realtime_request(std::string_view head) {
    constexpr std::string_view line = "GET /realtime/v1/websocket";
    if (!head.starts_with(line) || head.size() == line.size())
        return false;
    // The path must end here: "/realtime/v1/websocket?vsn=2.0.0" matches,
    // "/realtime/v1/websockets" does not.
    char next = head[line.size()];
    return next == '?' || next == ' ';
}

class Peer;

// Member order matters. `limits` comes before `slots` and `poller`, which are built from it. The
// poller comes last and so is destroyed first, which joins its thread while the io_context its
// handlers post to still exists.
struct RealtimeServer::Impl {
    Keys keys;
    RealtimeLimits limits;
    SocketSlots slots{limits};
    net::io_context io{1};
    // Keeps io.run() from returning while nothing is pending; stop() resets it so that the thread
    // can end.
    net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
    net::steady_timer ticker{io};
    std::thread thread;
    bool stopping = false;
    HeadBook book;
    std::unordered_map<PeerId, std::shared_ptr<Peer>> peers;  // the sockets past their handshake
    std::unordered_map<PeerId, std::weak_ptr<Peer>> admitted; // every socket holding a slot
    PeerId next_id = 1;
    HeadPoller poller;

    Impl(Keys k, RealtimeLimits l, std::string conninfo)
        : keys(std::move(k)), limits(l), poller(std::move(conninfo), limits.head_poll, handlers()) {}

    HeadPoller::Handlers handlers();
    void tick();
    void push(const Head& head);
    void following(PeerId id, const std::set<std::string>& owners);
    void forget(PeerId id);
    // Closes a socket at once, when it is still open.
    void close(PeerId id);
    // Lets the held sockets speak whose heads are all known now, or (`overdue`) that waited their
    // longest.
    void release(bool overdue);
};

// One realtime socket: the upgrade, then reading frames into its session and writing what the
// session answers, one write at a time.
class Peer : public std::enable_shared_from_this<Peer> {
  public:
    Peer(RealtimeServer::Impl& server, tcp::socket socket, std::string address)
        : server_(server), id_(server.next_id++), address_(std::move(address)), ws_(std::move(socket)) {}

    // Expects the whole request head in `received`: nothing more is read from the socket before
    // the answer. The slot is taken only after check() passes, so a refused request never uses
    // one.
    void begin(std::string received) {
        received_ = std::move(received);
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        beast::error_code ec;
        auto used = parser_->put(net::buffer(received_), ec);
        if (ec || !parser_->is_done())
            return refuse({http::status::bad_request, {{"message", "Malformed upgrade request"}}});
        // Bytes after the head would be lost, since only the parsed request goes to the websocket
        // stream, so such a client is refused.
        if (used != received_.size())
            return refuse(
                {http::status::bad_request, {{"message", "Data came before the upgrade was answered"}}});
        if (auto refused = check(parser_->get()))
            return refuse(*refused);
        auto admission = server_.slots.admit(id_, address_, Clock::now());
        if (admission.refused_status)
            return refuse(
                {static_cast<http::status>(*admission.refused_status), {{"message", admission.message}}});
        server_.admitted.emplace(id_, weak_from_this());
        for (PeerId evicted : admission.evicted)
            server_.close(evicted);
        // Ten seconds for the opening and closing handshakes, with no idle timeout and no pings
        // from Beast: silent clients are left to the session's own deadlines in tick().
        ws_.set_option(
            websocket::stream_base::timeout{std::chrono::seconds(10), websocket::stream_base::none(), false});
        ws_.read_message_max(server_.limits.max_frame_bytes);
        ws_.auto_fragment(false);
        ws_.async_accept(parser_->get(),
                         [self = shared_from_this()](beast::error_code ec) { self->accepted(ec); });
    }

    // A step of the session: its frames go out in order, then the close it asks for.
    //
    // A join is answered only once its user's head is known: the client pulls when it hears it
    // has joined, and every head after the one known is pushed, so no change can fall between
    // the two. While the head is read, everything the socket would send waits.
    void apply(Output& out) {
        // send() may drop the peer when its queue is over the limit. The gone_ check below then
        // keeps a forgotten socket from being entered as a follower again.
        for (auto& frame : out.frames)
            send(std::move(frame));
        if (out.close && !closing_)
            closing_ = std::move(out.close);
        if (!gone_) {
            server_.following(id_, session_->owners());
            // The time is set only when the hold begins, so further frames from the client do not
            // lengthen the wait.
            if (!held_ && !heads_known()) {
                held_ = true;
                held_since_ = Clock::now();
            }
        }
        flush();
    }

    // Sends what waited, when the heads are known now or the socket waited its longest (the
    // database out of reach: a head first read later is pushed, whatever it is).
    void release(bool overdue) {
        if (!held_ || gone_)
            return;
        if (!heads_known() && !(overdue && Clock::now() - held_since_ >= server_.limits.join_hold))
            return;
        held_ = false;
        flush();
    }

    Session& session() { return *session_; }

    // Ends the socket at once, without a closing handshake.
    void drop() {
        if (gone_)
            return;
        // Set before anything else, because operations cut off by the close finish with an error
        // and call drop() again; those calls return above.
        gone_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close(ignored);
        server_.forget(id_);
    }

  private:
    // True for a session with no owners, so a socket that follows no one is never held.
    bool heads_known() const {
        return std::ranges::all_of(session_->owners(), [&](const auto& o) { return server_.book.knows(o); });
    }

    // Gives the refusal of the first test that fails, or nothing when the upgrade may go on. A key
    // in the query is used before one in the header.
    std::optional<Refused> check(const http::request<http::empty_body>& request) const {
        std::string_view target(request.target().data(), request.target().size());
        auto path = target.substr(0, target.find('?'));
        if (path != kPath)
            return Refused{http::status::not_found, {{"message", "no Route matched with those values"}}};
        std::string key = query_value(target, "apikey");
        if (key.empty() && request.count("apikey"))
            key = std::string(request["apikey"]);
        if (key.empty())
            return Refused{http::status::unauthorized,
                           {{"message", "No API key found in request"},
                            {"hint", "No `apikey` request header or url param was found."}}};
        if (!same_secret(key, server_.keys.publishable_key))
            return Refused{http::status::unauthorized,
                           {{"message", "Invalid API key"},
                            {"hint", "Double check your Supabase `anon` or `service_role` API key."}}};
        // A missing version is let through; "1.0.0" is refused.
        auto vsn = query_value(target, "vsn");
        if (!vsn.empty() && vsn != "2.0.0")
            return Refused{http::status::bad_request,
                           {{"message", "Only version 2.0.0 of the channel protocol is offered"}}};
        if (!websocket::is_upgrade(request))
            return Refused{http::status::upgrade_required, {{"message", "A WebSocket upgrade is required"}}};
        return std::nullopt;
    }

    void refuse(const Refused& refused) {
        // Shared with the handler, because the response must live until the write is done. It goes
        // to the plain socket, as no websocket handshake has taken place.
        auto response = std::make_shared<http::response<http::string_body>>(refused.status, 11);
        response->set(http::field::content_type, "application/json; charset=utf-8");
        response->set(http::field::access_control_allow_origin, "*");
        response->keep_alive(false);
        response->body() = refused.body.dump();
        response->prepare_payload();
        http::async_write(
            beast::get_lowest_layer(ws_), *response,
            [self = shared_from_this(), response](beast::error_code, std::size_t) { self->drop(); });
    }

    void accepted(beast::error_code ec) {
        parser_.reset();
        received_.clear();
        received_.shrink_to_fit();
        // An eviction or a stop may have closed the socket while the handshake was under way.
        if (ec || server_.stopping || gone_)
            return drop();
        // The session must exist before the peer enters `peers`: ticks and pushes call session()
        // on everyone in that map.
        session_.emplace(server_.keys, server_.limits, Clock::now());
        server_.peers.emplace(id_, shared_from_this());
        read();
    }

    void read() {
        ws_.async_read(buffer_,
                       [self = shared_from_this()](beast::error_code ec, std::size_t) { self->got(ec); });
    }

    void got(beast::error_code ec) {
        if (ec)
            return drop(); // closed by the client, too large a message, or the socket failed
        Output out;
        if (ws_.got_text()) {
            auto data = buffer_.cdata();
            std::string_view text(static_cast<const char*>(data.data()), data.size());
            session_->on_text(text, Clock::now(), unix_now(), out);
            // Reported again for every text frame while a channel is open, not only for the first
            // join.
            if (session_->channels() > 0)
                server_.slots.joined(id_);
        } else {
            session_->on_binary(out);
        }
        // async_read appends to the buffer, so what is left here would run into the next message.
        // `text` points into it and is not valid after this.
        buffer_.consume(buffer_.size());
        // A message far below the limit leaves a buffer of its size; a large one is given back.
        if (buffer_.capacity() > 4096)
            buffer_.shrink_to_fit();
        apply(out);
        // Once a close is asked for, no further frame is read.
        if (!closing_ && !gone_)
            read();
    }

    void send(std::string frame) {
        if (gone_)
            return;
        // Counts the frame being written and those held back too. With a limit of 1000 bytes and
        // 600 waiting, a frame of 500 makes 1100 and drops the socket.
        queued_ += frame.size();
        if (queued_ > server_.limits.send_queue_bytes)
            return drop(); // a reader this slow is gone or hostile
        outbox_.push_back(std::move(frame));
    }

    void flush() {
        // Beast allows one write at a time. wrote() calls back here, so the queue empties frame by
        // frame, and the close goes out only after the last one.
        if (writing_ || gone_ || held_)
            return;
        if (!outbox_.empty()) {
            writing_ = true;
            ws_.text(true);
            ws_.async_write(
                net::buffer(outbox_.front()),
                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->wrote(ec); });
            return;
        }
        if (closing_ && !close_sent_) {
            close_sent_ = true;
            // Stays set until the handler drops the socket, so nothing is written after the close.
            writing_ = true;
            websocket::close_reason reason(static_cast<websocket::close_code>(closing_->code),
                                           closing_->reason);
            ws_.async_close(reason, [self = shared_from_this()](beast::error_code) { self->drop(); });
        }
    }

    void wrote(beast::error_code ec) {
        writing_ = false;
        if (ec)
            return drop();
        queued_ -= outbox_.front().size();
        outbox_.pop_front();
        flush();
    }

    RealtimeServer::Impl& server_;
    PeerId id_;
    std::string address_; // the client's
    websocket::stream<tcp::socket> ws_;
    std::string received_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    beast::flat_buffer buffer_;
    // Empty until the upgrade is accepted.
    std::optional<Session> session_;
    std::deque<std::string> outbox_;
    // The bytes of all frames in outbox_; wrote() takes a frame's size off again.
    std::size_t queued_ = 0;
    bool writing_ = false;
    std::optional<Close> closing_;
    bool close_sent_ = false;
    bool gone_ = false;
    bool held_ = false;
    Clock::time_point held_since_;
};

// These run on the poller's thread. The two that carry heads post their work to the io thread,
// where the book and the peers may be touched; the third only logs.
HeadPoller::Handlers RealtimeServer::Impl::handlers() {
    return {
        [this](std::vector<std::string> owners, std::vector<Head> heads) {
            net::post(io, [this, owners = std::move(owners), heads = std::move(heads)] {
                // The book must learn the heads first, since release() asks it which sockets may
                // speak.
                book.baseline(owners, heads);
                release(false);
            });
        },
        [this](std::vector<Head> heads) {
            net::post(io, [this, heads = std::move(heads)] {
                for (const auto& moved : book.reread(heads))
                    push(moved);
                release(false);
            });
        },
        [](bool connected) {
            std::clog << (connected
                              ? "tarvela-server: realtime: reading heads\n"
                              : "tarvela-server: realtime: lost the database connection; connecting again\n");
        },
    };
}

void RealtimeServer::Impl::push(const Head& head) {
    auto timestamp = utc_now();
    for (PeerId id : book.followers(head.owner_id)) {
        auto peer = peers.find(id);
        if (peer == peers.end())
            continue;
        Output out;
        peer->second->session().on_head(head.owner_id, head.head, timestamp, out);
        peer->second->apply(out);
    }
}

// `owners` is the socket's whole new set, not an addition, so an empty one ends all its following.
// When nothing new is followed, the poller's follow() returns without waking its thread.
void RealtimeServer::Impl::following(PeerId id, const std::set<std::string>& owners) {
    auto change = book.set_following(id, owners);
    poller.follow(change.followed);
    poller.unfollow(change.unfollowed);
}

// Also reached from drop() for sockets refused before they got a slot, so every step here must
// accept an id it has never seen.
void RealtimeServer::Impl::forget(PeerId id) {
    following(id, {});
    peers.erase(id);
    admitted.erase(id);
    slots.gone(id);
}

void RealtimeServer::Impl::close(PeerId id) {
    auto found = admitted.find(id);
    if (found == admitted.end())
        return;
    // When the Peer is already destroyed, only its entries are left to clear.
    if (auto peer = found->second.lock())
        peer->drop();
    else
        forget(id);
}

void RealtimeServer::Impl::release(bool overdue) {
    std::vector<std::shared_ptr<Peer>> all;
    all.reserve(peers.size());
    for (auto& [id, peer] : peers)
        all.push_back(peer);
    for (auto& peer : all)
        peer->release(overdue);
}

// Once a second: heartbeat deadlines, token expiry, sockets held too long and sockets that never
// joined.
void RealtimeServer::Impl::tick() {
    ticker.expires_after(std::chrono::seconds(1));
    ticker.async_wait([this](beast::error_code ec) {
        // `stopping` covers a timer that had already expired when stop() cancelled it: its handler
        // still comes, without an error.
        if (ec || stopping)
            return;
        auto now = Clock::now();
        auto seconds = unix_now();
        // Copied first, because apply() may drop a peer, which erases it from `peers` and would
        // upset a loop over the map.
        std::vector<std::shared_ptr<Peer>> all;
        all.reserve(peers.size());
        for (auto& [id, peer] : peers)
            all.push_back(peer);
        for (auto& peer : all) {
            Output out;
            peer->session().on_tick(now, seconds, out);
            if (!out.frames.empty() || out.close)
                peer->apply(out);
        }
        release(true);
        // Goes by slot rather than by `peers`, so sockets still in their handshake are reached as
        // well.
        for (PeerId id : slots.overdue(now))
            close(id);
        tick();
    });
}

RealtimeServer::RealtimeServer(Keys keys, RealtimeLimits limits, std::string conninfo)
    : impl_(std::make_unique<Impl>(std::move(keys), limits, std::move(conninfo))) {}

RealtimeServer::~RealtimeServer() {
    stop();
}

void RealtimeServer::start() {
    // Heads that arrive before the io thread runs wait in its queue. tick() arms the timer while
    // no other thread uses it.
    impl_->poller.start();
    impl_->tick();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

void RealtimeServer::stop() {
    // Makes a second call do nothing, such as the destructor's after an explicit stop.
    if (!impl_->thread.joinable())
        return;
    impl_->poller.stop();
    net::post(impl_->io, [this] {
        impl_->stopping = true;
        impl_->ticker.cancel();
        // The ids are collected first because close() erases from `admitted`.
        std::vector<PeerId> all;
        for (const auto& [id, peer] : impl_->admitted)
            all.push_back(id);
        for (PeerId id : all)
            impl_->close(id);
    });
    impl_->work.reset();
    impl_->thread.join();
}

// Only posts, so other threads may call it. The descriptor belongs to the server from here on: it
// is closed when the server is stopping or assign() fails, and otherwise the socket owns it.
void RealtimeServer::adopt(int fd, std::string received) {
    net::post(impl_->io, [this, fd, received = std::move(received)]() mutable {
        if (impl_->stopping) {
            ::close(fd);
            return;
        }
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        tcp::socket socket(impl_->io);
        beast::error_code ec;
        // Asio has to be told the protocol of a descriptor it did not open, so it is taken from
        // the local address.
        socket.assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
        if (ec) {
            ::close(fd);
            return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        auto remote = socket.remote_endpoint(ec);
        std::string client = ec ? std::string() : remote.address().to_string();
        // begin() needs the shared pointer to exist already. This one is temporary: the handler
        // begin() starts holds the next and keeps the Peer alive.
        std::make_shared<Peer>(*impl_, std::move(socket), std::move(client))->begin(std::move(received));
    });
}

} // namespace tarvela::realtime
